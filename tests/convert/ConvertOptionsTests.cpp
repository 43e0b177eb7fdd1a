// The conversion rules shared by the window and the command-line converter:
// reading typed sizes, the two option lists, the output name and the colour.

#include "ConvertOptions.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct IntCase {
    const char* text;
    std::optional<std::int32_t> value;  // nothing: refused
};

// GoogleTest prints a parameter with this PrintTo, so a failing case shows its text in quotes.
// That keeps " 32", "32 " and "" apart in the output.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class StrToIntCases : public ::testing::TestWithParam<IntCase> {};

// A case with a value must read as exactly that number. A refused case must throw EConvertError
// whose message quotes the text between doubled single quotes. If the call returns instead,
// ADD_FAILURE reports the number it was wrongly accepted as.
TEST_P(StrToIntCases, ReadsOrRefusesWithTheTextInTheMessage) {
    const IntCase c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
        return;
    }
    try {
        const std::int32_t got = StrToInt(c.text);
        ADD_FAILURE() << "accepted as " << got;
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), std::string("''") + c.text + "'' is not a valid integer value");
    }
}

// Leading spaces are accepted, but a trailing space or a tab is refused. Only one sign may come
// before the digits. The range is that of int32: 2147483647 and -2147483648 read, while one past
// either end is refused.
INSTANTIATE_TEST_SUITE_P(Decimal, StrToIntCases,
                         ::testing::Values(IntCase{"32", 32}, IntCase{" 32", 32}, IntCase{"   -7", -7},
                                           IntCase{"+16", 16}, IntCase{"0", 0}, IntCase{"-0", 0}, IntCase{"007", 7},
                                           IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", INT32_MIN},
                                           IntCase{"2147483648", {}}, IntCase{"-2147483649", {}},
                                           IntCase{"99999999999", {}}, IntCase{"32 ", {}}, IntCase{"", {}},
                                           IntCase{" ", {}}, IntCase{"-", {}}, IntCase{"+-1", {}}, IntCase{"- 1", {}},
                                           IntCase{"abc", {}}, IntCase{"1e3", {}}, IntCase{"3.0", {}},
                                           IntCase{"\t32", {}}, IntCase{"1,000", {}}));

// Hex takes the prefix $, x, X or 0x and reads as an unsigned 32-bit value that wraps into int32.
// So $80000000 reads as INT32_MIN and $FFFFFFFF as -1. A minus sign negates the wrapped value, so
// -$FFFFFFFF gives 1. Leading zeros do not count against the width ($000000020 is 32), but a ninth
// significant digit is refused.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, StrToIntCases,
                         ::testing::Values(IntCase{"$20", 32}, IntCase{"x20", 32}, IntCase{"X20", 32},
                                           IntCase{"0x20", 32}, IntCase{"0X1f", 31}, IntCase{" $ff", 255},
                                           IntCase{"-$10", -16}, IntCase{"+x10", 16}, IntCase{"$7FFFFFFF", 2147483647},
                                           IntCase{"$80000000", INT32_MIN}, IntCase{"$FFFFFFFF", -1},
                                           IntCase{"-$FFFFFFFF", 1}, IntCase{"$000000020", 32},
                                           IntCase{"$100000000", {}}, IntCase{"$", {}}, IntCase{"0x", {}},
                                           IntCase{"$g", {}}, IntCase{"$20 ", {}}, IntCase{"$ 20", {}},
                                           IntCase{"0$20", {}}, IntCase{"20h", {}}));

// Item 0 takes the picture's own size, 300 x 200, and items 1 to 6 are fixed squares. Item 7, and
// any item outside the list such as -1 or 8, reads the two texts. Here "-5" and " $28" give -5 x
// 40.
TEST(OutputSize, FixedEntriesOriginalSizeAndCustomTexts) {
    struct {
        int item;
        TIconSize expected;
    } const cases[] = {
        {0, {300, 200}}, {1, {16, 16}},   {2, {32, 32}}, {3, {48, 48}},  {4, {64, 64}},
        {5, {128, 128}}, {6, {256, 256}}, {7, {-5, 40}}, {-1, {-5, 40}}, {8, {-5, 40}},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputSize(c.item, 300, 200, "-5", " $28"), c.expected) << "item " << c.item;
}

