/*
 * Checks a parsed icon or cursor file and returns findings, each with a code, its severity, the
 * image it concerns (-1 for the whole file) and a message with advice. CheckIconFile first turns
 * away pictures, unknown formats, a cut header and an empty directory with a single finding each.
 * Otherwise it runs the size check, the layout check, one check per image and the set check in
 * that order, all adding to one TFindings. A stable sort by image index then ends the work, and
 * Fails turns the list into pass or fail.
 */
#include "IconCheck.h"

#include "Exception.h"
#include "IconChoices.h"
#include "IconFile.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace toolbox {

namespace {

// The codes, in the order they are reported within a file.
const std::vector<TFindingKind> kKinds = {
    {"not-an-icon", TSeverity::Error, "a PNG, GIF, BMP or JPEG picture named as an icon"},
    {"unknown-format", TSeverity::Error, "neither an icon nor a picture"},
    {"truncated-header", TSeverity::Error, "the file ends inside its 6-byte header"},
    {"no-images", TSeverity::Error, "the directory announces no image"},
    {"truncated-directory", TSeverity::Error, "the file ends inside the directory"},
    {"missing-size", TSeverity::Warning, "a size the chosen use needs is missing"},
    {"scaled-size", TSeverity::Note, "a standard size is shown scaled from a much larger or smaller image"},
    {"offset-outside-file", TSeverity::Error, "an image's data starts beyond the end of the file"},
    {"truncated-file", TSeverity::Error, "an image's data runs past the end of the file"},
    {"overlapping-images", TSeverity::Error, "an image's data overlaps the directory or another image"},
    {"unreadable-image", TSeverity::Error, "an image's data cannot be read"},
    {"size-mismatch", TSeverity::Error, "the directory's width or height disagrees with the data"},
    {"bit-count-mismatch", TSeverity::Warning, "the directory's bit count disagrees with the data"},
    {"byte-count-mismatch", TSeverity::Warning, "the directory's byte count is larger than the data needs"},
    {"height-not-doubled", TSeverity::Warning, "a bitmap's header gives the plain height, not the doubled one"},
    {"missing-mask", TSeverity::Error, "a bitmap image ends before its mask"},
    {"alpha-all-zero", TSeverity::Error, "a 32-bit image whose opacity is 0 everywhere"},
    {"alpha-mask-conflict", TSeverity::Warning, "a 32-bit image whose opacity contradicts its mask"},
    {"png-not-rgba", TSeverity::Warning, "a PNG image that is not 8-bit RGBA"},
    {"small-png", TSeverity::Warning, "a PNG image below 256 pixels"},
    {"duplicate-image", TSeverity::Warning, "the same size and depth twice"},
    {"hotspot-outside", TSeverity::Warning, "a cursor's hot spot lies outside its image"},
    {"png-smaller", TSeverity::Note, "a large bitmap image that PNG would store far smaller"},
};

// Linear search of kKinds by code. An unknown code throws, so a misspelt code in any Add call
// fails when it is reported, rather than giving a finding without a severity.
TSeverity SeverityOf(const std::string& code) {
    for (const TFindingKind& kind : kKinds)
        if (code == kind.Code) return kind.Severity;
    throw Exception("No finding is called " + code);
}

// Collects findings in the order they are added. Callers never pass a severity: it is always
// looked up from the code.
class TFindings {
public:
    void Add(const std::string& code, int image, std::string message) {
        list.push_back({code, SeverityOf(code), image, std::move(message)});
    }
    std::vector<TFinding> list;
};

// Message prefix: Image(2) gives "Image 2", with indices counting from 0 as in the directory.
std::string Image(std::size_t i) { return "Image " + std::to_string(i); }

// Joins sizes as prose. {16} gives "16", {16, 32} gives "16 and 32", and {16, 24, 32} gives "16,
// 24 and 32". The first item has no separator and the last gets " and "; an empty list gives "".
std::string Join(const std::vector<int>& sizes) {
    std::string out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out += (i == 0 ? "" : i + 1 == sizes.size() ? " and " : ", ") + std::to_string(sizes[i]);
    return out;
}

const char* FixAdvice() { return "`gloxen-ico fix` writes a clean file"; }

// The bit count that the colour count byte implies (0 when it says nothing).
int BitsOfColorCount(int colors) {
    if (colors == 0) return 0;
    // Gives the smallest bit count from 1 to 8 whose 2^bits reaches the colour count: 2 gives 1,
    // 16 gives 4 and 17 gives 5. Any count above 128 stops at 8.
    int bits = 1;
    while (bits < 8 && (1 << bits) < colors) ++bits;
    return bits;
}

// Checks each entry's offset and byte count against the file size and the directory, then sorts
// the images by start offset to find images that overlap.
void CheckLayout(const TIconFile& icon, TFindings& out) {
    // The directory as far as the file holds it (a cut one is reported apart).
    const std::uint64_t directoryEnd = 6 + 16 * std::uint64_t(icon.Entries.size());
    // Holds (offset, image index) pairs for images that start inside the file and hold at least
    // one byte.
    std::vector<std::pair<std::uint64_t, std::size_t>> starts;
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        const TDirectoryEntry& e = icon.Entries[i];
        // An offset at or beyond the file size gets only this finding; the continue keeps it from
        // also being reported as truncated or overlapping.
        if (e.Offset >= icon.FileSize) {
            out.Add("offset-outside-file", int(i),
                    Image(i) + "'s data is said to start at byte " + std::to_string(e.Offset) + ", beyond the " +
                        std::to_string(icon.FileSize) +
                        " bytes of the file: the file was cut short or the directory is wrong; no reader can "
                        "show this image.");
            continue;
        }
        // The sum is taken in 64 bits so offset plus bytes cannot wrap. For example, offset 4000
        // with 500 bytes in a 4200-byte file overruns by 300 bytes.
        if (std::uint64_t(e.Offset) + e.Bytes > icon.FileSize)
            out.Add("truncated-file", int(i),
                    Image(i) + "'s " + std::to_string(e.Bytes) + " bytes run " +
                        std::to_string(std::uint64_t(e.Offset) + e.Bytes - icon.FileSize) +
                        " bytes past the end of the file: the file was cut short; get a complete copy, or let "
                        "`gloxen-ico fix` keep what can be read.");
        // directoryEnd is 6 plus 16 per entry held, so three entries end at byte 54; an offset
        // below that puts image data inside the header or directory.
        if (e.Offset < directoryEnd)
            out.Add("overlapping-images", int(i),
                    Image(i) + "'s data starts at byte " + std::to_string(e.Offset) +
                        ", inside the directory (which ends at byte " + std::to_string(directoryEnd) +
                        "): readers take directory bytes as image data. " + FixAdvice() + ".");
        // Zero-byte images occupy nothing and so can never overlap.
        if (e.Bytes > 0) starts.emplace_back(e.Offset, i);
    }
    // Pairs sort by offset and then by index, so images with equal offsets are visited in
    // directory order.
    std::sort(starts.begin(), starts.end());
    // Each image against the one that reaches furthest among those before it.
    std::uint64_t reach = 0;
    std::size_t reacher = 0;
    for (const auto& [offset, i] : starts) {
        // The end is clamped to the file size, so a truncated image counts only up to the end of
        // the file.
        const std::uint64_t end = std::min<std::uint64_t>(offset + icon.Entries[i].Bytes, icon.FileSize);
        // Suppose image 0 is at 100 with 200 bytes, which sets reach to 300. Image 1 at 250 starts
        // below that reach and overlaps image 0. Image 2 at 300 does not, since reach only equals
        // its start. Comparing with the furthest reach also catches an image overlapping an
        // earlier long one past a short one between them.
        if (reach > offset)
            out.Add("overlapping-images", int(i),
                    Image(i) + "'s data overlaps image " + std::to_string(reacher) +
                        "'s: a change to one damages the other, and readers that check the layout refuse the "
                        "file. " +
                        FixAdvice() + ".");
        // Only a strictly further end replaces the reacher, so the report names the first image in
        // sorted order that reaches that far.
        if (end > reach) {
            reach = end;
            reacher = i;
        }
    }
}

