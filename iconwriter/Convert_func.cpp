#include "Convert_func.h"

#include "Exception.h"
#include "IconFile.h"
#include "LittleEndian.h"
#include "PixelFormats.h"

#include <cstdint>
#include <limits>
#include <new>

namespace {

std::uint32_t ToU32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw EOutOfResources("The icon is too large for the icon file format");
    return std::uint32_t(value);
}

// Refuses sizes whose arrays would not fit the format's 32-bit fields, before
// the target bitmap or any buffer is allocated. Non-positive sizes are left
// to the bitmap layer, which reports them in its own terms.
void CheckIconSize(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0) return;
    const std::uint64_t color = IconDIBSize(width, height, bitsPerPixel);
    const std::uint64_t mask = IconDIBSize(width, height, 1);
    ToU32(color + mask + BitmapInfoHeaderSize);
}

// Blackens every pixel of exactly `key` in a 24- or 32-bit bitmap. Colour
// values have a zero high byte, so a key with one set matches nothing.
void BlackenKeyColor(TBitmap& target, TColor key) {
    if (key > 0xFFFFFF) return;
    const int bytesPerPixel = target.PixelFormat() == pf32bit ? 4 : 3;
    const std::uint8_t b = GetBValue(key), g = GetGValue(key), r = GetRValue(key);
    const int width = target.Width();
    for (int y = 0; y < target.Height(); ++y) {
        std::uint8_t* p = target.ScanLine(y);
        for (int x = 0; x < width; ++x, p += bytesPerPixel) {
            if (p[0] == b && p[1] == g && p[2] == r) {
                p[0] = 0;
                p[1] = 0;
                p[2] = 0;
            }
        }
    }
}

