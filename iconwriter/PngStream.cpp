#include "PngStream.h"

#include "Exception.h"

#include <png.h>

#include <cstring>
#include <new>
#include <stdexcept>

// libpng reports errors by a long jump back to the setjmp of the call that
// failed. Each call into libpng below sits in a function of its own whose
// frame holds nothing with a destructor, so that the jump skips no clean-up;
// C++ exceptions never travel through libpng's frames.

namespace {

bool StartImage(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_benign_errors(png, 0);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    return true;
}

bool PutRows(png_structp png, const std::uint8_t* rgba, int rows, std::size_t stride) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int y = 0; y < rows; ++y) png_write_row(png, rgba + std::size_t(y) * stride);
    return true;
}

bool EndImage(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

TPngStream::TPngStream(int width, int height) : width_(width), height_(height) {
    if (width < 1 || height < 1)
        throw Exception("A PNG image needs at least 1 x 1 pixels, not " + std::to_string(width) + " x " +
                        std::to_string(height));
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &TPngStream::OnError, &TPngStream::OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
        png_destroy_write_struct(&png_, &info_);
        throw EOutOfMemory();
    }
    // Room for the largest file such an image can make, kept from the start:
    // grown step by step, the file would for a moment be there twice over.
    png_image bound;
    std::memset(&bound, 0, sizeof bound);
    bound.version = PNG_IMAGE_VERSION;
    bound.width = png_uint_32(width);
    bound.height = png_uint_32(height);
    bound.format = PNG_FORMAT_RGBA;
    try {
        bytes_.reserve(PNG_IMAGE_PNG_SIZE_MAX(bound));
    } catch (const std::bad_alloc&) {
        png_destroy_write_struct(&png_, &info_);
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        png_destroy_write_struct(&png_, &info_);
        throw EOutOfMemory();
    }
    png_set_write_fn(png_, this, &TPngStream::OnWrite, nullptr);
    if (!StartImage(png_, info_, png_uint_32(width), png_uint_32(height))) {
        png_destroy_write_struct(&png_, &info_);  // no destructor runs for an object not made
        Fail("its header");
    }
}

TPngStream::~TPngStream() { png_destroy_write_struct(&png_, &info_); }

void TPngStream::WriteRows(const std::uint8_t* rgba, int rows, std::size_t stride) {
    if (rows < 0 || rows > height_ - written_)
        throw Exception("A PNG image of " + std::to_string(height_) + " rows was given " +
                        std::to_string(written_ + rows));
    if (!PutRows(png_, rgba, rows, stride)) Fail("its rows");
    written_ += rows;
}

std::vector<std::uint8_t> TPngStream::Finish() {
    if (written_ != height_)
        throw Exception("A PNG image of " + std::to_string(height_) + " rows ended after " + std::to_string(written_));
    if (!EndImage(png_, info_)) Fail("its end");
    written_ = height_ + 1;  // nothing more may be written
    return std::move(bytes_);
}

void TPngStream::Fail(const std::string& what) {
    if (outOfMemory_) throw EOutOfMemory();
    throw Exception("The icon image of " + std::to_string(width_) + " x " + std::to_string(height_) +
                    " could not be stored as PNG (" + what + "): " + message_);
}

void TPngStream::OnError(png_structp png, png_const_charp message) {
    auto* self = static_cast<TPngStream*>(png_get_error_ptr(png));
    std::strncpy(self->message_, message, sizeof self->message_ - 1);
    png_longjmp(png, 1);
}

void TPngStream::OnWrite(png_structp png, png_bytep data, std::size_t size) {
    auto* self = static_cast<TPngStream*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        self->bytes_.insert(self->bytes_.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) {
        self->outOfMemory_ = true;
        png_error(png, "out of memory");
    }
}
