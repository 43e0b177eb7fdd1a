// TBitmap: size, storage, copy-on-write, attributes and the one-bit mask.

#include "BitmapData.h"
#include "Palettes.h"
#include "RowOps.h"

#include "Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <sys/mman.h>

namespace raster {

// Raised for any format value outside the known set, as BitsPerPixel's default case does.
void ThrowInvalidPixelFormat() { throw EInvalidGraphic("Invalid pixel format"); }

// std::free releases both kinds of block AllocatePixels makes, from malloc and from
// posix_memalign.
void PixelBuffer::Free::operator()(std::uint8_t* bytes) const { std::free(bytes); }

// The pixel bytes are left uninitialised, and both failures (the holder or the bytes) become
// EOutOfMemory rather than std::bad_alloc, so callers see one exception type.
std::shared_ptr<PixelBuffer> AllocatePixels(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    std::shared_ptr<PixelBuffer> buffer;
    try {
        buffer = std::make_shared<PixelBuffer>();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    // A zero-byte request still gets a holder with no bytes; callers that get size 0 store nullptr
    // instead of it.
    if (size == 0) return buffer;
    void* bytes = nullptr;
    // From 8 MiB up (4 x 2 MiB) the block is aligned to 2 MiB so the kernel may back it with huge
    // pages; smaller blocks come from plain malloc.
    if (size >= 4 * kHugePage) {
        if (::posix_memalign(&bytes, kHugePage, size) != 0) bytes = nullptr;
        if (bytes != nullptr) ::madvise(bytes, size, MADV_HUGEPAGE);  // a hint; refusal changes nothing
    } else {
        bytes = std::malloc(size);
    }
    if (bytes == nullptr) throw EOutOfMemory();
    buffer->bytes.reset(static_cast<std::uint8_t*>(bytes));
    buffer->size = size;
    return buffer;
}

// Indexed rows become index 0 throughout; direct-colour pixels become white, with the row's
// padding zeroed and the 32-bit fourth byte set to `fourth`.
void FillBlankRow(std::uint8_t* row, std::size_t stride, int width, TPixelFormat format, std::uint8_t fourth) {
    if (IsIndexed(format)) {
        std::memset(row, 0, stride);
        return;
    }
    // For example width 3 at pf24bit with stride 12: 9 bytes of 0xFF, then 3 bytes of 0.
    const std::size_t used = std::size_t(width) * std::size_t(BitsPerPixel(format) / 8);
    std::memset(row, 0xFF, used);
    std::memset(row + used, 0, stride - used);
    // The low byte stays 0xFF and the high byte becomes 0x7F, giving 0x7FFF, all five-bit channels
    // at their maximum.
    if (format == pf15bit)
        for (int x = 0; x < width; ++x) row[2 * x + 1] = 0x7F;  // x1r5g5b5: top bit clear
    if ((format == pf32bit || format == pfDevice) && fourth != 0xFF)
        for (int x = 0; x < width; ++x) row[4 * x + 3] = fourth;
}

}  // namespace raster

using namespace raster;

// Rows are rounded up to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
// bytes. Width or height 0 gives a total of 0. Returns the total and writes the row step through
// `stride`.
std::size_t CheckedPixelBytes(int width, int height, int bits, std::size_t& stride) {
    if (width < 0 || height < 0) throw EOutOfResources();
    const std::uint64_t rowBits = std::uint64_t(width) * std::uint64_t(bits) + 31;
    const std::uint64_t rowBytes = rowBits / 32 * 4;
    const auto refuse = [&] {
        throw EOutOfMemory("Not enough memory for a bitmap of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels at " + std::to_string(bits) + " bits per pixel");
    };
    if (rowBits > std::uint64_t(std::numeric_limits<std::int32_t>::max())) refuse();
    // rowBytes < 2^28 here, so the product cannot overflow 64 bits.
    if (rowBytes * std::uint64_t(height) > kMaxPixelBytes) refuse();
    stride = std::size_t(rowBytes);
    return std::size_t(rowBytes * std::uint64_t(height));
}

// The order of the checks picks the message: no pixels, then too long a side, then too many
// pixels, all EInvalidImage, and last the byte total at `bitsPerPixel`, which raises EOutOfMemory
// from CheckedPixelBytes.
void CheckImageLimits(int width, int height, int bitsPerPixel) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) throw EInvalidImage("The picture has no pixels (" + size + ")");
    if (width > kMaxImageSide || height > kMaxImageSide)
        throw EInvalidImage("The picture is too large (" + size + " pixels; at most " + std::to_string(kMaxImageSide) +
                            " on a side)");
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixels)
        throw EInvalidImage("The picture is too large (" + size + " pixels; at most " +
                            std::to_string(kMaxImagePixels) + " in all)");
    // Only the refusal matters here; the stride and the total are discarded.
    std::size_t stride = 0;
    CheckedPixelBytes(width, height, bitsPerPixel, stride);
}

