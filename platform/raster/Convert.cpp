// Pixel format conversion (TBitmap::SetPixelFormat) and the colour reduction
// it applies.

#include "BitmapData.h"
#include "Reduction.h"
#include "RowOps.h"

#include "Exception.h"

#include <cstring>

namespace raster {

// At one bit the bitmap's own first two entries are kept, with the second defaulting to black when
// there is only one, and an empty table falls back to black and white. Every other format gets its
// default table, which is empty for the true-colour formats.
std::vector<TColor> ConversionPalette(TPixelFormat format, const std::vector<TColor>& own) {
    if (format == pf1bit) {
        if (own.empty()) return MonochromePalette();
        return {own[0], own.size() > 1 ? own[1] : clBlack};
    }
    return DefaultPalette(format);
}

// The kind is chosen once, so each pixel costs only the switch in ReduceRow. Indexed targets snap
// to the palette, 15- and 16-bit targets snap to their channel levels, and all other targets pass
// colours through unchanged.
ColorReducer::ColorReducer(TPixelFormat format, const std::vector<TColor>& palette)
    : kind_(IsIndexed(format)   ? Kind::Palette
            : format == pf15bit ? Kind::Bits15
            : format == pf16bit ? Kind::Bits16
                                : Kind::None),
      quantizer_(palette) {}

// Replaces each of the n colours in place with what the target format would read back. For
// example, at 15 bits a red of 5 becomes 8, because level 1 widens to 8, which is nearer than
// level 0.
void ColorReducer::ReduceRow(TColor* colors, int n) {
    switch (kind_) {
        case Kind::Palette:
            for (int k = 0; k < n; ++k) colors[k] = quantizer_.Reduce(colors[k]);
            break;
        case Kind::Bits15:
            for (int k = 0; k < n; ++k) colors[k] = Reduce15(colors[k]);
            break;
        case Kind::Bits16:
            for (int k = 0; k < n; ++k) colors[k] = Reduce16(colors[k]);
            break;
        case Kind::None: break;
    }
}

}  // namespace raster

using namespace raster;

// The format is validated before the early return, so pfCustom raises even when nothing would
// change.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    const int bits = BitsPerPixel(format);  // rejects pfCustom
    Data& d = *data_;
    // pfDevice and pf32bit share a layout but are still distinct formats here, so converting
    // between them runs the full loop.
    if (format == d.format) return;

    // All work goes into a copy that is assigned only at the end. If the allocation throws, the
    // bitmap is left as it was, and a buffer shared with other bitmaps is never written.
    Data converted = d;
    converted.format = format;
    converted.palette = ConversionPalette(format, *this);
    // The cached matcher belongs to the old palette.
    converted.matcher.reset();
    // Premultiplied colours are kept as stored; only the opacity is dropped.
    converted.hasAlpha = false;
    const std::size_t size = CheckedPixelBytes(d.width, d.height, bits, converted.stride);
    // An empty bitmap gets no buffer, keeping the rule that pixels is null while empty.
    converted.pixels = size > 0 ? AllocatePixels(size) : nullptr;

    if (size > 0) {
        // Zeroing leaves the row padding at 0. It also gives the 1- and 4-bit SetIndex calls,
        // which change only their own bits, a known starting byte.
        std::memset(converted.pixels->bytes.get(), 0, size);
        const auto source = FullPalette(d.palette);
        Quantizer quantizer(converted.palette);
        // Indexed sources are mapped through their table once, not per pixel.
        std::array<TColor, 256> colorOf{};
        std::array<unsigned, 256> indexOf{};
        for (std::size_t i = 0; i < 256; ++i) {
            colorOf[i] = source[i];
            if (IsIndexed(format)) indexOf[i] = quantizer.Index(source[i]);
        }
        // The nested dispatch instantiates the row loop once per source and target pair, with the
        // accessors inlined.
        DispatchFormat(d.format, [&](auto s) {
            using S = decltype(s);
            DispatchFormat(format, [&](auto t) {
                using T = decltype(t);
                for (int y = 0; y < d.height; ++y) {
                    const std::uint8_t* in = d.Row(y);
                    std::uint8_t* out = converted.Row(y);
                    // Nested rather than combined conditions: clang checks
                    // the members named in a combined condition's branches
                    // inside these generic lambdas.
                    for (int x = 0; x < d.width; ++x) {
                        // Colour writes pass 0 as the fourth byte, which matches hasAlpha being
                        // cleared. Colour-to-index writes go through the quantizer, which answers
                        // a run of one colour with a single lookup.
                        if constexpr (S::kIndexed) {
                            if constexpr (T::kIndexed)
                                T::SetIndex(out, x, indexOf[S::Index(in, x)]);
                            else
                                T::SetColor(out, x, colorOf[S::Index(in, x)], 0);
                        } else {
                            if constexpr (T::kIndexed)
                                T::SetIndex(out, x, quantizer.Index(S::Color(in, x)));
                            else
                                T::SetColor(out, x, S::Color(in, x), 0);
                        }
                    }
                }
            });
        });
    }
    d = std::move(converted);
}
