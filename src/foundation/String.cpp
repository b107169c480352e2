/*
 * Implements CString, a NUL-terminated string that keeps short texts inline in mBytes and longer
 * ones in a heap block whose pointer and size are stored in mBytes. A released object has every
 * byte zero; that is the null state, which differs from the empty string, and Length() reports -1
 * for it. Mutators build the new text in a fresh CString before releasing the old storage, because
 * a source pointer may point into the object's own text. They then adopt the fresh storage with
 * Take.
 */
#include "foundation/String.h"

#include <cstring>
#include <utility>

#include "foundation/Log.h"

namespace {
constexpr char kEllipsis = static_cast<char>(0xC9);
}

void CString::Release()
{
    if (!IsInline())
        delete[] HeapBlock();
    std::memset(mBytes, 0, sizeof mBytes);
}

// Call this only on a null object. The inline path returns mBytes as it is, already zero from that
// state, and records kInlineMark with the size in byte 15. For a heap block, the pointer and size
// go into mBytes, and zeroed matters only here.
char* CString::Allocate(size_t size, bool zeroed)
{
    if (size <= kInlineMax) {
        mBytes[15] = static_cast<char>(kInlineMark | size);
        return mBytes; // a null self's bytes are all 0
    }
    char* block = zeroed ? new char[size]() : new char[size];
    std::memcpy(mBytes, &block, sizeof block);
    std::memcpy(mBytes + sizeof block, &size, sizeof size);
    return block;
}

CString& CString::operator=(CString const& other)
{
    if (this != &other)
        Init(other.c_str());
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        Release();
        Take(other);
    }
    return *this;
}

CString& CString::operator=(char const* s)
{
    if (s != c_str())
        Init(s);
    return *this;
}

CString& CString::operator=(unsigned char const* ps)
{
    // If ps is our own text, its first character would be read as a length, so this case is
    // refused.
    if (!FW_CHECK_MSG((char const*)ps != c_str(), "!((char *) ps != mString)"))
        return *this;
    if (!ps) {
        Clear();
    } else {
        Init(reinterpret_cast<char const*>(ps + 1), ps[0]);
    }
    return *this;
}

void CString::Init(char const* s)
{
    if (!s) {
        Clear();
        return;
    }
    size_t n = std::strlen(s);
    if (IsNull()) { // s cannot be ours
        std::memcpy(Allocate(n + 1), s, n + 1);
        return;
    }
    CString fresh; // s may be our own text: copy before freeing
    std::memcpy(fresh.Allocate(n + 1), s, n + 1);
    Release();
    Take(fresh);
}

void CString::Init(char const* s, int n)
{
    if (!FW_CHECK(s)) {
        Clear();
        return;
    }
    if (n < 0)
        n = 0;
    CString fresh; // s may be our own text: copy before freeing
    CString& to = IsNull() ? *this : fresh;
    char* block = to.Allocate(static_cast<size_t>(n) + 1);
    std::memcpy(block, s, static_cast<size_t>(n));
    block[n] = 0;
    if (&to == &fresh) {
        Release();
        Take(fresh);
    }
}

void CString::Init(int n)
{
    if (n < 0)
        n = 0;
    Release();
    Allocate(static_cast<size_t>(n) + 1, true);
}

void CString::Clear()
{
    Release();
}

long CString::Length() const
{
    return IsNull() ? -1 : static_cast<long>(std::strlen(c_str()));
}

// The index is bounded by the block size, not the length. After ShortenTo, bytes beyond the new
// NUL are still returned.
char CString::operator[](long i) const
{
    // Every byte of the block is initialised, so reading up to its end is safe
    // and costs no strlen.
    if (IsNull() || i < 0 || static_cast<size_t>(i) >= BlockSize())
        return 0;
    return c_str()[i];
}

void CString::ShortenTo(long n)
{
    if (n < 0)
        n = 0;
    // A null string has Length -1, so it is left unchanged.
    if (Length() > n)
        Block()[n] = 0;
}

void CString::ShortenBy(long n)
{
    if (IsNull() || n <= 0)
        return;
    long len = Length();
    // Removing more than the length turns the string null, while removing exactly the length
    // leaves it empty.
    if (len < n)
        Clear();
    else
        Block()[len - n] = 0;
}

void CString::ShortenAtFrontTo(long n, bool ellipsis)
{
    if (n < 0)
        n = 0;
    long len = Length();
    if (len <= n)
        return;
    char* text = Block();
    // Keeps the last n bytes and their NUL, and the ellipsis counts within n. Example: "abcdef"
    // with n 3 gives "def", or an ellipsis followed by "ef".
    std::memmove(text, text + (len - n), static_cast<size_t>(n) + 1);
    if (ellipsis && n >= 1)
        text[0] = kEllipsis;
}