// Compares one image's directory entry with what was read from its data, then applies either the
// PNG checks or the bitmap checks.
void CheckImage(const TIconFile& icon, std::size_t i, TFindings& out) {
    const TDirectoryEntry& e = icon.Entries[i];
    const TImageData& d = icon.Images[i];
    const int index = int(i);
    // An unreadable image gets no other finding here. When its offset lies outside the file
    // nothing is added at all, since CheckLayout already reported offset-outside-file for it.
    if (!d.Readable) {
        if (e.Offset < icon.FileSize)
            out.Add("unreadable-image", index,
                    Image(i) + " cannot be read: " + d.Error +
                        ". Readers will refuse it or the whole file; make it again from its source.");
        return;
    }
    // The note about 256 is added when the data is larger than a directory entry can state.
    if (d.Width != e.Width || d.Height != e.Height)
        out.Add("size-mismatch", index,
                Image(i) + "'s directory entry says " + SizeText(e.Width, e.Height) + " but its data is " +
                    SizeText(d.Width, d.Height) +
                    (d.Width > 256 || d.Height > 256 ? " (the directory cannot state sizes above 256)" : "") +
                    ": readers choose by the directory and then refuse or misdraw the image. " + FixAdvice() +
                    " with the directory taken from the data.");
    // Bit counts are checked only for icons: for cursors, CheckSet reads Planes and BitCount as
    // the hot spot.
    if (icon.Kind == TFileKind::Icon) {
        const bool stated = e.BitCount != 0;
        const int implied = BitsOfColorCount(e.ColorCount);
        // Three cases mismatch. The first is a stated bit count that differs from the data. The
        // second is no bit count, with a colour count implying another depth (16 colours implies 4
        // against 8-bit data). The third is neither field stated while the data has under 8 bits
        // per pixel.
        if ((stated && e.BitCount != d.BitCount) || (!stated && implied != 0 && implied != d.BitCount) ||
            (!stated && implied == 0 && d.BitCount < 8))
            out.Add("bit-count-mismatch", index,
                    Image(i) + "'s directory entry gives " +
                        (stated ? std::to_string(e.BitCount) + " bits per pixel"
                                : "no bit count and " + std::to_string(e.ColorCount) + " colours") +
                        " but its data has " + std::to_string(d.BitCount) +
                        ": Windows picks among depths by the directory and may show another image. " + FixAdvice() +
                        ".");
    }
    // Only a count larger than the data needs is flagged, and only when NeededBytes is above 0.
    if (e.Bytes > d.NeededBytes && d.NeededBytes > 0)
        out.Add("byte-count-mismatch", index,
                Image(i) + "'s directory entry counts " + std::to_string(e.Bytes) + " bytes but its data needs " +
                    std::to_string(d.NeededBytes) + ": the rest is junk that strict readers refuse. " + FixAdvice() +
                    ".");
    if (d.Png) {
        // Colour type 6 with 8-bit samples is 8-bit RGBA; any other combination is reported.
        if (d.PngBitDepth != 8 || d.PngColorType != 6)
            out.Add("png-not-rgba", index,
                    Image(i) + " is a PNG of " + std::to_string(d.PngBitDepth) + "-bit samples and colour type " +
                        std::to_string(d.PngColorType) +
                        ", not 8-bit RGBA: Windows' icon loader and several other readers refuse such PNG images. "
                        "`gloxen-ico fix` stores it as 8-bit RGBA.");
        if (d.Width < 256 || d.Height < 256)
            out.Add("small-png", index,
                    Image(i) + " (" + SizeText(d.Width, d.Height) +
                        ") is stored as PNG: Windows XP and older readers take PNG only at 256 pixels and refuse "
                        "it. `gloxen-ico fix --png 256` stores it as a bitmap.");
        // PNG images end here: the height, mask, opacity and PNG-size checks below apply only to
        // bitmap images.
        return;
    }
    // Flags a header height equal to the image height, where a 32-pixel image should give 64. The
    // second condition only excludes a height of 0, where both sides are equal.
    if (d.HeaderHeight == d.Height && d.HeaderHeight != 2 * d.Height)
        out.Add("height-not-doubled", index,
                Image(i) + "'s bitmap header gives the height " + std::to_string(d.HeaderHeight) +
                    " where icons store twice the height (colour rows and mask rows): many readers then see an "
                    "image of half the height. " +
                    FixAdvice() + ".");
    if (!d.HasMask)
        out.Add("missing-mask", index,
                Image(i) +
                    " ends after its colour rows, without the transparency mask every bitmap image needs: "
                    "readers that want the mask refuse the image" +
                    std::string(d.HasOwnAlpha ? " (those that use the alpha channel show it)" : "") + ". " +
                    FixAdvice() + " with the mask made from the opacity.");
    // Reported only when the fourth byte of some 4-byte pixel in d.Pixels (offsets 3, 7, 11 and so
    // on) is nonzero; the loop stops at the first one.
    if (d.AlphaAllZero) {
        bool shown = false;
        for (std::size_t p = 3; p < d.Pixels.Pixels.size() && !shown; p += 4) shown = d.Pixels.Pixels[p] != 0;
        if (shown)
            out.Add("alpha-all-zero", index,
                    Image(i) +
                        " is a 32-bit image whose opacity is 0 at every pixel: Windows then uses the mask, but "
                        "browsers and image libraries show nothing at all. " +
                        FixAdvice() + " with the opacity taken from the mask.");
    }
    // Either count alone gives a finding; when both are nonzero, their descriptions are joined
    // with ", and " into one message.
    if (d.OpaqueMaskClearAlpha > 0 || d.ClearMaskOpaqueAlpha > 0) {
        std::string what;
        if (d.OpaqueMaskClearAlpha > 0)
            what = std::to_string(d.OpaqueMaskClearAlpha) +
                   " fully transparent pixels are opaque in the mask (readers that use the mask show their stored "
                   "colour: the usual black background)";
        if (d.ClearMaskOpaqueAlpha > 0)
            what += (what.empty() ? "" : ", and ") + std::to_string(d.ClearMaskOpaqueAlpha) +
                    " pixels at least half opaque are transparent in the mask (holes for such readers)";
        out.Add("alpha-mask-conflict", index,
                Image(i) + "'s opacity contradicts its mask: " + what + ". " + FixAdvice() +
                    " with the mask made from the opacity.");
    }
    // Only images of at least 128 by 128 are encoded as PNG in memory, and the result is compared
    // with the bytes the bitmap needs.
    if (d.Width >= 128 && d.Height >= 128) {
        try {
            const TIconEntry png = EntryFromRgba(d.Pixels, pf32bit, false, 0, true, true);
            const std::uint64_t bitmap = d.NeededBytes;
            // Reported when the PNG takes at most half the bitmap's bytes. With 65,536 bitmap
            // bytes and a 20,000-byte PNG, integer division gives 100 - 2,000,000 / 65,536 = 100 -
            // 30 = 70 % less.
            if (png.Data.size() * 2 <= bitmap)
                out.Add("png-smaller", index,
                        Image(i) + " (" + SizeText(d.Width, d.Height) + ") takes " + std::to_string(bitmap) +
                            " bytes as a bitmap; as PNG it would take " + std::to_string(png.Data.size()) + " (" +
                            std::to_string(100 - png.Data.size() * 100 / bitmap) +
                            " % less), read by every reader since Windows Vista: `gloxen-ico fix --png " +
                            std::to_string(d.Width) + "`.");
        } catch (const EOutOfMemory&) {
            // No note is better than no check: the other findings stand.
        }
    }
}

