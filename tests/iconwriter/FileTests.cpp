// The file step: errors leave the file system as it was, an existing file is
// replaced whole or not at all, and the failures carry their exact texts.

#include "Convert_func.h"
#include "Exception.h"
#include "IconTestSupport.h"
#include "../common/AsNormalUser.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace icontest;
namespace fs = std::filesystem;

namespace {

// The error family a failing case must raise. ResourceOrMemory takes either of two classes, for
// sizes where running out of either may come first.
enum class Kind { InvalidGraphic, Resource, ResourceOrMemory };

// Checks the caught exception's dynamic type with dynamic_cast, so classes derived from the named
// one also match.
bool IsKind(const Exception& e, Kind kind) {
    switch (kind) {
        case Kind::InvalidGraphic: return dynamic_cast<const EInvalidGraphic*>(&e) != nullptr;
        case Kind::Resource: return dynamic_cast<const EOutOfResources*>(&e) != nullptr;
        case Kind::ResourceOrMemory:
            return dynamic_cast<const EOutOfResources*>(&e) || dynamic_cast<const EOutOfMemory*>(&e);
    }
    // Reached only if kind holds a value outside the three enumerators.
    return false;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a regular file
// with mode 0100640 gives 0640. A failed stat records a test failure and returns 0 from the zeroed
// struct.
mode_t FileMode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Holds a zero byte and low values, so it is compared byte for byte, never as text.
const Bytes kOldContents = {'o', 'l', 'd', ' ', 'i', 'c', 'o', 'n', 0, 1, 2, 3};

struct RenderFailure {
    const char* name;
    int width, height;
    TPixelFormat format;
    Kind kind;
    const char* message;  // null: any text
};

// Lets GoogleTest print a parameter by its case name instead of dumping its bytes.
void PrintTo(const RenderFailure& c, std::ostream* os) { *os << c.name; }

class RenderFailures : public ScratchFolderTest, public ::testing::WithParamInterface<RenderFailure> {};

// Each case is tried against a name that does not exist and one that does. Afterwards the folder
// must hold only the old file with its old bytes: no new target and no temporary file.
TEST_P(RenderFailures, RaiseTheirErrorAndTouchNoFile) {
    const RenderFailure c = GetParam();
    const TBitmap source = MakeSolid(4, 4, clTeal);
    const fs::path fresh = Path("fresh.ico"), existing = Path("existing.ico");
    WriteFileBytes(existing, kOldContents);

    for (const fs::path& target : {fresh, existing}) {
        try {
            SaveBmpAsIconEx(source, target.string(), c.width, c.height, true, clTeal, c.format);
            ADD_FAILURE() << "no error for " << target;
        } catch (const Exception& e) {
            EXPECT_TRUE(IsKind(e, c.kind)) << "wrong kind: " << e.Message();
            if (c.message) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
    }
    // The exact set also proves no temporary file was left behind.
    EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"existing.ico"});
    EXPECT_EQ(ReadFileBytes(existing), kOldContents);
}

// The lambda names each instance after its case, e.g. Cases/RenderFailures.ZeroWidth.
// CustomFormatBeforeSize has both a zero size and pfCustom but expects the format error, so the
// format is checked before the size. RowBeyond32Bits asks for 0x7FFFFFFF pixels per row at 4 bytes
// each, more than 32 bits can count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFailures,
    ::testing::Values(RenderFailure{"ZeroWidth", 0, 16, pf24bit, Kind::InvalidGraphic, "Bitmap image is not valid"},
                      RenderFailure{"ZeroHeight", 16, 0, pf32bit, Kind::InvalidGraphic, "Bitmap image is not valid"},
                      RenderFailure{"ZeroBoth", 0, 0, pf1bit, Kind::InvalidGraphic, "Bitmap image is not valid"},
                      RenderFailure{"NegativeWidth", -1, 16, pf24bit, Kind::Resource, nullptr},
                      RenderFailure{"NegativeHeight", 16, -5, pf8bit, Kind::Resource, nullptr},
                      RenderFailure{"CustomFormat", 16, 16, pfCustom, Kind::InvalidGraphic, "Invalid pixel format"},
                      RenderFailure{"CustomFormatBeforeSize", 0, 0, pfCustom, Kind::InvalidGraphic,
                                    "Invalid pixel format"},
                      RenderFailure{"Huge", 100000, 100000, pf24bit, Kind::ResourceOrMemory, nullptr},
                      RenderFailure{"RowBeyond32Bits", 0x7FFFFFFF, 1, pf32bit, Kind::ResourceOrMemory, nullptr},
                      RenderFailure{"TallBeyond32Bits", 1, 0x7FFFFFFF, pf24bit, Kind::ResourceOrMemory, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class IconFile : public ScratchFolderTest {};

TEST_F(IconFile, WritesTheRenderedBytesAndReplacesALongerFile) {
    const TBitmap source = MakeBitmap(5, 3, pf24bit, PatternColor);
    const fs::path target = Path("out.ico");
    // The old file is far longer than the icon, so a write that did not drop the old tail would
    // fail the byte comparison.
    WriteFileBytes(target, Bytes(100000, 0xAB));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    SaveBmpAsIconEx(source, target.string(), 7, 9, true, PatternColor(0, 0), pf32bit);
    EXPECT_EQ(ReadFileBytes(target), RenderIconEx(source, 7, 9, true, PatternColor(0, 0), pf32bit).FileBytes());
    EXPECT_EQ(FileMode(target), 0640u) << "the replaced file's mode is kept";

    // A second save into the same file through the other entry point must again match its renderer
    // exactly.
    SaveBmpAsIcon(source, target.string(), false, true, 1, 2);
    EXPECT_EQ(ReadFileBytes(target), RenderIcon(source, false, true, 1, 2).FileBytes());
    EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"out.ico"});
}

TEST_F(IconFile, NewFileGetsTheUsualModeUnderTheUmask) {
    // With umask 027 the usual creation mode 0666 becomes 0640. The umask is set back before the
    // check, so other tests see the old value.
    const mode_t saved = ::umask(027);
    SaveBmpAsIconEx(MakeSolid(1, 1, clTeal), Path("new.ico").string(), 1, 1, false, clWhite, pf24bit);
    ::umask(saved);
    EXPECT_EQ(FileMode(Path("new.ico")), 0640u);
}

// Saving through a symbolic link must leave the link in place and change the file it points to.
// The size check shows that the real file got the new icon.
TEST_F(IconFile, ReplacesTheFileALinkPointsTo) {
    const fs::path real = Path("real.ico"), link = Path("link.ico");
    WriteFileBytes(real, kOldContents);
    fs::create_symlink(real, link);
    SaveBmpAsIconEx(MakeSolid(2, 2, clGray), link.string(), 2, 2, false, clWhite, pf24bit);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real).size(), 62u + 16 + 8);
}