// The canvas is bound to this bitmap, so it is never copied from another one.
TBitmap::TBitmap() : data_(std::make_shared<Data>()), canvas_(*this) {}

// Data is copied, so the copy's attributes change independently of `other`'s; the canvas stays
// bound to this bitmap and only its brush is taken over.
TBitmap::TBitmap(const TBitmap& other) : data_(std::make_shared<Data>(*other.data_)), canvas_(*this) {
    canvas_.Brush = other.canvas_.Brush;
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        data_ = std::make_shared<Data>(*other.data_);
        canvas_.Brush = other.canvas_.Brush;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return data_->width; }
int TBitmap::Height() const { return data_->height; }
bool TBitmap::Empty() const { return data_->width == 0 || data_->height == 0; }

// Everything is allocated and filled before `d` changes, so a refused size leaves the bitmap as it
// was. The top-left overlap is kept and the rest is blank: 4 x 4 resized to 2 x 6 keeps 2 pixels
// of rows 0 to 3, and rows 4 and 5 are blank.
void TBitmap::SetSize(int width, int height) {
    Data& d = *data_;
    if (width < 0 || height < 0) throw EOutOfResources();
    if (width == d.width && height == d.height) return;
    const int bits = BitsPerPixel(d.format);
    std::size_t stride = 0;
    const std::size_t size = CheckedPixelBytes(width, height, bits, stride);
    auto pixels = AllocatePixels(size);
    const std::uint8_t fourth = FourthByte(d.format, d.hasAlpha);

    const int keepW = std::min(width, d.width);
    const int keepH = std::min(height, d.height);
    // A zero width or height allocates no bytes, so no row is written.
    for (int y = 0; size > 0 && y < height; ++y) {
        std::uint8_t* row = pixels->bytes.get() + stride * std::size_t(y);
        FillBlankRow(row, stride, width, d.format, fourth);
        if (y >= keepH || keepW == 0) continue;
        const std::uint8_t* old = d.Row(y);
        // Formats of 8 bits or more copy whole bytes; 1- and 4-bit rows copy index by index, since
        // a kept width may end inside a byte.
        if (bits >= 8) {
            std::memcpy(row, old, std::size_t(keepW) * std::size_t(bits / 8));
        } else {
            DispatchFormat(d.format, [&](auto f) {
                using F = decltype(f);
                if constexpr (F::kIndexed)
                    for (int x = 0; x < keepW; ++x) F::SetIndex(row, x, F::Index(old, x));
            });
        }
    }
    d.width = width;
    d.height = height;
    d.stride = stride;
    d.pixels = size > 0 ? std::move(pixels) : nullptr;
}

// Unlike SetSize it reallocates even at the same size and keeps nothing: the new bytes are
// uninitialised, for a caller that writes every row.
void TBitmap::SetSizeForOverwrite(int width, int height) {
    Data& d = *data_;
    if (width < 0 || height < 0) throw EOutOfResources();
    std::size_t stride = 0;
    const std::size_t size = CheckedPixelBytes(width, height, BitsPerPixel(d.format), stride);
    auto pixels = AllocatePixels(size);
    d.width = width;
    d.height = height;
    d.stride = stride;
    d.pixels = size > 0 ? std::move(pixels) : nullptr;
}

TPixelFormat TBitmap::PixelFormat() const { return data_->format; }

const std::vector<TColor>& TBitmap::Palette() const { return data_->palette; }

// Each entry's top byte is cleared, and the matcher is reset with every palette change, as Mask
// also does.
void TBitmap::SetPalette(const std::vector<TColor>& palette) {
    Data& d = *data_;
    if (!IsIndexed(d.format)) throw EInvalidGraphic("Only a bitmap of 8 bits or fewer has a palette");
    // At most 2, 16 or 256 entries for pf1bit, pf4bit and pf8bit.
    if (palette.size() > (std::size_t(1) << BitsPerPixel(d.format)))
        throw EInvalidGraphic("Too many palette entries for the pixel format");
    d.palette = palette;
    for (TColor& c : d.palette) c &= 0xFFFFFFu;
    d.matcher.reset();
}

