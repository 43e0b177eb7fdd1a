// Which image Windows shows and which the window loads, on the size sets
// where the two rules part and on the usual ones; and the same through the
// reader and the JSON list of a written file.

#include "IconChoices.h"
#include "IconFixtures.h"
#include "IconReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using toolbox::TChoiceCandidate;

struct TChoiceCase {
    const char* Name;
    std::vector<TChoiceCandidate> Images;  // width, height, bits
    int Size;
    std::size_t Windows;  // Windows' loader's choice
    std::size_t Window;   // the window's rule's choice at the same size
};

std::vector<TIconCandidate> AsWindowCandidates(const std::vector<TChoiceCandidate>& images) {
    std::vector<TIconCandidate> out;
    // The colour count byte as writers store it: 2^bits below 8 bits, else 0.
    for (const TChoiceCandidate& c : images)
        out.push_back({c.Width, c.Height, c.Bits < 8 ? std::uint32_t(1) << c.Bits : 0});
    return out;
}

class ChoiceRules : public testing::TestWithParam<TChoiceCase> {};

TEST_P(ChoiceRules, WindowsAndTheWindowChoose) {
    const TChoiceCase& c = GetParam();
    EXPECT_EQ(toolbox::WindowsIconChoice(c.Images, c.Size), c.Windows);
    EXPECT_EQ(WindowIconChoice(AsWindowCandidates(c.Images), c.Size), c.Window);
}

const std::vector<TChoiceCandidate> kUsual = {{16, 16, 32}, {24, 24, 32}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32}};

INSTANTIATE_TEST_SUITE_P(
    Sets, ChoiceRules,
    testing::Values(
        // Where the rules part.
        TChoiceCase{"NearerLargerAt28", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32}}, 28, 1, 0},
        TChoiceCase{"TieGoesFirstOrLater", {{48, 48, 32}, {16, 16, 32}}, 32, 0, 1},
        TChoiceCase{"LargeAgainstSmallAt200", {{16, 16, 32}, {256, 256, 32}}, 200, 1, 0},
        // The usual set: exact sizes, and ties between neighbours going to
        // the first for Windows and to the smaller for the window.
        TChoiceCase{"Usual16", kUsual, 16, 0, 0}, TChoiceCase{"Usual20", kUsual, 20, 0, 0},
        TChoiceCase{"Usual40", kUsual, 40, 2, 2}, TChoiceCase{"Usual64", kUsual, 64, 3, 3},
        TChoiceCase{"Usual96", kUsual, 96, 3, 3}, TChoiceCase{"Usual256", kUsual, 256, 4, 4},
        // Odd sets: a tall image against a square one, a single image.
        TChoiceCase{"NonSquare", {{32, 64, 32}, {40, 40, 32}}, 48, 1, 1},
        TChoiceCase{"SingleImage", {{48, 48, 8}}, 16, 0, 0}),
    [](const testing::TestParamInfo<TChoiceCase>& info) { return std::string(info.param.Name); });

// 32 pixels at 4, 8 and 32 bits: Windows shows the 32-bit image in any order.
TEST(WindowsChoice, PrefersTheDepthNearestTheDisplayInAnyOrder) {
    std::vector<int> bits = {4, 8, 32};
    std::sort(bits.begin(), bits.end());
    do {
        std::vector<TChoiceCandidate> images;
        for (int b : bits) images.push_back({32, 32, b});
        const std::size_t chosen = toolbox::WindowsIconChoice(images, 32);
        EXPECT_EQ(images[chosen].Bits, 32) << bits[0] << "," << bits[1] << "," << bits[2];
        // On a 256-colour display the 8-bit one.
        EXPECT_EQ(images[toolbox::WindowsIconChoice(images, 32, 8)].Bits, 8);
    } while (std::next_permutation(bits.begin(), bits.end()));
}

// The same choices from a written file: the bit counts come from the
// directory, or from the data where the directory gives none.
TEST(WindowsChoice, ListedFromAFile) {
    using namespace fixture;
    TEntry four = BitmapEntry({.Width = 32, .Height = 32, .Bits = 4}),
           eight = BitmapEntry({.Width = 32, .Height = 32, .Bits = 8}),
           full = BitmapEntry({.Width = 32, .Height = 32, .Bits = 32});
    four.Bits = eight.Bits = full.Bits = 0;  // old writers leave the field 0
    const std::vector<std::uint8_t> bytes = File({four, full, eight});
    const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
    const std::string json = toolbox::ListJsonObject("x.ico", icon);
    EXPECT_NE(json.find("\"windows_shows\": {\"16\": 1, \"20\": 1, \"24\": 1, \"32\": 1, \"40\": 1, \"48\": 1, "
                        "\"64\": 1, \"96\": 1, \"256\": 1}"),
              std::string::npos)
        << json;
    // The window ranks colour counts (16, then unlimited) and takes the last
    // of equals.
    EXPECT_NE(json.find("\"window_loads\": 2"), std::string::npos) << json;
}

}  // namespace
