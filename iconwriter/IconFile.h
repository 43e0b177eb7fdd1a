#pragma once
// Icon files holding several images, and the images themselves as they are
// stored in such a file. No Qt.
//
// An icon entry is one image of an icon file in its stored form: either a
// bitmap (40-byte BITMAPINFOHEADER, colour rows, AND mask rows; exactly what
// the single-image writer in Convert_func.h stores after its directory) or a
// complete PNG file (8-bit RGBA, not interlaced). The file is the directory
// followed by the entries' bytes:
//   offset 0        6 bytes        idReserved 0, idType 1, idCount n
//   offset 6        16 bytes each  one record per entry, in the order given
//   offset 6 + 16n                 the entries' data, back to back: the PNG
//                                  images first, then the bitmaps, each in the
//                                  order given (a streaming reader, GdkPixbuf,
//                                  misreads a bitmap that a larger PNG image
//                                  follows)
// Each record: bWidth, bHeight = the size's low 8 bits (256 reads as 0),
// bColorCount 0 (2 or 16 for a palette image of 1 or 4 bits), bReserved 0,
// wPlanes 1, wBitCount (24 or 32; 32 for PNG; 1, 4 or 8 for a palette image),
// dwBytesInRes = the data's size, dwImageOffset = where the data starts.
// A cursor file (idType 2) has the same layout; its records hold the image's
// hot spot, X in place of wPlanes and Y in place of wBitCount.

#include "Convert_func.h"
#include "Graphics.h"
#include "RgbaImage.h"
#include "SafeFile.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The two kinds of file the writer lays out; the value is the directory's
// idType.
enum class TIconFileType : std::uint16_t { Icon = 1, Cursor = 2 };

struct TIconEntry {
    int Width = 0;
    int Height = 0;
    int BitCount = 0;  // the directory's wBitCount: 24 or 32 for bitmaps, 32 for PNG, 1, 4 or 8 with a palette
    bool Png = false;
    int ColorCount = 0;  // the directory's bColorCount: the palette's entries below 256, else 0
    // In a cursor file: the hot spot, in the image's pixels from its top left.
    int HotspotX = 0;
    int HotspotY = 0;
    std::vector<std::uint8_t> Data;  // the image as stored in the file
};

// An image as the writer lays it out, by reference to bytes held elsewhere:
// the directory's figures, and the stored image in up to three pieces that
// follow one another in the file (a bitmap's info header, colour rows and
// mask rows; or a whole PNG file in the first). The bytes must outlive the
// view.
struct TIconEntryView {
    int Width = 0;
    int Height = 0;
    int BitCount = 0;
    bool Png = false;
    int ColorCount = 0;
    int HotspotX = 0;
    int HotspotY = 0;
    std::array<std::span<const std::uint8_t>, 3> Pieces{};

    std::uint64_t Size() const { return Pieces[0].size() + Pieces[1].size() + Pieces[2].size(); }
};

// `size` zero bytes for icon data; EOutOfMemory when they cannot be had.
std::vector<std::uint8_t> ZeroedBuffer(std::size_t size);

TIconEntryView ViewOf(const TIconEntry& entry);
// A rendered single image with `header` = BitmapInfoHeaderBytes(image.Header).
TIconEntryView ViewOf(const TIconImage& image, const std::array<std::uint8_t, BitmapInfoHeaderSize>& header);

// The entry of a RenderIconEx (or RenderIcon) result: its info header, colour
// rows and mask rows, byte for byte as WriteIconFile stores them.
TIconEntry BmpEntry(const TIconImage& rendered);

// The same rendered image stored as an 8-bit RGBA PNG, made straight from its
// rows: each pixel's colour, opacity 0 where the mask is set (colour 0 too),
// otherwise the fourth byte of a 32-bit image or 255. The directory gives 32
// bits per pixel. A failure of the encoder raises Exception with its reason.
TIconEntry PngEntry(const TIconImage& rendered);
// Its parts: the RGBA rows (top-down) that PngEntry stores, and the entry of
// a PNG file of width x height made from them (by TPngStream, PngStream.h).
std::vector<std::uint8_t> PngPixels(const TIconImage& rendered);
TIconEntry PngEntry(int width, int height, std::vector<std::uint8_t> png);

