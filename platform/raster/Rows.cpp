/*
 * Turns decoded rows into straight B, G, R, A bytes, and multiplies straight rows by their
 * opacity. 32-bit rows are handled byte by byte. Every other format is read through the format's
 * colour reader in fixed chunks and comes out fully opaque.
 */
#include "Rows.h"

#include "PixelFormats.h"
#include "RowOps.h"

#include <algorithm>
#include <array>

using namespace raster;

void RowToStraightBgra(const std::uint8_t* row, int width, TPixelFormat format, const std::vector<TColor>& palette,
                       bool hasAlpha, bool straightAlpha, std::uint8_t* out) {
    if (format == pf32bit || format == pfDevice) {
        for (int x = 0; x < width; ++x, row += 4, out += 4) {
            if (!hasAlpha) {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                out[3] = 255;
                continue;
            }
            // Straight rows, and premultiplied pixels at full opacity, are already straight. At
            // opacity 0 the pixel becomes all zero, which also keeps the division below from
            // dividing by zero. Otherwise the colour is divided back up with rounding: 64 at
            // opacity 128 gives (16320 + 64) / 128 = 128, and bytes above the opacity are held at
            // 255.
            const unsigned a = row[3];
            if (straightAlpha || a == 255) {
                std::copy(row, row + 4, out);
            } else if (a == 0) {
                std::fill(out, out + 4, std::uint8_t(0));
            } else {
                // Premultiplied to straight, rounded to the nearest level.
                for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::min(255u, (row[c] * 255u + a / 2) / a));
                out[3] = std::uint8_t(a);
            }
        }
        return;
    }
    // ReadColors indexes a 256-entry table, so the palette is widened to that first.
    const std::array<TColor, 256> full = FullPalette(palette);
    DispatchFormat(format, [&](auto f) {
        using F = decltype(f);
        // In chunks, so that the colours need no buffer as wide as the row.
        constexpr int kChunk = 256;
        std::array<TColor, kChunk> colors;
        // A 600-pixel row goes in chunks of 256, 256 and 88. `row` stays put because ReadColors
        // takes x0, while `out` moves on.
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = std::min(kChunk, width - x0);
            ReadColors<F>(row, nullptr, x0, n, full.data(), colors.data());
            for (int k = 0; k < n; ++k, out += 4) {
                const TColor c = colors[std::size_t(k)];
                out[0] = GetBValue(c);
                out[1] = GetGValue(c);
                out[2] = GetRValue(c);
                out[3] = 255;
            }
        }
    });
}

// Each pixel reads all of its bytes before writing them, so `in` may equal `out`. For example, 255
// at opacity 128 gives (32640 + 127) / 255 = 128.
void PremultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned a = in[3];
        out[0] = std::uint8_t((in[0] * a + 127) / 255);
        out[1] = std::uint8_t((in[1] * a + 127) / 255);
        out[2] = std::uint8_t((in[2] * a + 127) / 255);
        out[3] = std::uint8_t(a);
    }
}
