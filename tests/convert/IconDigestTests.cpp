// What the program writes, held still: every public test picture converted
// with a set of option choices that together take every road (the window's
// drawing at each depth, several sizes, PNG images, kept opacity, smooth
// scaling, the fits) and through the window's own renderers, each icon's
// bytes reduced to a digest and compared with icon-digests.txt.
//
// A change to the code that moves a single byte of an icon fails here. When
// the change is meant to alter what is written, regenerate the table with
//     GLOXEN_UPDATE_DIGESTS=1 build/tests/convert/gloxen_convert_tests --gtest_filter='IconDigests.*'
// and say in the commit which files changed and why.

#include "../common/Corpora.h"
#include "Convert_func.h"
#include "Exception.h"
#include "ImageCodec.h"
#include "PictureConverter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: enough to tell any changed icon from its old self.
std::string Digest(const std::vector<std::uint8_t>& bytes) {
    // Starts from the FNV-1a 64-bit offset basis; each byte is folded in by xor first and multiply
    // second, which is the order FNV-1a uses.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    char text[32];
    // The text is sixteen hex digits, a colon and the byte count, so an icon of 1234 bytes ends in
    // ':1234'. Because the size is part of the text, a change in length shows in the table on its
    // own.
    std::snprintf(text, sizeof text, "%016llx:%zu", static_cast<unsigned long long>(hash), bytes.size());
    return text;
}

// A square size rather than the picture's own: Side(32) asks for 32 x 32.
TSizeChoice Side(int side) { return TSizeChoice{false, {side, side}}; }

// One way of writing an icon from a picture file.
struct TRoad {
    const char* Name;
    std::function<std::vector<std::uint8_t>(const std::string& path)> Icon;
};

// AllowLarge is set before choose runs, so every road may write sizes above 256, and a road's
// lambda can still change it.
TRoad Converter(const char* name, const std::function<void(TConvertSettings&)>& choose) {
    TConvertSettings settings;
    settings.AllowLarge = true;
    choose(settings);
    // The lambda holds its own copy of the finished settings, so the road keeps converting with
    // them after choose and this call have returned.
    return {name, [settings](const std::string& path) { return ConvertPicture(path, settings).FileBytes(); }};
}

// Ten converter roads plus three window roads make thirteen. Each one is applied to every picture,
// so adding or renaming a road adds keys the table lacks.
std::vector<TRoad> Roads() {
    std::vector<TRoad> roads = {
        Converter("defaults", [](TConvertSettings&) {}),
        Converter("32-depth8",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(32)};
                      s.Depth = pf8bit;
                  }),
        Converter("48-depth4-topleft",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(48)};
                      s.Depth = pf4bit;
                      s.Transparency = TTransparencyChoice::TopLeft;
                  }),
        Converter("64-depth1-off",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(64)};
                      s.Depth = pf1bit;
                      s.Transparency = TTransparencyChoice::Off;
                  }),
        Converter("24x16-depth15-magenta",
                  [](TConvertSettings& s) {
                      s.Sizes = {TSizeChoice{false, {24, 16}}};
                      s.Depth = pf15bit;
                      s.Transparency = TTransparencyChoice::Color;
                      s.Color = RGBColor(255, 0, 255);
                  }),
        Converter("20-depth16",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(20)};
                      s.Depth = pf16bit;
                  }),
        Converter("sizes-png256-depth32",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(16), Side(32), Side(48), Side(256)};
                      s.PngSizes = {Side(256)};
                      s.Depth = pf32bit;
                  }),
        Converter("app-icon-lanczos-pad-keep",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(16), Side(32), Side(48), Side(256)};
                      s.PngSizes = {Side(256)};
                      s.Depth = pf32bit;
                      s.KeepAlpha = true;
                      s.Filter = TResampleFilter::Lanczos3;
                      s.Fit = TFit::Pad;
                  }),
        Converter("box-crop-png-all",
                  [](TConvertSettings& s) {
                      s.Sizes = {Side(32), TSizeChoice{false, {48, 24}}};
                      s.PngAll = true;
                      s.Filter = TResampleFilter::Box;
                      s.Fit = TFit::Crop;
                  }),
        Converter("nearest-pad-background-keep",
                  [](TConvertSettings& s) {
                      s.Sizes = {TSizeChoice{false, {40, 30}}};
                      s.Depth = pf32bit;
                      s.KeepAlpha = true;
                      s.Fit = TFit::Pad;
                      s.UseBackground = true;
                      s.Background = RGBColor(10, 200, 30);
                  }),
    };
    // The window's roads: the whole picture loaded, then its renderers.
    const auto load = [](const std::string& path) {
        // The extension is lowercased exactly as CurrentDigests does when it picks the pictures.
        // Every picture that passed that filter therefore finds a format here, and the dereference
        // on the next line has one.
        std::string extension(ExtensionOf(path));
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        return LoadPicture(path, *FormatForExtension(extension));
    };
    roads.push_back({"window-32-depth8-key", [load](const std::string& path) {
                         const TBitmap picture = load(path);
                         // The top-left pixel decides the key: transparency is used only when that
                         // corner is black, and then with that colour.
                         const TColor corner = picture.Canvas().Pixel(0, 0);
                         return RenderIconEx(picture, 32, 32, corner == clBlack, corner, pf8bit).FileBytes();
                     }});
    roads.push_back(
        {"window-own-depth32", [load](const std::string& path) {
             const TBitmap picture = load(path);
             // Rendered at the picture's own width and height at 32 bits, with no transparency.
             return RenderIconEx(picture, picture.Width(), picture.Height(), false, clBlack, pf32bit).FileBytes();
         }});
    roads.push_back({"window-small-and-large", [load](const std::string& path) {
                         const TBitmap picture = load(path);
                         // Both renders are joined into one byte string, so the single digest
                         // changes when either the small or the large icon does.
                         std::vector<std::uint8_t> bytes = RenderIcon(picture, true, true, 0, 0).FileBytes();
                         const std::vector<std::uint8_t> large = RenderIcon(picture, false, false, 0, 0).FileBytes();
                         bytes.insert(bytes.end(), large.begin(), large.end());
                         return bytes;
                     }});
    return roads;
}

