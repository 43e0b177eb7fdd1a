// Icons gloxen-convert writes, read back by four readers nobody here wrote:
// Pillow, icotool, ImageMagick and GdkPixbuf. Every image must come back
// with its size, its colours and its transparency (GdkPixbuf shows one
// image: the largest bitmap, and it leaves PNG images to other loaders).

#include "CliTestSupport.h"
#include "PngFixtureWriter.h"
#include "../common/IconReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

using namespace clitest;
using namespace iconread;

namespace {

// A reader's decoding of one image: its side lengths and its pixels in row order, filled by
// ReadWith from the IMAGE blocks the script prints.
struct TReadImage {
    int Width = 0, Height = 0;
    // Alpha sits in the low byte, the byte ExpectSame and the composed-icon check test for zero.
    std::vector<std::uint32_t> Rgba;  // 0xRRGGBBAA, top-down
};

// Runs the reader through icoread.py --all and parses what it prints.
std::vector<TReadImage> ReadWith(const std::string& reader, const fs::path& icon, std::string& refusal) {
    // The script path comes from the ICOREAD_SCRIPT macro, joined as adjacent string literals.
    // Stderr is merged into the output, so a failing reader's message shows in the failure text.
    const std::string command =
        "/usr/bin/python3 '" ICOREAD_SCRIPT "' --all " + reader + " '" + icon.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    char buffer[65536];
    // Reads until fread returns 0. A null pipe skips the loop and leaves the output empty.
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose gives the shell's wait status, which is 0 only when the script exited with 0. A pipe
    // that never opened is given -1, so the expectation below fails.
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << reader << " could not run (a missing reader fails the test): " << output;

    std::vector<TReadImage> images;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Keeps the text after the 8-character "REFUSED " prefix, and a later refusal overwrites
        // an earlier one. The line then fails the IMAGE check and is skipped.
        if (line.rfind("REFUSED ", 0) == 0) refusal = line.substr(8);
        if (line.rfind("IMAGE ", 0) != 0) continue;
        TReadImage image;
        // A header such as "IMAGE 16 16" gives the width, then the height, after the 6-character
        // prefix.
        std::istringstream(line.substr(6)) >> image.Width >> image.Height;
        // Each row is one text line of space-separated runs. The loop stops early if the output
        // ends, leaving fewer pixels than width times height.
        for (int y = 0; y < image.Height && std::getline(lines, line); ++y) {
            std::istringstream runs(line);
            for (std::string run; runs >> run;) {
                const std::size_t star = run.find('*');
                // A run is eight hex digits, optionally followed by "*count". For example,
                // "ff0000ff*3" adds three opaque red pixels and "00000000" adds one.
                const std::uint32_t pixel = std::uint32_t(std::stoul(run.substr(0, 8), nullptr, 16));
                const int repeat = star == std::string::npos ? 1 : std::stoi(run.substr(star + 1));
                image.Rgba.insert(image.Rgba.end(), std::size_t(repeat), pixel);
            }
        }
        // Images keep the order in which the reader printed them.
        images.push_back(image);
    }
    return images;
}

// The pixel as every reader must show it: transparent ones by their alpha of
// 0 alone (readers differ in the colour they give them).
std::uint32_t Shown(const TPixel& p) {
    // A masked pixel becomes 0, the same value any read pixel with alpha 0 is turned into.
    // Otherwise R, G, B and A are packed from high byte to low, the layout of TReadImage::Rgba.
    return p.Masked ? 0 : std::uint32_t(p.R) << 24 | std::uint32_t(p.G) << 16 | std::uint32_t(p.B) << 8 | p.A;
}

// Sizes must match exactly, and each ASSERT returns at the first mismatch. Pixels are then
// compared with fully transparent read pixels collapsed to 0.
void ExpectSame(const TReadImage& got, const TImage& want, const std::string& what) {
    ASSERT_EQ(got.Width, want.Width) << what;
    ASSERT_EQ(got.Height, want.Height) << what;
    ASSERT_EQ(got.Rgba.size(), want.Pixels.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < got.Rgba.size(); ++i) {
        // For example, 0x12345600 counts as 0, so the colour a reader gives under zero alpha is
        // not judged.
        const std::uint32_t shown = (got.Rgba[i] & 0xFF) == 0 ? 0 : got.Rgba[i];
        // Only the first three differing pixels are reported one by one. The index becomes (x, y)
        // through the written width: at width 16, i = 35 is (3, 2).
        if (shown != Shown(want.Pixels[i]) && ++wrong <= 3)
            ADD_FAILURE() << what << ": pixel (" << i % std::size_t(want.Width) << ", " << i / std::size_t(want.Width)
                          << ") reads " << std::hex << shown << ", written " << Shown(want.Pixels[i]);
    }
    // The count includes every differing pixel, not only the three reported.
    EXPECT_EQ(wrong, 0) << what;
}

