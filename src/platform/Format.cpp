/*
 * Formats char16_t printf-style text. FormatTextInto parses each conversion's flags, width,
 * precision and length into a Conversion, takes the matching argument and writes through a Sink,
 * which counts every code unit but stores only what fits. PutNumber builds the digits and a sign
 * or 0x prefix, and PutPadded applies width and justification. FormatTextV retries with doubling
 * buffers on a copy of the arguments.
 */
#include "platform/Format.h"

#include <cstdint>
#include <cstring>

namespace {

// A precision of -1 means none was given; longs counts the l modifiers, and two or more read a
// long long.
struct Conversion {
    bool left = false, zero = false, plus = false, blank = false, alt = false;
    int width = 0;
    int precision = -1;
    int longs = 0;
};

class Sink {
public:
    Sink(char16_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    // The last slot is kept for the terminator: with capacity 4, only counts 0 to 2 store a
    // character.
    void Put(char16_t c) {
        if (m_count + 1 < m_capacity) m_buffer[m_count] = c;
        ++m_count;
    }
    void Put(const char16_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Repeat(char16_t c, int n) {
        for (int i = 0; i < n; ++i) Put(c);
    }
    // With capacity 4, three characters are terminated at index 3 and return 3; four leave a count
    // of 4, the terminator overwrites index 3 and -1 reports the cut. A zero capacity stores
    // nothing, not even a terminator.
    int Finish() {
        if (m_capacity == 0) return -1;
        if (m_count < m_capacity) {
            m_buffer[m_count] = 0;
            return static_cast<int>(m_count);
        }
        m_buffer[m_capacity - 1] = 0;
        return -1;
    }

private:
    char16_t* m_buffer;
    size_t m_capacity;
    size_t m_count = 0;
};

void PutPadded(Sink& sink, const Conversion& conv, const char16_t* body, size_t len,
               const char16_t* prefix = u"", bool numeric = false) {
    const size_t prefixLen = std::char_traits<char16_t>::length(prefix);
    const int pad = conv.width - static_cast<int>(len + prefixLen);
    // Spaces go before the prefix and zeros after it, and a negative pad writes nothing: width 6
    // with the 0 flag turns -42 into -00042, while the - flag pads on the right instead.
    if (!conv.left && !(conv.zero && numeric)) sink.Repeat(u' ', pad);
    sink.Put(prefix, prefixLen);
    if (!conv.left && conv.zero && numeric) sink.Repeat(u'0', pad);
    sink.Put(body, len);
    if (conv.left) sink.Repeat(u' ', pad);
}

void PutNumber(Sink& sink, const Conversion& conv, uint64_t magnitude, bool negative, unsigned base,
               bool upper, bool isSigned) {
    char16_t digits[32];
    size_t n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = static_cast<char16_t>(set[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    // An explicit precision of 0 prints no digit at all for the value 0.
    if (conv.precision == 0 && n == 1 && digits[0] == u'0') n = 0;
    char16_t body[64];
    size_t len = 0;
    // Zeros up to the precision, at most 32, so that they and at most 20 decimal digits fit body:
    // precision 5 and 42 give 00042.
    for (int z = conv.precision - static_cast<int>(n); z > 0 && len < 32; --z) body[len++] = u'0';
    while (n > 0) body[len++] = digits[--n];
    const char16_t* prefix = u"";
    // Only signed conversions take -, + or a blank, in that priority; only hex with # and a
    // nonempty body gets 0x.
    if (isSigned) {
        if (negative)
            prefix = u"-";
        else if (conv.plus)
            prefix = u"+";
        else if (conv.blank)
            prefix = u" ";
    } else if (conv.alt && base == 16 && len > 0) {
        prefix = upper ? u"0X" : u"0x";
    }
    Conversion numeric = conv;
    // A given precision already sets the digit count, so width padding falls back to spaces.
    if (conv.precision >= 0) numeric.zero = false;
    PutPadded(sink, numeric, body, len, prefix, true);
}

}  // namespace

int FormatTextInto(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
    Sink sink(buffer, capacity);
    for (const char16_t* p = format; p && *p; ++p) {
        if (*p != u'%') {
            sink.Put(*p);
            continue;
        }
        const char16_t* start = p;
        Conversion conv;
        for (++p;; ++p) {
            if (*p == u'-')
                conv.left = true;
            else if (*p == u'0')
                conv.zero = true;
            else if (*p == u'+')
                conv.plus = true;
            else if (*p == u' ')
                conv.blank = true;
            else if (*p == u'#')
                conv.alt = true;
            else
                break;
        }
        if (*p == u'*') {
            conv.width = va_arg(args, int);
            // A negative width taken from the arguments means left justification with its absolute
            // value.
            if (conv.width < 0) conv.left = true, conv.width = -conv.width;
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') conv.width = conv.width * 10 + (*p++ - u'0');
        }
        if (*p == u'.') {
            ++p;
            // A bare dot counts as precision 0; a negative * precision acts as none, since the
            // later checks need precision >= 0.
            conv.precision = 0;
            if (*p == u'*') {
                conv.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9')
                    conv.precision = conv.precision * 10 + (*p++ - u'0');
            }
        }
        while (*p == u'l') ++conv.longs, ++p;
        if (*p == u'h') ++p;
        switch (*p) {
            case u'%':
                sink.Put(u'%');
                break;
            case u'c': {
                const char16_t c = static_cast<char16_t>(va_arg(args, int));
                PutPadded(sink, conv, &c, 1);
                break;
            }
            case u's': {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) s = u"(null)";
                size_t len = std::char_traits<char16_t>::length(s);
                if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < len) {
                    len = static_cast<size_t>(conv.precision);
                }
                PutPadded(sink, conv, s, len);
                break;
            }
            case u'd':
            case u'i': {
                int64_t v = conv.longs >= 2   ? va_arg(args, long long)
                            : conv.longs == 1 ? va_arg(args, long)
                                              : va_arg(args, int);
                const bool negative = v < 0;
                // Negating in unsigned arithmetic keeps the lowest int64 value exact, since its
                // magnitude has no positive int64.
                const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                PutNumber(sink, conv, magnitude, negative, 10, false, true);
                break;
            }
            case u'u':
            case u'x':
            case u'X': {
                uint64_t v = conv.longs >= 2   ? va_arg(args, unsigned long long)
                             : conv.longs == 1 ? va_arg(args, unsigned long)
                                               : va_arg(args, unsigned int);
                PutNumber(sink, conv, v, false, *p == u'u' ? 10 : 16, *p == u'X', false);
                break;
            }
            default:
                // Unknown conversions are copied as they stand, so a bad format never reads an
                // argument it cannot know the type of.
                for (const char16_t* q = start; q <= p && *q; ++q) sink.Put(*q);
                // A format that ends inside a conversion stops here, since the loop's ++p would
                // step past the terminator.
                if (!*p) return sink.Finish();
                break;
        }
    }
    return sink.Finish();
}

std::u16string FormatTextV(const char16_t* format, va_list args) {
    std::u16string buffer(256, u'\0');
    for (;;) {
        va_list copy;
        // Each attempt needs its own copy, because formatting consumes the arguments it reads.
        va_copy(copy, args);
        const int n = FormatTextInto(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n >= 0) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (buffer.size() >= kMaxFormattedText) {
            // At the cap the text is cut to the terminated beginning that FormatTextInto left in
            // the buffer.
            buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
            return buffer;
        }
        buffer.assign(buffer.size() * 2, u'\0');
    }
}

std::u16string FormatText(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = FormatTextV(format, args);
    va_end(args);
    return out;
}

int FormatTextBounded(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatTextInto(buffer, capacity, format, args);
    va_end(args);
    return n;
}
