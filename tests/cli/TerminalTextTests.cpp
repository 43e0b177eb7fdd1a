// How names are shown on a terminal: whatever would act on the terminal, or
// is not text, is escaped; text in any script is shown as it is. And the
// sizes --memory takes.

#include "MemoryGate.h"
#include "TerminalText.h"

#include <gtest/gtest.h>

namespace {

// One row of the escaping table: name labels the test instance and its printout, given is the raw
// input to Escaped, and shown is the exact text it must return.
struct EscapeCase {
    const char* name;
    std::string given;
    std::string shown;
};

// GoogleTest finds this through argument-dependent lookup; printing only the name keeps failure
// output from echoing a case's raw control bytes onto the terminal.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, ShowsWhatWouldActAsEscapes) { EXPECT_EQ(Escaped(GetParam().given), GetParam().shown); }

// The cases set the rules. Named controls become their C letter escape. Other bytes that are not
// text become a backslash and three octal digits, so 0x9B prints as \233 and 0xC2 as \302. A
// backslash is doubled. Well-formed UTF-8 passes untouched, while overlong, surrogate, beyond
// U+10FFFF or cut-short sequences have every byte escaped. The last argument names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(Cli, Escaping,
                         ::testing::Values(EscapeCase{"plain", "photo 1 (copy).png", "photo 1 (copy).png"},
                                           EscapeCase{"utf8_kept",
                                                      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x96\xbc.png",
                                                      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x96\xbc.png"},
                                           EscapeCase{"named_controls", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
                                           EscapeCase{"escape_and_delete", "\x1b[2J\x7f", "\\033[2J\\177"},
                                           EscapeCase{"backslash_doubled", "a\\b", "a\\\\b"},
                                           // C1 controls act like ESC on some terminals, as a raw byte or as
                                           // the UTF-8 form of U+0080..U+009F.
                                           EscapeCase{"c1_raw_byte", std::string("x\x9b") + "31m", "x\\23331m"},
                                           EscapeCase{"c1_as_utf8",
                                                      "x\xc2\x9b"
                                                      "31m",
                                                      "x\\302\\23331m"},
                                           EscapeCase{"stray_continuation", "a\x80z", "a\\200z"},
                                           EscapeCase{"overlong_slash", "\xc0\xaf", "\\300\\257"},
                                           EscapeCase{"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
                                           EscapeCase{"beyond_unicode", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
                                           EscapeCase{"cut_short", "end\xe6\x97", "end\\346\\227"},
                                           EscapeCase{"nul_inside", std::string("a\0b", 3), "a\\000b"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A size is a positive whole number with an optional unit. K, M, G or T, in either case, each
// count 1024 times the one before, and may be followed by iB or B; B alone means bytes.
// 17179869184G is refused because 17179869184 is 2^34, so the product 2^64 no longer fits in 64
// bits.
TEST(MemorySize, TakesBytesAndBinaryUnits) {
    const std::pair<const char*, std::uint64_t> good[] = {
        {"1", 1},           {"512M", 512ull << 20}, {"4G", 4ull << 30},
        {"4g", 4ull << 30}, {"64KiB", 64ull << 10}, {"2GB", 2ull << 30},
        {"1T", 1ull << 40}, {"100B", 100}};
    // Streaming the text into each expectation names the input that failed.
    for (const auto& [text, bytes] : good) EXPECT_EQ(ParseMemorySize(text), bytes) << text;
    for (const char* text :
         {"", "0", "0M", "M", "-1G", "1.5G", "4X", "4 G", "4GiBs", "99999999999999999999", "17179869184G"})
        EXPECT_EQ(ParseMemorySize(text), std::nullopt) << text;
}

}  // namespace