// "road picture" -> digest, or "refused" for a picture the road turns down.
std::map<std::string, std::string> CurrentDigests() {
    std::vector<std::string> pictures;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
        // Only regular files are considered, and only those whose extension FormatForExtension
        // knows, so other files in the corpus add no keys.
        if (!entry.is_regular_file()) continue;
        std::string extension(ExtensionOf(entry.path().string()));
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Paths are kept relative to the corpus with forward slashes, so the keys are the same
        // wherever the corpus lies and on every platform.
        if (FormatForExtension(extension) != nullptr)
            pictures.push_back(fs::relative(entry.path(), CorpusDir()).generic_string());
    }
    std::map<std::string, std::string> digests;
    // Every road meets every picture. The map sorts the keys, so the table's order follows the
    // keys rather than this loop.
    for (const TRoad& road : Roads())
        for (const std::string& picture : pictures) {
            std::string digest;
            // Only Exception becomes 'refused'. A picture that starts or stops being refused
            // therefore shows as a changed digest, while any other thrown type ends the test.
            try {
                digest = Digest(road.Icon((CorpusDir() / picture).string()));
            } catch (const Exception&) {
                digest = "refused";
            }
            // The key is the road name, a space and the relative path, for example 'defaults
            // jpeg/testorig.jpg'.
            digests[std::string(road.Name) + " " + picture] = digest;
        }
    return digests;
}

// The table's path is the value of GLOXEN_DIGEST_TABLE, fixed when this file is compiled.
const fs::path kTable = fs::path(GLOXEN_DIGEST_TABLE);

}  // namespace

TEST(IconDigests, EveryRoadWritesTheBytesItWrote) {
    const std::map<std::string, std::string> current = CurrentDigests();
    // Only the value '1' rewrites the table. The test then returns without comparing, so a
    // regenerating run passes whenever the write succeeds.
    if (const char* update = std::getenv("GLOXEN_UPDATE_DIGESTS"); update != nullptr && std::string(update) == "1") {
        // Truncation rewrites the whole table, so keys that are no longer produced disappear
        // instead of lingering.
        std::ofstream out(kTable, std::ios::trunc);
        // The header line begins with '#', which the reader below skips.
        out << "# road picture digest (FNV-1a 64:size of the icon file), from IconDigestTests.cpp\n";
        for (const auto& [key, digest] : current) out << key << " " << digest << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << kTable;
        return;
    }
    std::ifstream in(kTable);
    ASSERT_TRUE(in) << "cannot read " << kTable;
    std::map<std::string, std::string> expected;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Splits at the last space, because keys may hold spaces but digests never do: 'defaults a
        // b.png D' gives the key 'defaults a b.png' and the digest D. On a line with no space,
        // rfind returns npos and npos + 1 wraps to 0, so the whole line becomes both key and
        // digest.
        const std::size_t last = line.rfind(' ');
        expected[line.substr(0, last)] = line.substr(last + 1);
    }
    // Counts keys that are new or changed, so the report can be capped.
    int differences = 0;
    for (const auto& [key, digest] : current) {
        const auto it = expected.find(key);
        if (it == expected.end()) {
            ADD_FAILURE() << key << ": not in the table (a new picture or road; regenerate the table)";
        } else if (it->second != digest) {
            ADD_FAILURE() << key << ": was " << it->second << ", now " << digest;
        } else {
            continue;
        }
        // The loop stops after the fortieth difference. The test has already failed by then, and a
        // change touching every icon would otherwise print thousands of lines.
        if (++differences == 40) break;
    }
    // This is the reverse check: a table key that the run no longer produces means a picture or
    // road is gone, which also calls for regenerating the table.
    for (const auto& [key, digest] : expected)
        EXPECT_TRUE(current.count(key)) << key << ": in the table but no longer converted";
    // Guards against an empty or shrunken corpus, where both maps could be empty and still match.
    // With thirteen roads, more than 3000 keys needs at least 231 pictures.
    EXPECT_GT(current.size(), 3000u);
}
