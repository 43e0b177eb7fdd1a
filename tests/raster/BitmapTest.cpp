// The bitmap itself: sizing and its errors, copy-on-write, attributes, masks.

#include "Graphics.h"
#include "RasterTestSupport.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <climits>

using namespace rastertest;

// A default-constructed bitmap is 0 x 0 and reports the device format with an empty palette.
// Transparency and alpha are both off.
TEST(Bitmap, NewBitmapIsEmptyTrueColor) {
    TBitmap b;
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_TRUE(b.Palette().empty());
    EXPECT_FALSE(b.Transparent());
    EXPECT_FALSE(b.HasAlpha());
}

TEST(Bitmap, NewPixelsAreWhiteOrIndexZero) {
    for (TPixelFormat f : AllFormats()) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = MakeBitmap(f, 3, 2);
        // Indexed formats fill new storage with index 0, so their blank reads back as palette
        // entry 0. The direct formats read back white.
        const TColor blank = f == pf1bit || f == pf4bit || f == pf8bit ? b.Palette()[0] : clWhite;
        for (TColor c : Pixels(b)) EXPECT_EQ(c, blank);
    }
}

TEST(Bitmap, RowPaddingIsZero) {
    for (TPixelFormat f : AllFormats()) {
        TBitmap b = MakeBitmap(f, 1, 2);
        // Rows are padded to a multiple of 4 bytes, so a one-pixel row has 4 bytes, of which only
        // (bits + 7) / 8 hold the pixel. At 24 bits byte 3 must be zero, and at 1 bit bytes 1 to
        // 3. At 32 bits nothing is padded and the loop checks no bytes.
        const std::size_t used = std::size_t((BitsPerPixel(f) + 7) / 8);
        for (std::size_t i = used; i < 4; ++i) EXPECT_EQ(b.ScanLine(1)[i], 0) << FormatName(f) << " byte " << i;
    }
}

TEST(Bitmap, ResizeKeepsTheOverlapAndBlanksTheRest) {
    for (TPixelFormat f : AllFormats()) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = MakeBitmap(f, 9, 3);
        // Black is held exactly by every format; the blank is white or entry 0.
        const TColor mark = f == pf4bit || f == pf8bit ? b.Palette()[9] : (f == pf1bit ? clWhite : clBlack);
        const TColor blank = f == pf1bit || f == pf4bit || f == pf8bit ? b.Palette()[0] : clWhite;
        b.Canvas().SetPixel(8, 2, mark);
        b.Canvas().SetPixel(0, 0, mark);
        // Growing from 9 x 3 to 17 x 5 keeps the old area at the same coordinates and blanks
        // columns 9 to 16 and rows 3 and 4.
        b.SetSize(17, 5);
        EXPECT_EQ(b.Canvas().Pixel(8, 2), mark);
        EXPECT_EQ(b.Canvas().Pixel(0, 0), mark);
        EXPECT_EQ(b.Canvas().Pixel(9, 2), blank);
        EXPECT_EQ(b.Canvas().Pixel(16, 4), blank);
        b.SetSize(8, 3);  // drops column 8
        // Shrinking discarded column 8, so growing back brings it in blank rather than restoring
        // the mark. (0, 0) lies inside every size and keeps its mark.
        b.SetSize(9, 3);
        EXPECT_EQ(b.Canvas().Pixel(8, 2), blank);
        EXPECT_EQ(b.Canvas().Pixel(0, 0), mark);
    }
}