using Readers = ScratchTest;

}  // namespace

TEST_F(Readers, ReadEveryImageOfWhatTheConverterWrites) {
    // The origin is black and the other pixels vary. The byte casts wrap, so x = 7 gives 259,
    // which becomes 3.
    Put("photo.bmp", Bmp24(37, 23, [](int x, int y) {
            return x == 0 && y == 0 ? clBlack
                                    : RGBColor(std::uint8_t(37 * x), std::uint8_t(53 * y), std::uint8_t(x ^ y));
        }));
    Put("disc.png", PngRgba(120, 80, [](int x, int y) -> std::array<std::uint8_t, 4> {
            const double d = std::hypot(x - 60, y - 40);
            // Alpha is 255 within radius 35, 0 beyond 36, and linear across the one-pixel band
            // between. For example, d = 35.5 gives 0.5, stored as 128.
            const double a = std::clamp(36 - d, 0.0, 1.0);  // a soft edge
            return {std::uint8_t(40 + x), 90, std::uint8_t(200 - y), std::uint8_t(std::lround(a * 255))};
        }));
    // Every pixel has alpha 0, so the colour 1, 2, 3 never enters a comparison.
    Put("clear.png", PngRgba(5, 5, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 0}; }));
    Put("wide.bmp", Bmp24(90, 20, [](int x, int) { return RGBColor(std::uint8_t(2 * x), 120, 250); }));

    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
    };
    // Each case names its output file and the converter's options; "-o" and that name are appended
    // before the run.
    const TCase cases[] = {
        {"sizes.ico", {"--size", "16,32,48,256", "--png", "256", "photo.bmp"}},
        {"alpha.ico",
         {"--size", "16,24,32,48,64,128,256", "--png", "256", "--depth", "32", "--alpha", "keep", "--filter", "lanczos",
          "disc.png"}},
        {"box-bitmaps.ico", {"--size", "256,48,16", "--depth", "32", "--alpha", "keep", "--filter", "box", "disc.png"}},
        {"pad.ico", {"--size", "16,48", "--fit", "pad", "--depth", "8", "wide.bmp"}},
        {"one-bit.ico", {"--size", "256", "--depth", "1", "photo.bmp"}},
        {"clear.ico", {"--size", "16,32", "--png", "32", "--depth", "32", "--alpha", "keep", "clear.png"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"-o", c.Name});
        ASSERT_EQ(RunConvert(Root(), args).Status, 0) << c.Name;
        // The tests' own reader decodes the written file, and its images are what every outside
        // reader is held to.
        const std::vector<TImage> written = ReadIcon(ReadFile(Path(c.Name)));
        for (const char* reader : {"pillow", "icotool", "magick", "gdkpixbuf"}) {
            const std::string what = std::string(reader) + " on " + c.Name;
            std::string refusal;
            const std::vector<TReadImage> read = ReadWith(reader, Path(c.Name), refusal);
            // GdkPixbuf is held only to the widest non-PNG image.
            if (std::string(reader) == "gdkpixbuf") {
                // The largest bitmap image; none when every image is a PNG.
                const TImage* largest = nullptr;
                for (const TImage& image : written)
                    if (!image.Png && (!largest || image.Width > largest->Width)) largest = &image;
                // Fails when every written image is a PNG.
                ASSERT_TRUE(largest) << what;
                EXPECT_EQ(refusal, "") << what;
                ASSERT_EQ(read.size(), 1u) << what;
                ExpectSame(read.front(), *largest, what);
                continue;
            }
            EXPECT_EQ(refusal, "") << what;
            // The other readers must return as many images as were written, and each written image
            // is matched to the first read image of its size.
            ASSERT_EQ(read.size(), written.size()) << what;
            for (const TImage& image : written) {
                const auto same = std::find_if(read.begin(), read.end(), [&](const TReadImage& r) {
                    return r.Width == image.Width && r.Height == image.Height;
                });
                ASSERT_NE(same, read.end()) << what << ": no " << image.Width << " x " << image.Height << " image";
                ExpectSame(*same, image, what + " at " + std::to_string(image.Width));
            }
        }
    }
}