// Checks across images: readable images sharing width, height and bit count, and, for cursors, hot
// spots outside their image.
void CheckSet(const TIconFile& icon, TFindings& out) {
    // The same size and depth twice: readers only ever show the first.
    std::map<std::tuple<int, int, int>, std::size_t> seen;
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        const TImageData& d = icon.Images[i];
        if (!d.Readable) continue;
        const auto key = std::make_tuple(d.Width, d.Height, d.BitCount);
        // emplace keeps the first index for each key. If images 1 and 4 are both 32×32 at 32 bits,
        // image 4 is reported as a copy of image 1.
        const auto [at, fresh] = seen.emplace(key, i);
        if (!fresh)
            out.Add("duplicate-image", int(i),
                    Image(i) + " has the same size (" + SizeText(d.Width, d.Height) + ") and depth (" +
                        std::to_string(d.BitCount) + " bits) as image " + std::to_string(at->second) +
                        ": readers show only one of them, so this one is dead weight. `gloxen-ico fix` drops it.");
        // Cursor entries hold the hot spot's x in Planes and its y in BitCount. A value equal to
        // the width or height is already outside, since pixels run from 0 to width − 1.
        if (icon.Kind == TFileKind::Cursor) {
            const TDirectoryEntry& e = icon.Entries[i];
            if (e.Planes >= d.Width || e.BitCount >= d.Height)
                out.Add("hotspot-outside", int(i),
                        Image(i) + "'s hot spot (" + std::to_string(e.Planes) + ", " + std::to_string(e.BitCount) +
                            ") lies outside its " + SizeText(d.Width, d.Height) +
                            " pixels: the cursor will click where nothing is drawn. Set the hot spot inside the "
                            "image.");
        }
    }
}

