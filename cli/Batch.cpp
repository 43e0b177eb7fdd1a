#include "Batch.h"

#include "Exception.h"
#include "MemoryGate.h"
#include "PictureConverter.h"
#include "TerminalText.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The signal that asked the batch to stop, or 0. Killed in the middle of a
// write, the program would leave the temporary file of the icon it was
// writing; asked to stop, it starts no new picture, lets the ones under way
// finish (each is a fraction of a second), and then ends by the same signal,
// so that a calling shell sees it.
std::atomic<int> g_stopSignal{0};
// The error (an errno value) of the first write to standard output or
// standard error that failed, or 0. A reader that went away (EPIPE) or a
// full disk behind the stream stops the batch as a signal does.
std::atomic<int> g_streamError{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool Stopping() { return g_stopSignal.load() != 0 || g_streamError.load() != 0; }

// Writes `text` to `stream` at once; a failure stops the batch.
void Emit(std::FILE* stream, const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stream) < 0 || std::fflush(stream) != 0) {
        int expected = 0;
        g_streamError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
}

// The message the user reads for a failure: the innermost non-empty message
// of the chain, as the window shows it (without the window's final dot, as
// command-line messages go).
std::string MessageOf(const Exception& e) {
    std::string text = e.Message();
    for (const Exception* inner = e.InnerException(); inner && inner != &e; inner = inner->InnerException())
        if (!inner->Message().empty()) text = inner->Message();
    return text.empty() ? "the conversion failed for an unknown reason" : text;
}

