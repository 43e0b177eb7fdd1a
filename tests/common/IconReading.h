#pragma once
// The tests' own reader of the icons the program writes: the directory, and
// each image decoded from its stored bytes, a bitmap by its byte layout
// (info header, bottom-up colour rows, AND mask rows) and a PNG through
// libpng's simple API. It shares nothing with the program's icon decoder, so
// what it reads is an independent check of the bytes.
//
// Malformed data fails the running test through ADD_FAILURE or EXPECT and
// gives back as much as could be read; nothing here reads past the bytes it
// was given. A pixel or mask bit asked for outside an image throws
// std::out_of_range, which fails the test as well.

#include "ByteFields.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace iconread {

// One pixel as the icon shows it.
struct TPixel {
    std::uint8_t R = 0, G = 0, B = 0, A = 0;  // A is 255 in a 24-bit bitmap, which has no opacity
    bool Masked = false;                      // the AND mask's bit; in a PNG, alpha 0
};

// One image decoded from its stored bytes. After a failure Width and Height
// are 0 and there are no pixels; Data and Png are still set.
struct TImage {
    int Width = 0, Height = 0;
    int BitCount = 0;  // bitmap: the info header's; PNG: bit depth times channels
    bool Png = false;
    std::vector<std::uint8_t> Data;  // the stored bytes
    std::vector<TPixel> Pixels;      // top-down, Width x Height
    // Bitmap only: the AND mask's rows as stored (bottom-up, each padded to
    // 32 bits), and the bytes of one row.
    std::vector<std::uint8_t> Mask;
    std::size_t MaskStride = 0;
    // From the directory: bColorCount, and a cursor's hot spot.
    int ColorCount = 0;
    int HotspotX = 0, HotspotY = 0;

    const TPixel& At(int x, int y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height)
            throw std::out_of_range("no pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") in an image of " +
                                    std::to_string(Width) + " x " + std::to_string(Height));
        return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)];
    }
    // Bit x of the mask row that shows row y (counted from the top); x may
    // reach into the row's padding.
    bool MaskBit(int x, int y) const {
        if (x < 0 || y < 0 || std::size_t(x) >= MaskStride * 8 || y >= Height)
            throw std::out_of_range("no mask bit (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        const std::size_t row = std::size_t(Height - 1 - y);
        return (Mask.at(row * MaskStride + std::size_t(x) / 8) >> (7 - x % 8)) & 1;
    }
};

namespace detail {

// Far more pixels than any icon the tests write; a header that claims more
// is taken as damage before anything is allocated for it.
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 24;

inline bool DecodePng(TImage& image) {
    const std::vector<std::uint8_t>& d = image.Data;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, d.data(), d.size())) {
        ADD_FAILURE() << "libpng refuses the PNG image: " << png.message;
        return false;
    }
    if (std::uint64_t(png.width) * png.height > kMostPixels) {
        ADD_FAILURE() << "a PNG image of " << png.width << " x " << png.height;
        png_image_free(&png);
        return false;
    }
    // Bit depth and colour type follow the signature, the IHDR chunk's
    // length and type, and its width and height.
    const std::uint8_t* ihdr = testfields::Field(d, 24, 2);
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    image.BitCount = ihdr[1] < 7 ? ihdr[0] * channels[ihdr[1]] : 0;

    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    const bool read = png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr);
    png_image_free(&png);
    if (!read) {
        ADD_FAILURE() << "libpng cannot decode the PNG image: " << png.message;
        return false;
    }
    image.Width = int(png.width);
    image.Height = int(png.height);
    for (std::size_t p = 0; p < rgba.size(); p += 4)
        image.Pixels.push_back({rgba[p], rgba[p + 1], rgba[p + 2], rgba[p + 3], rgba[p + 3] == 0});
    return true;
}

