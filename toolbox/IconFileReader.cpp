#include "IconFileReader.h"

#include "DibReader.h"
#include "Exception.h"
#include "ImageCodec.h"
#include "ImageLimits.h"
#include "LittleEndian.h"
#include "PixelFormats.h"
#include "Rows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace toolbox {

namespace {

constexpr const char* kName = "ICO";
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t GetU32Big(const std::uint8_t* in) {
    return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
}

// The most pixels of one image the toolbox reads: sixteen times the largest
// size the directory can state. Checked before the pixels are allocated.
constexpr std::uint64_t kMaxImagePixelsHere = std::uint64_t(4096) * 4096;

void CheckImageSize(int width, int height) {
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixelsHere)
        throw EInvalidImage("ICO: an image of " + SizeText(width, height) + " pixels, beyond any icon (" +
                            std::to_string(kMaxImagePixelsHere) + " pixels at most)");
}

// The most pixels of all images of one file together: a file whose records
// all point at the same well-compressed large PNG must not multiply it into
// more memory than any real icon needs (a hundred images of 256 x 256
// take 6.5 million).
constexpr std::uint64_t kMaxFilePixels = std::uint64_t(64) << 20;

void CheckBudget(int width, int height, std::uint64_t budget) {
    if (std::uint64_t(width) * std::uint64_t(height) > budget)
        throw EInvalidImage("ICO: the file's images together hold more than " + std::to_string(kMaxFilePixels) +
                            " pixels; this one is left unread");
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A read-only stream over bytes held elsewhere, for the readers that take a
// file. `bytes` must not be empty.
TFilePtr OpenMemory(std::span<const std::uint8_t> bytes) {
    TFilePtr file(::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
    if (!file) throw EOutOfMemory();
    return file;
}

// Collects any picture a decoder delivers as straight B, G, R, A.
class TStraightSink : public IRowSink {
public:
    bool WantsStraightAlpha() const override { return true; }
    void Begin(const TImageInfo& info) override {
        CheckImageSize(info.Width, info.Height);
        info_ = info;
        row_.assign(RowStride(info.Width, BitsPerPixel(info.Format)), 0);
        Image = TRgbaImage(info.Width, info.Height);
    }
    std::uint8_t* RowBuffer(int) override { return row_.data(); }
    void RowDone(int y) override {
        RowToStraightBgra(row_.data(), info_.Width, info_.Format, info_.Palette, info_.HasAlpha, true, Image.Row(y));
    }

    TImageInfo info_;
    TRgbaImage Image;

private:
    std::vector<std::uint8_t> row_;
};

const TImageFormat& FormatNamed(const char* name) {
    for (const TImageFormat& format : ImageFormats())
        if (std::strcmp(format.Name, name) == 0) return format;
    throw Exception(std::string("The format table has no ") + name + " reader");
}

// The IHDR fields of a PNG and the length of its chunks up to IEND, walked
// with every length checked against the bytes there are. Raises
// EInvalidImage when the chunks leave the data before IEND.
void ReadPngLayout(std::span<const std::uint8_t> d, TImageData& image) {
    if (d.size() < 33 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
        throw EInvalidImage("PNG: the image has no IHDR chunk");
    image.Width = int(std::min<std::uint32_t>(GetU32Big(d.data() + 16), 0x7FFFFFFF));
    image.Height = int(std::min<std::uint32_t>(GetU32Big(d.data() + 20), 0x7FFFFFFF));
    image.PngBitDepth = d[24];
    image.PngColorType = d[25];
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    image.BitCount =
        image.PngColorType >= 0 && image.PngColorType < 7 ? image.PngBitDepth * kChannels[image.PngColorType] : 0;
    std::uint64_t at = 8;
    for (;;) {
        if (at + 12 > d.size()) throw EInvalidImage("PNG: the image ends before its IEND chunk");
        const std::uint64_t length = GetU32Big(d.data() + at);
        const bool end = std::memcmp(d.data() + at + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (at > d.size()) throw EInvalidImage("PNG: a chunk runs past the end of the image");
        if (end) break;
    }
    image.NeededBytes = at;
    // Deflate packs at most 1032 bytes into one, so the rows a PNG of this
    // many bytes can hold are bounded: a header that claims more is refused
    // before the pixels are allocated.
    const std::uint64_t rowBytes =
        1 + (std::uint64_t(image.Width) * std::uint64_t(std::max(image.BitCount, 1)) + 7) / 8;
    if (rowBytes * std::uint64_t(image.Height) > 1032 * std::uint64_t(d.size()))
        throw EInvalidImage("PNG: " + std::to_string(d.size()) + " bytes cannot hold an image of " +
                            SizeText(image.Width, image.Height));
}

void ReadPngImage(std::span<const std::uint8_t> d, TImageData& image, std::uint64_t budget) {
    ReadPngLayout(d, image);
    CheckBudget(image.Width, image.Height, budget);
    TStraightSink sink;
    DecodeMemory(d.data(), d.size(), FormatNamed("PNG"), sink);
    image.Pixels = std::move(sink.Image);
    image.Width = image.Pixels.Width;
    image.Height = image.Pixels.Height;
    image.HasOwnAlpha = sink.info_.HasAlpha;
}

// A bitmap image: an info header, a colour table, the colour rows and the
// AND mask (one bit per pixel, 1 = transparent). The header's height counts
// the colour rows and the mask rows together.
void ReadBitmapImage(std::span<const std::uint8_t> d, const TDirectoryEntry& entry, TImageData& image,
                     std::uint64_t budget) {
    TFilePtr file = OpenMemory(d);
    const dib::TDibHeader h = dib::ReadInfoHeader(file.get(), kName);
    image.Compression = h.Compression;
    image.BitCount = h.BitCount;
    image.HeaderHeight = h.Height;
    if (h.Compression != dib::kRgb && h.Compression != dib::kBitFields && h.Compression != dib::kAlphaBitFields)
        throw EInvalidImage("ICO: a compressed bitmap (compression " + std::to_string(h.Compression) +
                            "), which icon readers do not take");
    // The header's height is the doubled one. Some writers store the plain
    // height; that is taken when it is the directory's and the doubled
    // reading would not be.
    int height = h.Height / 2;
    if (h.Height == entry.Height && h.Height != 2 * entry.Height) height = h.Height;
    if (height < 1)
        throw EInvalidImage("ICO: the bitmap's stored height " + std::to_string(h.Height) + " is too small");
    const int width = h.Width;
    CheckImageLimits(width, height, 32);
    CheckImageSize(width, height);
    CheckBudget(width, height, budget);
    image.Width = width;
    image.Height = height;

    const std::uint32_t entries = dib::PaletteEntries(h);
    image.PaletteColors = entries;
    const std::uint64_t paletteBytes = std::uint64_t(entries) * dib::PaletteEntrySize(h);
    const std::size_t stride = RowStride(width, h.BitCount);
    const std::size_t maskStride = RowStride(width, 1);
    const std::uint64_t colorStart = std::uint64_t(h.BytesBeforePalette) + paletteBytes;
    const std::uint64_t colorEnd = colorStart + std::uint64_t(stride) * std::uint64_t(height);
    const std::uint64_t maskBytes = std::uint64_t(maskStride) * std::uint64_t(height);
    image.NeededBytes = colorEnd + maskBytes;
    if (colorEnd > d.size()) throw EInvalidImage("ICO: the bitmap's colour rows run past its data");
    image.HasMask = d.size() - colorEnd >= maskBytes;
    // An embedded colour profile belongs to the data too. Some writers put it
    // straight after the colour rows, where the mask belongs: such an image
    // has no mask (its bytes are no mask, whatever their number).
    if (h.ProfileSize != 0) {
        const std::uint64_t profileEnd = std::uint64_t(h.ProfileOffset) + h.ProfileSize;
        if (h.ProfileOffset >= colorEnd && h.ProfileOffset < colorEnd + maskBytes) {
            image.HasMask = false;
            image.NeededBytes = profileEnd;
        } else {
            image.NeededBytes = std::max(image.NeededBytes, profileEnd);
        }
    }

    const std::vector<TColor> palette = dib::ReadPalette(file.get(), h, entries, kName);
    const std::uint8_t* color = d.data() + colorStart;
    const std::uint8_t* mask = image.HasMask ? d.data() + colorEnd : nullptr;

    image.Pixels = TRgbaImage(width, height);
    dib::TDibHeader rows = h;
    rows.Width = width;
    bool anyAlpha = false;
    for (int i = 0; i < height; ++i) {
        const int y = h.TopDown ? i : height - 1 - i;
        std::uint8_t* out = image.Pixels.Row(y);
        dib::RowToBgra(rows, palette, color + std::size_t(i) * stride, out);
        if (h.BitCount == 32)
            for (int x = 0; x < width && !anyAlpha; ++x) anyAlpha = out[4 * x + 3] != 0;
    }
    // The alpha byte of a 32-bit image counts only in the default layout or
    // through an alpha mask; RowToBgra gives 255 otherwise.
    const bool alphaStored = h.BitCount == 32 && (h.Compression == dib::kRgb || h.Masks[3] != 0);
    image.HasOwnAlpha = alphaStored && anyAlpha;
    image.AlphaAllZero = alphaStored && !anyAlpha;

    for (int i = 0; i < height; ++i) {
        const int y = h.TopDown ? i : height - 1 - i;
        std::uint8_t* out = image.Pixels.Row(y);
        const std::uint8_t* bits = mask ? mask + std::size_t(i) * maskStride : nullptr;
        for (int x = 0; x < width; ++x) {
            const bool masked = bits && raster::MaskBit(bits, x);
            std::uint8_t& alpha = out[4 * x + 3];
            if (image.HasOwnAlpha) {
                if (bits && !masked && alpha == 0) ++image.OpaqueMaskClearAlpha;
                if (masked && alpha >= 128) ++image.ClearMaskOpaqueAlpha;
            } else {
                alpha = masked ? 0 : 255;
            }
        }
    }
}

// Reads one image; `budget` is the pixels the file's images may still take,
// less this one's when it is read.
void ReadImage(std::span<const std::uint8_t> file, const TDirectoryEntry& entry, TImageData& image,
               std::uint64_t& budget) {
    if (entry.Offset >= file.size()) {
        image.Error = "the image's data starts beyond the end of the file";
        return;
    }
    image.AvailableBytes = std::min<std::uint64_t>(entry.Bytes, file.size() - entry.Offset);
    const std::span<const std::uint8_t> data = file.subspan(entry.Offset, std::size_t(image.AvailableBytes));
    image.Png = data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
    if (data.empty()) {
        image.Error = "the image has no data";
        return;
    }
    try {
        if (image.Png)
            ReadPngImage(data, image, budget);
        else
            ReadBitmapImage(data, entry, image, budget);
        image.Readable = true;
        budget -= std::uint64_t(image.Width) * std::uint64_t(image.Height);
    } catch (const EInvalidImage& e) {
        image.Error = e.Message();
    } catch (const EOutOfResources& e) {
        image.Error = e.Message();
    } catch (const EOutOfMemory& e) {
        // A size beyond the picture limits, refused before allocating.
        image.Error = e.Message();
    }
    if (!image.Readable) image.Pixels = TRgbaImage();
}

TFileKind KindOf(std::span<const std::uint8_t> d) {
    if (d.size() >= 4 && GetU16(d.data()) == 0 && (GetU16(d.data() + 2) == 1 || GetU16(d.data() + 2) == 2))
        return GetU16(d.data() + 2) == 1 ? TFileKind::Icon : TFileKind::Cursor;
    if (d.size() >= 8 && std::memcmp(d.data(), kPngSignature, 8) == 0) return TFileKind::Png;
    if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
        return TFileKind::Gif;
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return TFileKind::Bmp;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return TFileKind::Jpeg;
    return TFileKind::Unknown;
}

}  // namespace

const char* KindName(TFileKind kind) {
    switch (kind) {
        case TFileKind::Icon: return "icon";
        case TFileKind::Cursor: return "cursor";
        case TFileKind::Png: return "PNG picture";
        case TFileKind::Gif: return "GIF picture";
        case TFileKind::Bmp: return "BMP picture";
        case TFileKind::Jpeg: return "JPEG picture";
        case TFileKind::Unknown: break;
    }
    return "unknown";
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

TIconFile ReadIconFile(std::span<const std::uint8_t> bytes) {
    TIconFile icon;
    icon.FileSize = bytes.size();
    icon.Kind = KindOf(bytes);
    if (!icon.IsIconOrCursor()) return icon;
    if (bytes.size() < 6) return icon;  // a header cut short: no count
    icon.Count = GetU16(bytes.data() + 4);
    const std::size_t whole = std::min<std::size_t>(icon.Count, (bytes.size() - 6) / 16);
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* e = bytes.data() + 6 + 16 * i;
        TDirectoryEntry entry;
        entry.Width = e[0] ? e[0] : 256;
        entry.Height = e[1] ? e[1] : 256;
        entry.ColorCount = e[2];
        entry.Reserved = e[3];
        entry.Planes = GetU16(e + 4);
        entry.BitCount = GetU16(e + 6);
        entry.Bytes = GetU32(e + 8);
        entry.Offset = GetU32(e + 12);
        icon.Entries.push_back(entry);
    }
    icon.Images.resize(icon.Entries.size());
    std::uint64_t budget = kMaxFilePixels;
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) ReadImage(bytes, icon.Entries[i], icon.Images[i], budget);
    return icon;
}

std::vector<std::uint8_t> LoadFileBytes(const std::string& path) {
    TFilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        if (bytes.size() + got > kMaxIconFileBytes)
            throw EInvalidImage("The file \"" + path + "\" is larger than " + std::to_string(kMaxIconFileBytes >> 20) +
                                " MiB, far beyond any icon");
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) break;
    }
    if (std::ferror(file.get())) throw EFOpenError("Cannot read file \"" + path + "\". " + std::strerror(errno));
    return bytes;
}

TRgbaImage DecodePicture(std::span<const std::uint8_t> bytes, TFileKind kind) {
    const char* name = kind == TFileKind::Png    ? "PNG"
                       : kind == TFileKind::Gif  ? "GIF"
                       : kind == TFileKind::Bmp  ? "BMP"
                       : kind == TFileKind::Jpeg ? "JPEG"
                                                 : nullptr;
    if (!name) throw EInvalidImage("The file is neither an icon nor a picture this program reads");
    TStraightSink sink;
    DecodeMemory(bytes.data(), bytes.size(), FormatNamed(name), sink);
    TRgbaImage image = std::move(sink.Image);
    // A picture without opacity comes in its own format; RowToStraightBgra
    // made it opaque.
    return image;
}

}  // namespace toolbox
