#pragma once
// Small helpers shared by the pieces of the sandbox tree's implementation.

#include "foundation/String.h"

#include <cstring>

namespace fw::vinftree {

inline char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// Null and empty count as the same here.
inline bool SameText(CString const& a, CString const& b)
{
    return std::strcmp(Text(a), Text(b)) == 0;
}

inline bool IsDotName(CString const& name)
{
    return name.Empty() || name == "." || name == "..";
}

} // namespace fw::vinftree