TEST(Bitmap, SizeErrorsAreRaisedBeforeAnythingChanges) {
    struct Case {
        int width, height;
        TPixelFormat format;
        bool outOfResources;  // else out of memory
    };
    // Negative dimensions are reported as EOutOfResources. Sizes that are valid but too large, or
    // whose byte count overflows 32-bit arithmetic, are reported as EOutOfMemory.
    const Case cases[] = {
        {-1, 10, pfDevice, true},
        {10, -1, pf24bit, true},
        {INT_MIN, INT_MIN, pf1bit, true},
        {100000, 100000, pfDevice, false},      // 40 GB
        {INT_MAX, 1, pf32bit, false},           // the row size overflows 32 bits
        {INT_MAX / 16 + 1, 1, pf24bit, false},  // width * 24 overflows 32 bits
        {1, 1 << 30, pf32bit, false},           // 4 GiB in one column
        {100000, 100000, pf1bit, false},        // 1.25 GB, beyond the per-bitmap limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + FormatName(c.format));
        // Each case starts from a real 4 x 3 bitmap with one black pixel, so the checks below can
        // see whether the failed call touched anything.
        TBitmap b = MakeBitmap(c.format, 4, 3);
        b.Canvas().SetPixel(1, 1, clBlack);
        if (c.outOfResources)
            EXPECT_THROW(b.SetSize(c.width, c.height), EOutOfResources);
        else
            EXPECT_THROW(b.SetSize(c.width, c.height), EOutOfMemory);
        // After either exception the size and pixels are unchanged, so SetSize must validate the
        // whole request before it frees or reallocates storage.
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.Height(), 3);
        EXPECT_EQ(b.Canvas().Pixel(1, 1), clBlack);
    }
}

TEST(Bitmap, OutOfMemoryMessageNamesTheSize) {
    TBitmap b;
    try {
        b.SetSize(100000, 100000);
        FAIL() << "no error";
    } catch (const EOutOfMemory& e) {
        // The message must contain the requested width and height in the form W x H.
        EXPECT_NE(e.Message().find("100000 x 100000"), std::string::npos) << e.Message();
    }
}

TEST(Bitmap, WideningTheFormatChecksTheSizeToo) {
    TBitmap b = MakeBitmap(pf1bit, 16385, 16384);  // 32 MiB at one bit, just over 1 GiB at 32
    // The byte count is recomputed with the new bits per pixel, and the refusal leaves the bitmap
    // in pf1bit.
    EXPECT_THROW(b.SetPixelFormat(pf32bit), EOutOfMemory);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
}

TEST(Bitmap, RowStride) {
    struct Case {
        int width, bits;
        std::size_t stride;
    };
    // The stride is the row's bits rounded up to whole bytes and then to a multiple of 4. For
    // example, 33 pixels at 1 bit need 5 bytes and get 8, 5 pixels at 24 bits need 15 and get 16,
    // and 300 at 24 bits need exactly 900.
    const Case cases[] = {{0, 24, 0},  {1, 1, 4},      {32, 1, 4}, {33, 1, 8},     {1, 4, 4},  {9, 4, 8},
                          {3, 8, 4},   {5, 8, 8},      {1, 16, 4}, {3, 16, 8},     {1, 24, 4}, {4, 24, 12},
                          {5, 24, 16}, {300, 24, 900}, {1, 32, 4}, {256, 32, 1024}};
    for (const Case& c : cases) EXPECT_EQ(RowStride(c.width, c.bits), c.stride) << c.width << " at " << c.bits;
    // RowStride itself reports both a negative width and an overflowing row as EOutOfResources,
    // although SetSize reports an overflowing size as EOutOfMemory.
    EXPECT_THROW(RowStride(-1, 24), EOutOfResources);
    EXPECT_THROW(RowStride(INT_MAX, 32), EOutOfResources);
}

