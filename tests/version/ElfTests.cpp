// Finding the version section in ELF files of both classes and byte orders,
// and refusing ones whose headers point outside the file.
#include "TestSupport.h"
#include "VersionInfo.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// The FileVersion text of SimpleBlock's one table, read through the version
// calls from `image` written to a file; nullopt when they find no block.
std::optional<std::string> VersionOfImage(const Bytes& image) {
    const TempDir dir;
    const std::string path = dir.Write("program", image);
    std::uint32_t handle = 0;
    // The size call fills handle, which is passed back to the read call. A zero size leaves block
    // empty, which ends in nullopt before any read.
    Bytes block(GetFileVersionInfoSizeA(path.c_str(), &handle));
    void* value = nullptr;
    // Each step must succeed in order, and the length out-parameter is not requested.
    if (block.empty() || !GetFileVersionInfoA(path.c_str(), handle, std::uint32_t(block.size()), block.data()) ||
        !VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, nullptr))
        return std::nullopt;
    // value points into block, so the text is copied out before block is destroyed.
    return std::string(static_cast<const char*>(value));
}

// One parameter per ELF class and byte order; name becomes the test-name suffix.
struct ElfKind {
    const char* name;
    bool is64;
    bool bigEndian;
};

class ElfFile : public testing::TestWithParam<ElfKind> {
protected:
    ElfImage Build(const ElfOptions& extra = {}) const {
        ElfOptions options = extra;
        options.is64 = GetParam().is64;
        options.bigEndian = GetParam().bigEndian;
        return BuildElf(SimpleBlock("3.1.4.1"), options);
    }
    // Byte offset of e_shoff, e_shentsize, e_shnum, e_shstrndx in the file header.
    std::size_t Shoff() const { return GetParam().is64 ? 40 : 32; }
    // e_shentsize sits after e_shoff, e_flags, e_ehsize, e_phentsize and e_phnum: 8+4+2+2+2 = 18
    // bytes on in 64-bit files (offset 58), and 4+4+2+2+2 = 14 in 32-bit ones (offset 46).
    std::size_t Shentsize() const { return Shoff() + (GetParam().is64 ? 18 : 14); }
    // e_shnum and e_shstrndx follow as consecutive 2-byte fields.
    std::size_t Shnum() const { return Shentsize() + 2; }
    std::size_t Shstrndx() const { return Shentsize() + 4; }
    // Width of offset and size fields in the header and section entries.
    std::size_t Word() const { return GetParam().is64 ? 8 : 4; }
};

TEST_P(ElfFile, SectionFound) { EXPECT_EQ(VersionOfImage(Build().bytes), "3.1.4.1"); }

TEST_P(ElfFile, SectionLongerThanTheBlock) {
    ElfOptions options;
    options.trailingPadding = 37;
    // 37 extra bytes follow the block inside the section, and the block is still read.
    EXPECT_EQ(VersionOfImage(Build(options).bytes), "3.1.4.1");
}

TEST_P(ElfFile, ExtendedSectionCount) {
    // e_shnum 0 and e_shstrndx 0xFFFF: both are then kept in section 0.
    ElfImage elf = Build();
    elf.Put(Shnum(), 2, 0);
    elf.Put(Shstrndx(), 2, 0xFFFF);
    // Section 0 now carries the real count, 4, in sh_size and the names index, 2, in sh_link,
    // matching the table BuildElf writes.
    elf.Put(elf.SectionField(0, 20, 32), Word(), 4);  // sh_size
    elf.Put(elf.SectionField(0, 24, 40), 4, 2);       // sh_link
    EXPECT_EQ(VersionOfImage(elf.bytes), "3.1.4.1");
}