// A 24-bit bitmap entry stored again as a palette image of `bits` (1, 4 or
// 8) per pixel, with the same colours: the table holds the image's distinct
// colours in the order the stored rows first show them (bottom row first),
// padded with black to 2^bits entries, and each pixel is the index of its
// colour; the mask is kept. The info header gives `bits`, the colour rows'
// new size and biClrUsed 0 (a full table); the entry's ColorCount is 2 or 16
// for 1 or 4 bits and 0 for 8. Raises Exception when the image has more
// colours than the depth holds (reduce it to that depth first), and
// EInvalidGraphic for an entry that is not a 24-bit bitmap.
TIconEntry PaletteEntry(const TIconEntry& bitmap, int bits);

// One icon image from a picture already at its final size, through the same
// pipeline as a single image. A pixel is transparent when its alpha is 0, or
// when `useKey` is set and its colour after the reduction to `depth` is
// exactly `key`; a transparent pixel is black in the colour rows, set in the
// mask and has opacity 0.
//   - keepAlpha off: the picture's colours (its alpha ignored) are rendered by
//     RenderIconEx at `depth` (so the colour reduction, the key and the mask
//     are the window's), then its alpha-0 pixels are masked as well. At 32
//     bits the fourth byte is 255 for every pixel that is not transparent.
//   - keepAlpha on: `depth` must be pf32bit (anything else raises Exception,
//     since only 32-bit pixels carry an opacity). The entry is 32-bit and each
//     pixel that is not transparent keeps the picture's straight colour and
//     its own alpha in the fourth byte.
//   - png: the same pixels stored as an 8-bit RGBA PNG: the colours as R, G,
//     B and the opacity as alpha (0 exactly where the mask is set). The
//     directory then gives 32 bits per pixel.
// Errors: a picture whose pixel array does not match its size raises
// EInvalidGraphic; sizes are refused as RenderIconEx refuses them; a failure
// of the PNG encoder raises Exception with its reason.
TIconEntry EntryFromRgba(const TRgbaImage& picture, TPixelFormat depth, bool useKey, TColor key, bool keepAlpha,
                         bool png);
// The rendered image EntryFromRgba stores (as BmpEntry or PngEntry). Each of
// its rows depends on the picture's same row alone, so a band of a picture's
// rows renders as those rows of the whole.
TIconImage RenderRgba(const TRgbaImage& picture, TPixelFormat depth, bool useKey, TColor key, bool keepAlpha);

// The one layout of every icon file this program writes, a single image
// being its one-entry case: the directory's records, one per entry in the
// order given (bWidth, bHeight the size's low 8 bits, bColorCount,
// bReserved 0, wPlanes 1, wBitCount, dwBytesInRes, dwImageOffset; for a
// cursor the hot spot's X and Y in place of wPlanes and wBitCount), with the
// data laid out after the directory as described above. Refused with
// Exception: no entry; more than 65535 entries; two entries of the same width,
// height and bit count; a bit count that does not fit its field; an entry
// whose data does not hold an image of its stated size (a bitmap's info
// header or a PNG's IHDR must agree with Width and Height); a cursor's hot
// spot outside its image. A file beyond the format's 32-bit offsets raises
// EOutOfResources.
std::vector<TIconDirEntry> IconDirectory(const std::vector<TIconEntryView>& entries,
                                         TIconFileType type = TIconFileType::Icon);

// The whole icon file in memory: the directory, then the entries' data.
std::vector<std::uint8_t> IconFileBytes(const std::vector<TIconEntryView>& entries,
                                        TIconFileType type = TIconFileType::Icon);
std::vector<std::uint8_t> IconFileBytes(const std::vector<TIconEntry>& entries,
                                        TIconFileType type = TIconFileType::Icon);

// Stores the same bytes under `fileName` (UTF-8) through TSafeFile, replacing
// an existing file only once every byte has been written; the errors and the
// replaceable write and sync calls are those of WriteIconFile. Nothing is
// created when the entries are refused.
void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntryView>& entries,
                      TSafeFile::TWriteFunction write = {}, TSafeFile::TSyncFunction sync = {});
void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntry>& entries,
                      TSafeFile::TWriteFunction write = {}, TSafeFile::TSyncFunction sync = {});
// The same for a file of `type` (an icon or a cursor).
void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntry>& entries, TIconFileType type,
                      TSafeFile::TWriteFunction write, TSafeFile::TSyncFunction sync);