TEST_F(IconFile, CannotCreateGivesTheFullNameAndTheReason) {
    const TBitmap source = MakeSolid(2, 2, clTeal);
    fs::create_directory(Path("folder"));
    const fs::path readOnly = Path("readonly.ico");
    WriteFileBytes(readOnly, kOldContents);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

    struct {
        std::string given, expanded;
        std::string reason;
        bool needsNonRoot;
    } const cases[] = {
        // Relative parts are expanded in the message.
        {(folder_ / "folder" / ".." / "missing" / "." / "x.ico").string(), (folder_ / "missing" / "x.ico").string(),
         std::strerror(ENOENT), false},
        {Path("folder").string(), Path("folder").string(), std::strerror(EISDIR), false},
        {readOnly.string(), readOnly.string(), std::strerror(EACCES), true},
    };
    for (const auto& c : cases) {
        // Root passes permission checks, so the read-only case cannot produce EACCES there and is
        // reported as skipped.
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::cout << "skipped (running as root): " << c.given << "\n";
            continue;
        }
        try {
            SaveBmpAsIconEx(source, c.given, 2, 2, false, clWhite, pf24bit);
            ADD_FAILURE() << "no error for " << c.given;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + c.expanded + "\". " + c.reason);
        }
    }
    // None of the failed attempts may touch the read-only file or leave an entry behind.
    EXPECT_EQ(ReadFileBytes(readOnly), kOldContents);
    EXPECT_EQ(FolderEntries(folder_), (std::set<std::string>{"folder", "readonly.ico"}));
}

