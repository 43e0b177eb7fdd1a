// The icon reader: our own, no library. One image of the file is chosen
// (ChooseEntry) and delivered as a 32-bit picture with premultiplied opacity,
// drawn over black.
//
// A sink that wants straight alpha gets the same 32-bit picture with
// StraightAlpha set and the file's own values: a 32-bit entry's colour and
// alpha bytes as stored; an entry below 32 bits (or a 32-bit one whose alpha
// bytes are all 0) its stored colours, with alpha 0 where the AND mask is set
// and 255 elsewhere; a PNG entry as DecodePng delivers it for such a sink,
// widened to 32 bits with alpha 255 when the PNG has no opacity. An icon
// always comes this way for such a sink, even when every pixel is opaque.
//
// An entry holds either a headerless device-independent bitmap (read through
// DibReader, as BMP files are) or a PNG file (read through DecodePng). A
// bitmap entry's size is the directory's; a PNG entry has the PNG's own size
// even when the directory says otherwise, since only the PNG knows how its
// rows are laid out.

#include "Decoders.h"

#include "DibReader.h"
#include "Exception.h"
#include "IconChoice.h"
#include "ImageLimits.h"
#include "LittleEndian.h"
#include "PixelFormats.h"
#include "Rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kName = "ICO";

[[noreturn]] void Fail(const std::string& what) { throw EInvalidImage(std::string(kName) + ": " + what); }

// The standard icon size of the display we choose for, in pixels. The
// display is true colour, so an entry's colour count never exceeds what it
// shows and plays no part beyond the order of preference (IconChoice.h).
constexpr int kStandardSize = 32;

struct TEntry {
    int Width = 0, Height = 0;  // a stored 0 means 256
    std::uint32_t Colors = 0;   // 0 means unlimited
    std::uint32_t Bytes = 0, Offset = 0;
};

std::size_t ChooseEntry(const std::vector<TEntry>& entries) {
    std::vector<TIconCandidate> candidates;
    for (const TEntry& entry : entries) candidates.push_back({entry.Width, entry.Height, entry.Colors});
    return WindowIconChoice(candidates, kStandardSize);
}