// Characters (not bytes) of a UTF-8 text, for fitting the progress line.
std::size_t Columns(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `columns` characters of `text`, never splitting a character.
std::string Tail(const std::string& text, std::size_t columns) {
    std::size_t at = text.size();
    for (std::size_t kept = 0; at > 0 && kept < columns;) {
        --at;
        if ((text[at] & 0xC0) != 0x80) ++kept;
    }
    return text.substr(at);
}

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string Joined(const std::vector<std::string>& pictures) {
    std::string text;
    for (const std::string& picture : pictures) text += (text.empty() ? "" : " + ") + picture;
    return text;
}

// Everything the workers print goes through here, under one lock, so that
// lines never interleave and the progress line is taken away before another
// line is written and put back after it.
class TReporter {
public:
    // `escapeOut`: -v lines go to a terminal, so names in them are escaped
    // as on stderr; on a pipe they keep their bytes for the next program.
    TReporter(std::size_t total, bool verbose, bool progress, bool escapeOut)
        : total_(total), verbose_(verbose), progress_(progress), escapeOut_(escapeOut), start_(Clock::now()) {}

    void Started(const std::string& picture) {
        const std::lock_guard lock(mutex_);
        current_ = picture;
        Draw(false);
    }

    // `depthBits` 0: several depths, each image's own shown.
    void Converted(const TIconJob& job, const TConvertedIcon& icon, int depthBits) {
        const std::lock_guard lock(mutex_);
        ++done_;
        if (verbose_) {
            Clear();
            std::string sizes;
            for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
                const TIconEntry& entry = icon.Entries[i];
                sizes += (sizes.empty() ? "" : ", ") + std::to_string(entry.Width) + " x " +
                         std::to_string(entry.Height) + (entry.Png ? " PNG" : "");
                if (depthBits == 0) sizes += " " + std::to_string(entry.BitCount) + " bits";
                if (icon.Type == TIconFileType::Cursor)
                    sizes += " hot spot " + std::to_string(entry.HotspotX) + "," + std::to_string(entry.HotspotY);
                if (i < icon.Sources.size()) sizes += " from " + icon.Sources[i];
            }
            std::string line = (job.Combined.empty() ? job.Picture : Joined(job.Combined)) + " -> " + job.Icon + " (" +
                               sizes + (depthBits != 0 ? ", " + std::to_string(depthBits) + " bits" : "") + ")";
            for (const std::string& note : icon.Notes) line += "; " + note;
            Emit(stdout, (escapeOut_ ? Escaped(line) : line) + "\n");
        }
        Draw(verbose_);
    }

    void Failed(const std::string& picture, const std::string& reason) {
        const std::lock_guard lock(mutex_);
        ++done_;
        ++failed_;
        Clear();
        Emit(stderr, Escaped("gloxen-convert: " + picture + ": " + reason) + "\n");
        Draw(true);
    }

    // The folder of each icon written, for the flush at the end.
    void Written(const std::string& icon) {
        const std::lock_guard lock(mutex_);
        std::filesystem::path folder = std::filesystem::absolute(icon).parent_path();
        folders_.insert(folder.string());
    }

    std::set<std::string> Folders() {
        const std::lock_guard lock(mutex_);
        return folders_;
    }

    std::size_t Failures() {
        const std::lock_guard lock(mutex_);
        return failed_;
    }

    void Finish() {
        const std::lock_guard lock(mutex_);
        Clear();
    }

private:
    // Redraws at most ten times a second, unless `force` (the line was just
    // cleared for another message).
    void Draw(bool force) {
        if (!progress_) return;
        const Clock::time_point now = Clock::now();
        if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        char head[96];
        if (done_ > 0 && seconds > 0)
            std::snprintf(head, sizeof head, "%zu/%zu, %.1f pictures/s: ", done_, total_, double(done_) / seconds);
        else
            std::snprintf(head, sizeof head, "%zu/%zu: ", done_, total_);
        std::string text = head;
        // One column stays free: a line that fills the terminal wraps on
        // some terminals, and \r then returns to the wrong line.
        const std::size_t width = TerminalWidth() - 1;
        const std::size_t room = width > Columns(text) ? width - Columns(text) : 0;
        const std::string current = Escaped(current_);
        if (Columns(current) <= room)
            text += current;
        else if (room > 3)
            text += "..." + Tail(current, room - 3);
        Clear();
        Emit(stderr, text);
        shown_ = Columns(text);
        drawn_ = true;
        lastDraw_ = now;
    }

    void Clear() {
        if (!progress_ || shown_ == 0) return;
        Emit(stderr, "\r" + std::string(shown_, ' ') + "\r");
        shown_ = 0;
    }

    std::mutex mutex_;
    const std::size_t total_;
    const bool verbose_;
    const bool progress_;
    const bool escapeOut_;
    const Clock::time_point start_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::string current_;
    std::set<std::string> folders_;
    std::size_t shown_ = 0;  // columns of the progress line on screen
    bool drawn_ = false;
    Clock::time_point lastDraw_;
};

// The depth as the user gave it, for the -v line: the number of its entry
// in the depth list (the file itself is 24-bit for every depth but 32).
int DepthBits(TPixelFormat format) {
    for (const TDepthItem& item : DepthItems)
        if (item.Format == format) return std::atoi(item.Text);
    return 24;
}

// Flushing each new icon to the disk before the next would cost a batch
// more than converting (a few milliseconds per file). A new icon replaces
// nothing, so it is written without that flush, and the batch flushes the
// file systems it wrote to once at the end (FlushWrittenFolders). An icon
// that replaces a file is flushed before it takes the file's name, as the
// window does: a crash can then leave the old file or the new one, never a
// part of either.
int NoSync(int) { return 0; }

bool ReplacesAFile(const std::string& icon) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(icon, error));
}

void FlushWrittenFolders(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // Failing to flush is not reported: the icons are written and named;
        // only their surviving a crash of the system is at stake.
        static_cast<void>(::syncfs(fd));
        ::close(fd);
    }
}