// Everything after the picture is in the target at its final format (24 or
// 32 bits): mask, blackening, fetching the arrays and filling the records.
TIconImage FinishIcon(TBitmap& target, int bitCount, bool useTransparent, TColor transparentColor) {
    // The mask is taken before the blackening changes any pixel; the copy
    // shares the pixels until Mask() rewrites its own.
    TBitmap maskBitmap = target;
    maskBitmap.Mask(transparentColor);

    const std::uint32_t maskSize = ToU32(GetDIBSizes(target, 1).ImageSize);
    const std::uint32_t colorSize = ToU32(GetDIBSizes(target, bitCount).ImageSize);
    // The whole image must fit the record's 32-bit size field.
    ToU32(std::uint64_t(colorSize) + maskSize + BitmapInfoHeaderSize);

    TIconImage icon;
    icon.MaskBits = ZeroedBuffer(maskSize);
    icon.ColorBits = ZeroedBuffer(colorSize);

    if (useTransparent) {
        BlackenKeyColor(target, transparentColor);
        GetDIBits(maskBitmap, 1, icon.MaskBits.data(), icon.MaskBits.size());
    }
    GetDIBits(target, bitCount, icon.ColorBits.data(), icon.ColorBits.size());

    const int width = target.Width();
    const int height = target.Height();

    // The fourth byte of a 32-bit pixel is its opacity to every reader that
    // honours it, so it must agree with the mask: 0 where transparent.
    if (bitCount == 32) {
        const std::size_t colorStride = std::size_t(width) * 4;
        const std::size_t maskStride = IconDIBSize(width, 1, 1);
        for (int row = 0; row < height; ++row) {
            std::uint8_t* pixel = icon.ColorBits.data() + colorStride * std::size_t(row);
            const std::uint8_t* maskRow = icon.MaskBits.data() + maskStride * std::size_t(row);
            for (int x = 0; x < width; ++x) {
                const bool transparent = raster::MaskBit(maskRow, x);
                pixel[std::size_t(x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }

    TBitmapInfoHeader& header = icon.Header;
    header.biSize = BitmapInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = std::int32_t(std::int64_t(height) * 2);
    header.biPlanes = 1;
    header.biBitCount = std::uint16_t(bitCount);
    header.biCompression = 0;
    header.biSizeImage = colorSize;

    // The record is the one-entry case of the icon file layout.
    icon.Directory.idReserved = 0;
    icon.Directory.idType = 1;
    icon.Directory.idCount = 1;
    const auto headerBytes = BitmapInfoHeaderBytes(header);
    icon.Directory.IdEntries[0] = IconDirectory({ViewOf(icon, headerBytes)}).front();
    return icon;
}

// A white target of the icon's size at the display's depth. A size with a
// zero side gives an empty target, which the size query then refuses.
TBitmap WhiteTarget(int width, int height) {
    TBitmap target;
    target.SetSize(width, height);
    target.Canvas().Brush.Color = clWhite;
    target.Canvas().FillRect(TRect{0, 0, width, height});
    return target;
}

}  // namespace

namespace {

// The header words, then `count` records: the directory's one writer.
std::vector<std::uint8_t> DirectoryBytes(std::uint16_t reserved, std::uint16_t type, const TIconDirEntry* entries,
                                         std::size_t count) {
    if (count > std::numeric_limits<std::uint16_t>::max())
        throw Exception("An icon file holds at most 65535 images, not " + std::to_string(count));
    std::vector<std::uint8_t> bytes = ZeroedBuffer(IconDirHeaderSize + IconDirEntrySize * count);
    PutU16(&bytes[0], reserved);
    PutU16(&bytes[2], type);
    PutU16(&bytes[4], std::uint16_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const TIconDirEntry& e = entries[i];
        std::uint8_t* out = &bytes[IconDirHeaderSize + IconDirEntrySize * i];
        out[0] = e.bWidth;
        out[1] = e.bHeight;
        out[2] = e.bColorCount;
        out[3] = e.bReserved;
        PutU16(out + 4, e.wPlanes);
        PutU16(out + 6, e.wBitCount);
        PutU32(out + 8, e.dwBytesInRes);
        PutU32(out + 12, e.dwImageOffset);
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> IconDirBytes(const TIcondir& dir) {
    if (dir.idCount > dir.IdEntries.size()) throw Exception("An icon directory holds at most 20 images");
    return DirectoryBytes(dir.idReserved, dir.idType, dir.IdEntries.data(), dir.idCount);
}

std::vector<std::uint8_t> IconDirBytes(const std::vector<TIconDirEntry>& entries) {
    return DirectoryBytes(0, 1, entries.data(), entries.size());
}

std::vector<std::uint8_t> IconDirBytes(const std::vector<TIconDirEntry>& entries, std::uint16_t type) {
    return DirectoryBytes(0, type, entries.data(), entries.size());
}

std::array<std::uint8_t, BitmapInfoHeaderSize> BitmapInfoHeaderBytes(const TBitmapInfoHeader& h) {
    std::array<std::uint8_t, BitmapInfoHeaderSize> bytes{};
    PutU32(&bytes[0], h.biSize);
    PutI32(&bytes[4], h.biWidth);
    PutI32(&bytes[8], h.biHeight);
    PutU16(&bytes[12], h.biPlanes);
    PutU16(&bytes[14], h.biBitCount);
    PutU32(&bytes[16], h.biCompression);
    PutU32(&bytes[20], h.biSizeImage);
    PutI32(&bytes[24], h.biXPelsPerMeter);
    PutI32(&bytes[28], h.biYPelsPerMeter);
    PutU32(&bytes[32], h.biClrUsed);
    PutU32(&bytes[36], h.biClrImportant);
    return bytes;
}

std::uint32_t IconDIBSize(int width, int height, int bitsPerPixel) {
    if (width < 0 || height < 0 || bitsPerPixel <= 0) throw EOutOfResources();
    const std::uint64_t row = (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) / 32 * 4;
    // Both factors are below 2^37 and 2^31, so the product cannot wrap.
    return ToU32(row * std::uint64_t(height));
}

std::size_t TIconImage::FileSize() const {
    return IconDirHeaderSize + IconDirEntrySize * Directory.idCount + BitmapInfoHeaderSize + ColorBits.size() +
           MaskBits.size();
}

std::vector<std::uint8_t> TIconImage::FileBytes() const {
    const auto header = BitmapInfoHeaderBytes(Header);
    return IconFileBytes(std::vector<TIconEntryView>{ViewOf(*this, header)});
}

TIconImage RenderIconEx(const TBitmap& Bitmap, int Width, int Height, bool UseTransparent, TColor TransparentColor,
                        TPixelFormat PixelFormat) {
    // Refuse a format we cannot represent before any work (pfCustom raises).
    BitsPerPixel(PixelFormat);
    const bool trueColor32 = PixelFormat == pf32bit;
    const int bitCount = trueColor32 ? 32 : 24;
    CheckIconSize(Width, Height, bitCount);

    TBitmap target = WhiteTarget(Width, Height);
    if (!target.Empty()) StretchDrawReduced(target, TRect{0, 0, Width, Height}, Bitmap, PixelFormat);
    target.SetPixelFormat(trueColor32 ? pf32bit : pf24bit);
    return FinishIcon(target, bitCount, UseTransparent, TransparentColor);
}

TIconImage RenderIcon(const TBitmap& Bitmap, bool SmallIcon, bool UseTransparent, int X, int Y) {
    const int size = SmallIcon ? SmallIconSize : LargeIconSize;
    if (X < 0 || Y < 0 || X >= size || Y >= size)
        throw Exception("The pixel (" + std::to_string(X) + ", " + std::to_string(Y) + ") lies outside the " +
                        std::to_string(size) + " x " + std::to_string(size) + " icon");

    TBitmap target = WhiteTarget(size, size);
    target.SetPixelFormat(pf24bit);
    target.Canvas().StretchDraw(TRect{0, 0, size, size}, Bitmap);
    const TColor transparentColor = target.Canvas().Pixel(X, Y);
    return FinishIcon(target, 24, UseTransparent, transparentColor);
}

void WriteIconFile(const std::string& FileName, const TIconImage& Image, TSafeFile::TWriteFunction write,
                   TSafeFile::TSyncFunction sync) {
    const auto header = BitmapInfoHeaderBytes(Image.Header);
    WriteIconEntries(FileName, {ViewOf(Image, header)}, std::move(write), std::move(sync));
}

void SaveBmpAsIconEx(const TBitmap& Bitmap, const std::string& FileName, int Width, int Height, bool UseTransparent,
                     TColor TransparentColor, TPixelFormat PixelFormat) {
    WriteIconFile(FileName, RenderIconEx(Bitmap, Width, Height, UseTransparent, TransparentColor, PixelFormat));
}

void SaveBmpAsIcon(const TBitmap& Bitmap, const std::string& FileName, bool SmallIcon, bool UseTransparent, int X,
                   int Y) {
    WriteIconFile(FileName, RenderIcon(Bitmap, SmallIcon, UseTransparent, X, Y));
}
