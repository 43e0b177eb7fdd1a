// check: each finding on its own small file, and its absence on a clean twin
// that differs only in the fault; the reader's view of the same files.

#include "FindingCases.h"
#include "IconCheck.h"
#include "IconFileReader.h"
#include "IconReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using fixture::TFindingCase;

std::string Describe(const std::vector<toolbox::TFinding>& findings) {
    std::string out;
    for (const toolbox::TFinding& f : findings)
        out += std::string("\n  ") + toolbox::SeverityName(f.Severity) + " " + f.Code + " image " +
               std::to_string(f.Image) + ": " + f.Message;
    return out;
}

class Findings : public testing::TestWithParam<TFindingCase> {};

TEST_P(Findings, ReportedOnTheFaultAndNotOnItsTwin) {
    const TFindingCase& c = GetParam();
    const std::vector<toolbox::TFinding> damaged = toolbox::CheckIconFile(toolbox::ReadIconFile(c.Damaged), c.Use);
    const auto found =
        std::find_if(damaged.begin(), damaged.end(), [&](const toolbox::TFinding& f) { return f.Code == c.Code; });
    ASSERT_NE(found, damaged.end()) << Describe(damaged);
    EXPECT_EQ(found->Image, c.Image) << Describe(damaged);
    // The severity is the code's, and the sentence says what to do.
    const auto& kinds = toolbox::FindingKinds();
    const auto kind =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return c.Code == std::string(k.Code); });
    ASSERT_NE(kind, kinds.end());
    EXPECT_EQ(found->Severity, kind->Severity);
    EXPECT_GT(found->Message.size(), 40u) << found->Message;
    // --strict fails on warnings too, never on notes.
    EXPECT_EQ(toolbox::Fails(damaged, true), kind->Severity != toolbox::TSeverity::Note);

    const std::vector<toolbox::TFinding> clean = toolbox::CheckIconFile(toolbox::ReadIconFile(c.Clean), c.Use);
    for (const toolbox::TFinding& f : clean) EXPECT_NE(f.Code, c.Code) << Describe(clean);
    EXPECT_FALSE(toolbox::Fails(clean, false)) << Describe(clean);
}

INSTANTIATE_TEST_SUITE_P(OnePerCode, Findings, testing::ValuesIn(fixture::FindingCases()),
                         [](const testing::TestParamInfo<TFindingCase>& info) {
                             std::string name = info.param.Code;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Findings, EveryCodeHasItsCase) {
    std::set<std::string> covered;
    for (const TFindingCase& c : fixture::FindingCases()) covered.insert(c.Code);
    for (const toolbox::TFindingKind& kind : toolbox::FindingKinds())
        EXPECT_TRUE(covered.count(kind.Code)) << kind.Code << " has no fixture";
}

// --for picks the required sizes: a favicon set is complete for favicons and
// short for Windows, and nothing is required of any file.
TEST(Findings, RequiredSizesFollowTheUse) {
    using namespace fixture;
    std::vector<TEntry> favicon;
    for (int size : {16, 32, 48}) favicon.push_back(BitmapEntry({.Width = size, .Height = size}));
    const toolbox::TIconFile icon = toolbox::ReadIconFile(File(favicon));
    const auto has = [](const std::vector<toolbox::TFinding>& findings, const std::string& needle) {
        return std::any_of(findings.begin(), findings.end(),
                           [&](const toolbox::TFinding& f) { return f.Message.find(needle) != std::string::npos; });
    };
    EXPECT_FALSE(has(toolbox::CheckIconFile(icon, toolbox::TIconUse::Favicon), "has no image"));
    EXPECT_FALSE(has(toolbox::CheckIconFile(icon, toolbox::TIconUse::Any), "has no image"));
    EXPECT_TRUE(has(toolbox::CheckIconFile(icon, toolbox::TIconUse::Windows), "has no image of 24 and 256 pixels"));
}

// What the reader makes of sloppy files: it keeps going and says what the
// data holds.
TEST(Reader, ReportsWhatTheDataHolds) {
    using namespace fixture;
    // A 4-bit image: its pixels through the grey palette, its mask as opacity.
    const toolbox::TIconFile four = toolbox::ReadIconFile(File({BitmapEntry({.Bits = 4, .Paint = Keyed})}));
    ASSERT_TRUE(four.Images[0].Readable) << four.Images[0].Error;
    const toolbox::TImageData& d = four.Images[0];
    EXPECT_EQ(d.BitCount, 4);
    EXPECT_EQ(d.PaletteColors, 16u);
    EXPECT_FALSE(d.HasOwnAlpha);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TRgba want = Keyed(x, y);
            const std::uint8_t* p = d.Pixels.Row(y) + 4 * x;
            ASSERT_EQ(p[3], want.A) << x << "," << y;
            const std::uint8_t grey = std::uint8_t(want.R % 16 * 255 / 15);
            ASSERT_EQ(p[2], grey) << x << "," << y;
        }

    // A directory cut short keeps the whole records; a record whose data
    // starts beyond the file is still listed with the reason.
    const std::vector<std::uint8_t> two = File({BitmapEntry({}), BitmapEntry({.Width = 32, .Height = 32})});
    const toolbox::TIconFile cut = toolbox::ReadIconFile(Cut(two, 6 + 16 + 10));
    EXPECT_EQ(cut.Count, 2);
    EXPECT_EQ(cut.Entries.size(), 1u);
    EXPECT_TRUE(cut.DirectoryTruncated());
    EXPECT_FALSE(cut.Images[0].Readable);
    EXPECT_NE(cut.Images[0].Error.find("beyond the end"), std::string::npos) << cut.Images[0].Error;

    // A PNG image: its own size whatever the directory says, and its opacity.
    TEntry png = PngEntry(32);
    png.Width = png.Height = 16;
    const toolbox::TIconFile withPng = toolbox::ReadIconFile(File({png}));
    ASSERT_TRUE(withPng.Images[0].Readable) << withPng.Images[0].Error;
    EXPECT_EQ(withPng.Entries[0].Width, 16);
    EXPECT_EQ(withPng.Images[0].Width, 32);
    EXPECT_TRUE(withPng.Images[0].HasOwnAlpha);
    EXPECT_EQ(withPng.Images[0].Pixels.Row(5)[4 * 0 + 3], Emblem(0, 5).A);

    // A picture of another format is named, not read as an icon.
    EXPECT_EQ(toolbox::ReadIconFile(Png(4, 4)).Kind, toolbox::TFileKind::Png);
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(toolbox::ReadIconFile(gif).Kind, toolbox::TFileKind::Gif);
    EXPECT_EQ(toolbox::ReadIconFile(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}).Kind, toolbox::TFileKind::Jpeg);
}

// JSON for scripts: names that are not UTF-8 or hold control characters
// still give valid JSON strings.
TEST(Report, JsonStringsAreValid) {
    EXPECT_EQ(toolbox::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(toolbox::JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    EXPECT_EQ(toolbox::JsonString("bad\xFF\xC3"), "\"bad\\ufffd\\ufffd\"");
    EXPECT_EQ(toolbox::JsonString("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
}

}  // namespace
