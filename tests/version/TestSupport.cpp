/*
 * Builds the fixtures the version tests read: version-resource node trees serialized into blocks,
 * and minimal ELF images that hold a block in one named section. Through ElfImage, tests patch
 * header and section fields in the image's own byte order. BuildElf records the section table
 * offset and entry size that SectionField relies on, so damage can be aimed at a single field.
 * TempDir holds files in a directory that it removes on destruction, and ScopedLocale overrides
 * three locale variables and restores them on destruction.
 */
#include "TestSupport.h"

#include "LittleEndian.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace testsupport {

using namespace gloxen::version;

VersionNode StringTable(const std::string& key, const std::vector<std::pair<std::string, std::string>>& strings) {
    std::vector<VersionNode> nodes;
    // Names are widened to UTF-16 one byte per code unit, which suits ASCII keys.
    for (const auto& [name, value] : strings)
        nodes.push_back(TextNode(std::u16string(name.begin(), name.end()), value));
    return ContainerNode(std::u16string(key.begin(), key.end()), std::move(nodes));
}

VersionNode StringFileInfo(std::vector<VersionNode> tables) {
    return ContainerNode(u"StringFileInfo", std::move(tables));
}

VersionNode Translations(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
    Bytes value;
    for (const auto& [language, codePage] : entries) {
        // Each entry adds two 16-bit values: the language, then the code page.
        AppendU16(value, language);
        AppendU16(value, codePage);
    }
    return ContainerNode(u"VarFileInfo", {BinaryNode(u"Translation", value)});
}

Bytes Block(std::vector<VersionNode> children) {
    VersionRecord record;
    record.fileVersion = {1, 0, 0, 0};
    VersionNode root = BinaryNode(u"VS_VERSION_INFO", FixedFileInfo(record));
    // Children are attached after BinaryNode builds the root, then the whole tree is serialized.
    root.children = std::move(children);
    return SerializeVersionNode(root);
}

Bytes SimpleBlock(const std::string& fileVersion) {
    return Block({StringFileInfo({StringTable("040904E4", {{"CompanyName", "x"}, {"FileVersion", fileVersion}})}),
                  Translations({{0x0409, 1252}})});
}

std::size_t NodeOffset(const Bytes& block, const std::u16string& key) {
    Bytes needle;
    for (char16_t c : key) AppendU16(needle, c);
    // The key is matched with its UTF-16 terminator, so a key that is a prefix of a longer one
    // does not match.
    AppendU16(needle, 0);
    const auto at = std::search(block.begin(), block.end(), needle.begin(), needle.end());
    EXPECT_NE(at, block.end()) << "no node with that key in the fixture";
    // A node's header is three 16-bit fields (length, value length, type) before its key, hence
    // the 6 bytes back. When the key is missing, the test fails and 0 is returned.
    return at == block.end() ? 0 : std::size_t(at - block.begin()) - 6;
}

void ElfImage::Put(std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        // Writes the low `width` bytes of value; 0x1234 at width 2 becomes 12 34 big-endian or 34
        // 12 little-endian. at() throws std::out_of_range past the end.
        const std::size_t shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        bytes.at(at + i) = std::uint8_t(value >> shift);
    }
}

std::size_t ElfImage::SectionField(std::size_t index, std::size_t offset32, std::size_t offset64) const {
    // The field's offset within entry `index`, choosing the 32- or 64-bit layout.
    return sectionTable + index * entrySize + (is64 ? offset64 : offset32);
}