unsigned char* CString::ToPString(unsigned char* buf, int max) const
{
    if (!buf)
        return buf;
    if (max < 0)
        max = 0;
    if (max > 255)
        max = 255;
    long len = IsNull() ? 0 : Length();
    char const* text = c_str();
    // A text that is too long keeps its tail behind an ellipsis. Example: "abcdef" with max 4
    // gives length 4: the ellipsis, then "def".
    if (len > max) {
        buf[0] = static_cast<unsigned char>(max);
        if (max >= 1) {
            buf[1] = static_cast<unsigned char>(kEllipsis);
            std::memcpy(buf + 2, text + (len - (max - 1)), static_cast<size_t>(max - 1));
        }
    } else {
        buf[0] = static_cast<unsigned char>(len);
        if (len > 0)
            std::memcpy(buf + 1, text, static_cast<size_t>(len));
    }
    return buf;
}

void CString::Replace(char a, char b)
{
    if (IsNull())
        return;
    // The loop stops at the first NUL, so a b of 0 cuts the text at the first a.
    for (char* p = Block(); *p; ++p)
        if (*p == a)
            *p = b;
}

void CString::Set(long pos, char c)
{
    if (!FW_CHECK(pos >= 0 && pos < Length()))
        return;
    Block()[pos] = c;
}

void CString::ExtendBy(long n)
{
    if (n < 0)
        n = 0;
    long len = IsNull() ? 0 : Length();
    size_t need = static_cast<size_t>(len) + static_cast<size_t>(n) + 1;
    // Nothing is reallocated when the block already fits. A null string becomes an empty one with
    // room for n bytes plus the NUL.
    if (!IsNull() && need <= BlockSize())
        return;
    CString fresh;
    char* block = fresh.Allocate(need, true);
    if (!IsNull())
        std::memcpy(block, c_str(), static_cast<size_t>(len));
    Release();
    Take(fresh);
}

void CString::ToLower()
{
    if (IsNull())
        return;
    // Only ASCII letters change; Mac Roman bytes above 127 stay as they are.
    for (char* p = Block(); *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
}

bool CString::HasChars(char const* set) const
{
    if (IsNull() || !set)
        return false;
    return std::strpbrk(c_str(), set) != nullptr;
}

bool CString::HasPrefix(char const* prefix, bool proper) const
{
    // An empty or null prefix matches even a null string. With proper set, the text must be
    // strictly longer than the prefix.
    if (!prefix || !*prefix)
        return true;
    if (Empty())
        return false;
    size_t plen = std::strlen(prefix);
    if (std::strncmp(c_str(), prefix, plen) != 0)
        return false;
    size_t len = std::strlen(c_str());
    return len > plen || !proper;
}

void CString::append(char const* s, char const* sep)
{
    // A null or empty self takes s as it is, so a null s leaves it null. sep goes in only between
    // two non-empty texts.
    if (Length() < 1) {
        Init(s);
    } else if (s && *s) {
        if (sep)
            *this += sep;
        *this += s;
    }
}

CString& CString::operator+=(char const* s)
{
    // Appending to a null string, or appending null, does nothing, so a null string stays null.
    if (IsNull() || !s)
        return *this;
    size_t a = std::strlen(c_str());
    size_t b = std::strlen(s);
    CString fresh;
    char* block = fresh.Allocate(a + b + 1);
    std::memcpy(block, c_str(), a);
    std::memcpy(block + a, s, b + 1); // s may point into our own block
    Release();
    Take(fresh);
    return *this;
}

CString& CString::operator+=(char c)
{
    char s[2] = {c, 0};
    return *this += s;
}

CString CString::operator+(char const* s) const
{
    CString out;
    if (IsNull() || !s)
        return out;
    size_t a = std::strlen(c_str());
    size_t b = std::strlen(s);
    char* block = out.Allocate(a + b + 1);
    std::memcpy(block, c_str(), a);
    std::memcpy(block + a, s, b + 1);
    return out;
}

bool operator==(CString const& a, CString const& b)
{
    return a == b.c_str();
}

bool operator==(CString const& a, char const* b)
{
    if (a.IsNull() || !b)
        return a.IsNull() && b == nullptr;
    return std::strcmp(a.c_str(), b) == 0;
}

int parr_compare(CString& a, CString& b)
{
    // Null sorts before every non-null string. Example: null against "a" gives 0 - 1 = -1.
    if (a.IsNull() || b.IsNull())
        return (a.IsNull() ? 0 : 1) - (b.IsNull() ? 0 : 1);
    return std::strcmp(a.c_str(), b.c_str()); // strcmp compares as unsigned char
}
