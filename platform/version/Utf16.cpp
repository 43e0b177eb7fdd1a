/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, with no shared state.
 * Utf8ToUtf16 is strict and gives up on the first bad sequence. Utf16LeToUtf8 is lenient, replaces
 * lone surrogates, and relies on the caller having sized out with MaxUtf8Bytes.
 */
#include "Utf16.h"

#include "LittleEndian.h"

namespace gloxen::version {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes become two units), so this
    // capacity is always enough.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t extra = 0;
        char32_t minimum = 0;
        // Continuation bytes (0x80–0xBF) and bytes 0xF8 and up match no lead pattern and fall to
        // the rejection branch.
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Written as a subtraction so it cannot overflow; i < size keeps size - i - 1 from
        // wrapping. A trailing "\xE2\x82" has extra 2 but only 1 byte left.
        if (extra > text.size() - i - 1) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Leads F5–F7
        // pass the mask but decode above 0x10FFFF.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        // U+1F600: 0xF600 after the subtraction gives 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200
        // = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    return out;
}

std::size_t Utf16LeToUtf8(const unsigned char* le, std::size_t units, char* out) {
    auto unitAt = [le](std::size_t k) { return char32_t(GetU16(le + 2 * k)); };
    std::size_t n = 0;
    auto put = [out, &n](char32_t b) { out[n++] = static_cast<char>(b); };
    for (std::size_t k = 0; k < units; ++k) {
        char32_t cp = unitAt(k);
        // A high surrogate is joined only when a following unit exists and is a low surrogate;
        // otherwise it stays as is and is replaced just below.
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units) {
            const char32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            // Only reached by a joined pair, so cp is at most 0x10FFFF.
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    return n;
}

}  // namespace gloxen::version
