// The version calls on their own: the program's block as embedded in this
// executable, the walk by query path, text conversion and the buffer contract.
#include "LittleEndian.h"
#include "TestSupport.h"
#include "VersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testsupport;

namespace {

// A filled buffer as GetFileVersionInfoA leaves it.
Bytes Loaded(const std::string& path) {
    // The handle starts non-zero, so the check proves GetFileVersionInfoSizeA writes 0 into it.
    // The buffer is sized exactly as reported and is returned even when loading fails, so a
    // failing test still reads a zero-filled buffer.
    std::uint32_t handle = 7;
    const std::uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    Bytes buffer(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), handle, size, buffer.data()))
        ADD_FAILURE() << "no version block in " << path;
    return buffer;
}

Bytes LoadedBlock(const Bytes& block) {
    // Works like Loaded but takes the block straight from memory, with no file in between.
    const std::uint32_t size = VersionInfoSizeFromImage(block.data(), block.size());
    Bytes buffer(size);
    if (size == 0 || !VersionInfoFromImage(block.data(), block.size(), size, buffer.data()))
        ADD_FAILURE() << "block not accepted";
    return buffer;
}

std::uint32_t U32(const void* p, std::size_t index) { return GetU32(static_cast<const std::uint8_t*>(p) + 4 * index); }

class OwnBlock : public testing::Test {
protected:
    // Each test loads afresh from /proc/self/exe, which on Linux is the running test program.
    Bytes buffer = Loaded("/proc/self/exe");
};

TEST_F(OwnBlock, FixedPart) {
    void* value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\", &value, &length));
    ASSERT_EQ(length, 52u);
    // 0x00040002 is 4 << 16 | 2 and 0x00020B4A is 2 << 16 | 2890, so the two words read
    // 4.2.2.2890. The whole fixed part is these 13 words, 52 bytes.
    const std::uint32_t expected[13] = {
        0xFEEF04BD, 0x00010000,           // signature, structure version
        0x00040002, 0x00020B4A,           // file version 4.2 . 2.2890
        0x00040002, 0x00020B4A,           // product version
        0x3F,       0,          4, 1, 0,  // flags mask, flags, OS, type, subtype
        0,          0,                    // date
    };
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(U32(value, i), expected[i]) << "field " << i;
}

TEST_F(OwnBlock, Translation) {
    void* value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    // The low half is the language 0x0409 and the high half is the code page 0x04E4 (1252),
    // matching the table key 040904E4.
    EXPECT_EQ(U32(value, 0), 0x04E40409u);
}

TEST_F(OwnBlock, Strings) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"CompanyName", "www.narvell.example"},
        {"FileDescription", "Narvell Gloxen"},
        {"FileVersion", "4.2.2.2890"},
        {"ProductName", "Narvell Gloxen"},
        {"ProductVersion", "4.0.0.0"},
        {"InternalName", ""},
        {"LegalCopyright", ""},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"Comments", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        void* value = nullptr;
        std::uint32_t length = 0;
        const std::string path = std::string("\\StringFileInfo\\040904E4\\") + c.key;
        ASSERT_TRUE(VerQueryValueA(buffer.data(), path.c_str(), &value, &length));
        EXPECT_STREQ(static_cast<const char*>(value), c.text);
        // The length counts the terminating zero, so an empty text reports 1.
        EXPECT_EQ(length, std::strlen(c.text) + 1);
    }
}

TEST_F(OwnBlock, PathsThatAreNotThere) {
    // Each path fails for its own reason: a missing key, another table, a step below a leaf,
    // Translation at the wrong depth, a prefix or an extension of a key (keys match whole), and a
    // byte that is not valid UTF-8.
    for (const char* path :
         {"\\StringFileInfo\\040904E4\\Version", "\\StringFileInfo\\040904B0\\FileVersion",
          "\\StringFileInfo\\040904E4\\FileVersion\\More", "\\Translation", "\\StringFileInfo\\040904E4\\FileVersio",
          "\\StringFileInfo\\040904E4\\FileVersionX", "\\StringFileInfo\\\xFF"}) {
        SCOPED_TRACE(path);
        // Both outputs hold markers, so the checks prove that a failed query leaves them
        // untouched.
        void* value = reinterpret_cast<void*>(1);
        std::uint32_t length = 99;
        EXPECT_FALSE(VerQueryValueA(buffer.data(), path, &value, &length));
        EXPECT_EQ(value, reinterpret_cast<void*>(1));
        EXPECT_EQ(length, 99u);
    }
}

TEST_F(OwnBlock, RepeatedSeparatorsAreSkipped) {
    void* value = nullptr;
    std::uint32_t length = 0;
    // The leading separator is optional, and doubled or trailing separators are ignored.
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "VarFileInfo\\\\Translation\\", &value, &length));
    EXPECT_EQ(length, 4u);
}

TEST_F(OwnBlock, EarlierTextsSurviveLaterQueries) {
    void* company = nullptr;
    void* product = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\CompanyName", &company, &length));
    // These queries pass a null length, which is accepted. The first text must still read
    // correctly after two more conversions.
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\ProductName", &product, nullptr));
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\FileVersion", &product, nullptr));
    EXPECT_STREQ(static_cast<const char*>(company), "www.narvell.example");
}