// Several sources are combined, presets are used and a size can get several depths, so one size
// may hold more than one image.
TEST_F(Readers, ReadEveryImageOfComposedIcons) {
    // Pictures of several formats: hand-drawn small sizes, a WebP and an SVG.
    Put("hand16.png", PngRgba(16, 16, [](int x, int y) -> std::array<std::uint8_t, 4> {
            // Pixels where x + y is a multiple of 7 are fully transparent, for example (0, 0) and
            // (3, 4).
            return {std::uint8_t(15 * x), std::uint8_t(15 * y), 90, std::uint8_t((x + y) % 7 == 0 ? 0 : 255)};
        }));
    Put("hand24.bmp",
        Bmp24(24, 24, [](int x, int y) { return RGBColor(std::uint8_t(10 * x), 200, std::uint8_t(9 * y)); }));
    const std::string logo = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
                             R"(<rect x="4" y="4" width="56" height="56" rx="10" fill="#2a6fdb"/>)"
                             R"(<circle cx="32" cy="32" r="17" fill="none" stroke="#fff" stroke-width="5"/></svg>)";
    Put("logo.svg", Bytes(logo.begin(), logo.end()));
    // Pillow writes a 40 x 40 lossless WebP of one half-transparent colour. The test stops if the
    // command fails.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; "
                           "Image.new('RGBA', (40, 40), (200, 80, 20, 160)).save('" +
                           Path("photo.webp").string() + "', lossless=True)\"")
                              .c_str()),
              0);

    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
    };
    // depths.ico holds four depths at each of two sizes, eight images over two sizes, so images
    // cannot be matched by size alone.
    const TCase cases[] = {
        {"combined.ico",
         {"--combine", "--size", "16,24,32,40,48,256", "--png", "256", "--depth", "32", "--alpha", "keep", "hand16.png",
          "hand24.bmp", "photo.webp", "logo.svg"}},
        {"legacy.ico", {"--preset", "legacy", "logo.svg"}},
        {"depths.ico", {"--size", "16,48", "--depth", "32,8,4,1", "hand24.bmp"}},
        {"windows.ico", {"--preset", "windows", "logo.svg"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"-o", c.Name});
        const TRun run = RunConvert(Root(), args);
        ASSERT_EQ(run.Status, 0) << c.Name << ": " << run.Err;
        const std::vector<TImage> written = ReadIcon(ReadFile(Path(c.Name)));
        for (const char* reader : {"pillow", "icotool", "magick", "gdkpixbuf"}) {
            const std::string what = std::string(reader) + " on " + c.Name;
            std::string refusal;
            const std::vector<TReadImage> read = ReadWith(reader, Path(c.Name), refusal);
            EXPECT_EQ(refusal, "") << what;
            // Pillow keeps one image of each size and GdkPixbuf shows one;
            // icotool and ImageMagick give every image.
            const std::string name = reader;
            // Only these two readers are held to the full image count.
            if (name == "icotool" || name == "magick") {
                EXPECT_EQ(read.size(), written.size()) << what;
            }
            // Every reader must give at least one image.
            ASSERT_FALSE(read.empty()) << what;
            // Each image read is one of the written images of its size, as
            // the tests' own reader decodes it (palette images included).
            for (const TReadImage& image : read) {
                // Holds the smallest count of differing pixels among the written images of the
                // same size. It stays -1 when no written image has that size.
                int closest = -1;
                for (const TImage& candidate : written) {
                    if (candidate.Width != image.Width || candidate.Height != image.Height) continue;
                    int wrong = 0;
                    // Compares only up to the shorter of the two pixel lists, so a read image with
                    // too few pixels is not rejected for its length here.
                    for (std::size_t i = 0; i < image.Rgba.size() && i < candidate.Pixels.size(); ++i) {
                        const std::uint32_t shown = (image.Rgba[i] & 0xFF) == 0 ? 0 : image.Rgba[i];
                        wrong += shown != Shown(candidate.Pixels[i]);
                    }
                    if (closest < 0 || wrong < closest) closest = wrong;
                }
                EXPECT_EQ(closest, 0) << what << ": the " << image.Width << " x " << image.Height
                                      << " image read matches none written (-1: no image of that size)";
            }
        }
    }
}
