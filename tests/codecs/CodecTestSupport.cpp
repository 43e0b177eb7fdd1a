/*
 * Supports the decoder tests by giving a per-process scratch folder for fixtures, decoding through
 * the format table from a file or from memory, and sinks that check the row contract. It also
 * keeps one Python child running Pillow, which reads the same files as an independent reference.
 * Both sides are reduced to straight RGBA values so pictures can be compared pixel by pixel. The
 * Pillow child starts on first use and answers path after path. Each answer must be read in full,
 * the header line and then width x height x 4 bytes, before the next path is sent, or the stream
 * falls out of step.
 */
#include "CodecTestSupport.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace codectest {

namespace {

struct Scratch {
    fs::path dir;
    Scratch() {
        // The process id keeps test programs that run at once from sharing a folder; pid 4121
        // gives gloxen-codecs-4121 under the system temp directory.
        dir = fs::temp_directory_path() / ("gloxen-codecs-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        // The error_code overload keeps the destructor from throwing during exit when removal
        // fails.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

}  // namespace

fs::path ScratchDir() {
    // A function-local static is created on the first call, so the folder and its contents are
    // removed when the program exits.
    static Scratch scratch;
    return scratch.dir;
}

fs::path WriteFixture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = ScratchDir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed write is a non-fatal failure; the path is still returned, so the test goes on and
    // fails again when it decodes.
    if (!out) ADD_FAILURE() << "cannot write fixture " << path;
    return path;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // istreambuf_iterator reads raw bytes and skips no whitespace.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const TImageFormat& Format(const char* name) {
    // The match is an exact, case-sensitive name search; an unknown name throws rather than
    // leaving a dangling reference.
    for (const TImageFormat& format : CommandLineFormats())
        if (std::string(format.Name) == name) return format;
    throw std::invalid_argument(std::string("no format ") + name);
}

TBitmap Decode(const fs::path& path, const char* format) { return LoadPicture(path.string(), Format(format)); }

TBitmap DecodeBytes(const std::vector<std::uint8_t>& bytes, const char* format) {
    TBitmapSink sink;
    DecodeMemory(bytes.data(), bytes.size(), Format(format), sink);
    return sink.Bitmap;
}

std::string DecodeError(const fs::path& path, const char* format) {
    try {
        // Only Exception is caught here; any other exception passes through to the test.
        Decode(path, format);
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << path << " decoded without an error";
    // The empty string also makes callers that compare messages fail.
    return "";
}

void TRecordingSink::Begin(const TImageInfo& header) {
    EXPECT_FALSE(begun) << "Begin called twice";
    begun = true;
    info = header;
    // One row-sized buffer is reused for every row; its contents are never checked, only the row
    // numbers.
    row_.assign(RowStride(header.Width, BitsPerPixel(header.Format)), 0);
}

std::uint8_t* TRecordingSink::RowBuffer(int y) {
    EXPECT_TRUE(begun);
    // An out-of-range row is reported, but the buffer is still returned so decoding can continue.
    EXPECT_TRUE(y >= 0 && y < info.Height) << "row " << y;
    return row_.data();
}

// Every delivery is recorded, duplicates included, so a test can compare the whole sequence.
void TRecordingSink::RowDone(int y) { order.push_back(y); }

namespace {

// One Python with Pillow for the whole test program, answering path after
// path (pilread.py --serve): starting Python once per picture would cost
// most of a corpus test's time.
class PillowServer {
public:
    static PillowServer& Get() {
        static PillowServer server;
        return server;
    }
    bool Usable() const { return to_ != nullptr && from_ != nullptr; }
    // The answer's header line ("OK w h mode" or "ERR reason"), then the
    // caller reads the pixels from From().
    std::string Ask(const std::string& path) {
        // A failed write or flush, for example to a child that has died, gives "", which
        // ReadWithPillow reports as no answer.
        if (std::fprintf(to_, "%s\n", path.c_str()) < 0 || std::fflush(to_) != 0) return "";
        std::string line;
        // Reads up to the newline or end of input; the pixel bytes that follow stay unread in
        // from_.
        for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) line.push_back(char(c));
        return line;
    }
    FILE* From() const { return from_; }

private:
    PillowServer() {
        // While SIGPIPE keeps its default action, writing to a dead child would kill the whole
        // test program.
        std::signal(SIGPIPE, SIG_IGN);  // a Python that died is reported, not fatal
        int in[2], out[2];
        // When a pipe cannot be made, both streams stay null and Usable is false.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child, in[0] becomes stdin and out[1] becomes stdout before python3 runs the
        // script; exit status 127 means exec failed.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", PILREAD_SCRIPT, "--serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // With FILE streams, the header line (read with fgetc) and the pixels (read with fread)
        // come from the same buffer.
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~PillowServer() {
        // Closing the write end first gives the child end of input before waitpid waits for it.
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace

ReferenceImage ReadWithPillow(const fs::path& path) {
    ReferenceImage image;
    PillowServer& server = PillowServer::Get();
    const std::string answer = server.Usable() ? server.Ask(path.string()) : "";
    // rfind with position 0 works as a starts-with test.
    if (answer.rfind("OK ", 0) != 0) {
        ADD_FAILURE() << "Pillow could not read " << path << ": "
                      << (answer.empty() ? "no answer (is python3-pil installed? scripts/deps installs it)" : answer);
        return image;
    }
    // An answer "OK 4 3 RGB" gives width 4, height 3 and mode "RGB".
    std::istringstream header(answer.substr(3));
    header >> image.width >> image.height >> image.mode;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    // Pillow sends RGBA with 4 bytes per pixel in row-major order, so a 4 x 3 picture is 48 bytes.
    std::vector<std::uint8_t> bytes(count * 4);
    // On a bad header or a short read, the size is zeroed so that later size checks fail.
    if (!header || std::fread(bytes.data(), 1, bytes.size(), server.From()) != bytes.size()) {
        ADD_FAILURE() << "Pillow's answer for " << path << " is cut short";
        image.width = image.height = 0;
        return image;
    }
    image.pixels.resize(count);
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) image.pixels[i] = {p[0], p[1], p[2], p[3]};
    return image;
}

namespace {

class StraightSink : public TBitmapSink {
public:
    // asked_ is mutable so this const query can record that the decoder asked.
    bool WantsStraightAlpha() const override {
        asked_ = true;
        return true;
    }
    void Begin(const TImageInfo& header) override {
        EXPECT_TRUE(asked_) << "Begin before WantsStraightAlpha was asked";
        info = header;
        // The base sink builds the bitmap; info keeps the header for the StraightPicture.
        TBitmapSink::Begin(header);
    }
    TImageInfo info;

private:
    mutable bool asked_ = false;
};

}  // namespace

Rgba StraightPicture::At(int x, int y) const {
    // Reads the stored B, G, R, A bytes directly, not through the canvas, so the straight channels
    // come back as delivered; bytes 10,20,30,128 give {30,20,10,128}.
    if (info.Format == pf32bit && info.HasAlpha) {
        const std::uint8_t* p = bitmap.ScanLine(y) + 4 * std::size_t(x);
        return {p[2], p[1], p[0], p[3]};
    }
    return PixelOf(bitmap, x, y);
}

StraightPicture DecodeStraight(const fs::path& path, const char* format) {
    StraightSink sink;
    DecodeFile(path.string(), Format(format), sink);
    return {sink.info, sink.Bitmap};
}

StraightPicture DecodeStraightBytes(const std::vector<std::uint8_t>& bytes, const char* format) {
    StraightSink sink;
    DecodeMemory(bytes.data(), bytes.size(), Format(format), sink);
    return {sink.info, sink.Bitmap};
}

Rgba PixelOf(const TBitmap& bitmap, int x, int y) {
    const TColor c = bitmap.Canvas().Pixel(x, y);
    std::uint8_t a = 255;
    // The alpha value is the fourth byte of the pixel's four bytes in its scan line.
    if (bitmap.PixelFormat() == pf32bit && bitmap.HasAlpha()) a = bitmap.ScanLine(y)[4 * x + 3];
    return {GetRValue(c), GetGValue(c), GetBValue(c), a};
}

int CountDifferentPixels(const StraightPicture& got, const std::vector<Rgba>& want) {
    const int width = got.bitmap.Width(), height = got.bitmap.Height();
    EXPECT_EQ(want.size(), std::size_t(width) * std::size_t(height));
    // On a size mismatch, every expected pixel counts as different.
    if (want.size() != std::size_t(width) * std::size_t(height)) return int(want.size());
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba g = got.At(x, y), w = want[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // Every difference is counted, but only the first three are reported.
            if (g != w && ++differing <= 3)
                ADD_FAILURE() << "(" << x << ", " << y << "): ours " << int(g.r) << "," << int(g.g) << "," << int(g.b)
                              << "," << int(g.a) << " Pillow " << int(w.r) << "," << int(w.g) << "," << int(w.b) << ","
                              << int(w.a);
        }
    return differing;
}

}  // namespace codectest