// Texts that could not be read would throw, so no exception shows that items before CustomSizeItem
// never read the texts.
TEST(OutputSize, FixedEntriesDoNotReadTheTexts) {
    for (int item = 0; item < CustomSizeItem; ++item)
        EXPECT_NO_THROW(OutputSize(item, 10, 10, "abc", "")) << "item " << item;
}

// When both texts are bad, the message names the width, so the width is read first.
TEST(OutputSize, CustomReportsTheWidthBeforeTheHeight) {
    struct {
        const char* width;
        const char* height;
        const char* message;
    } const cases[] = {
        {"abc", "def", "''abc'' is not a valid integer value"},
        {"", "x", "'''' is not a valid integer value"},
        {"16", "32 ", "''32 '' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            OutputSize(CustomSizeItem, 1, 1, c.width, c.height);
            ADD_FAILURE() << "accepted " << c.width << " x " << c.height;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Exactly 256 does not ask, and neither do zero or negative sizes.
TEST(NeedsSizeConfirmation, AsksOnlyAbove256OnEitherSide) {
    struct {
        TIconSize size;
        bool asks;
    } const cases[] = {
        {{256, 256}, false}, {{257, 16}, true}, {{16, 300}, true},      {{300, 200}, true},
        {{0, 0}, false},     {{-1, -1}, false}, {{INT32_MAX, 1}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NeedsSizeConfirmation(c.size), c.asks) << c.size.Width << " x " << c.size.Height;
}

// Items 0 to 6 map to formats in list order. Out-of-range items fall back to pf24bit, which also
// matches the list's default entry.
TEST(OutputPixelFormat, FollowsTheListAndDefaultsTo24Bits) {
    const TPixelFormat expected[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    for (int item = 0; item < 7; ++item)
        EXPECT_EQ(OutputPixelFormat(item), expected[item]) << DepthItems[std::size_t(item)].Text;
    EXPECT_EQ(OutputPixelFormat(-1), pf24bit);
    EXPECT_EQ(OutputPixelFormat(7), pf24bit);
    EXPECT_STREQ(DepthItems[DefaultDepthItem].Text, "24bit");
}

// A dot in a folder name is left alone, and only the last extension is dropped (.tar.gz keeps
// .tar). An upper-case .ICO comes back lower-case.
TEST(IconFileName, ReplacesTheExtensionOfTheLastPartOnly) {
    struct {
        const char* given;
        const char* expected;
    } const cases[] = {
        {"/home/u/picture.png", "/home/u/picture.ico"},
        {"/home/u/picture", "/home/u/picture.ico"},
        {"/home/u/icon.ICO", "/home/u/icon.ico"},
        {"/home/u/a.b/c", "/home/u/a.b/c.ico"},
        {"/home/u/photo.tar.gz", "/home/u/photo.tar.ico"},
        {"/home/u/picture.", "/home/u/picture.ico"},
        {"picture.jpeg", "picture.ico"},
        {"", ".ico"},
        {"/home/u/ünï.bmp", "/home/u/ünï.ico"},
    };
    for (const auto& c : cases) EXPECT_EQ(IconFileName(c.given), c.expected) << c.given;
}

// The first argument picks between the swatch colour and the second one.
TEST(ConvertColor, TheSwatchOnlyWhenTransparencyIsUsed) {
    EXPECT_EQ(ConvertColor(true, clTeal, clWhite), clTeal);
    EXPECT_EQ(ConvertColor(false, clTeal, clWhite), clWhite);
}

}  // namespace
