/*
 * Loads an SVG from memory, from a file or from a stdio stream through librsvg, fixes its pixel
 * size once at construction, and rasterises it with cairo into rows handed to an IRowSink. The
 * constructor throws on oversized, empty, unparsable or sizeless input, and stores both the exact
 * document size and its rounded-up pixel size, which Render uses to choose its scale. FromFile and
 * DecodeSvg only gather bytes under the same byte limit before constructing. Render paints an
 * optional background, draws the picture, then copies each wanted row, undoing premultiplied alpha
 * when the sink asks.
 */
#include "SvgDocument.h"

#include "Exception.h"
#include "Decoders.h"
#include "ImageLimits.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every parse or render failure surfaces as EInvalidImage with an "SVG: " prefix.
[[noreturn]] void Fail(const std::string& what) { throw EInvalidImage("SVG: " + what); }

// librsvg's message, taken and freed.
std::string Take(GError* error) {
    // A null error or null message becomes "unknown error", so callers always get text to report.
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    // libxml2's messages end in a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Owns a cairo surface and its context; the context is destroyed before its surface, and either
// may be null, so a throw partway through Render still releases what was created.
struct TSurface {
    cairo_surface_t* surface;
    cairo_t* cr;
    ~TSurface() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

}  // namespace

// Holds one reference to the librsvg handle; keeping it behind a unique_ptr lets the defaulted
// move constructor transfer it.
struct TSvgDocument::THandle {
    RsvgHandle* handle = nullptr;
    ~THandle() {
        if (handle) g_object_unref(handle);
    }
};

TSvgDocument::TSvgDocument(const void* data, std::size_t size) : handle_(std::make_unique<THandle>()) {
    // kMaxSvgBytes >> 20 turns the byte limit into whole MiB for the message, rounding down.
    if (size > kMaxSvgBytes) Fail("a file larger than " + std::to_string(kMaxSvgBytes >> 20) + " MiB");
    if (size == 0) Fail("the file is empty");
    // From memory, with no base file: librsvg then resolves no reference
    // but data: addresses.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, gssize(size), nullptr);
    GError* error = nullptr;
    // Parsing finishes here; a null handle means the input was rejected, and error then carries
    // the reason.
    handle_->handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (handle_->handle == nullptr) Fail(Take(error));
    // A fixed 96 DPI converts absolute units to pixels the same way every time, e.g. width="1in"
    // gives 96 pixels.
    rsvg_handle_set_dpi(handle_->handle, 96.0);

    double w = 0, h = 0;
    // Without an absolute width and height, the view box size is used instead, e.g. viewBox="0 0
    // 24 24" gives 24 x 24.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle_->handle, &w, &h)) {
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle_->handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                             &viewBox);
        if (!hasViewBox) Fail("the picture has no size: neither a width and height in pixels nor a view box");
        w = viewBox.width;
        h = viewBox.height;
    }
    // Written as !(w > 0) so that NaN also fails, since every comparison with NaN is false.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        Fail("the picture has no area (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    // The sizes are clamped to 1e15 before llround so huge values stay within long long range.
    if (w > kMaxImageSide || h > kMaxImageSide)
        Fail("a picture of " + std::to_string(std::llround(std::min(w, 1e15))) + " x " +
             std::to_string(std::llround(std::min(h, 1e15))) + " pixels, more than " + std::to_string(kMaxImageSide) +
             " on a side");
    documentWidth_ = w;
    documentHeight_ = h;
    // Rounding up keeps fractional edges: 10.2 x 5 gives an 11 x 5 raster, while documentWidth_
    // keeps 10.2 for Render's scale.
    width_ = int(std::ceil(w));
    height_ = int(std::ceil(h));
}

TSvgDocument::TSvgDocument(TSvgDocument&&) noexcept = default;
TSvgDocument::~TSvgDocument() = default;

TSvgDocument TSvgDocument::FromFile(const std::string& path) {
    // O_NONBLOCK stops open from waiting on a FIFO; anything but a regular file is rejected just
    // below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Directories report EISDIR; other failures report errno, or EINVAL when errno is zero.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
        ::close(fd);
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error));
    }
    if (std::uint64_t(info.st_size) > kMaxSvgBytes) {
        ::close(fd);
        Fail("a file larger than " + std::to_string(kMaxSvgBytes >> 20) + " MiB");
    }
    // Reading stops at end of file or on an error, and resize keeps only the bytes read, so an
    // empty file reaches the constructor's empty check.
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(have);
    return TSvgDocument(bytes.data(), bytes.size());
}