TEST_F(OwnBlock, TextCopiesStayInsideTheBuffer) {
    for (const char* key : {"CompanyName", "Comments", "FileVersion"}) {
        void* value = nullptr;
        std::uint32_t length = 0;
        const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
        ASSERT_TRUE(VerQueryValueA(buffer.data(), path.c_str(), &value, &length));
        const auto* p = static_cast<const std::uint8_t*>(value);
        // The converted copy, terminator included, must lie within the buffer the caller passed.
        EXPECT_GE(p, buffer.data());
        EXPECT_LE(p + length, buffer.data() + buffer.size());
    }
}

TEST(Query, EmptyPathOrRootGivesTheFixedPart) {
    const Bytes buffer = LoadedBlock(SimpleBlock("1.0"));
    // An empty path, a single separator and a doubled separator all name the root, which yields
    // the fixed part.
    for (const char* path : {"", "\\", "\\\\"}) {
        void* value = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(VerQueryValueA(buffer.data(), path, &value, &length)) << path;
        EXPECT_EQ(length, 52u);
        EXPECT_EQ(U32(value, 0), 0xFEEF04BDu);
    }
}

TEST(Query, TextConversion) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> units;  // the value's UTF-16 units as stored
        std::string expected;
    };
    // U+00E9 becomes two bytes, U+65E5 three, and the surrogate pair one four-byte form. A lone
    // surrogate becomes U+FFFD (EF BF BD). Conversion stops at the first zero, and a text stored
    // without its zero still gets one.
    const Case cases[] = {
        {"Ascii", {'1', '.', '0', 0}, "1.0"},
        {"TwoAndThreeByteForms", {0xE9, ' ', 0x65E5, 0}, "\xC3\xA9 \xE6\x97\xA5"},
        {"SurrogatePair", {0xD83D, 0xDE00, 0}, "\xF0\x9F\x98\x80"},
        {"LoneSurrogate",
         {0xD800, 'a', 0},
         "\xEF\xBF\xBD"
         "a"},
        {"StopsAtFirstZero", {'a', 0, 'b', 0}, "a"},
        {"NoTerminatorStored", {'a', 'b'}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is built by hand, not with TextNode, so the value holds exactly the units of
        // the case, even ill-formed ones.
        gloxen::version::VersionNode text{u"FileVersion", true, {}, {}};
        for (std::uint16_t u : c.units) AppendU16(text.value, u);
        const Bytes buffer = LoadedBlock(Block({StringFileInfo({gloxen::version::ContainerNode(u"T", {text})})}));
        void* value = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\T\\FileVersion", &value, &length));
        EXPECT_EQ(std::string(static_cast<const char*>(value)), c.expected);
        EXPECT_EQ(length, c.expected.size() + 1);
    }
}

TEST(Query, ValueLengthShorterThanTheStoredText) {
    Bytes block = SimpleBlock("abcdef");
    // wValueLength sits 2 bytes into the node, right after wLength. Lowering it to 3 shows that
    // this field, not the stored zero, bounds the text.
    PutU16(block.data() + NodeOffset(block, u"FileVersion") + 2, 3);  // wValueLength: "abc" without its zero
    const Bytes buffer = LoadedBlock(block);
    void* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, nullptr));
    EXPECT_STREQ(static_cast<const char*>(value), "abc");
}

TEST(Query, RejectsNullArguments) {
    const Bytes buffer = LoadedBlock(SimpleBlock("1.0"));
    void* value = nullptr;
    std::uint32_t length = 0;
    // A null buffer, a null path or a null value pointer each make the query fail, whereas a null
    // length pointer is accepted.
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
    EXPECT_FALSE(VerQueryValueA(buffer.data(), nullptr, &value, &length));
    EXPECT_FALSE(VerQueryValueA(buffer.data(), "\\", nullptr, &length));
}

TEST(Fill, NeedsTheWholeReportedSize) {
    const TempDir dir;
    const Bytes block = SimpleBlock("1.0");
    const std::string path = dir.Write("block.bin", block);
    const std::uint32_t size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_EQ(size, 3 * block.size());

    // The buffer is pre-filled with 0xAA, so the last check proves the call zeroes the bytes after
    // the block.
    Bytes buffer(size, 0xAA);
    // A buffer one byte short of the reported size is refused, and so is a null buffer.
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, buffer.data()));
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size, nullptr));
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, buffer.data()));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + long(block.size()), buffer.end(), [](auto b) { return b == 0; }));
}

TEST(Fill, BareBlockMayBeFollowedByOtherBytes) {
    const TempDir dir;
    Bytes file = SimpleBlock("1.0");
    const std::size_t blockBytes = file.size();
    file.insert(file.end(), 100, 0x5A);
    const std::string path = dir.Write("block.bin", file);
    // The size follows the block's own length, not the file's, so the 100 trailing bytes change
    // nothing.
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 3 * blockBytes);
}

}  // namespace