TEST(Bitmap, BitsPerPixel) {
    // The array is indexed by the enum's value, so it follows the enum's order: device at 32, then
    // 1, 4, 8, 15 and 16 (both stored in 16 bits), 24 and 32.
    const int expected[] = {32, 1, 4, 8, 16, 16, 24, 32};
    for (TPixelFormat f : AllFormats()) EXPECT_EQ(BitsPerPixel(f), expected[int(f)]) << FormatName(f);
    // pfCustom has no fixed pixel size and is rejected rather than given one.
    EXPECT_THROW(BitsPerPixel(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, CopiesSharePixelsUntilOneSideWrites) {
    TBitmap a = RandomBitmap(pf24bit, 5, 4, 1);
    TBitmap b = a;
    // Reading through const references uses the const ScanLine; the non-const one counts as a
    // write and unshares. Equal pointers here therefore prove the buffer is shared.
    const TBitmap& ca = a;
    const TBitmap& cb = b;
    EXPECT_EQ(ca.ScanLine(0), cb.ScanLine(0)) << "a copy should not copy the pixels";

    const auto before = Pixels(a);
    // Writing to b gives b its own pixels, and a keeps the original values.
    b.Canvas().SetPixel(2, 2, RGBColor(1, 2, 3));
    EXPECT_EQ(Pixels(a), before);
    EXPECT_EQ(b.Canvas().Pixel(2, 2), RGBColor(1, 2, 3));

    // Each way of writing unshares: scan lines, fills, draws, conversions.
    TBitmap c = a;
    // The XOR goes through the raw pointer yet must change only c, so the non-const ScanLine has
    // to detach before handing out the row.
    c.ScanLine(0)[0] ^= 0xFF;
    TBitmap d = a;
    d.Canvas().Brush.Color = clBlack;
    d.Canvas().FillRect({0, 0, 5, 4});
    TBitmap e = a;
    // StretchDraw writes into e, using d, itself a detached copy, as the source.
    e.Canvas().StretchDraw({0, 0, 5, 4}, d);
    TBitmap f = a;
    f.SetPixelFormat(pf1bit);
    TBitmap g = a;
    // Mask rewrites g as a 1-bit bitmap, and that must not reach a's pixels either.
    g.Mask(clBlack);
    EXPECT_EQ(Pixels(a), before);

    // Assignment shares too, and the source of a copy may be written.
    TBitmap h;
    h = a;
    // Here the source is written after an assignment: a detaches, and h keeps the shared pixels as
    // they were.
    a.Canvas().SetPixel(0, 0, RGBColor(9, 9, 9));
    EXPECT_EQ(Pixels(h), before);
}

TEST(Bitmap, CopyKeepsEverything) {
    TBitmap a = MakeBitmap(pf8bit, 3, 3);
    std::vector<TColor> palette{clTeal, clGray, RGBColor(1, 2, 3)};
    a.SetPalette(palette);
    a.SetTransparent(true);
    a.SetTransparentColor(clGray);
    // (1, 2, 4) is not in the palette, so the write stores the nearest entry, (1, 2, 3), which the
    // copy must read back.
    a.Canvas().SetPixel(1, 1, RGBColor(1, 2, 4));
    const TBitmap b = a;
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Palette(), palette);
    EXPECT_TRUE(b.Transparent());
    // Setting a transparent colour switched the mode to tmFixed, and the copy keeps that mode.
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(b.TransparentColor(), clGray);
    EXPECT_EQ(b.Canvas().Pixel(1, 1), RGBColor(1, 2, 3));
}

TEST(Bitmap, TransparentColorDefaults) {
    TBitmap mono = MakeBitmap(pf1bit, 2, 2);  // all black
    // In a 1-bit bitmap the transparent colour reads white even though every pixel is black.
    EXPECT_EQ(mono.TransparentColor(), clWhite);

    TBitmap b = MakeBitmap(pf24bit, 3, 3);
    b.Canvas().SetPixel(0, 2, RGBColor(10, 20, 30));  // bottom-left
    b.Canvas().SetPixel(0, 0, RGBColor(50, 60, 70));
    EXPECT_EQ(b.TransparentMode(), tmAuto);
    // In tmAuto the colour is the bottom-left pixel (0, Height - 1), not the top-left one written
    // just after it.
    EXPECT_EQ(b.TransparentColor(), RGBColor(10, 20, 30));
    b.SetTransparentColor(clTeal);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(b.TransparentColor(), clTeal);
    // Returning to tmAuto drops the fixed teal and takes the bottom-left pixel again.
    b.SetTransparentMode(tmAuto);
    EXPECT_EQ(b.TransparentColor(), RGBColor(10, 20, 30));
}

TEST(Bitmap, AlphaBelongsTo32BitOnly) {
    TBitmap b = MakeBitmap(pf32bit, 1, 1);
    b.SetHasAlpha(true);
    EXPECT_TRUE(b.HasAlpha());
    TBitmap c = MakeBitmap(pf24bit, 1, 1);
    c.SetHasAlpha(true);
    // On a non-32-bit format the flag is ignored without an error.
    EXPECT_FALSE(c.HasAlpha());
}

TEST(Bitmap, PaletteRules) {
    TBitmap b = MakeBitmap(pf4bit, 2, 1);
    // A 4-bit palette holds at most 16 entries, and a 24-bit bitmap takes no palette at all; both
    // are refused with EInvalidGraphic.
    EXPECT_THROW(b.SetPalette(std::vector<TColor>(17, clBlack)), EInvalidGraphic);
    TBitmap t = MakeBitmap(pf24bit, 2, 1);
    EXPECT_THROW(t.SetPalette({clBlack}), EInvalidGraphic);

    // Indices beyond a short palette read as black; writes choose among the
    // entries that exist.
    b.SetPalette({clWhite, RGBColor(200, 0, 0)});
    b.ScanLine(0)[0] = 0x5F;  // pixel 0 = index 5, pixel 1 = index 15
    // Index 5 lies past the two-entry palette and reads as black.
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clBlack);
    // Of white and (200, 0, 0), the red entry is nearer to (180, 10, 10), so that index is stored
    // and read back.
    b.Canvas().SetPixel(1, 0, RGBColor(180, 10, 10));
    EXPECT_EQ(b.Canvas().Pixel(1, 0), RGBColor(200, 0, 0));

    // Writes follow a palette replaced after earlier writes.
    TBitmap e = MakeBitmap(pf8bit, 1, 1);
    e.Canvas().SetPixel(0, 0, RGBColor(250, 5, 5));
    // With the default 8-bit table, the nearest entry to (250, 5, 5) is pure red.
    EXPECT_EQ(e.Canvas().Pixel(0, 0), RGBColor(255, 0, 0));
    const std::vector<TColor> own{clBlack, RGBColor(240, 10, 10), clWhite};
    e.SetPalette(own);
    e.Canvas().SetPixel(0, 0, RGBColor(250, 5, 5));
    // After SetPalette the search uses the three new entries and picks (240, 10, 10).
    EXPECT_EQ(e.Canvas().Pixel(0, 0), RGBColor(240, 10, 10));
    // Converting to 4 bit and back replaces the custom table with the default 8-bit one, so the
    // same write again lands on (255, 0, 0).
    e.SetPixelFormat(pf4bit);
    e.SetPixelFormat(pf8bit);
    e.Canvas().SetPixel(0, 0, RGBColor(250, 5, 5));
    EXPECT_EQ(e.Canvas().Pixel(0, 0), RGBColor(255, 0, 0));
}