// Adds at most two file-wide findings: required sizes that no square entry has, and standard sizes
// Windows would show scaled.
void CheckSizes(const TIconFile& icon, TIconUse use, TFindings& out) {
    std::vector<int> missing;
    for (int size : RequiredSizes(use)) {
        bool found = false;
        // Only square directory entries count, so a 32×16 entry does not supply 32.
        for (const TDirectoryEntry& e : icon.Entries) found = found || (e.Width == size && e.Height == size);
        if (!found) missing.push_back(size);
    }
    if (!missing.empty())
        out.Add("missing-size", -1,
                std::string("The file has no image of ") + Join(missing) + " pixels, which " +
                    (use == TIconUse::Windows ? "Windows" : "browsers") +
                    " ask for: they scale another one, which blurs. Add images of those sizes (gloxen-convert "
                    "--size).");
    // TIconUse::Any requires nothing, but the scaling check still covers every standard size.
    const std::vector<int> sizes =
        use == TIconUse::Any ? std::vector<int>(kStandardSizes.begin(), kStandardSizes.end()) : RequiredSizes(use);
    const std::vector<TChoiceCandidate> candidates = WindowsCandidates(icon);
    std::string scaled;
    for (int size : sizes) {
        // WindowsIconChoice gives the index of the candidate shown at this size, and that
        // candidate's longer side is compared with the size.
        const std::size_t c = WindowsIconChoice(candidates, size);
        const int side = std::max(candidates[c].Width, candidates[c].Height);
        // Reported when the chosen image is at least twice as large or at most half as large. For
        // size 32, a 64- or 16-pixel image counts, but a 48-pixel one does not.
        if (side >= 2 * size || 2 * side <= size)
            scaled += (scaled.empty() ? "" : ", ") + std::to_string(size) + " from image " + std::to_string(c) + " (" +
                      SizeText(candidates[c].Width, candidates[c].Height) + ")";
    }
    if (!scaled.empty())
        out.Add("scaled-size", -1,
                "Windows shows some standard sizes scaled from a much larger or smaller image: " + scaled +
                    ". Shrunk images lose their lines and enlarged ones blur; add images of those sizes if they "
                    "matter.");
}

}  // namespace

