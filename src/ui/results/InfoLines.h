#pragma once
// The lines of a document as a result view reads them: count, text and how a
// line is drawn. One interface over both kinds of line document, so that the
// view and its model are written once.

#include "documents/Bozo.h"
#include "documents/SimpleLineBozo.h"

#include <string_view>

class CInfoLines {
public:
    // How a line is drawn.
    enum EStyle { kPlain, kAdded, kRemoved, kMarker, kHilit };

    virtual ~CInfoLines() = default;
    virtual long Count() const = 0;
    // Line i's text (Mac Roman); empty past the end.
    virtual std::string_view Text(long i) const = 0;
    virtual EStyle Style(long i) const = 0;
};

template <class LINEINFO>
class TBozoLines : public CInfoLines {
public:
    explicit TBozoLines(CBozo<LINEINFO>& doc) : mDoc(doc) {}

    long Count() const override { return long(mDoc.NumLines()); }
    std::string_view Text(long i) const override
    {
        unsigned char const* p = i >= 0 ? mDoc.LineText(static_cast<unsigned long>(i)) : nullptr;
        return p ? std::string_view(reinterpret_cast<char const*>(p + 1), p[0]) : std::string_view();
    }
    EStyle Style(long i) const override
    {
        if constexpr (LINEINFO::kHasType) {
            auto const* info = mDoc.LineInfo(static_cast<unsigned long>(i));
            switch (info ? info->Type() : static_cast<unsigned short>(CSimpleLineBozo::kLineTypeNone)) {
            case CSimpleLineBozo::kLineAdded:
                return kAdded;
            case CSimpleLineBozo::kLineRemoved:
                return kRemoved;
            case CSimpleLineBozo::kLineConflictMarker:
                return kMarker;
            default:
                break;
            }
        }
        return mDoc.IsHilit(static_cast<unsigned long>(i)) ? kHilit : kPlain;
    }
    CBozo<LINEINFO>& Document() const { return mDoc; }

private:
    CBozo<LINEINFO>& mDoc;
};
