/*
 * Runs the converter in a child process and collects what it wrote, its exit status and its peak
 * resident memory into a TRun. RunConvert sends output to memory files, while RunOnTerminal gives
 * the child a pseudo-terminal. Both build the argument vector with Argv and start the child
 * through Exec, and StatusOf waits for it. The remaining helpers build 24-bit BMPs in memory, read
 * and write whole files, and list a folder tree with sizes. ScratchTest gives each test a fresh
 * folder under /tmp, which Put fills and TearDown removes.
 */
#include "CliTestSupport.h"

#include "../common/AsNormalUser.h"

#include "LittleEndian.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

// The pointers point into `args`, so the result is valid only while `args` lives. The staged
// program path is worked out once, on the first call. execv needs the trailing null.
std::vector<char*> Argv(const std::vector<std::string>& args) {
    // In a test's run as another user, the copy staged for that user.
    static const std::string program = StagedProgram(GLOXEN_CONVERT_EXE);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(const fs::path& cwd, const std::vector<char*>& argv) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The exit status of `pid` (-1 when it did not exit normally), and in
// `peakKiB` the most memory it held resident.
int StatusOf(pid_t pid, long& peakKiB) {
    // wait4 is retried when a signal interrupts it. Any other failure returns -1 and leaves
    // peakKiB untouched; ru_maxrss is in kilobytes on Linux.
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads until end of file, so it returns only after every writer has closed the descriptor
        // or the file is exhausted.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return text;  // end of file, or EIO once the terminal's last writer is gone
    }
}

}  // namespace

// The output is read only after the child exits, and a memory file has no pipe buffer that could
// fill up and block the child.
TRun RunConvert(const fs::path& cwd, const std::vector<std::string>& args) {
    // Memory files hold the output, so the scratch folder sees no extra files.
    const int out = ::memfd_create("stdout", MFD_CLOEXEC);
    const int err = ::memfd_create("stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        ADD_FAILURE() << "memfd_create failed";
        return {};
    }
    const std::vector<char*> argv = Argv(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        Exec(cwd, argv);
    }
    TRun run;
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
    } else {
        // The child's writes moved the offset it shares with these descriptors, so both are
        // rewound before reading.
        run.Status = StatusOf(pid, run.PeakKiB);
        ::lseek(out, 0, SEEK_SET);
        ::lseek(err, 0, SEEK_SET);
        run.Out = Drain(out);
        run.Err = Drain(err);
    }
    ::close(out);
    ::close(err);
    return run;
}

TRun RunOnTerminal(const fs::path& cwd, const std::vector<std::string>& args) {
    const std::vector<char*> argv = Argv(args);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int terminal = -1;
    // The child's stdin, stdout and stderr all become the terminal. The 120-column width is the
    // size the child sees for its window.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) Exec(cwd, argv);
    TRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    // Drained before waiting: the terminal holds only a limited amount of output, so waiting first
    // could leave the child blocked on a write.
    run.Out = Drain(terminal);
    run.Status = StatusOf(pid, run.PeakKiB);
    ::close(terminal);
    return run;
}

Bytes Bmp24(int width, int height, const std::function<TColor(int, int)>& pixel) {
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * std::uint32_t(height);
    // A 14-byte file header and a 40-byte info header make the 54-byte pixel offset. The fields
    // are file size, reserved, offset, info size, width, height, planes, bit count, compression 0,
    // image size, the two resolution fields, and the colour counts.
    Bytes b{'B', 'M'};
    AppendU32(b, 54 + imageSize);
    AppendU32(b, 0);
    AppendU32(b, 54);
    AppendU32(b, 40);
    AppendU32(b, std::uint32_t(width));
    AppendU32(b, std::uint32_t(height));
    AppendU16(b, 1);
    AppendU16(b, 24);
    AppendU32(b, 0);
    AppendU32(b, imageSize);
    AppendU32(b, 2835);
    AppendU32(b, 2835);
    AppendU32(b, 0);
    AppendU32(b, 0);
    // A positive height means rows are stored bottom-up, so the last row comes first, each pixel
    // in blue, green, red order.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const TColor c = pixel(x, y);
            b.push_back(GetBValue(c));
            b.push_back(GetGValue(c));
            b.push_back(GetRValue(c));
        }
        b.resize(b.size() + (stride - std::uint32_t(width) * 3), 0);
    }
    return b;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A non-fatal failure: the test goes on with whatever was written.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::intmax_t> Listing(const fs::path& root) {
    std::map<std::string, std::intmax_t> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        entries[fs::relative(entry.path(), root).string()] =
            entry.is_directory() ? -1 : std::intmax_t(entry.file_size());
    return entries;
}

void ScratchTest::SetUp() {
    char pattern[] = "/tmp/gloxen-cli-XXXXXX";
    // mkdtemp replaces the XXXXXX in place. A failed ASSERT in SetUp skips the test body.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
}

void ScratchTest::TearDown() {
    std::error_code error;
    // A test may leave a folder without write access; give it back first.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_, error))
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root_, error);
}

fs::path ScratchTest::Put(const std::string& relative, const Bytes& bytes) {
    const fs::path path = root_ / relative;
    // Creates any missing parent folders, so a name such as "out/large.ico" also makes out/.
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
    return path;
}

}  // namespace clitest
