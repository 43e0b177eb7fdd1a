/*
 * Rebuilds an icon or cursor from what ReadIconFile found, or wraps a picture of another format as
 * a one-image icon. An icon or cursor is refused on the first fault that would lose an image. Of
 * images of equal size only the deepest is kept, and the kept images are written in file order
 * with PNG or bitmap storage chosen by StoreAsPng. For a cursor, the header type and the hot spots
 * are then patched into the bytes IconFileBytes produced, and each dropped image or moved hot spot
 * adds a sentence to Changes.
 */
#include "IconFix.h"

#include "Exception.h"
#include "IconFile.h"
#include "LittleEndian.h"

#include <algorithm>
#include <map>
#include <utility>

namespace toolbox {

namespace {

// Every refusal goes through here, so each message starts the same way; it never returns.
[[noreturn]] void Refuse(const std::string& why) { throw EInvalidImage("Cannot fix the file: " + why); }

bool StoreAsPng(const TFixOptions& options, bool wasPng, int width, int height) {
    switch (options.Png) {
        case TFixOptions::TPng::Keep: return wasPng;
        case TFixOptions::TPng::None: return false;
        case TFixOptions::TPng::All: return true;
        // Example: with Sizes {48, 256}, a 256x256 image and a 48x32 image become PNG, and a 32x32
        // image stays a bitmap.
        case TFixOptions::TPng::Sizes:
            return std::find(options.Sizes.begin(), options.Sizes.end(), width) != options.Sizes.end() ||
                   std::find(options.Sizes.begin(), options.Sizes.end(), height) != options.Sizes.end();
    }
    // Reached only for a value outside the four named options, and then it acts as Keep.
    return wasPng;
}

void CheckIconSize(int width, int height, const std::string& what) {
    // A directory byte holds 1 to 255, with 0 read as 256, so 256 is the largest size a rebuilt
    // directory can state.
    if (width > 256 || height > 256)
        Refuse(what + " is " + SizeText(width, height) + ", larger than the 256 pixels an icon's directory can state");
}

}  // namespace

TFixResult FixIconFile(const TIconFile& icon, std::span<const std::uint8_t> bytes, const TFixOptions& options) {
    TFixResult result;
    if (icon.Kind == TFileKind::Unknown) Refuse("it is neither an icon nor a picture this program reads");
    if (!icon.IsIconOrCursor()) {
        const TRgbaImage picture = DecodePicture(bytes, icon.Kind);
        CheckIconSize(picture.Width, picture.Height, std::string("the ") + KindName(icon.Kind));
        result.Bytes = IconFileBytes(std::vector<TIconEntry>{EntryFromRgba(
            picture, pf32bit, false, 0, true, StoreAsPng(options, false, picture.Width, picture.Height))});
        return result;
    }
    if (icon.FileSize < 6) Refuse("it ends inside its header");
    if (icon.Count == 0) Refuse("its directory holds no image");
    // Refused rather than rebuilt from the whole records, since the images of the missing records
    // have no offset to be read from.
    if (icon.DirectoryTruncated())
        Refuse("its directory announces " + std::to_string(icon.Count) + " images but only " +
               std::to_string(icon.Entries.size()) + " records are in the file");
    // All checks finish before any output is built, so a refused file yields no partial result.
    for (std::size_t i = 0; i < icon.Images.size(); ++i) {
        const TImageData& d = icon.Images[i];
        if (!d.Readable) Refuse("image " + std::to_string(i) + " cannot be read: " + d.Error);
        CheckIconSize(d.Width, d.Height, "image " + std::to_string(i));
    }

    // One image per size: the deepest, the first of equals.
    std::map<std::pair<int, int>, std::size_t> bySize;  // size -> the image kept for it
    for (std::size_t i = 0; i < icon.Images.size(); ++i) {
        const TImageData& d = icon.Images[i];
        const auto [same, fresh] = bySize.emplace(std::make_pair(d.Width, d.Height), i);
        if (fresh) continue;
        const std::size_t other = same->second;
        // Only a strictly greater depth replaces, so the earlier of equals stays. Example: image 0
        // at 32x32 and 8 bits, then image 1 at 32x32 and 32 bits: image 0 is dropped and the map
        // now holds 1.
        const std::size_t dropped = d.BitCount > icon.Images[other].BitCount ? other : i;
        if (dropped == other) same->second = i;
        const std::size_t stays = dropped == other ? i : other;
        result.Changes.push_back("image " + std::to_string(dropped) + " (" +
                                 SizeText(icon.Images[dropped].Width, icon.Images[dropped].Height) + ", " +
                                 std::to_string(icon.Images[dropped].BitCount) + " bits) dropped: image " +
                                 std::to_string(stays) + " has the same size at " +
                                 std::to_string(icon.Images[stays].BitCount) + " bits");
    }
    std::vector<std::size_t> kept;
    for (const auto& [size, index] : bySize) kept.push_back(index);
    // The map orders by size; sorting the indices puts the kept images back in file order,
    // matching the record order used below.
    std::sort(kept.begin(), kept.end());

    std::vector<TIconEntry> entries;
    for (std::size_t k : kept) {
        const TImageData& d = icon.Images[k];
        entries.push_back(
            EntryFromRgba(d.Pixels, pf32bit, false, 0, true, StoreAsPng(options, d.Png, d.Width, d.Height)));
    }
    result.Bytes = IconFileBytes(entries);
    if (icon.Kind == TFileKind::Cursor) {
        // A cursor's directory: type 2, and each record's planes and bit
        // count fields hold the hot spot's x and y.
        PutU16(result.Bytes.data() + 2, 2);
        for (std::size_t n = 0; n < kept.size(); ++n) {
            std::uint8_t* record = result.Bytes.data() + 6 + 16 * n;
            const TDirectoryEntry& e = icon.Entries[kept[n]];
            const TImageData& d = icon.Images[kept[n]];
            // Only the upper bound needs clamping because the stored fields are unsigned. Example:
            // (40, 5) in a 32x32 image becomes (31, 5) and is reported.
            const int x = std::min<int>(e.Planes, d.Width - 1), y = std::min<int>(e.BitCount, d.Height - 1);
            PutU16(record + 4, std::uint16_t(x));
            PutU16(record + 6, std::uint16_t(y));
            if (x != e.Planes || y != e.BitCount)
                result.Changes.push_back("image " + std::to_string(kept[n]) + "'s hot spot (" +
                                         std::to_string(e.Planes) + ", " + std::to_string(e.BitCount) +
                                         ") moved inside the image, to (" + std::to_string(x) + ", " +
                                         std::to_string(y) + ")");
        }
    }
    return result;
}

}  // namespace toolbox
