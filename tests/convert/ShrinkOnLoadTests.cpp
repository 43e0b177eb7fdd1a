// Shrink-on-load for smooth scaling: which picture size the converter asks
// for (box and Lanczos; stretch, crop, pad, several images, the picture's
// own size, small pictures), which of libjpeg's scales the JPEG decoder then takes, and the
// quality that costs: every image of a photograph, 16 to 256 pixels, box and
// Lanczos, stretched, cropped and padded, within 40 dB PSNR (premultiplied
// linear light) of the full decode's. Line art does not reach that: libjpeg's
// scaled transform averages a block's pixels in gamma-encoded values, which
// darkens thin dark lines on a light ground against the linear-light average
// of the full road (about 28 to 40 dB here); its images are printed and held
// to 27 dB, so that the road cannot get worse unseen.

#include "PictureConverter.h"

#include "ImageCodec.h"
#include "../common/Corpora.h"
#include "../common/IconReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

TSizeChoice Side(int side) { return TSizeChoice{false, {side, side}}; }

TConvertSettings Smooth(std::vector<TSizeChoice> sizes, TFit fit, TResampleFilter filter = TResampleFilter::Lanczos3) {
    TConvertSettings s;
    s.Sizes = std::move(sizes);
    s.Fit = fit;
    s.Filter = filter;
    s.Depth = pf32bit;
    s.AllowLarge = true;
    return s;
}

TEST(ShrinkOnLoad, TheConverterAsksForFourTimesEachImageThreeWithLanczosOverThePartDrawn) {
    struct Case {
        const char* name;
        TConvertSettings settings;
        int width, height;
        TImageSize want;
    };
    const auto box = [](std::vector<TSizeChoice> sizes, TFit fit) {
        return Smooth(std::move(sizes), fit, TResampleFilter::Box);
    };
    TConvertSettings nearest = Smooth({Side(16), Side(256)}, TFit::Stretch, TResampleFilter::Nearest);
    TConvertSettings off = Smooth({Side(16)}, TFit::Stretch);
    off.ShrinkOnLoad = false;
    TConvertSettings own = Smooth({Side(16), TSizeChoice{}}, TFit::Stretch);
    const std::vector<TSizeChoice> four = {Side(16), Side(32), Side(48), Side(256)};
    const Case cases[] = {
        {"nearest reads the stored picture", nearest, 6000, 4000, {6000, 4000}},
        {"shrinking switched off", off, 6000, 4000, {6000, 4000}},
        {"the picture's own size among the images", own, 6000, 4000, {6000, 4000}},
        // Stretched: four (box) or three (Lanczos) times the largest image
        // in each direction.
        {"box stretch, four sizes", box(four, TFit::Stretch), 6000, 4000, {1024, 1024}},
        {"lanczos stretch, four sizes", Smooth(four, TFit::Stretch), 6000, 4000, {768, 768}},
        {"box stretch, a wide image", box({TSizeChoice{false, {64, 16}}}, TFit::Stretch), 3000, 3000, {256, 64}},
        // Padded: the picture covers 256 x 171 of the image.
        {"box pad keeps the drawn height", box({Side(256)}, TFit::Pad), 6000, 4000, {1024, 684}},
        {"lanczos pad keeps the drawn height", Smooth({Side(256)}, TFit::Pad), 6000, 4000, {768, 513}},
        // Cropped: the middle 4000 x 4000 is drawn, so the width must keep
        // 4 (or 3) * 256 pixels over 4000 of 6000 columns.
        {"box crop widens what is needed", box({Side(256)}, TFit::Crop), 6000, 4000, {1536, 1024}},
        {"lanczos crop widens what is needed", Smooth({Side(256)}, TFit::Crop), 6000, 4000, {1152, 768}},
        {"lanczos crop of a tall picture", Smooth({Side(100)}, TFit::Crop), 2000, 6000, {300, 900}},
        // Images larger than a quarter (a third) of the picture: no shrinking.
        {"box, an image more than a quarter of the picture",
         box({Side(16), Side(800)}, TFit::Stretch),
         3000,
         3000,
         {3000, 3000}},
        {"lanczos, an image more than a third of the picture",
         Smooth({Side(16), Side(1001)}, TFit::Stretch),
         3000,
         3000,
         {3000, 3000}},
        // Pictures under 4 megapixels are read whole.
        {"just under 4 megapixels", Smooth({Side(16)}, TFit::Stretch), 1999, 2000, {1999, 2000}},
        {"4 megapixels", Smooth({Side(16)}, TFit::Stretch), 2000, 2000, {48, 48}},
    };
    for (const Case& c : cases) {
        const TImageSize got = SmallestUsefulPicture(c.settings, c.width, c.height);
        EXPECT_EQ(got.Width, c.want.Width) << c.name;
        EXPECT_EQ(got.Height, c.want.Height) << c.name;
    }
}

