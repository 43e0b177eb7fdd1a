#pragma once
// An 8-bit RGBA PNG file written a band of rows at a time, so that an image
// can be compressed while the rows below it are still being made. The file
// is the same whether the rows come all at once or a few at a time: an sRGB
// chunk, then libpng's default filters and zlib's default compression, as
// libpng's simplified writer gives for 8-bit RGBA.

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

struct png_struct_def;
struct png_info_def;

class TPngStream {
public:
    // A width x height image; raises Exception when the encoder cannot start.
    TPngStream(int width, int height);
    ~TPngStream();
    TPngStream(const TPngStream&) = delete;
    TPngStream& operator=(const TPngStream&) = delete;

    // The next `rows` rows, top-down: width * 4 bytes each, R, G, B, A,
    // `stride` bytes apart. Raises Exception beyond the image's height or
    // when the encoder fails, EOutOfMemory when its output cannot grow.
    void WriteRows(const std::uint8_t* rgba, int rows, std::size_t stride);
    int RowsWritten() const { return written_; }

    // The whole file, once every row is written; the stream is then spent.
    std::vector<std::uint8_t> Finish();

private:
    static void OnError(png_struct_def* png, const char* message);
    static void OnWarning(png_struct_def*, const char*) {}
    static void OnWrite(png_struct_def* png, std::uint8_t* data, std::size_t size);
    [[noreturn]] void Fail(const std::string& what);

    png_struct_def* png_ = nullptr;
    png_info_def* info_ = nullptr;
    int width_, height_;
    int written_ = 0;
    bool outOfMemory_ = false;
    char message_[160] = {};
    std::vector<std::uint8_t> bytes_;
};