TEST(Bitmap, ScanLineOutsideRaises) {
    TBitmap b = MakeBitmap(pf24bit, 2, 2);
    // Unlike pixel access, ScanLine raises for a row outside 0 to Height - 1, and an empty bitmap
    // has no row 0.
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
    TBitmap empty;
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphic);
}

TEST(Bitmap, PixelAccessOutsideIsIgnored) {
    TBitmap b = MakeBitmap(pf24bit, 2, 2);
    const auto before = Pixels(b);
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        b.Canvas().SetPixel(x, y, clBlack);
        // Out-of-range reads return 0 and out-of-range writes are dropped without an error, as the
        // unchanged pixels below confirm.
        EXPECT_EQ(b.Canvas().Pixel(x, y), 0u);
    }
    EXPECT_EQ(Pixels(b), before);
    TBitmap empty;
    EXPECT_EQ(empty.Canvas().Pixel(0, 0), 0u);
}

TEST(Bitmap, FillRectIsClippedAndStoresTheNearestColor) {
    for (TPixelFormat f : AllFormats()) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = MakeBitmap(f, 5, 4);
        const auto blank = b.Canvas().Pixel(0, 0);
        b.Canvas().Brush.Color = RGBColor(200, 100, 40);
        // The right and bottom edges are exclusive, so {3, -2, 9, 2} is clipped to columns 3 and 4
        // of rows 0 and 1.
        b.Canvas().FillRect({3, -2, 9, 2});
        // This is the brush colour as this format can hold it, which every covered pixel must read
        // back.
        const TColor stored = ExpectedStored(f, b.Palette(), RGBColor(200, 100, 40));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(b.Canvas().Pixel(x, y), x >= 3 && y < 2 ? stored : blank) << x << "," << y;
    }
}