ElfImage BuildElf(const Bytes& contents, const ElfOptions& options) {
    ElfImage elf;
    elf.is64 = options.is64;
    elf.bigEndian = options.bigEndian;
    const std::size_t headerBytes = options.is64 ? 64 : 52;
    const std::size_t word = options.is64 ? 8 : 4;
    elf.entrySize = options.is64 ? 64 : 40;

    // The explicit length 17 keeps the embedded NULs, so the names sit at offsets 1 (.text), 7
    // (.shstrtab) and 17 (the chosen section name).
    const std::string names = std::string("\0.text\0.shstrtab\0", 17) + options.sectionName + '\0';
    const std::uint32_t textName = 1, stringsName = 7, versionName = 17;

    auto align = [](std::size_t n, std::size_t a) { return (n + a - 1) / a * a; };
    const std::size_t textAt = headerBytes;
    // .text takes 4 bytes right after the header, and the version section starts at the next
    // multiple of 4: offset 68 in 64-bit files and 56 in 32-bit ones.
    const std::size_t versionAt = align(textAt + 4, 4);
    const std::size_t versionBytes = contents.size() + options.trailingPadding;
    const std::size_t namesAt = versionAt + versionBytes;
    elf.sectionTable = align(namesAt + names.size(), 8);
    // The table of four entries closes the file, all zero, so entry 0 stays the null section.
    elf.bytes.assign(elf.sectionTable + 4 * elf.entrySize, 0);

    const std::uint8_t ident[] = {
        0x7F, 'E', 'L', 'F', std::uint8_t(options.is64 ? 2 : 1), std::uint8_t(options.bigEndian ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), elf.bytes.begin());
    elf.Put(16, 2, 2);                      // e_type: executable
    elf.Put(18, 2, options.is64 ? 62 : 3);  // e_machine: x86-64 / i386
    elf.Put(20, 4, 1);                      // e_version
    const std::size_t shoffAt = options.is64 ? 40 : 32;
    elf.Put(shoffAt, word, elf.sectionTable);
    // These offsets follow e_shoff: e_flags takes 4 bytes, then e_ehsize, e_phentsize, e_phnum,
    // e_shentsize, e_shnum and e_shstrndx at 2 bytes each.
    elf.Put(shoffAt + word + 4, 2, headerBytes);     // e_ehsize
    elf.Put(shoffAt + word + 10, 2, elf.entrySize);  // e_shentsize
    elf.Put(shoffAt + word + 12, 2, 4);              // e_shnum
    // Index 2 is the .shstrtab entry.
    elf.Put(shoffAt + word + 14, 2, 2);              // e_shstrndx

    std::fill_n(elf.bytes.begin() + textAt, 4, 0x90);
    std::copy(contents.begin(), contents.end(), elf.bytes.begin() + versionAt);
    std::copy(names.begin(), names.end(), elf.bytes.begin() + namesAt);

    auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                       std::size_t size) {
        elf.Put(elf.SectionField(index, 0, 0), 4, name);
        elf.Put(elf.SectionField(index, 4, 4), 4, type);
        elf.Put(elf.SectionField(index, 16, 24), word, offset);
        elf.Put(elf.SectionField(index, 20, 32), word, size);
    };
    // Type 1 holds program data and type 3 a string table; the version section's type comes from
    // the options.
    section(1, textName, 1, textAt, 4);
    section(2, stringsName, 3, namesAt, names.size());
    section(3, versionName, options.sectionType, versionAt, versionBytes);
    return elf;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gloxen-version-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failures into `ignored`, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = path_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing first flushes the data, so a failed write shows in the stream state checked next.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

ScopedLocale::ScopedLocale(std::optional<std::string> lcAll, std::optional<std::string> lcMessages,
                           std::optional<std::string> lang) {
    const std::pair<const char*, std::optional<std::string>*> wanted[] = {
        {"LC_ALL", &lcAll}, {"LC_MESSAGES", &lcMessages}, {"LANG", &lang}};
    for (const auto& [name, value] : wanted) {
        const char* old = std::getenv(name);
        // The previous value, or its absence, is saved before each variable is set or, when
        // nullopt, unset.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (*value)
            ::setenv(name, (*value)->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

ScopedLocale::~ScopedLocale() {
    // Restores LC_ALL, LC_MESSAGES and LANG, and unsets any that were absent before.
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Reads the running program's path through Linux's /proc/self/exe link.
std::string OwnExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace testsupport