// Asks for a fixed smallest size and notes what the decoder delivers.
class TLeastSizeSink : public IRowSink {
public:
    explicit TLeastSizeSink(TImageSize least) : least_(least) {}
    TImageSize SmallestUsefulSize(int, int) const override { return least_; }
    void Begin(const TImageInfo& info) override {
        delivered = {info.Width, info.Height};
        row_.assign(RowStride(info.Width, BitsPerPixel(info.Format)), 0);
    }
    std::uint8_t* RowBuffer(int) override { return row_.data(); }
    void RowDone(int) override { ++rows; }
    TImageSize delivered;
    int rows = 0;

private:
    TImageSize least_;
    std::vector<std::uint8_t> row_;
};

TEST(ShrinkOnLoad, TheJpegDecoderTakesTheSmallestEighthThatReachesIt) {
    // 227 x 149: n/8 of it, rounded up, is 29 x 19, 57 x 38, 86 x 56, 114 x
    // 75, 142 x 94, 171 x 112, 199 x 131.
    struct Case {
        TImageSize least, want;
    };
    const Case cases[] = {
        {{1, 1}, {29, 19}},       {{29, 19}, {29, 19}},     {{30, 19}, {57, 38}},     {{29, 20}, {57, 38}},
        {{114, 75}, {114, 75}},   {{115, 75}, {142, 94}},   {{199, 131}, {199, 131}}, {{200, 1}, {227, 149}},
        {{227, 149}, {227, 149}}, {{500, 500}, {227, 149}},
    };
    const fs::path path = CorpusDir() / "jpeg" / "testorig.jpg";
    for (const Case& c : cases) {
        TLeastSizeSink sink(c.least);
        DecodeFile(path.string(), *FormatForExtension(".jpg"), sink);
        EXPECT_EQ(sink.delivered.Width, c.want.Width) << c.least.Width << " x " << c.least.Height;
        EXPECT_EQ(sink.delivered.Height, c.want.Height) << c.least.Width << " x " << c.least.Height;
        EXPECT_EQ(sink.rows, c.want.Height);
    }
    // Other decoders read as stored.
    TLeastSizeSink png({1, 1});
    DecodeFile((CorpusDir() / "pngsuite" / "basn2c08.png").string(), *FormatForExtension(".png"), png);
    EXPECT_EQ(png.delivered.Width, 32);
}