bool TBitmap::Transparent() const { return data_->transparent; }
void TBitmap::SetTransparent(bool value) { data_->transparent = value; }

// A fixed colour wins; otherwise pf1bit gives white, and other formats give the bottom-left pixel.
TColor TBitmap::TransparentColor() const {
    const Data& d = *data_;
    if (d.transparentMode == tmFixed) return d.transparentColor;
    if (d.format == pf1bit) return clWhite;
    return canvas_.Pixel(0, d.height - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    data_->transparentColor = color;
    data_->transparentMode = tmFixed;
}

TTransparentMode TBitmap::TransparentMode() const { return data_->transparentMode; }
void TBitmap::SetTransparentMode(TTransparentMode mode) { data_->transparentMode = mode; }

// The flag may be set on any format, but it is reported only for pf32bit.
bool TBitmap::HasAlpha() const { return data_->hasAlpha && data_->format == pf32bit; }
void TBitmap::SetHasAlpha(bool value) { data_->hasAlpha = value; }

TCanvas& TBitmap::Canvas() { return canvas_; }
const TCanvas& TBitmap::Canvas() const { return canvas_; }

const std::uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= data_->height || !data_->pixels) throw EInvalidGraphic("Scan line index out of range");
    return data_->Row(y);
}

// Unshare comes before the pointer is handed out, so writes through it cannot reach another bitmap
// holding the same buffer; the const overload reads without copying.
std::uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= data_->height || !data_->pixels) throw EInvalidGraphic("Scan line index out of range");
    Unshare();
    return data_->Row(y);
}

// A copy is made only when the buffer has more than one owner; a sole owner writes in place.
void TBitmap::Unshare() {
    Data& d = *data_;
    if (!d.pixels || d.pixels.use_count() == 1) return;
    auto own = AllocatePixels(d.pixels->size);
    std::memcpy(own->bytes.get(), d.pixels->bytes.get(), d.pixels->size);
    d.pixels = std::move(own);
}

// Every pixel whose colour equals `key` exactly becomes 1 and every other becomes 0. Afterwards
// the bitmap is pf1bit with the monochrome palette and no alpha.
void TBitmap::Mask(TColor key) {
    Data& d = *data_;
    std::size_t stride = 0;
    const std::size_t size = CheckedPixelBytes(d.width, d.height, 1, stride);
    auto pixels = AllocatePixels(size);
    // Zeroed first because only the matching pixels are set below.
    if (size > 0) std::memset(pixels->bytes.get(), 0, size);
    const auto palette = FullPalette(d.palette);
    std::vector<TColor> colors(std::size_t(d.width));
    if (size > 0)
        DispatchFormat(d.format, [&](auto f) {
            using F = decltype(f);
            for (int y = 0; y < d.height; ++y) {
                ReadColors<F>(d.Row(y), nullptr, 0, d.width, palette.data(), colors.data());
                std::uint8_t* row = pixels->bytes.get() + stride * std::size_t(y);
                for (int x = 0; x < d.width; ++x)
                    if (colors[std::size_t(x)] == key) Format1::SetIndex(row, x, 1);
            }
        });
    d.format = pf1bit;
    d.palette = MonochromePalette();
    d.matcher.reset();
    d.stride = stride;
    d.pixels = size > 0 ? std::move(pixels) : nullptr;
    d.hasAlpha = false;
}

// pf15bit and pf16bit both take 16 bits a pixel, and pfDevice takes 32, as pf32bit does.
int BitsPerPixel(TPixelFormat format) {
    switch (format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pfDevice:
        case pf32bit: return 32;
        default: ThrowInvalidPixelFormat();
    }
}

// Rows are rounded up to 32-bit words as in CheckedPixelBytes, but with no height limit, and
// refusals raise EOutOfResources: width 5 at 1 bit gives (5 + 31) / 32 * 4 = 4 bytes.
std::size_t RowStride(int width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) throw EOutOfResources();
    const std::uint64_t rowBits = std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31;
    if (rowBits > std::uint64_t(std::numeric_limits<std::int32_t>::max())) throw EOutOfResources();
    return std::size_t(rowBits / 32 * 4);
}
