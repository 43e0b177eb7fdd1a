#pragma once
// Whole rows of pixels turned into B, G, R, A bytes: the one conversion of a
// decoded row that the decoders, the resampler and the converter share, and
// the one premultiplication by opacity. No Qt.

#include "Graphics.h"

#include <cstdint>
#include <vector>

// Turns a decoded row into straight B, G, R, A bytes (width * 4 of them at
// `out`): `row` is laid out as TBitmap::ScanLine describes for `format`, with
// `palette` for the indexed formats. At pf32bit (and pfDevice) the fourth
// byte is the opacity when `hasAlpha`, with the colour premultiplied by it
// unless `straightAlpha`; without `hasAlpha` every pixel is opaque, as it is
// for every other format. pfCustom raises EInvalidGraphic.
void RowToStraightBgra(const std::uint8_t* row, int width, TPixelFormat format, const std::vector<TColor>& palette,
                       bool hasAlpha, bool straightAlpha, std::uint8_t* out);

// Multiplies the colour of `width` B, G, R, A pixels by their opacity, from
// `in` to `out` (which may be the same row): c -> (c * a + 127) / 255, the
// nearest level. The opacity is copied.
void PremultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width);