// Gives the lower-case name of a severity; a value outside the three enumerators falls back to
// "error".
const char* SeverityName(TSeverity severity) {
    switch (severity) {
        case TSeverity::Error: return "error";
        case TSeverity::Warning: return "warning";
        case TSeverity::Note: return "note";
    }
    return "error";
}

const std::vector<int>& RequiredSizes(TIconUse use) {
    // Built once as function-local statics. Favicon needs 16, 32 and 48, Windows adds 24 and 256,
    // and any other use needs nothing.
    static const std::vector<int> none, windows = {16, 24, 32, 48, 256}, favicon = {16, 32, 48};
    return use == TIconUse::Windows ? windows : use == TIconUse::Favicon ? favicon : none;
}

const std::vector<TFindingKind>& FindingKinds() { return kKinds; }

std::vector<TFinding> CheckIconFile(const TIconFile& icon, TIconUse use) {
    TFindings out;
    // Pictures and unknown formats end the check with one finding each; only icons and cursors go
    // on.
    switch (icon.Kind) {
        case TFileKind::Png:
        case TFileKind::Gif:
        case TFileKind::Bmp:
        case TFileKind::Jpeg:
            out.Add("not-an-icon", -1,
                    std::string("The file is a ") + KindName(icon.Kind) +
                        ", not an icon: browsers show it, but Windows and most icon readers refuse it. "
                        "`gloxen-ico fix` wraps it into a real icon.");
            return out.list;
        case TFileKind::Unknown:
            out.Add("unknown-format", -1,
                    "The file is neither an icon or cursor nor a picture this program knows: its first bytes "
                    "match no format. No icon reader will take it.");
            return out.list;
        case TFileKind::Icon:
        case TFileKind::Cursor: break;
    }
    // A header under 6 bytes, and then a zero image count, each stop the check with one finding.
    if (icon.FileSize < 6) {
        out.Add("truncated-header", -1,
                "The file ends after " + std::to_string(icon.FileSize) +
                    " bytes, inside the 6-byte header: it was cut short; no reader can take it.");
        return out.list;
    }
    if (icon.Count == 0) {
        out.Add("no-images", -1, "The directory announces no image: readers refuse the file. Make it again.");
        return out.list;
    }
    // A cut directory is reported, but checking goes on with the whole records.
    if (icon.DirectoryTruncated())
        out.Add("truncated-directory", -1,
                "The directory announces " + std::to_string(icon.Count) + " images but the file holds only " +
                    std::to_string(icon.Entries.size()) +
                    " whole records: the file was cut short; readers refuse it. Get a complete copy.");
    // The size check needs at least one entry to choose from; the later checks loop over entries
    // and add nothing when there are none.
    if (!icon.Entries.empty()) CheckSizes(icon, use, out);
    CheckLayout(icon, out);
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) CheckImage(icon, i, out);
    CheckSet(icon, out);
    // The stable sort by image index puts file-wide findings (-1) first, then each image's. Within
    // each group it keeps the order the checks added them.
    std::stable_sort(out.list.begin(), out.list.end(),
                     [](const TFinding& a, const TFinding& b) { return a.Image < b.Image; });
    return out.list;
}

// Any error fails the list, and with strict any warning fails it too; notes never fail it.
bool Fails(const std::vector<TFinding>& findings, bool strict) {
    for (const TFinding& f : findings)
        if (f.Severity == TSeverity::Error || (strict && f.Severity == TSeverity::Warning)) return true;
    return false;
}

}  // namespace toolbox