// A bitmap image: a 40-byte info header whose height counts the colour rows
// and the mask rows together, the colour rows at 24 or 32 bits, then the
// mask rows at one bit; each row padded to 32 bits, the bottom row first.
inline bool DecodeBitmap(TImage& image) {
    const std::vector<std::uint8_t>& d = image.Data;
    if (d.size() < 40) {
        ADD_FAILURE() << "a bitmap image of " << d.size() << " bytes, shorter than its 40-byte header";
        return false;
    }
    if (testfields::U32(d, 0) != 40) {
        ADD_FAILURE() << "a bitmap image whose header is " << testfields::U32(d, 0) << " bytes long, not 40";
        return false;
    }
    const std::int32_t width = testfields::I32(d, 4), doubled = testfields::I32(d, 8);
    const int bits = int(testfields::U16(d, 14));
    EXPECT_EQ(testfields::U16(d, 12), 1u) << "planes of a bitmap image";
    EXPECT_EQ(testfields::U32(d, 16), 0u) << "compression of a bitmap image";
    if (width <= 0 || doubled <= 0 || doubled % 2 != 0 ||
        std::uint64_t(width) * std::uint64_t(doubled / 2) > kMostPixels) {
        ADD_FAILURE() << "a bitmap image of width " << width << " and doubled height " << doubled;
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        ADD_FAILURE() << "a bitmap image of " << bits << " bits per pixel; the icons hold 1, 4, 8, 24 or 32";
        return false;
    }
    // A palette image's table follows the header: biClrUsed entries, or
    // 2^bits when that is 0.
    std::size_t tableEntries = 0;
    if (bits <= 8) {
        const std::uint32_t used = testfields::U32(d, 32);
        tableEntries = used == 0 ? std::size_t(1) << bits : used;
        if (tableEntries > (std::size_t(1) << bits) || d.size() < 40 + 4 * tableEntries) {
            ADD_FAILURE() << "a colour table of " << tableEntries << " entries at " << bits << " bits";
            return false;
        }
    }
    const std::size_t colorsAt = 40 + 4 * tableEntries;
    const int height = doubled / 2;
    const std::size_t colorStride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t maskStart = colorsAt + colorStride * std::size_t(height);
    const std::size_t end = maskStart + maskStride * std::size_t(height);
    EXPECT_EQ(d.size(), end) << "bytes of a " << width << " x " << height << " bitmap image at " << bits << " bits";
    if (d.size() < end) return false;

    image.Width = width;
    image.Height = height;
    image.BitCount = bits;
    image.MaskStride = maskStride;
    image.Mask.assign(d.begin() + std::ptrdiff_t(maskStart), d.begin() + std::ptrdiff_t(end));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = d.data() + colorsAt + colorStride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= tableEntries) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") has index " << index << " beyond the table";
                    return false;
                }
                const std::uint8_t* c = d.data() + 40 + 4 * index;
                image.Pixels.push_back({c[2], c[1], c[0], 255, image.MaskBit(x, y)});
            } else {
                const std::uint8_t* p = row + std::size_t(x) * std::size_t(bits / 8);
                image.Pixels.push_back({p[2], p[1], p[0], std::uint8_t(bits == 32 ? p[3] : 255), image.MaskBit(x, y)});
            }
        }
    }
    return true;
}

}  // namespace detail

// Decodes one image's stored bytes: a PNG when they start with its
// signature, otherwise a bitmap.
inline TImage ReadImage(std::vector<std::uint8_t> data) {
    TImage image;
    image.Data = std::move(data);
    image.Png = image.Data.size() >= 8 && std::memcmp(image.Data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
    if (!(image.Png ? detail::DecodePng(image) : detail::DecodeBitmap(image))) {
        TImage failed;
        failed.Png = image.Png;
        failed.Data = std::move(image.Data);
        return failed;
    }
    return image;
}

// Reads every image of an icon file, in the directory's order. Each entry's
// size and bit count must be its image's (a size of 256 or more is stored
// modulo 256), and the images' data must follow the directory back to back,
// in whatever order, and end the file. `type` is the file's idType: 1 for
// an icon, 2 for a cursor, whose records hold hot spots instead of planes
// and bit counts.
inline std::vector<TImage> ReadIcon(const std::vector<std::uint8_t>& file, unsigned type = 1) {
    std::vector<TImage> images;
    if (file.size() < 6) {
        ADD_FAILURE() << "an icon file of " << file.size() << " bytes, shorter than its 6-byte header";
        return images;
    }
    EXPECT_EQ(testfields::U16(file, 0), 0u) << "reserved field of the icon file";
    EXPECT_EQ(testfields::U16(file, 2), type) << "type of the icon file";
    const std::size_t count = testfields::U16(file, 4);
    EXPECT_GT(count, 0u) << "images in the icon file";
    const std::size_t directoryEnd = 6 + 16 * count;
    if (file.size() < directoryEnd) {
        ADD_FAILURE() << "a directory of " << count << " images runs past the end of " << file.size() << " bytes";
        return images;
    }
    std::vector<std::pair<std::size_t, std::size_t>> regions;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * i;
        const std::size_t size = testfields::U32(file, e + 8), offset = testfields::U32(file, e + 12);
        if (offset > file.size() || size > file.size() - offset) {
            ADD_FAILURE() << "image " << i << " lies beyond the file";
            return images;
        }
        regions.emplace_back(offset, size);
        TImage image = ReadImage(std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(offset),
                                                           file.begin() + std::ptrdiff_t(offset + size)));
        if (image.Width > 0) {
            EXPECT_EQ(int(file[e]), image.Width & 0xFF) << "width of image " << i << " in the directory";
            EXPECT_EQ(int(file[e + 1]), image.Height & 0xFF) << "height of image " << i << " in the directory";
            if (type == 1) {
                EXPECT_EQ(int(testfields::U16(file, e + 6)), image.BitCount)
                    << "bit count of image " << i << " in the directory";
            }
        }
        image.ColorCount = file[e + 2];
        if (type == 2) {
            image.HotspotX = int(testfields::U16(file, e + 4));
            image.HotspotY = int(testfields::U16(file, e + 6));
        }
        images.push_back(std::move(image));
    }
    std::sort(regions.begin(), regions.end());
    std::size_t next = directoryEnd;
    for (const auto& [offset, size] : regions) {
        EXPECT_EQ(offset, next) << "a gap or an overlap between images";
        next = offset + size;
    }
    EXPECT_EQ(next, file.size()) << "bytes after the last image";
    return images;
}

}  // namespace iconread