TEST_F(IconFile, UnwritableFolderIsACreateError) {
    // The test body runs only when RanAsNormalUser() returns false.
    if (RanAsNormalUser()) return;
    const fs::path locked = Path("locked");
    fs::create_directory(locked);
    // Without write permission on the folder, neither the target nor a temporary file can be
    // created there.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string name = (locked / "x.ico").string();
    try {
        SaveBmpAsIconEx(MakeSolid(2, 2, clTeal), name, 2, 2, false, clWhite, pf24bit);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + std::strerror(EACCES));
    }
    EXPECT_TRUE(FolderEntries(locked).empty());
}

// A write call that stores at most `budget` bytes in all, then reports a full
// device (or, with `silent`, stops making progress without an error).
TSafeFile::TWriteFunction FullAfter(std::size_t budget, bool silent = false) {
    // The remaining budget lives in a shared_ptr, so every copy of the returned function draws on
    // one counter. With budget 5, a 22-byte request stores 5 bytes and the next call fails.
    auto left = std::make_shared<std::size_t>(budget);
    return [left, silent](int fd, const void* data, std::size_t size) -> ssize_t {
        if (*left == 0) {
            // Zero progress with no errno: the test below still expects the ENOSPC text for it.
            if (silent) return 0;
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, *left);
        const ssize_t written = ::write(fd, data, n);
        if (written > 0) *left -= std::size_t(written);
        return written;
    };
}

TEST_F(IconFile, FullDiskRaisesAndKeepsTheOldFile) {
    const TIconImage icon = RenderIconEx(MakeSolid(16, 16, clTeal), 16, 16, false, clWhite, pf24bit);
    const fs::path target = Path("keep.ico");
    WriteFileBytes(target, kOldContents);
    // Inside each of the four parts and right at their borders.
    for (std::size_t budget : {std::size_t(0), std::size_t(5), std::size_t(22), std::size_t(61), std::size_t(62),
                               std::size_t(500), icon.FileSize() - 1}) {
        for (bool silent : {false, true}) {
            try {
                WriteIconFile(target.string(), icon, FullAfter(budget, silent));
                ADD_FAILURE() << "no error with " << budget << " bytes of room";
            } catch (const EWriteError& e) {
                EXPECT_EQ(e.Message(), "Cannot write file \"" + target.string() + "\". " + std::strerror(ENOSPC));
            }
            // Whatever the budget or failure mode, the old file must survive whole.
            EXPECT_EQ(ReadFileBytes(target), kOldContents) << budget;
            EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"keep.ico"}) << "temporary file left";
        }
    }
    // Exactly enough room succeeds.
    WriteIconFile(target.string(), icon, FullAfter(icon.FileSize()));
    EXPECT_EQ(ReadFileBytes(target), icon.FileBytes());
}

TEST_F(IconFile, ShortWritesAreContinued) {
    const TIconImage icon = RenderIconEx(MakeBitmap(9, 4, pf24bit, PatternColor), 9, 4, true, clWhite, pf32bit);
    // Each call stores at most 7 bytes, and every third call fails with EINTR, so the writer must
    // retry both short writes and interrupted calls. The static counter is shared by every call
    // this lambda gets in the process.
    auto trickle = [](int fd, const void* data, std::size_t size) -> ssize_t {
        static int calls = 0;
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 7));
    };
    WriteIconFile(Path("slow.ico").string(), icon, trickle);
    EXPECT_EQ(ReadFileBytes(Path("slow.ico")), icon.FileBytes());
}

