#pragma once
// Small icon and cursor files written byte by byte for the toolbox's tests,
// sloppy or damaged on purpose: every directory field can be set apart from
// the data, and the data laid out as any writer might have left it.

#include "LittleEndian.h"
#include "../common/PngWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fixture {

struct TRgba {
    std::uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const TRgba&) const = default;
};
using TPainter = std::function<TRgba(int x, int y)>;

// A picture with a little of everything: an opaque body, a transparent
// corner and a half-transparent edge.
inline TRgba Emblem(int x, int y) {
    if (x + y < 3) return {0, 0, 0, 0};
    if (x == 0) return {200, 40, 40, 128};
    return {std::uint8_t(x * 13), std::uint8_t(y * 17), std::uint8_t(90 + x), 255};
}
// The same without partial opacity: each pixel opaque or transparent.
inline TRgba Keyed(int x, int y) {
    TRgba c = Emblem(x, y);
    c.A = c.A == 0 ? 0 : 255;
    return c;
}

// How a bitmap image's bytes are laid out.
struct TBitmapLayout {
    int Width = 16, Height = 16;
    int Bits = 32;  // 4, 8, 24 or 32
    TPainter Paint = Emblem;
    // The mask's bit: by default set exactly where the picture is transparent.
    std::function<bool(int x, int y, const TRgba&)> Masked = [](int, int, const TRgba& c) { return c.A == 0; };
    bool WithMask = true;
    bool DoubledHeight = true;  // the header's height counts the mask rows
    bool AlphaAllZero = false;  // 32 bits: every alpha byte 0
};

// Indexed bitmaps take their colours from a grey palette of 2^bits entries;
// the painter's red channel picks the entry (modulo the palette's size).
inline std::vector<std::uint8_t> Bitmap(const TBitmapLayout& l) {
    std::vector<std::uint8_t> out(40, 0);
    PutU32(out.data(), 40);
    PutI32(out.data() + 4, l.Width);
    PutI32(out.data() + 8, l.DoubledHeight ? 2 * l.Height : l.Height);
    PutU16(out.data() + 12, 1);
    PutU16(out.data() + 14, std::uint16_t(l.Bits));
    const int entries = l.Bits <= 8 ? 1 << l.Bits : 0;
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t v = std::uint8_t(i * 255 / (entries - 1));
        out.insert(out.end(), {v, v, v, 0});
    }
    const std::size_t stride = (std::size_t(l.Width) * std::size_t(l.Bits) + 31) / 32 * 4;
    const std::size_t maskStride = (std::size_t(l.Width) + 31) / 32 * 4;
    for (int row = l.Height - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(stride, 0);
        for (int x = 0; x < l.Width; ++x) {
            const TRgba c = l.Paint(x, row);
            if (l.Bits == 32) {
                line[4 * std::size_t(x)] = c.B;
                line[4 * std::size_t(x) + 1] = c.G;
                line[4 * std::size_t(x) + 2] = c.R;
                line[4 * std::size_t(x) + 3] = l.AlphaAllZero ? 0 : c.A;
            } else if (l.Bits == 24) {
                line[3 * std::size_t(x)] = c.B;
                line[3 * std::size_t(x) + 1] = c.G;
                line[3 * std::size_t(x) + 2] = c.R;
            } else {
                const int index = c.R % entries;
                const std::size_t bit = std::size_t(x) * std::size_t(l.Bits);
                line[bit / 8] |= std::uint8_t(index << (8 - l.Bits - int(bit % 8)));
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    if (l.WithMask)
        for (int row = l.Height - 1; row >= 0; --row) {
            std::vector<std::uint8_t> line(maskStride, 0);
            for (int x = 0; x < l.Width; ++x)
                if (l.Masked(x, row, l.Paint(x, row))) line[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
            out.insert(out.end(), line.begin(), line.end());
        }
    return out;
}

// A PNG image: 8-bit RGBA (colour type 6) or 8-bit RGB (type 2) of the
// painter's picture.
inline std::vector<std::uint8_t> Png(int width, int height, int colorType = 6, const TPainter& paint = Emblem) {
    testpng::PngLayout layout;
    layout.width = std::uint32_t(width);
    layout.height = std::uint32_t(height);
    layout.colorType = colorType;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            const TRgba c = paint(x, y);
            row.insert(row.end(), {c.R, c.G, c.B});
            if (colorType == 6) row.push_back(c.A);
        }
        layout.rows.push_back(row);
    }
    return testpng::MakePng(layout);
}

// One image of a file: its data and the directory's fields, each taken from
// the data unless set.
struct TEntry {
    std::vector<std::uint8_t> Data;
    int Width = 16, Height = 16;
    int Bits = 32;
    int Colors = 0;
    std::optional<std::uint32_t> Bytes, Offset;
    int HotX = 0, HotY = 0;  // cursors
};

// The directory, then each entry's data in order, back to back (unless an
// entry's offset is set).
inline std::vector<std::uint8_t> File(const std::vector<TEntry>& entries, bool cursor = false) {
    std::vector<std::uint8_t> out(6 + 16 * entries.size(), 0);
    PutU16(out.data() + 2, cursor ? 2 : 1);
    PutU16(out.data() + 4, std::uint16_t(entries.size()));
    std::uint32_t at = std::uint32_t(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        std::uint8_t* r = out.data() + 6 + 16 * i;
        r[0] = std::uint8_t(e.Width);
        r[1] = std::uint8_t(e.Height);
        r[2] = std::uint8_t(e.Colors);
        PutU16(r + 4, std::uint16_t(cursor ? e.HotX : 1));
        PutU16(r + 6, std::uint16_t(cursor ? e.HotY : e.Bits));
        PutU32(r + 8, e.Bytes.value_or(std::uint32_t(e.Data.size())));
        PutU32(r + 12, e.Offset.value_or(at));
        at += std::uint32_t(e.Data.size());
    }
    for (const TEntry& e : entries) out.insert(out.end(), e.Data.begin(), e.Data.end());
    return out;
}

// A clean bitmap entry of the layout's size and depth.
inline TEntry BitmapEntry(const TBitmapLayout& l) {
    TEntry e;
    e.Data = Bitmap(l);
    e.Width = l.Width;
    e.Height = l.Height;
    e.Bits = l.Bits;
    e.Colors = l.Bits < 8 ? 1 << l.Bits : 0;
    return e;
}

inline TEntry PngEntry(int size, int colorType = 6) {
    TEntry e;
    e.Data = Png(size, size, colorType);
    e.Width = e.Height = size;
    e.Bits = 32;
    return e;
}

}  // namespace fixture