TEST(Bitmap, MaskMarksTheKeyColorExactly) {
    for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
        SCOPED_TRACE(FormatName(f));
        TBitmap b = MakeBitmap(f, 9, 2);
        // In 8 bit the key and its neighbour are palette entries 40 and 41, so both are stored
        // exactly and stay distinct.
        const TColor key = f == pf8bit ? b.Palette()[40] : RGBColor(10, 20, 30);
        const TColor near = f == pf8bit ? b.Palette()[41] : RGBColor(10, 20, 31);
        b.Canvas().SetPixel(0, 0, key);
        b.Canvas().SetPixel(8, 1, key);
        b.Canvas().SetPixel(1, 0, near);
        b.Canvas().SetPixel(2, 0, key | 0x01000000u);  // the high byte is not stored
        b.Mask(key);
        // Mask turns the bitmap into 1 bit with a black-and-white palette: white where a pixel
        // equals the key exactly and black elsewhere, so the one-step-off neighbour stays black.
        EXPECT_EQ(b.PixelFormat(), pf1bit);
        EXPECT_EQ(b.Palette(), (std::vector<TColor>{clBlack, clWhite}));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 9; ++x) {
                // (2, 0) counts as a key pixel because only its colour bytes were stored.
                const bool marked = (x == 0 && y == 0) || (x == 8 && y == 1) || (x == 2 && y == 0);
                EXPECT_EQ(b.Canvas().Pixel(x, y), marked ? clWhite : clBlack) << x << "," << y;
            }
    }
}

TEST(Bitmap, MaskIgnoresTheOpacityByte) {
    TBitmap b = MakeBitmap(pf32bit, 2, 1);
    b.SetHasAlpha(true);
    std::uint8_t* row = b.ScanLine(0);
    // 32-bit pixels are stored blue, green, red, opacity, so the bytes 3, 2, 1 give RGBColor(1, 2,
    // 3).
    row[0] = 3, row[1] = 2, row[2] = 1, row[3] = 255;  // (1, 2, 3) opaque
    row[4] = 3, row[5] = 2, row[6] = 1, row[7] = 7;
    // Both pixels match the key despite opacities of 255 and 7.
    b.Mask(RGBColor(1, 2, 3));
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite);
    EXPECT_EQ(b.Canvas().Pixel(1, 0), clWhite);
    // The 1-bit result carries no alpha.
    EXPECT_FALSE(b.HasAlpha());
}

namespace {

TEST(SizeForOverwrite, GivesTheSizeAndStrideAndKeepsTheLimits) {
    for (TPixelFormat format : rastertest::AllFormats()) {
        TBitmap b;
        b.SetPixelFormat(format);
        // Only the size and stride are checked here, not the pixel contents.
        b.SetSizeForOverwrite(33, 7);
        EXPECT_EQ(b.Width(), 33);
        EXPECT_EQ(b.Height(), 7);
        // Row 1 starts exactly one stride after row 0, with the stride that RowStride computes for
        // this format.
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), std::ptrdiff_t(RowStride(33, BitsPerPixel(format))));
    }
    TBitmap b;
    // The same limits as SetSize apply: negative sizes give EOutOfResources and oversized ones
    // give EOutOfMemory.
    EXPECT_THROW(b.SetSizeForOverwrite(-1, 1), EOutOfResources);
    EXPECT_THROW(b.SetSizeForOverwrite(100000, 100000), EOutOfMemory);
    // A zero width with a positive height still yields an empty bitmap.
    b.SetSizeForOverwrite(0, 5);
    EXPECT_TRUE(b.Empty());
}

}  // namespace
