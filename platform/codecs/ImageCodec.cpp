// The format table, opening files and memory for the decoders, and the
// bitmap sink.

#include "ImageCodec.h"

#include "Decoders.h"
#include "Exception.h"
#include "ImageLimits.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IRowSink::~IRowSink() = default;

// building_ is reset first, so a sink used for a second picture starts empty, while Bitmap keeps
// the previous picture until this decode reaches End.
void TBitmapSink::Begin(const TImageInfo& info) {
    building_ = TBitmap();
    building_.SetPixelFormat(info.Format);
    building_.SetHasAlpha(info.HasAlpha);
    // Every row is written by the decoder before End: no blank fill first.
    building_.SetSizeForOverwrite(info.Width, info.Height);
    if (!info.Palette.empty()) building_.SetPalette(info.Palette);
}

std::uint8_t* TBitmapSink::RowBuffer(int y) { return building_.ScanLine(y); }

// Bitmap changes only here, so a decoder that throws before End leaves Bitmap as it was; building_
// is then reset to an empty bitmap.
void TBitmapSink::End() {
    Bitmap = building_;
    building_ = TBitmap();
}

// The table is built once on first call, so the pointers the lookups below return stay valid for
// the rest of the program.
const std::vector<TImageFormat>& ImageFormats() {
    static const std::vector<TImageFormat> formats = {
        {"BMP", "Bitmaps", {".bmp"}, DecodeBmp},
        {"JPEG", "JPEG Image File", {".jpg", ".jpeg"}, DecodeJpeg},
        {"PNG", "Portable Network Graphics", {".png"}, DecodePng},
        {"GIF", "GIF Image", {".gif"}, DecodeGif},
        {"ICO", "Icons", {".ico"}, DecodeIco},
    };
    return formats;
}

const std::vector<TImageFormat>& CommandLineFormats() {
    // The window's five formats are copied first, so WebP and SVG come after them in extension
    // lookups.
    static const std::vector<TImageFormat> formats = [] {
        std::vector<TImageFormat> all = ImageFormats();
        all.push_back({"WebP", "WebP Image", {".webp"}, DecodeWebp});
        all.push_back({"SVG", "SVG Image", {".svg"}, DecodeSvg});
        return all;
    }();
    return formats;
}

// The first format in table order whose list holds the extension wins; the comparison is exact, so
// the caller lower-cases first.
const TImageFormat* CommandLineFormatForExtension(std::string_view extension) {
    for (const TImageFormat& format : CommandLineFormats())
        for (std::string_view known : format.Extensions)
            if (known == extension) return &format;
    return nullptr;
}

std::string_view ExtensionOf(std::string_view path) {
    // For "C:\pics\a.b\photo" the last of the three characters is the backslash, so the result is
    // empty; for "x/a.PNG" it is ".PNG", case kept.
    const std::size_t at = path.find_last_of(".\\:");
    if (at == std::string_view::npos || path[at] != '.') return {};
    return path.substr(at);
}

const TImageFormat* FormatForExtension(std::string_view extension) {
    for (const TImageFormat& format : ImageFormats())
        for (std::string_view known : format.Extensions)
            if (known == extension) return &format;
    return nullptr;
}

const TImageFormat* FormatForContent(const std::uint8_t* head, std::size_t size) {
    const auto starts = [&](std::string_view magic) {
        return size >= magic.size() && std::memcmp(head, magic.data(), magic.size()) == 0;
    };
    const char* name = nullptr;
    // The icon signature is given with an explicit length of 4 because its zero bytes would end a
    // plain C string.
    if (starts("BM"))
        name = "BMP";
    else if (starts("\xFF\xD8\xFF"))
        name = "JPEG";
    else if (starts("\x89PNG\r\n\x1A\n"))
        name = "PNG";
    else if (starts("GIF87a") || starts("GIF89a"))
        name = "GIF";
    else if (starts(std::string_view("\0\0\1\0", 4)))
        name = "ICO";
    else if (starts("RIFF") && size >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0)
        name = "WebP";
    if (name == nullptr) return nullptr;
    // The name is looked up in the command-line table, so a WebP file is found by content even
    // though the window's table lacks it.
    for (const TImageFormat& format : CommandLineFormats())
        if (std::strcmp(format.Name, name) == 0) return &format;
    return nullptr;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

void RefuseEmpty(const TImageFormat& format) { throw EInvalidImage(std::string(format.Name) + ": the file is empty"); }

}  // namespace

void DecodeFile(const std::string& path, const TImageFormat& format, IRowSink& sink) {
    // O_NONBLOCK so that a named pipe given as a picture cannot hang the
    // open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) ThrowOpenError(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowOpenError(path, error);
    }
    // A directory reports EISDIR; any other non-regular file, such as a pipe or device, reports
    // EINVAL.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        ThrowOpenError(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once fdopen succeeds, FilePtr owns the descriptor and fclose closes it; before that, each
    // failure path closes fd by hand.
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        ThrowOpenError(path, error);
    }
    // The empty check comes after the file is wrapped, so the throw closes the file through
    // FilePtr, and no decoder ever sees zero bytes.
    if (info.st_size == 0) RefuseEmpty(format);
    format.Decode(file.get(), sink);
}

void DecodeMemory(const void* data, std::size_t size, const TImageFormat& format, IRowSink& sink) {
    // Zero bytes are refused before fmemopen, so decoders get the same "the file is empty" error
    // as DecodeFile gives.
    if (size == 0) RefuseEmpty(format);
    // fmemopen takes a non-const pointer; the buffer is opened "rb", for reading only.
    FilePtr file(::fmemopen(const_cast<void*>(data), size, "rb"));
    if (!file) throw EOutOfMemory();
    format.Decode(file.get(), sink);
}

// Any error from opening or decoding propagates, so no partial bitmap is ever returned.
TBitmap LoadPicture(const std::string& path, const TImageFormat& format) {
    TBitmapSink sink;
    DecodeFile(path, format, sink);
    return sink.Bitmap;
}
