// The converter never holds the whole picture: it samples rows as the decoder
// delivers them, and decoders skip rows it does not want. Whatever it skips,
// the icon must be byte for byte the one the window's path gives, which
// decodes the whole picture and draws it.

#include "PictureConverter.h"

#include "Exception.h"
#include "ImageCodec.h"
#include "../common/Corpora.h"

#include <cstring>
#include <memory>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

// Gives one scratch directory per process, created on the first call only. The process id in its
// name keeps two runs of the binary from writing over each other's pictures.
fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("gloxen-streaming-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

class TScratchCleanup : public ::testing::Environment {
public:
    // Removes the scratch directory, and every picture written into it, once all tests have run.
    void TearDown() override { fs::remove_all(Scratch()); }
};
// Registers the environment while this namespace-scope constant is initialized, before any test
// runs; googletest takes ownership of the environment object.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new TScratchCleanup);

// The window's path: the whole picture decoded, then drawn into the icon.
TIconImage WholePictureIcon(const TBitmap& picture, const TConvertSettings& s) {
    // Only the first size choice is rendered; each setting built by Settings holds just one.
    const TSizeChoice& choice = s.Sizes.front();
    // An Original choice takes the picture's own width and height, and its Size is ignored.
    const TIconSize size = choice.Original ? TIconSize{picture.Width(), picture.Height()} : choice.Size;
    const TColor corner = picture.Canvas().Pixel(0, 0);
    bool use = false;
    TColor color = corner;
    // Mirrors the converter's transparency choices: WindowDefault keys only when the corner is
    // black, Color keys with the settings' colour, TopLeft always keys with the corner, and Off
    // never keys.
    switch (s.Transparency) {
        case TTransparencyChoice::WindowDefault: use = corner == clBlack; break;
        case TTransparencyChoice::Off: break;
        case TTransparencyChoice::Color:
            use = true;
            color = s.Color;
            break;
        case TTransparencyChoice::TopLeft: use = true; break;
    }
    return RenderIconEx(picture, size.Width, size.Height, use, ConvertColor(use, color, corner), s.Depth);
}

// The seven depths the tests cover, from one bit to 32.
const TPixelFormat kDepths[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Builds the label that SCOPED_TRACE prints: the size or 'original', the bits per pixel and the
// transparency choice.
std::string Describe(const TConvertSettings& s) {
    const TSizeChoice& size = s.Sizes.front();
    std::string text =
        size.Original ? "original" : std::to_string(size.Size.Width) + "x" + std::to_string(size.Size.Height);
    // The suffix '(15)' marks pf15bit in the label.
    text += ", " + std::to_string(BitsPerPixel(s.Depth)) + (s.Depth == pf15bit ? "(15)" : "") + " bits";
    // This array is indexed by the enum's integer value, so its order must follow the order of the
    // TTransparencyChoice values.
    const char* const choices[] = {"default", "off", "colour", "top-left"};
    return text + ", transparency " + choices[int(s.Transparency)];
}

// Compares the two paths for one picture under every setting given.
void ExpectSameIcons(const fs::path& path, const std::vector<TConvertSettings>& settings) {
    // The extension is used as written, not lowercased, so callers must pass files whose extension
    // is already lower case.
    const TImageFormat* format = FormatForExtension(ExtensionOf(path.string()));
    ASSERT_NE(format, nullptr) << path;
    TBitmap picture;
    std::string wholeError;
    // The whole picture is decoded once and reused for every setting. Its error text, if there is
    // one, is kept for the failure message.
    try {
        picture = LoadPicture(path.string(), *format);
    } catch (const Exception& e) {
        wholeError = e.what();
    }
    for (const TConvertSettings& s : settings) {
        SCOPED_TRACE(path.string() + ": " + Describe(s));
        // When the whole decode failed, the streaming converter must throw as well. That is
        // checked with the first setting, and the function then returns.
        if (!wholeError.empty()) {
            // A broken picture is refused by both paths.
            EXPECT_THROW(ConvertPicture(path.string(), s), Exception) << wholeError;
            return;
        }
        const std::vector<std::uint8_t> want = WholePictureIcon(picture, s).FileBytes();
        const std::vector<std::uint8_t> got = ConvertPicture(path.string(), s).FileBytes();
        // Sizes are compared first, so mismatch below never reads past the end of want.
        ASSERT_EQ(got.size(), want.size());
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        // Reports the offset of the first differing byte instead of dumping both icons.
        ASSERT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
    }
}

// A width of 0 selects the picture's own size, so Settings(0, 0, ...) converts at original size.
// AllowLarge lets sizes above 256 through, and the grey colour matters only under the Color
// choice.
TConvertSettings Settings(int width, int height, TPixelFormat depth,
                          TTransparencyChoice choice = TTransparencyChoice::WindowDefault) {
    TConvertSettings s;
    s.Sizes = {TSizeChoice{width == 0, {width, height}}};
    s.Depth = depth;
    s.Transparency = choice;
    s.Color = RGBColor(0x80, 0x80, 0x80);
    s.AllowLarge = true;
    return s;
}

// A picture with detail at every scale: gradients, stripes one pixel wide
// and noise, so that a wrongly chosen row or column shows.
std::uint8_t Sample(int x, int y, int c, std::mt19937& rng) {
    // Every seventh column and every fifth row gets 120 added, which makes one-pixel stripes. For
    // example, x = 7, y = 1, c = 0 gives 7 + 3 + 120 plus noise below 24, so a value from 130 to
    // 153.
    const int stripe = (x % 7 == 0 || y % 5 == 0) ? 120 : 0;
    // The mask with 0xFF wraps large sums, which adds more sharp edges. The generator advances on
    // every call, so the same seed and the same call order give the same picture.
    return std::uint8_t((x * (c + 1) + y * (3 - c) + stripe + int(rng() % 24)) & 0xFF);
}

struct TJpegKind {
    const char* Name;
    int Components;        // 1 grey, 3 colour, 4 CMYK
    int HSample, VSample;  // of the first component
    bool Progressive;
};

// Writes one JPEG per kind into the scratch directory, named after the kind, so writing the same
// kind again replaces the file.
fs::path WriteJpeg(const TJpegKind& kind, int width, int height) {
    const fs::path path = Scratch() / (std::string(kind.Name) + ".jpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = kind.Components;
    cinfo.in_color_space = kind.Components == 1 ? JCS_GRAYSCALE : kind.Components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    // These are set after jpeg_set_defaults, which would otherwise overwrite them. Only the first
    // component changes; the others keep the factors the defaults gave them.
    cinfo.comp_info[0].h_samp_factor = kind.HSample;
    cinfo.comp_info[0].v_samp_factor = kind.VSample;
    // jpeg_simple_progression switches to a progressive scan script, so the decoder has to read
    // the file through its progressive path.
    if (kind.Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // A fixed seed, so every run writes the same pixels and every comparison can be repeated.
    std::mt19937 rng(5);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(kind.Components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < kind.Components; ++c) row[std::size_t(x * kind.Components + c)] = Sample(x, y, c, rng);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return path;
}

// Appends x least significant byte first, the way BMP headers store numbers: Put(v, 0x1234, 2)
// pushes 0x34 and then 0x12.
void Put(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

struct TBmpKind {
    const char* Name;
    int Bits;
    bool TopDown;
    // 32-bit pictures with these masks go through the masked path.
    std::uint32_t Masks[3];
};

fs::path WriteBmp(const TBmpKind& kind, int width, int height) {
    // A zero first mask means no masks, and the file is then written without bitfields.
    const bool masked = kind.Masks[0] != 0;
    // Indexed depths carry a full palette: 8 bits give 256 entries, 4 give 16 and 1 gives 2, while
    // deeper pictures have none.
    const int colors = kind.Bits <= 8 ? 1 << kind.Bits : 0;
    // Rows are padded to a multiple of four bytes: 517 pixels at 24 bits give (12408 + 31) / 32 *
    // 4 = 1552 bytes, one of them padding.
    const std::uint32_t stride = (std::uint32_t(width) * std::uint32_t(kind.Bits) + 31) / 32 * 4;
    // Pixels start after the 14-byte file header, the 40-byte info header, 12 bytes of masks when
    // masked and 4 bytes per palette entry. An 8-bit picture therefore starts at 14 + 40 + 1024 =
    // 1078.
    const std::uint32_t offset = 14 + 40 + (masked ? 12 : 0) + std::uint32_t(colors) * 4;
    std::vector<std::uint8_t> b{'B', 'M'};
    // The file size comes first, then a reserved zero and the pixel offset.
    Put(b, offset + stride * std::uint32_t(height), 4);
    Put(b, 0, 4);
    Put(b, offset, 4);
    // The info header begins with its own size of 40, followed by the width and height.
    Put(b, 40, 4);
    Put(b, std::uint32_t(width), 4);
    // A negative height marks top-down rows. The unsigned conversion keeps its bit pattern.
    Put(b, std::uint32_t(kind.TopDown ? -height : height), 4);
    Put(b, 1, 2);
    Put(b, std::uint32_t(kind.Bits), 2);
    // Compression 3 (bitfields) when masked, otherwise 0 (plain RGB).
    Put(b, masked ? 3 : 0, 4);
    // The five remaining header fields are zero: image size, both resolutions and the two colour
    // counts.
    for (int i = 0; i < 5; ++i) Put(b, 0, 4);
    for (std::uint32_t m : kind.Masks)
        if (masked) Put(b, m, 4);
    std::mt19937 rng(9);
    // Palette entries are random 24-bit colours with a zero top byte. They are drawn from the same
    // generator before the pixels are.
    for (int i = 0; i < colors; ++i) Put(b, rng() & 0xFFFFFF, 4);
    for (int y = 0; y < height; ++y)
        for (std::uint32_t i = 0; i < stride; ++i) b.push_back(Sample(int(i), y, int(i % 3), rng));
    const fs::path path = Scratch() / (std::string(kind.Name) + ".bmp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

// Shrinking on both sides, on one side only, enlarging, and the picture's
// own size.
std::vector<TConvertSettings> EverySetting(int width, int height) {
    std::vector<TConvertSettings> all;
    // For a 613 x 397 picture this gives both sides shrunk, 256 x 256, one side shrunk to 255 x 3
    // or 3 x 396, the width enlarged to 1226 x 20, and the own size, each at all seven depths.
    const TIconSize sizes[] = {{16, 16}, {256, 256}, {255, 3}, {3, height - 1}, {width * 2, 20}, {0, 0}};
    for (const TIconSize& size : sizes)
        for (TPixelFormat depth : kDepths) all.push_back(Settings(size.Width, size.Height, depth));
    // Then 48 x 32 with the three non-default transparency choices at four depths, which makes 42
    // + 12 = 54 settings per picture.
    for (TTransparencyChoice choice :
         {TTransparencyChoice::Off, TTransparencyChoice::Color, TTransparencyChoice::TopLeft})
        for (TPixelFormat depth : {pf1bit, pf8bit, pf24bit, pf32bit}) all.push_back(Settings(48, 32, depth, choice));
    return all;
}

}  // namespace

TEST(Streaming, JpegsOfEveryKindGiveTheWholePicturesIcon) {
    const TJpegKind kinds[] = {
        {"colour-420", 3, 2, 2, false}, {"colour-422", 3, 2, 1, false},
        {"colour-444", 3, 1, 1, false}, {"colour-420-progressive", 3, 2, 2, true},
        {"grey", 1, 1, 1, false},       {"cmyk", 4, 1, 1, false},
    };
    // 613 and 397 are multiples of neither 8 nor 16, so every kind, whatever its sampling, ends in
    // partial blocks on both sides.
    for (const TJpegKind& kind : kinds) ExpectSameIcons(WriteJpeg(kind, 613, 397), EverySetting(613, 397));
}

TEST(Streaming, BmpsReadOnlyWhereSampledRowsLieGiveTheWholePicturesIcon) {
    const TBmpKind kinds[] = {
        {"rgb24-bottom-up", 24, false, {}},
        {"rgb24-top-down", 24, true, {}},
        {"indexed8", 8, false, {}},
        {"indexed4-top-down", 4, true, {}},
        {"indexed1", 1, false, {}},
        {"rgb16-555", 16, false, {}},
        {"masked32", 32, false, {0x3FF00000, 0x000FFC00, 0x000003FF}},
    };
    // At 517 pixels, 24-bit rows hold 1551 bytes and are padded to 1552, so row padding is
    // present.
    for (const TBmpKind& kind : kinds) ExpectSameIcons(WriteBmp(kind, 517, 301), EverySetting(517, 301));
}

TEST(Streaming, EveryCorpusPictureGivesTheWholePicturesIcon) {
    const fs::path corpora = CorpusDir();
    std::vector<TConvertSettings> settings;
    // Fourteen settings over the seven depths, then the own size twice and a keyed 256 x 256:
    // seventeen settings for each picture.
    for (TPixelFormat depth : kDepths) {
        settings.push_back(Settings(16, 16, depth));
        settings.push_back(Settings(48, 20, depth));
    }
    settings.push_back(Settings(0, 0, pf24bit));
    settings.push_back(Settings(0, 0, pf1bit));
    settings.push_back(Settings(256, 256, pf32bit, TTransparencyChoice::TopLeft));
    int pictures = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpora)) {
        if (!entry.is_regular_file()) continue;
        std::string extension(ExtensionOf(entry.path().string()));
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Skips unknown formats and files whose extension is not already lower case, since
        // ExpectSameIcons looks the format up with the extension as written.
        if (FormatForExtension(extension) == nullptr || extension != ExtensionOf(entry.path().string())) continue;
        ExpectSameIcons(entry.path(), settings);
        ++pictures;
    }
    // More than 300 pictures must have been compared, so an empty or misplaced corpus fails
    // instead of passing.
    EXPECT_GT(pictures, 300);
}

// Records which rows a decoder hands over to a sink that wants every tenth.
class TEveryTenthRow : public IRowSink {
public:
    void Begin(const TImageInfo& info) override {
        stride_ = RowStride(info.Width, BitsPerPixel(info.Format));
        // One empty vector per row: a row that is never asked for stays empty, which is how the
        // test sees that it was skipped.
        rows.assign(std::size_t(info.Height), {});
    }
    // Wants rows 0, 10, 20 and so on, which for 63 rows is seven rows.
    bool WantsRow(int y) const override { return y % 10 == 0; }
    std::uint8_t* RowBuffer(int y) override {
        // Each handed-out row is filled with a fixed byte before the decoder writes it, so bytes
        // the decoder leaves unwritten show up against the whole decode.
        rows[std::size_t(y)].assign(stride_, 0xCD);
        return rows[std::size_t(y)].data();
    }
    void RowDone(int) override {}
    std::vector<std::vector<std::uint8_t>> rows;

private:
    std::size_t stride_ = 0;
};

TEST(Streaming, BmpsAndColorJpegsLeaveOutTheRowsNotWanted) {
    struct TCase {
        fs::path Path;
        bool Skips;
    };
    const TCase cases[] = {
        {WriteBmp({"skip-bmp", 24, false, {}}, 97, 63), true},
        {WriteBmp({"skip-bmp-masked", 32, true, {0xFF0000, 0xFF00, 0xFF}}, 97, 63), true},
        {WriteJpeg({"skip-jpeg", 3, 2, 2, false}, 97, 63), true},
        {WriteJpeg({"skip-jpeg-progressive", 3, 2, 2, true}, 97, 63), true},
        // The dithered greyscale carries its error through every row.
        {WriteJpeg({"skip-jpeg-grey", 1, 1, 1, false}, 97, 63), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.string());
        const TImageFormat& format = *FormatForExtension(ExtensionOf(c.Path.string()));
        const TBitmap whole = LoadPicture(c.Path.string(), format);
        TEveryTenthRow sink;
        DecodeFile(c.Path.string(), format, sink);
        for (int y = 0; y < whole.Height(); ++y) {
            const std::vector<std::uint8_t>& row = sink.rows[std::size_t(y)];
            // Wanted rows, and every row from a decoder that does not skip, must be full length
            // and equal to the whole decode's row. Every other row must never have been handed
            // out.
            if (y % 10 == 0 || !c.Skips) {
                ASSERT_EQ(row.size(), RowStride(whole.Width(), BitsPerPixel(whole.PixelFormat()))) << y;
                EXPECT_TRUE(std::equal(row.begin(), row.end(), whole.ScanLine(y))) << "row " << y;
            } else {
                EXPECT_TRUE(row.empty()) << "row " << y << " was delivered";
            }
        }
    }
}

// Sizes that cannot be made are refused once the header is read, before the
// memory for the images is asked for.
TEST(Streaming, ImpossibleSizesAreRefusedBeforeTheMemoryIsAsked) {
    // A 16 x 16 picture, so its own size and an explicit 16 x 16 collide.
    const fs::path path = WriteBmp({"own-size", 24, false, {}}, 16, 16);
    struct TCase {
        const char* name;
        std::vector<TSizeChoice> sizes;
        bool allowLarge;
        const char* message;
    };
    const TCase cases[] = {
        {"own size listed again",
         {TSizeChoice{}, TSizeChoice{false, {16, 16}}},
         false,
         "The picture's own size, 16 x 16, is also in the size list"},
        {"larger than allowed",
         {TSizeChoice{false, {300, 10}}},
         false,
         "The icon would be 300 x 10 pixels, larger than 256 x 256; give --allow-large to write it all the same"},
        {"beyond any image",
         {TSizeChoice{false, {16384, 16385}}},
         true,
         "The icon would be 16384 x 16385 pixels, more than an icon image can hold here"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TConvertSettings s = Settings(0, 0, pf24bit);
        s.Sizes = c.sizes;
        s.AllowLarge = c.allowLarge;
        bool asked = false;
        try {
            // The third argument is called with a byte count to obtain memory. This one only
            // records the call and returns null, and it must never be called, since each case is
            // to be refused before memory is asked for.
            ConvertPicture(path.string(), s, [&](std::uint64_t) {
                asked = true;
                return std::shared_ptr<const void>();
            });
            ADD_FAILURE() << "converted";
        } catch (const Exception& e) {
            // Only as many characters as the expected text holds are compared, so anything the
            // message adds after it does not matter.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message) << e.what();
        }
        EXPECT_FALSE(asked);
    }
}

TEST(Streaming, RefusesALargeIconUnlessAllowed) {
    // A 300 x 10 picture converted at its own size gives a 300 x 10 icon, which is over the 256
    // limit.
    const fs::path path = WriteBmp({"wide", 24, false, {}}, 300, 10);
    TConvertSettings s = Settings(0, 0, pf24bit);
    s.AllowLarge = false;
    try {
        ConvertPicture(path.string(), s);
        FAIL() << "a 300 x 10 icon was made without --allow-large";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "The icon would be 300 x 10 pixels, larger than 256 x 256; give --allow-large to write it all "
                     "the same");
    }
    // The same picture asked for at 256 x 256 passes, so the limit applies to the icon's size and
    // not to the picture's.
    s.Sizes = {TSizeChoice{false, {256, 256}}};
    EXPECT_NO_THROW(ConvertPicture(path.string(), s));
}

namespace {

// The rendered image a 32-bit bitmap entry stores.
TIconImage RenderedOf(const TIconEntry& entry) {
    // Splits a 32-bit bitmap entry into a 40-byte header, then Width * 4 * Height colour bytes,
    // then the mask up to the end. For 48 x 32 the colour bytes run from offset 40 to 6184.
    TIconImage image;
    image.Header.biWidth = entry.Width;
    // The header height counts colour and mask together, so it is twice the image height.
    image.Header.biHeight = entry.Height * 2;
    image.Header.biBitCount = 32;
    const std::size_t colors = std::size_t(entry.Width) * 4 * std::size_t(entry.Height);
    image.ColorBits.assign(entry.Data.begin() + 40, entry.Data.begin() + 40 + std::ptrdiff_t(colors));
    image.MaskBits.assign(entry.Data.begin() + 40 + std::ptrdiff_t(colors), entry.Data.end());
    return image;
}

}  // namespace

// Smooth 32-bit PNG images are compressed band by band while the picture's
// rows still arrive (top-down from a JPEG and a PNG, bottom-up from a BMP,
// so all at the end): each must be the PNG of exactly the image the same
// settings store as a bitmap, whatever the filter, fit, opacity and key.
TEST(Streaming, SmoothPngImagesHoldTheirBitmapTwinsPixels) {
    const fs::path pictures[] = {
        WriteJpeg({"stream-420", 3, 2, 2, false}, 613, 397), WriteBmp({"stream-bottom-up", 24, false, {}}, 517, 301),
        CorpusDir() / "pngsuite" / "basn6a08.png",  // its own opacity
    };
    struct TOpacity {
        bool keep;
        TTransparencyChoice key;
    };
    // Four opacity cases: keyed by default or from the top-left pixel without kept opacity, and
    // kept opacity with no key or with a colour key.
    const TOpacity opacities[] = {{false, TTransparencyChoice::WindowDefault},
                                  {false, TTransparencyChoice::TopLeft},
                                  {true, TTransparencyChoice::Off},
                                  {true, TTransparencyChoice::Color}};
    for (const fs::path& picture : pictures)
        for (const TResampleFilter filter : {TResampleFilter::Box, TResampleFilter::Lanczos3})
            for (const TFit fit : {TFit::Stretch, TFit::Pad, TFit::Crop})
                for (const TOpacity& opacity : opacities) {
                    TConvertSettings bitmaps;
                    bitmaps.Sizes = {TSizeChoice{false, {16, 16}}, TSizeChoice{false, {48, 32}},
                                     TSizeChoice{false, {256, 256}}};
                    bitmaps.Depth = pf32bit;
                    bitmaps.Filter = filter;
                    bitmaps.Fit = fit;
                    bitmaps.KeepAlpha = opacity.keep;
                    bitmaps.Transparency = opacity.key;
                    bitmaps.Color = RGBColor(0x80, 0x80, 0x80);
                    bitmaps.UseBackground = fit == TFit::Pad && !opacity.keep;
                    bitmaps.Background = RGBColor(10, 200, 30);
                    TConvertSettings pngs = bitmaps;
                    // This is the only difference between the two conversions: every entry of pngs
                    // is written as PNG.
                    pngs.PngAll = true;
                    SCOPED_TRACE(picture.filename().string() + ", filter " + std::to_string(int(filter)) + ", fit " +
                                 std::to_string(int(fit)) + ", keep " + std::to_string(opacity.keep) + ", key " +
                                 std::to_string(int(opacity.key)));
                    // Three pictures, two filters, three fits and four opacities make 72 pairs of
                    // conversions.
                    const TConvertedIcon streamed = ConvertPicture(picture.string(), pngs);
                    const TConvertedIcon twins = ConvertPicture(picture.string(), bitmaps);
                    ASSERT_EQ(streamed.Entries.size(), twins.Entries.size());
                    for (std::size_t i = 0; i < twins.Entries.size(); ++i) {
                        ASSERT_TRUE(streamed.Entries[i].Png);
                        ASSERT_FALSE(twins.Entries[i].Png);
                        // The PNG written while the rows streamed in must match, byte for byte,
                        // the PNG made afterwards from the bitmap twin's stored image.
                        EXPECT_EQ(streamed.Entries[i].Data, PngEntry(RenderedOf(twins.Entries[i])).Data)
                            << "image " << twins.Entries[i].Width << " x " << twins.Entries[i].Height;
                    }
                }
}