// Reads a bitmap entry. Its data is an info header, a colour table, the
// colour rows and then the AND mask (one bit per pixel, 1 = transparent,
// rows padded to 4 bytes). The header's height counts the colour rows and
// the mask rows together, which is why it is twice the image's height: the
// format began as a bitmap twice as tall holding both halves.
void ReadBitmapEntry(std::FILE* file, const TEntry& entry, IRowSink& sink) {
    dib::SeekTo(file, entry.Offset, kName);
    const dib::TDibHeader h = dib::ReadInfoHeader(file, kName);
    if (h.Compression != dib::kRgb && h.Compression != dib::kBitFields && h.Compression != dib::kAlphaBitFields)
        Fail("unsupported compression " + std::to_string(h.Compression));
    // The directory gives the size. Writers are sloppy about the header's
    // height, so besides the doubled height the plain one is taken too; any
    // other size contradicts the directory.
    if (h.Width != entry.Width || (h.Height != 2 * entry.Height && h.Height != entry.Height))
        Fail("the image header's size " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
             " disagrees with the directory's " + std::to_string(entry.Width) + " x " + std::to_string(entry.Height));
    const int width = entry.Width, height = entry.Height;
    CheckImageLimits(width, height, 32);

    // Everything is read from the entry's own bytes. Only the mask may be
    // short, and only when the picture has its own opacity and the mask is
    // not used.
    const std::uint32_t entries = dib::PaletteEntries(h);
    const std::uint64_t paletteBytes = std::uint64_t(entries) * dib::PaletteEntrySize(h);
    const std::size_t stride = RowStride(width, h.BitCount);
    const std::size_t maskStride = RowStride(width, 1);
    const std::uint64_t colorStart = std::uint64_t(h.BytesBeforePalette) + paletteBytes;
    const std::uint64_t colorEnd = colorStart + std::uint64_t(stride) * std::uint64_t(height);
    if (colorEnd > entry.Bytes) Fail("truncated image data");
    const std::uint64_t maskBytes = std::uint64_t(maskStride) * std::uint64_t(height);
    const bool maskComplete = entry.Bytes - colorEnd >= maskBytes;
    // Some writers put an embedded colour profile straight after the colour
    // rows, where the mask belongs: such an image has no mask, and every
    // pixel is opaque (reading the profile's bytes as a mask would punch
    // holes at random).
    const bool profileInMask =
        h.ProfileSize != 0 && h.ProfileOffset >= colorEnd && h.ProfileOffset < colorEnd + maskBytes;

    const std::vector<TColor> palette = dib::ReadPalette(file, h, entries, kName);
    dib::SeekTo(file, std::uint64_t(entry.Offset) + colorStart, kName);
    std::vector<std::uint8_t> color(stride * std::size_t(height));
    if (!dib::ReadExact(file, color.data(), color.size())) Fail("truncated image data");
    std::vector<std::uint8_t> mask;
    if (profileInMask) {
        mask.assign(maskStride * std::size_t(height), 0);
    } else if (maskComplete) {
        mask.resize(maskStride * std::size_t(height));
        if (!dib::ReadExact(file, mask.data(), mask.size())) Fail("truncated mask");
    }

    // Straight B, G, R, A pixels, rows as stored.
    const std::size_t outStride = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(outStride * std::size_t(height));
    dib::TDibHeader rows = h;
    rows.Width = width;
    for (int i = 0; i < height; ++i)
        dib::RowToBgra(rows, palette, color.data() + std::size_t(i) * stride,
                       pixels.data() + std::size_t(i) * outStride);

    // A 32-bit image has its own opacity unless every alpha byte is 0 (an
    // older writer's "no alpha"); then, as at lower depths, the mask decides.
    bool hasAlpha = false;
    if (h.BitCount == 32 && (h.Compression == dib::kRgb || h.Masks[3] != 0))
        for (std::size_t i = 3; i < pixels.size() && !hasAlpha; i += 4) hasAlpha = pixels[i] != 0;
    if (!hasAlpha && !maskComplete && !profileInMask) Fail("truncated mask");

    const bool straight = sink.WantsStraightAlpha();
    TImageInfo info;
    info.Width = width;
    info.Height = height;
    info.Format = pf32bit;
    info.HasAlpha = true;
    info.StraightAlpha = straight;
    info.WorkingBytes = pixels.size();
    sink.Begin(info);
    for (int i = 0; i < height; ++i) {
        const int y = h.TopDown ? i : height - 1 - i;
        const std::uint8_t* in = pixels.data() + std::size_t(i) * outStride;
        std::uint8_t* out = sink.RowBuffer(y);
        if (hasAlpha && straight) {
            std::memcpy(out, in, outStride);
        } else if (hasAlpha) {
            PremultiplyRow(in, out, width);
        } else {
            const std::uint8_t* bits = mask.data() + std::size_t(i) * maskStride;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                const bool masked = raster::MaskBit(bits, x);
                if (masked && !straight) {
                    std::memset(out, 0, 4);
                } else {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = masked ? 0 : 255;
                }
            }
        }
        sink.RowDone(y);
    }
    sink.End();
}

// Turns the rows DecodePng delivers, in whatever format it gives them, into
// the icon's 32-bit rows (premultiplied, or straight when the sink asks for
// that, as it asks DecodePng) and passes them on.
class TPngToIconSink : public IRowSink {
public:
    explicit TPngToIconSink(IRowSink& out) : out_(out), straight_(out.WantsStraightAlpha()) {}