// A flush call whose `failing`-th use (1: the file, 2: the folder after the
// rename) fails with `error`; every other use flushes for real.
TSafeFile::TSyncFunction SyncFailingAt(int failing, int error) {
    // The counter is shared by all copies, so failing counts uses across the whole write: 1 is the
    // first flush.
    auto calls = std::make_shared<int>(0);
    return [calls, failing, error](int fd) {
        if (++*calls == failing) {
            errno = error;
            return -1;
        }
        return ::fsync(fd);
    };
}

TEST_F(IconFile, AFailedFlushIsAnErrorOnlyBeforeTheRename) {
    const TIconImage icon = RenderIconEx(MakeSolid(4, 4, clTeal), 4, 4, false, clWhite, pf24bit);
    const fs::path target = Path("flush.ico");
    struct {
        int failing;
        int error;
        bool written;
    } const cases[] = {
        {1, EIO, false},
        {1, ENOSPC, false},
        // The new file already has its name: the write has succeeded.
        {2, EIO, true},
        {2, EINVAL, true},
    };
    // Each round starts from the old contents, so every case checks replacement on its own.
    for (const auto& c : cases) {
        WriteFileBytes(target, kOldContents);
        if (c.written) {
            // An empty write function is passed to WriteIconFile and only the flush is replaced.
            EXPECT_NO_THROW(WriteIconFile(target.string(), icon, {}, SyncFailingAt(c.failing, c.error)));
            EXPECT_EQ(ReadFileBytes(target), icon.FileBytes());
        } else {
            try {
                WriteIconFile(target.string(), icon, {}, SyncFailingAt(c.failing, c.error));
                ADD_FAILURE() << "no error when the file's flush fails";
            } catch (const EWriteError& e) {
                EXPECT_EQ(e.Message(), "Cannot write file \"" + target.string() + "\". " + std::strerror(c.error));
            }
            // A failed first flush must leave the old contents in place.
            EXPECT_EQ(ReadFileBytes(target), kOldContents);
        }
        EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"flush.ico"}) << "temporary file left";
    }
}

TEST_F(IconFile, UncommittedWriterLeavesNothingBehind) {
    const fs::path target = Path("t.ico");
    WriteFileBytes(target, kOldContents);
    {
        // The temporary file sits in the target's own folder; rename does not work across file
        // systems.
        TSafeFile file(target.string());
        EXPECT_EQ(fs::path(file.TemporaryName()).parent_path(), folder_);
        file.Write("new", 3);
    }
    // Destroying the writer without committing leaves the target as it was and removes its
    // temporary file.
    EXPECT_EQ(ReadFileBytes(target), kOldContents);
    EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"t.ico"});
    { TSafeFile file(Path("never.ico").string()); }
    EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{"t.ico"});
}

TEST_F(IconFile, LongNamesStillGetATemporaryFile) {
    // A 250-character name is close to the usual 255-byte name limit, so a temporary name made by
    // adding to it could be too long. The save must still succeed and leave only the target.
    const std::string name(250, 'n');
    SaveBmpAsIconEx(MakeSolid(1, 1, clTeal), Path(name).string(), 1, 1, false, clWhite, pf24bit);
    EXPECT_EQ(FolderEntries(folder_), std::set<std::string>{name});
}

TEST(ExpandFileName, MakesAbsoluteAndDropsDotParts) {
    const std::string cwd = fs::current_path().string();
    struct {
        std::string in, out;
    } const cases[] = {
        {"/a/./b/../c.ico", "/a/c.ico"},
        {"/a//b///c.ico", "/a/b/c.ico"},
        {"rel.ico", cwd + "/rel.ico"},
        {"./x/../y.ico", cwd + "/y.ico"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.in), c.out) << c.in;
}

}  // namespace