TEST_P(ElfFile, DamagedHeaders) {
    // Each case damages one field of a freshly built file, and every one must give nullopt: the
    // reader has to refuse it rather than read outside the file.
    const struct {
        const char* name;
        std::function<void(ElfImage&)> damage;
    } cases[] = {
        {"WrongSectionName",
         [](ElfImage& e) {
             // Turns the name's leading '.' into '_', so no section carries the expected name.
             const std::string name = ".gloxen.version";
             *std::search(e.bytes.begin(), e.bytes.end(), name.begin(), name.end()) = '_';
         }},
        {"SectionWithoutContents", [](ElfImage& e) { e.Put(e.SectionField(3, 4, 4), 4, 8); }},
        {"TableOffsetPastEnd", [this](ElfImage& e) { e.Put(Shoff(), Word(), e.bytes.size()); }},
        {"TableOffsetZero", [this](ElfImage& e) { e.Put(Shoff(), Word(), 0); }},
        {"TableRunsPastEnd", [this](ElfImage& e) { e.Put(Shnum(), 2, 5); }},
        {"TableOffsetWraps", [this](ElfImage& e) { e.Put(Shoff(), Word(), ~std::uint64_t(0) - 8); }},
        {"EntrySizeTooSmall", [this](ElfImage& e) { e.Put(Shentsize(), 2, 16); }},
        {"EntrySizeHuge", [this](ElfImage& e) { e.Put(Shentsize(), 2, 0xFFFF); }},
        {"NamesIndexOutOfRange", [this](ElfImage& e) { e.Put(Shstrndx(), 2, 4); }},
        {"ExtendedCountPastEnd",
         [this](ElfImage& e) {
             e.Put(Shnum(), 2, 0);
             // An extended count of 0xFFFFFF entries, far past the file's end.
             e.Put(e.SectionField(0, 20, 32), Word(), 0xFFFFFF);
         }},
        {"NamesPastEnd", [this](ElfImage& e) { e.Put(e.SectionField(2, 20, 32), Word(), e.bytes.size()); }},
        {"NameOffsetPastNames", [](ElfImage& e) { e.Put(e.SectionField(3, 0, 0), 4, 0xFFFFFFF0); }},
        {"NameRunsPastNames",
         [this](ElfImage& e) { e.Put(e.SectionField(2, 20, 32), Word(), 20); }},  // ".gloxen.version" cut
        {"ContentsPastEnd", [this](ElfImage& e) { e.Put(e.SectionField(3, 16, 24), Word(), e.bytes.size() - 8); }},
        {"ContentsSizeWraps", [this](ElfImage& e) { e.Put(e.SectionField(3, 20, 32), Word(), ~std::uint64_t(0)); }},
        {"ContentsShorterThanBlock", [this](ElfImage& e) { e.Put(e.SectionField(3, 20, 32), Word(), 40); }},
        {"ContentsEmpty", [this](ElfImage& e) { e.Put(e.SectionField(3, 20, 32), Word(), 0); }},
        {"UnknownClass", [](ElfImage& e) { e.bytes[4] = 3; }},
        {"UnknownByteOrder", [](ElfImage& e) { e.bytes[5] = 0; }},
        {"FileCutInTheTable", [](ElfImage& e) { e.bytes.resize(e.bytes.size() - e.entrySize / 2); }},
        {"FileCutInTheHeader", [](ElfImage& e) { e.bytes.resize(20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElfImage elf = Build();
        c.damage(elf);
        EXPECT_EQ(VersionOfImage(elf.bytes), std::nullopt);
    }
}

// Runs every ElfFile test for both classes in both byte orders, named by ElfKind::name.
INSTANTIATE_TEST_SUITE_P(Version, ElfFile,
                         testing::Values(ElfKind{"Elf64Little", true, false}, ElfKind{"Elf64Big", true, true},
                                         ElfKind{"Elf32Little", false, false}, ElfKind{"Elf32Big", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElfSection, ElfWithoutOurSectionIsNotReadAsABlock) {
    // An ELF file is only ever searched for the section, never taken as a
    // bare block, even when a block sits at a section's place.
    ElfOptions options;
    // A valid block in a section named ".data" must not be found.
    options.sectionName = ".data";
    EXPECT_EQ(VersionOfImage(BuildElf(SimpleBlock("1.0"), options).bytes), std::nullopt);
}

}  // namespace