// Maps the source rectangle, in picture pixels, onto the target rectangle of a width x height
// output image.
void TSvgDocument::Render(IRowSink& sink, int width, int height, double fromX, double fromY, double fromWidth,
                          double fromHeight, double toX, double toY, double toWidth, double toHeight,
                          std::optional<TColor> background) const {
    CheckImageLimits(width, height, 32);
    const bool straight = sink.WantsStraightAlpha();
    TSurface target{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), nullptr};
    if (cairo_surface_status(target.surface) != CAIRO_STATUS_SUCCESS) throw EOutOfMemory();
    target.cr = cairo_create(target.surface);
    if (background) {
        cairo_set_source_rgb(target.cr, GetRValue(*background) / 255.0, GetGValue(*background) / 255.0,
                             GetBValue(*background) / 255.0);
        cairo_rectangle(target.cr, 0, 0, width, height);
        // With even-odd filling, the two rectangles paint the background only outside the target
        // rectangle, e.g. a 10-pixel frame for target 10,10,80,80 in a 100 x 100 image.
        cairo_rectangle(target.cr, toX, toY, toWidth, toHeight);
        cairo_set_fill_rule(target.cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(target.cr);
    }
    // One scale, as rsvg-convert sets it for a size, when the whole picture
    // covers the whole drawing; otherwise the part drawn moved into place.
    const double sx = toWidth / fromWidth * (width_ / documentWidth_);
    const double sy = toHeight / fromHeight * (height_ / documentHeight_);
    // Translating before scaling places the source origin in output pixels: fromX 20, fromWidth
    // 100, toWidth 50, toX 0 gives tx = -10.
    const double tx = toX - fromX * toWidth / fromWidth, ty = toY - fromY * toHeight / fromHeight;
    if (tx != 0 || ty != 0) cairo_translate(target.cr, tx, ty);
    if (toWidth == fromWidth && width_ == documentWidth_ && toHeight == fromHeight && height_ == documentHeight_) {
        // Drawn at the picture's own size: no scale at all.
    } else {
        cairo_scale(target.cr, sx, sy);
    }
    const RsvgRectangle viewport{0, 0, documentWidth_, documentHeight_};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle_->handle, target.cr, &viewport, &error)) Fail(Take(error));
    cairo_surface_flush(target.surface);

    TImageInfo info;
    info.Width = width;
    info.Height = height;
    info.Format = pf32bit;
    info.HasAlpha = true;
    info.StraightAlpha = straight;
    sink.Begin(info);
    const unsigned char* data = cairo_image_surface_get_data(target.surface);
    const int stride = cairo_image_surface_get_stride(target.surface);
    for (int y = 0; y < height; ++y) {
        // Rows the sink does not want get no copy and no RowDone.
        if (!sink.WantsRow(y)) continue;
        std::uint8_t* out = sink.RowBuffer(y);
        // cairo's ARGB32 is a native-endian 32-bit word: B, G, R, A in memory
        // on this little-endian machine, as our rows are.
        std::memcpy(out, data + std::size_t(stride) * std::size_t(y), std::size_t(width) * 4);
        if (straight) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = out + 4 * x;
                const unsigned a = p[3];
                // Fully transparent pixels get zero colour; partial ones are divided by alpha with
                // rounding, e.g. 64 at alpha 128 becomes (16320 + 64) / 128 = 128, clamped to 255.
                if (a == 0) {
                    p[0] = p[1] = p[2] = 0;
                } else if (a != 255) {
                    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
                }
            }
        }
        sink.RowDone(y);
    }
    sink.End();
}

void DecodeSvg(std::FILE* file, IRowSink& sink) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[65536];
    // Reads 64 KiB pieces until fread returns 0, and checks the limit before each append so the
    // buffer never exceeds it.
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) {
        if (bytes.size() + n > TSvgDocument::kMaxSvgBytes)
            Fail("a file larger than " + std::to_string(TSvgDocument::kMaxSvgBytes >> 20) + " MiB");
        bytes.insert(bytes.end(), piece, piece + n);
    }
    const TSvgDocument document(bytes.data(), bytes.size());
    // Renders the whole picture onto itself at its own pixel size, passing no background.
    document.Render(sink, document.Width(), document.Height(), 0, 0, document.Width(), document.Height(), 0, 0,
                    document.Width(), document.Height());
}
