#pragma once
// The icon toolbox's reader of icon (.ico) and cursor (.cur) files: the
// directory as stored, and for every image what its own data says and its
// pixels. Unlike the decoder behind the window, which wants one good image
// and refuses the file otherwise, this reader keeps going: an image that
// cannot be read gets the reason and the others are still read, a directory
// cut short keeps the entries that are whole, so that `check` can name every
// fault. No Qt.
//
// The data of a bitmap image is parsed through the same bounds-checked info
// header, colour table and row unpacking as BMP files and the window's icon
// reader (DibReader.h); a PNG image through the format table's PNG reader.
// Sizes are checked against the picture limits (ImageLimits.h) before any
// buffer for the pixels exists.

#include "RgbaImage.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace toolbox {

// What the bytes are. A picture of another format named .ico is common
// among website favicons.
enum class TFileKind { Icon, Cursor, Png, Gif, Bmp, Jpeg, Unknown };

// "icon", "cursor", "PNG picture", ...
const char* KindName(TFileKind kind);

// One record of the directory, as stored.
struct TDirectoryEntry {
    int Width = 0, Height = 0;  // a stored 0 read as 256
    std::uint8_t ColorCount = 0, Reserved = 0;
    // Planes and bit count in an icon; the hot spot's x and y in a cursor.
    std::uint16_t Planes = 0, BitCount = 0;
    std::uint32_t Bytes = 0, Offset = 0;
};

// What an image's own data says, and its pixels.
struct TImageData {
    bool Png = false;  // the data starts with the PNG signature
    // Bytes of the entry that lie inside the file (fewer than the directory's
    // count when the file is cut short; 0 when the offset lies beyond it).
    std::uint64_t AvailableBytes = 0;

    // False when the data cannot be read; Error then says why, and none of
    // the fields below are set.
    bool Readable = false;
    std::string Error;

    int Width = 0, Height = 0;
    // A bitmap: the info header's bit count. A PNG: its bit depth times its
    // channels (32 for 8-bit RGBA).
    int BitCount = 0;
    int PngBitDepth = 0, PngColorType = -1;  // IHDR fields of a PNG image
    std::uint32_t PaletteColors = 0;         // colour table entries of a bitmap at 8 bits or fewer
    std::uint32_t Compression = 0;           // a bitmap's compression code
    int HeaderHeight = 0;                    // a bitmap's stored height (colour and mask rows together)
    // Bytes the data needs: a bitmap's header, colour table, colour rows and
    // mask rows; a PNG's chunks up to and including IEND.
    std::uint64_t NeededBytes = 0;

    // A bitmap has a mask when the entry holds all its rows (a PNG never has
    // one).
    bool HasMask = false;
    // Whether the image carries its own opacity: a 32-bit bitmap with an
    // alpha byte that is not 0, or a PNG with an alpha channel or tRNS.
    bool HasOwnAlpha = false;
    // A 32-bit bitmap whose alpha bytes are all 0 (readers then use the mask).
    bool AlphaAllZero = false;
    // A 32-bit bitmap with both its own opacity and a mask: pixels whose mask
    // says opaque but whose alpha is 0 (a reader that uses the mask shows
    // their stored colour, the usual black background), and pixels whose
    // mask says transparent but that are at least half opaque (holes).
    std::uint64_t OpaqueMaskClearAlpha = 0, ClearMaskOpaqueAlpha = 0;

    // The image as shown, straight B, G, R, A, top-down: a pixel's own
    // opacity where the image has it, else 0 where the mask is set and 255
    // elsewhere.
    TRgbaImage Pixels;
};

struct TIconFile {
    TFileKind Kind = TFileKind::Unknown;
    std::uint64_t FileSize = 0;
    std::uint16_t Count = 0;  // images the header announces
    // The directory records that lie whole inside the file, in file order.
    std::vector<TDirectoryEntry> Entries;
    // One per entry, same order.
    std::vector<TImageData> Images;

    bool IsIconOrCursor() const { return Kind == TFileKind::Icon || Kind == TFileKind::Cursor; }
    // The directory ends before the announced count of records.
    bool DirectoryTruncated() const { return Entries.size() < Count; }
};

// The most bytes taken as one file. An icon of many 256-pixel images at 32
// bits stays far below this; anything larger is refused before it is read.
inline constexpr std::uint64_t kMaxIconFileBytes = std::uint64_t(256) << 20;

// Reads the file from memory. Only faults outside the file's data raise
// (EOutOfMemory); every fault of the data is recorded as above.
TIconFile ReadIconFile(std::span<const std::uint8_t> bytes);

// The whole file at `path` (UTF-8): EFOpenError when it cannot be opened or
// read, EInvalidImage when it is larger than kMaxIconFileBytes.
std::vector<std::uint8_t> LoadFileBytes(const std::string& path);

// A picture of another format (kind Png, Gif, Bmp or Jpeg) decoded through
// the format table with its own opacity. The decoder's errors are raised.
TRgbaImage DecodePicture(std::span<const std::uint8_t> bytes, TFileKind kind);

// "32 x 32"
std::string SizeText(int width, int height);

}  // namespace toolbox
