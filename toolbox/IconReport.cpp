/*
 * Formats what ReadIconFile read and what check found, as text tables for people and as JSON
 * objects for scripts. JsonString escapes every string that reaches JSON, using Utf8Length to pass
 * valid UTF-8 through and replace each bad byte. The list reports set each directory record beside
 * what its data says, falling back to the directory where the data cannot be read. They end with
 * the images chosen by WindowsIconChoice at each standard size and by WindowIconChoice at the
 * window's size, and make these choices only when there is at least one record.
 */
#include "IconReport.h"

#include "IconChoices.h"

#include <cstdio>

namespace toolbox {

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // The cast makes bytes at or above 0x80 compare as 128 to 255, whatever the signedness of
    // char.
    const auto c = [&](std::size_t k) { return std::uint8_t(s[k]); };
    const std::uint8_t b = c(i);
    std::size_t n = 0;
    std::uint32_t code = 0;
    if (b < 0x80) return 1;
    // C0 and C1 are rejected as leads because they could only start overlong two-byte forms; F5
    // and above would start values beyond U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, code = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, code = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, code = b & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    // Each continuation byte must be 10xxxxxx and adds six bits. Example: ED A0 80 decodes to
    // 0xD800, a surrogate, and E0 80 80 decodes to 0, an overlong form; both return 0 below.
    for (std::size_t k = 1; k < n; ++k) {
        if ((c(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (c(i + k) & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return n;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

struct TShown {
    int Width, Height, Bits;
};

// Readable data gives its own size and depth. Otherwise the directory's are used, with bits 0 for
// a cursor because its bit count field holds the hot spot's y.
TShown Shown(const TIconFile& icon, std::size_t i) {
    const TImageData& d = icon.Images[i];
    const TDirectoryEntry& e = icon.Entries[i];
    if (d.Readable) return {d.Width, d.Height, d.BitCount};
    return {e.Width, e.Height, icon.Kind == TFileKind::Icon ? int(e.BitCount) : 0};
}

std::string Pad(std::string text, std::size_t width, bool right = false) {
    // A text as wide as the column or wider is kept whole, which shifts the columns after it.
    // Every result ends in one space, so Pad("#", 3, true) gives "  # ".
    if (text.size() >= width) return text + " ";
    const std::string fill(width - text.size(), ' ');
    return (right ? fill + text : text + fill) + " ";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8Length(text, i);
        // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte, so E2 82 41
        // gives two replacements and then A.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const char c = text[i];
        // JSON needs no escaping for multibyte sequences, so they are copied as they are.
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (std::uint8_t(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(std::uint8_t(c)));
            out += escaped;
        } else {
            out += c;
        }
        i += n;
    }
    return out + "\"";
}

std::string ListText(const std::string& name, const TIconFile& icon) {
    std::string out = name + ": ";
    // A picture of another format gets one line and no table.
    if (!icon.IsIconOrCursor()) return out + "a " + KindName(icon.Kind) + ", not an icon\n";
    const bool cursor = icon.Kind == TFileKind::Cursor;
    out += std::string(KindName(icon.Kind)) + ", " + std::to_string(icon.Count) +
           (icon.Count == 1 ? " image" : " images") + ", " + std::to_string(icon.FileSize) + " bytes";
    if (icon.DirectoryTruncated())
        out += " (the directory is cut short after " + std::to_string(icon.Entries.size()) + ")";
    out += "\n";
    // A header that announces images but has no whole record stops here, which also skips the
    // choice lines.
    if (icon.Entries.empty()) return out;
    out += "  " + Pad("#", 3, true) + Pad("directory", 10) + Pad(cursor ? "hot spot" : "bits", 9) + Pad("data", 10) +
           Pad("bits", 5) + Pad("colors", 7) + Pad("stored", 7) + Pad("bytes", 9, true) + Pad("offset", 9, true) +
           "alpha\n";
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        const TDirectoryEntry& e = icon.Entries[i];
        const TImageData& d = icon.Images[i];
        out +=
            "  " + Pad(std::to_string(i), 3, true) + Pad(std::to_string(e.Width) + "x" + std::to_string(e.Height), 10) +
            Pad(cursor ? std::to_string(e.Planes) + "," + std::to_string(e.BitCount) : std::to_string(e.BitCount), 9);
        if (d.Readable) {
            out += Pad(std::to_string(d.Width) + "x" + std::to_string(d.Height), 10) +
                   Pad(std::to_string(d.BitCount), 5) +
                   Pad(d.PaletteColors ? std::to_string(d.PaletteColors) : "-", 7) + Pad(d.Png ? "PNG" : "bitmap", 7) +
                   Pad(std::to_string(e.Bytes), 9, true) + Pad(std::to_string(e.Offset), 9, true) +
                   (d.HasOwnAlpha ? "yes" : "no") + "\n";
        } else {
            // An unreadable image still shows its stored byte count and offset, and the reason
            // takes the place of the alpha column.
            out += Pad("?", 10) + Pad("?", 5) + Pad("-", 7) + Pad(d.Png ? "PNG" : "?", 7) +
                   Pad(std::to_string(e.Bytes), 9, true) + Pad(std::to_string(e.Offset), 9, true) +
                   "unreadable: " + d.Error + "\n";
        }
    }
    const std::vector<TChoiceCandidate> candidates = WindowsCandidates(icon);
    out += "  Windows shows (nearest size, then depth nearest 32 bits, then first):";
    for (int size : kStandardSizes)
        out += " " + std::to_string(size) + ":#" + std::to_string(WindowsIconChoice(candidates, size));
    out += "\n  The Gloxen window loads #" + std::to_string(WindowIconChoice(WindowCandidates(icon), kWindowIconSize)) +
           "\n";
    return out;
}

std::string ListJsonObject(const std::string& name, const TIconFile& icon) {
    const bool cursor = icon.Kind == TFileKind::Cursor;
    std::string out =
        "{\"file\": " + JsonString(name) + ", \"type\": " + JsonString(KindName(icon.Kind)) + ", \"images\": [";
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        const TDirectoryEntry& e = icon.Entries[i];
        const TImageData& d = icon.Images[i];
        const TShown s = Shown(icon, i);
        // Colors come from the data's palette when the data can be read, else from the directory's
        // colour count; alpha is false for unreadable data.
        out += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) +
               ", \"width\": " + std::to_string(s.Width) + ", \"height\": " + std::to_string(s.Height) +
               ", \"bits\": " + std::to_string(s.Bits) +
               ", \"colors\": " + std::to_string(d.Readable ? d.PaletteColors : e.ColorCount) +
               ", \"png\": " + Bool(d.Png) + ", \"bytes\": " + std::to_string(e.Bytes) +
               ", \"offset\": " + std::to_string(e.Offset) + ", \"alpha\": " + Bool(d.Readable && d.HasOwnAlpha);
        if (cursor) out += ", \"hotspot\": [" + std::to_string(e.Planes) + ", " + std::to_string(e.BitCount) + "]";
        // The directory's bits are 0 for a cursor, whose field holds the hot spot's y, already
        // given under "hotspot".
        out += ", \"directory\": {\"width\": " + std::to_string(e.Width) + ", \"height\": " + std::to_string(e.Height) +
               ", \"bits\": " + std::to_string(cursor ? 0 : e.BitCount) +
               ", \"colors\": " + std::to_string(e.ColorCount) + "}";
        out += ", \"error\": " + (d.Readable ? std::string("null") : JsonString(d.Error)) + "}";
    }
    out += "], \"windows_shows\": {";
    // Without records, windows_shows stays an empty object and window_loads is null.
    if (!icon.Entries.empty()) {
        const std::vector<TChoiceCandidate> candidates = WindowsCandidates(icon);
        for (std::size_t k = 0; k < kStandardSizes.size(); ++k)
            out += std::string(k ? ", " : "") + "\"" + std::to_string(kStandardSizes[k]) +
                   "\": " + std::to_string(WindowsIconChoice(candidates, kStandardSizes[k]));
    }
    out += "}, \"window_loads\": " +
           (icon.Entries.empty() ? std::string("null")
                                 : std::to_string(WindowIconChoice(WindowCandidates(icon), kWindowIconSize))) +
           "}";
    return out;
}

std::string CheckText(const std::string& name, const std::vector<TFinding>& findings) {
    if (findings.empty()) return name + ": no findings\n";
    std::string out;
    // A negative Image marks a finding about the whole file and leaves the image number out; the
    // JSON form writes null for it.
    for (const TFinding& f : findings)
        out += name + ": " + SeverityName(f.Severity) + " [" + f.Code + "]" +
               (f.Image >= 0 ? " image " + std::to_string(f.Image) : std::string()) + ": " + f.Message + "\n";
    return out;
}

std::string CheckJsonObject(const std::string& name, const std::vector<TFinding>& findings) {
    std::string out = "{\"file\": " + JsonString(name) + ", \"findings\": [";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const TFinding& f = findings[i];
        out += std::string(i ? ", " : "") + "{\"code\": " + JsonString(f.Code) +
               ", \"severity\": " + JsonString(SeverityName(f.Severity)) +
               ", \"image\": " + (f.Image >= 0 ? std::to_string(f.Image) : std::string("null")) +
               ", \"message\": " + JsonString(f.Message) + "}";
    }
    return out + "]}";
}

}  // namespace toolbox
