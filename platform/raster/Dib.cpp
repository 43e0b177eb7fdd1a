// Fetching a bitmap as a device-independent array: rows bottom-up, each
// padded with zero bytes to a multiple of 4.

#include "Palettes.h"
#include "PixelFormats.h"
#include "RowOps.h"

#include "Exception.h"

#include <cstring>
#include <vector>

using namespace raster;

namespace {

// Emptiness is checked before the depth, so an empty bitmap reports "not valid" even when the
// depth is also wrong.
void CheckFetchable(const TBitmap& bitmap, int bitsPerPixel) {
    if (bitmap.Empty()) throw EInvalidGraphic("Bitmap image is not valid");
    if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) throw EInvalidGraphic("Invalid pixel format");
}

}  // namespace

TDIBSizes GetDIBSizes(const TBitmap& bitmap, int bitsPerPixel) {
    CheckFetchable(bitmap, bitsPerPixel);
    // The one-bit header carries its two-entry colour table.
    const std::size_t header = 40 + (bitsPerPixel == 1 ? 2 * 4 : 0);
    return {header, RowStride(bitmap.Width(), bitsPerPixel) * std::size_t(bitmap.Height())};
}

void GetDIBits(const TBitmap& bitmap, int bitsPerPixel, std::uint8_t* bits, std::size_t size) {
    const TDIBSizes sizes = GetDIBSizes(bitmap, bitsPerPixel);
    // The length check happens before anything is written, so a buffer that is too small is left
    // untouched.
    if (bits == nullptr || size < sizes.ImageSize)
        throw EInvalidGraphic("The buffer is too small for the bitmap's pixels");

    const int width = bitmap.Width(), height = bitmap.Height();
    const std::size_t stride = RowStride(width, bitsPerPixel);
    const std::array<TColor, 256> palette = FullPalette(bitmap.Palette());
    // pfDevice shares the 32-bit layout, but its fourth byte is fetched as 0.
    const bool withFourth = bitsPerPixel == 32 && bitmap.PixelFormat() == pf32bit;
    // The one-bit fetch tests against black and white, not the bitmap's palette. This is how a
    // Mask() result's white pixels become 1.
    const TwoColorTest blackOrWhite(clBlack, clWhite);
    std::vector<TColor> colors(static_cast<std::size_t>(width));

    // Zeroing gives 0 padding and a clear byte for Format1::SetIndex, which sets only its own bit.
    std::memset(bits, 0, sizes.ImageSize);
    DispatchFormat(bitmap.PixelFormat(), [&](auto f) {
        using F = decltype(f);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = bitmap.ScanLine(y);
            // The output is bottom-up, so source row 0 lands in the last output row.
            std::uint8_t* out = bits + stride * std::size_t(height - 1 - y);
            // Each row is first turned into plain colour values, so all three output depths share
            // one read path.
            ReadColors<F>(in, nullptr, 0, width, palette.data(), colors.data());
            if (bitsPerPixel == 1) {
                for (int x = 0; x < width; ++x) Format1::SetIndex(out, x, blackOrWhite.Index(colors[std::size_t(x)]));
            } else if (bitsPerPixel == 24) {
                for (int x = 0; x < width; ++x) Format24::SetColor(out, x, colors[std::size_t(x)], 0);
            } else {
                for (int x = 0; x < width; ++x)
                    Format32::SetColor(out, x, colors[std::size_t(x)], withFourth ? Format32::Fourth(in, x) : 0);
            }
        }
    });
}
