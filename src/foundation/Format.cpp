// The bounded formatter behind every message of the program.
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstddef>
#include <cwchar>
#include <string>

#include "foundation/Log.h"
#include "foundation/String.h"

namespace {

// Collects output in the caller's buffer and keeps one byte for the closing NUL, so mCap is
// outSize - 1: with outSize 10, at most 9 characters land. A null buffer or a zero size makes
// every write do nothing, and Finish then returns 0.
class Writer {
public:
    Writer(char* out, size_t outSize) : mOut(out), mCap(outSize ? outSize - 1 : 0), mValid(out && outSize) {}

    void Put(char const* s, size_t n)
    {
        if (!mValid)
            return;
        // Text that does not fit is cut without notice; once the buffer is full, later Puts copy
        // nothing because room is 0.
        size_t room = mCap - mPos;
        if (n > room)
            n = room;
        std::memcpy(mOut + mPos, s, n);
        mPos += n;
    }
    char* Cursor() { return mOut + mPos; }
    // This is the size handed to snprintf, which counts the NUL, so it is one more than the free
    // characters: with mCap 9 and mPos 9 it is 1, and snprintf writes only the NUL.
    size_t Room() const { return mValid ? mCap - mPos + 1 : 0; } // including the NUL
    // snprintf returns the length it wanted, not the length that fit, so the cursor moves by at
    // most the free room. A negative result moves nothing.
    void Advance(int written)
    {
        if (written <= 0 || !mValid)
            return;
        size_t n = static_cast<size_t>(written);
        size_t room = mCap - mPos;
        mPos += n > room ? room : n;
    }
    size_t Finish()
    {
        // mPos never passes mCap, so the NUL always lands inside the buffer.
        if (mValid)
            mOut[mPos] = 0;
        return mPos;
    }

private:
    char* mOut;
    size_t mCap;
    size_t mPos = 0;
    bool mValid;
};

// Formats one conversion with the C library into the writer. spec is a
// NUL-terminated conversion specification such as "%-08.3lx".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class T>
void Emit(Writer& w, char const* spec, bool starW, int width, bool starP, int prec, T value)
{
    // snprintf writes straight at the cursor. Its trailing NUL is overwritten by the next piece or
    // rewritten by Finish.
    char* at = w.Cursor();
    size_t room = w.Room();
    int n;
    // For a valid writer Room is at least 1, so only an invalid writer stops here.
    if (room == 0)
        return;
    // A '*' width and precision go before the value, in the same order the spec names them.
    if (starW && starP)
        n = std::snprintf(at, room, spec, width, prec, value);
    else if (starW)
        n = std::snprintf(at, room, spec, width, value);
    else if (starP)
        n = std::snprintf(at, room, spec, prec, value);
    else
        n = std::snprintf(at, room, spec, value);
    w.Advance(n);
}
#pragma GCC diagnostic pop

} // namespace