// What keeps the file at `picture` from being read as a picture before its
// name is looked at: it does not exist, it is a folder, or it is a FIFO, a
// device or a socket, whose reading could block or never end. Empty when it
// is a regular file (or a link to one), or when it cannot be looked at (the
// decoder then says why it cannot be opened).
std::string FileProblem(const std::string& picture) {
    struct stat status {};
    if (::stat(picture.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::strerror(errno) : std::string();
    if (S_ISDIR(status.st_mode)) return "this is a folder, not a picture";
    if (!S_ISREG(status.st_mode)) return "this is not a regular file (a FIFO, a device or a socket), not a picture";
    return {};
}

// Renders first and writes only a finished icon, so a failure leaves no file
// behind and keeps an existing one.
// A combined icon's failure is named by the icon; its message names the
// picture at fault.
void ConvertOne(const TIconJob& job, const TConvertSettings& settings, TMemoryGate& gate, TReporter& reporter) {
    const std::string& name = job.Combined.empty() ? job.Picture : job.Icon;
    reporter.Started(name);
    try {
        const auto admit = [&gate](std::uint64_t bytes) { return gate.Admit(bytes); };
        TConvertedIcon icon;
        if (job.Combined.empty()) {
            if (const std::string problem = FileProblem(job.Picture); !problem.empty()) throw EFOpenError(problem);
            icon = ConvertPicture(job.Picture, settings, admit);
        } else {
            for (const std::string& picture : job.Combined)
                if (const std::string problem = FileProblem(picture); !problem.empty())
                    throw EFOpenError(picture + ": " + problem);
            icon = ConvertPictures(job.Combined, settings, admit);
        }
        WriteIconEntries(job.Icon, icon.Entries, icon.Type, {},
                         ReplacesAFile(job.Icon) ? TSafeFile::TSyncFunction{} : NoSync);
        reporter.Written(job.Icon);
        reporter.Converted(job, icon, settings.DepthList.empty() ? DepthBits(settings.Depth) : 0);
    } catch (const Exception& e) {
        reporter.Failed(name, MessageOf(e));
    } catch (const std::bad_alloc&) {
        reporter.Failed(name, "out of memory");
    } catch (const std::exception& e) {
        reporter.Failed(name, e.what());
    }
}

}  // namespace

namespace {

extern "C" void AskToStop(int signal) { g_stopSignal.store(signal); }

// Every signal whose default is to end the program, short of SIGKILL and of
// the faults of the program itself, stops the batch instead. A closed pipe
// and a file grown beyond ulimit -f are reported by the write that meets
// them: the first stops the batch, the second fails that icon alone.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once.
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void EndIfAskedToStop() {
    // A batch stopped by a closed pipe ends as a program killed by SIGPIPE
    // would, which is what a calling shell expects of a pipeline.
    int signal = g_stopSignal.load();
    if (signal == 0 && g_streamError.load() == EPIPE) signal = SIGPIPE;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool StandardStreamFailed() { return g_streamError.load() != 0; }

std::size_t RunBatch(const TCommandLine& line, bool showProgress) {
    CatchStopSignals();
    TReporter reporter(line.Jobs.size(), line.Verbose, showProgress, ::isatty(STDOUT_FILENO) == 1);
    TMemoryGate gate(line.MemoryLimit != 0 ? line.MemoryLimit : DefaultMemoryLimit(AvailableMemory()));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; !Stopping() && (i = next.fetch_add(1)) < line.Jobs.size();)
            ConvertOne(line.Jobs[i], line.Settings, gate, reporter);
    };

    // This thread is one of the workers. When the system grants fewer
    // threads than asked, the ones there are share the work.
    std::vector<std::jthread> helpers;
    for (unsigned n = 1; n < line.Threads; ++n) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::jthread& helper : helpers) helper.join();
    reporter.Finish();
    FlushWrittenFolders(reporter.Folders());
    if (Stopping()) {
        const std::size_t started = std::min(next.load(), line.Jobs.size());
        Emit(stderr, "gloxen-convert: stopped; " + std::to_string(line.Jobs.size() - started) + " of " +
                         std::to_string(line.Jobs.size()) + " pictures were not converted\n");
    }
    return reporter.Failures();
}