    bool WantsStraightAlpha() const override { return straight_; }
    void Begin(const TImageInfo& info) override {
        png_ = info;
        row_.assign(RowStride(info.Width, BitsPerPixel(info.Format)), 0);
        TImageInfo icon;
        icon.Width = info.Width;
        icon.Height = info.Height;
        icon.Format = pf32bit;
        icon.HasAlpha = true;
        icon.StraightAlpha = straight_;
        icon.WorkingBytes = info.WorkingBytes;
        out_.Begin(icon);
    }
    std::uint8_t* RowBuffer(int) override { return row_.data(); }
    void RowDone(int y) override {
        std::uint8_t* out = out_.RowBuffer(y);
        // A 32-bit row with opacity is already in the sink's terms
        // (premultiplied, or straight for a sink that asked, as DecodePng was
        // told), so its bytes pass unchanged: taken as straight, they are
        // copied. Every other row becomes opaque BGRA.
        switch (png_.Format) {
            case pf1bit:
            case pf4bit:
            case pf8bit:
            case pf24bit:
            case pf32bit:
                RowToStraightBgra(row_.data(), png_.Width, png_.Format, png_.Palette, png_.HasAlpha, true, out);
                break;
            default: Fail("the PNG image has a pixel format an icon cannot take");
        }
        out_.RowDone(y);
    }
    void End() override { out_.End(); }

private:
    IRowSink& out_;
    bool straight_;
    TImageInfo png_;
    std::vector<std::uint8_t> row_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void ReadPngEntry(std::FILE* file, const TEntry& entry, IRowSink& sink) {
    // The entry's bytes were checked against the file's size.
    std::vector<std::uint8_t> bytes(entry.Bytes);
    dib::SeekTo(file, entry.Offset, kName);
    if (!dib::ReadExact(file, bytes.data(), bytes.size())) Fail("truncated image data");
    std::unique_ptr<std::FILE, FileCloser> png(::fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!png) throw EOutOfMemory();
    TPngToIconSink adapter(sink);
    // An icon's image is 32 bits with alpha: a palette PNG's fully
    // transparent entries stay holes, even where the PNG alone would be
    // read as its stored colours.
    DecodePng(png.get(), adapter, TPngPaletteHoles::Alpha);
}

}  // namespace

void DecodeIco(std::FILE* file, IRowSink& sink) {
    const std::uint64_t fileSize = dib::FileSize(file, kName);
    std::uint8_t header[6];
    if (!dib::ReadExact(file, header, sizeof header)) Fail("not an icon file");
    const std::uint16_t reserved = GetU16(header), type = GetU16(header + 2), count = GetU16(header + 4);
    if (reserved != 0 || (type != 1 && type != 2)) Fail("not an icon file");
    if (type == 2) Fail("not an icon file (cursor)");
    if (count == 0) Fail("the icon holds no images");
    if (6 + 16 * std::uint64_t(count) > fileSize) Fail("truncated directory");

    std::vector<TEntry> entries(count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t e[16];
        if (!dib::ReadExact(file, e, sizeof e)) Fail("truncated directory");
        TEntry& entry = entries[i];
        entry.Width = e[0] ? e[0] : 256;
        entry.Height = e[1] ? e[1] : 256;
        // The colour count byte and the reserved byte after it, as one
        // little-endian number.
        entry.Colors = GetU16(e + 2);
        entry.Bytes = GetU32(e + 8);
        entry.Offset = GetU32(e + 12);
        if (std::uint64_t(entry.Offset) + entry.Bytes > fileSize)
            Fail("image " + std::to_string(i + 1) + " lies outside the file");
    }

    const TEntry& chosen = entries[ChooseEntry(entries)];
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t start[8] = {};
    dib::SeekTo(file, chosen.Offset, kName);
    if (chosen.Bytes >= 8 && dib::ReadExact(file, start, 8) && std::memcmp(start, kPngSignature, 8) == 0)
        ReadPngEntry(file, chosen, sink);
    else
        ReadBitmapEntry(file, chosen, sink);
}