// Value noise at one scale: random levels in -1..1 on a grid `spacing`
// pixels apart, joined bilinearly.
double GridNoise(int x, int y, int spacing, unsigned seed) {
    const auto level = [&](int gx, int gy) {
        unsigned h = unsigned(gx) * 73856093u ^ unsigned(gy) * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h % 2001) / 1000.0 - 1.0;
    };
    const int gx = x / spacing, gy = y / spacing;
    const double fx = double(x % spacing) / spacing, fy = double(y % spacing) / spacing;
    const double top = level(gx, gy) * (1 - fx) + level(gx + 1, gy) * fx;
    const double bottom = level(gx, gy + 1) * (1 - fx) + level(gx + 1, gy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// A picture with the detail of a photograph, or line art (one- and two-pixel
// lines and text-like blocks on white), as a JPEG. The photograph is noise of
// equal strength at every scale from one pixel to 512, the power spectrum
// (falling with the square of the frequency) that photographs of natural
// scenes share; its standard deviation is about 45 levels.
fs::path WritePicture(const std::string& name, int width, int height, bool lineArt) {
    const fs::path path = fs::temp_directory_path() / ("gloxen-shrink-" + std::to_string(::getpid()) + name + ".jpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double v;
                if (lineArt) {
                    const bool line = (x % 97 < 2) || (y % 61 == 0) || ((x + y) % 173 == 0) ||
                                      (x % 40 < 20 && y % 40 < 3 && (x / 40 + y / 40) % 3 == 0);
                    v = line ? (c == 2 ? 160 : 0) : 255;
                } else {
                    double sum = 0;
                    for (int spacing = 1; spacing <= 512; spacing *= 2) sum += GridNoise(x, y, spacing, unsigned(c));
                    v = 128 + 33 * sum;
                }
                row[std::size_t(x) * 3 + std::size_t(c)] = JSAMPLE(std::clamp(v, 0.0, 255.0));
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return path;
}

double Linear(std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// PSNR in dB over premultiplied linear colour and opacity, all in 0..1.
double Psnr(const iconread::TImage& a, const iconread::TImage& b) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            const iconread::TPixel p = a.At(x, y), q = b.At(x, y);
            const double pa = p.A / 255.0, qa = q.A / 255.0;
            for (const auto& [u, v] : {std::pair{p.R, q.R}, std::pair{p.G, q.G}, std::pair{p.B, q.B}}) {
                const double d = Linear(u) * pa - Linear(v) * qa;
                sum += d * d;
            }
            sum += (pa - qa) * (pa - qa);
            n += 4;
        }
    return sum == 0 ? INFINITY : 10 * std::log10(double(n) / sum);
}

TEST(ShrinkOnLoad, PhotosStayWithin40DbOfTheFullDecode) {
    const std::vector<TSizeChoice> sizes = {Side(16), Side(24), Side(32), Side(48), Side(64), Side(128), Side(256)};
    for (const bool lineArt : {false, true}) {
        const fs::path path = WritePicture(lineArt ? "lines" : "photo", 2560, 1600, lineArt);
        for (const TResampleFilter filter : {TResampleFilter::Box, TResampleFilter::Lanczos3})
            for (const TFit fit : {TFit::Stretch, TFit::Crop, TFit::Pad}) {
                TConvertSettings shrunk = Smooth(sizes, fit, filter);
                ASSERT_LT(SmallestUsefulPicture(shrunk, 2560, 1600).Width, 2560);  // the shrinking road is taken
                TConvertSettings full = shrunk;
                full.ShrinkOnLoad = false;
                const auto a = iconread::ReadIcon(ConvertPicture(path.string(), shrunk).FileBytes());
                const auto b = iconread::ReadIcon(ConvertPicture(path.string(), full).FileBytes());
                ASSERT_EQ(a.size(), sizes.size());
                ASSERT_EQ(b.size(), sizes.size());
                std::string line;
                for (std::size_t i = 0; i < a.size(); ++i) {
                    const double db = Psnr(a[i], b[i]);
                    EXPECT_GE(db, lineArt ? 27.0 : 40.0)
                        << (lineArt ? "line art" : "photo") << " filter " << int(filter) << " fit " << int(fit)
                        << " size " << a[i].Width;
                    line += " " + std::to_string(int(db * 10) / 10.0).substr(0, 4);
                }
                std::printf("%-8s %-7s fit %d, 16..256:%s dB\n", lineArt ? "lineart" : "photo",
                            filter == TResampleFilter::Box ? "box" : "lanczos", int(fit), line.c_str());
            }
        fs::remove(path);
    }
}

}  // namespace