// Walks the format itself and rebuilds each conversion's spec. It fetches that argument with the
// va_arg type the length modifier calls for and lets snprintf format just that one piece. The
// result is the number of characters stored, at most outSize - 1, not counting the NUL.
size_t FormatBounded(char* out, size_t outSize, char const* fmt, va_list args)
{
    Writer w(out, outSize);
    // A null format gives an empty string when the buffer is usable.
    if (!fmt)
        return w.Finish();
    char const* p = fmt;
    while (*p) {
        if (*p != '%') {
            // All literal text up to the next '%', or up to the end, is copied with one Put.
            char const* q = std::strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
            w.Put(p, n);
            p += n;
            continue;
        }
        char const* start = p++;
        // Flags
        bool pstring = false;
        std::string spec = "%";
        while (*p && std::strchr("-+ #0'", *p)) {
            // '#' is kept in the spec for numbers, where snprintf understands it; before 's' it
            // marks a length-prefixed string instead.
            if (*p == '#')
                pstring = true; // kept for numbers; dropped for "%#s"
            spec += *p++;
        }
        bool starW = false, starP = false;
        int width = 0, prec = 0;
        if (*p == '*') {
            starW = true;
            // A '*' width takes its int argument here, ahead of the value, because that is its
            // place in the argument list.
            width = va_arg(args, int);
            spec += *p++;
        } else {
            while (*p >= '0' && *p <= '9')
                spec += *p++;
        }
        if (*p == '.') {
            spec += *p++;
            if (*p == '*') {
                starP = true;
                prec = va_arg(args, int);
                spec += *p++;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec += *p++;
            }
        }
        // Length modifier
        enum { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL } len = kNone;
        if (*p == 'h') {
            spec += *p++;
            len = kH;
            if (*p == 'h') {
                spec += *p++;
                len = kHH;
            }
        } else if (*p == 'l') {
            spec += *p++;
            len = kL;
            if (*p == 'l') {
                spec += *p++;
                len = kLL;
            }
        } else if (*p == 'q') {
            ++p;
            // The 'q' modifier is rewritten as "ll" so that the C library sees a standard
            // modifier.
            spec += "ll";
            len = kLL;
        } else if (*p == 'j') {
            spec += *p++;
            len = kJ;
        } else if (*p == 'z') {
            spec += *p++;
            len = kZ;
        } else if (*p == 't') {
            spec += *p++;
            len = kT;
        } else if (*p == 'L') {
            spec += *p++;
            len = kBigL;
        }

        char conv = *p;
        if (!conv) { // a lone "%" at the end: print it as it stands
            w.Put(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        switch (conv) {
        case '%':
            w.Put("%", 1);
            break;
        case 'd':
        case 'i':
            spec += conv;
            // "hh" and "h" fall to the int case, since such arguments arrive promoted to int.
            switch (len) {
            case kL:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, long));
                break;
            case kLL:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, long long));
                break;
            case kJ:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, intmax_t));
                break;
            case kZ:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, ptrdiff_t));
                break;
            case kT:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, ptrdiff_t));
                break;
            default:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, int));
                break;
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            spec += conv;
            switch (len) {
            case kL:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, unsigned long));
                break;
            case kLL:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, unsigned long long));
                break;
            case kJ:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, uintmax_t));
                break;
            case kZ:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, size_t));
                break;
            case kT:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, size_t));
                break;
            default:
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, unsigned int));
                break;
            }
            break;
        case 'c':
            spec += conv;
            // "%lc" takes a wint_t; a plain "%c" takes an int.
            if (len == kL)
                Emit(w, spec.c_str(), starW, width, starP, prec, static_cast<wint_t>(va_arg(args, wint_t)));
            else
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            spec += conv;
            // Only 'L' selects long double; every other floating conversion reads a double.
            if (len == kBigL)
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, long double));
            else
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, double));
            break;
        case 'p':
            spec += conv;
            Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, void*));
            break;
        case 's':
            // The argument is a length byte followed by that many bytes. text has 256 bytes, so a
            // length up to 255 still leaves room for the NUL. A null pointer prints as an empty
            // string.
            if (pstring) {
                // Length-prefixed string: width and precision apply as for %s.
                auto const* ps = va_arg(args, unsigned char const*);
                char text[256];
                size_t n = 0;
                if (ps) {
                    n = ps[0];
                    std::memcpy(text, ps + 1, n);
                }
                text[n] = 0;
                std::string plain;
                // The '#' is dropped so snprintf sees a plain "%s": "%#-10s" becomes "%-10s",
                // which keeps the width and precision.
                for (char c : spec)
                    if (c != '#')
                        plain += c;
                plain += 's';
                Emit(w, plain.c_str(), starW, width, starP, prec, static_cast<char const*>(text));
            } else if (len == kL) {
                spec += conv;
                Emit(w, spec.c_str(), starW, width, starP, prec, va_arg(args, wchar_t const*));
            } else {
                spec += conv;
                char const* s = va_arg(args, char const*);
                // A null C string prints as "(null)" instead of being passed to snprintf.
                Emit(w, spec.c_str(), starW, width, starP, prec, s ? s : "(null)");
            }
            break;
        // The pointer is still fetched, so the arguments after it stay in step.
        case 'n':
            (void)va_arg(args, void*); // never written through
            break;
        default:
            // Unknown conversion: show it as written and take no argument.
            w.Put(start, static_cast<size_t>(p - start));
            break;
        }
    }
    return w.Finish();
}

// Variadic front end for FormatBounded with the same bounds and return value.
size_t FormatBoundedF(char* out, size_t outSize, char const* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    size_t n = FormatBounded(out, outSize, fmt, ap);
    va_end(ap);
    return n;
}

CString FormatCString(char const* fmt, ...)
{
    // The result is cut to 255 characters by the 256-byte buffer.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    FormatBounded(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return CString(buf);
}

// Produces a Pascal string: a length byte, then the text with no NUL. The 256-byte buffer caps n
// at 255, so the length always fits in one byte, and out must hold 256 bytes. With a null out,
// only the length is returned.
short vpsprintf(unsigned char* out, char const* fmt, va_list args)
{
    char buf[256];
    size_t n = FormatBounded(buf, sizeof buf, fmt, args);
    if (!out)
        return static_cast<short>(n);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, buf, n);
    return static_cast<short>(n);
}

short psprintf(unsigned char* out, char const* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    short n = vpsprintf(out, fmt, ap);
    va_end(ap);
    return n;
}
