#pragma once
// One conversion of the command-line converter: a picture file in, an icon
// in memory out.
//
// With the defaults, and whenever only the size, depth and transparency are
// chosen, the icon is byte for byte the one the window writes for the same
// choices. Beyond the window, an icon may hold several sizes, store some of
// them as PNG, keep the picture's own opacity, scale smoothly and keep the
// picture's aspect.
//
// The picture is never held whole. The decoder hands its rows to a sink that
// keeps only what each image needs: for nearest-neighbour sampling the
// sampled rows and columns (and, for a one-bit image, a summary of the rows
// between), for smooth scaling the running sums of the filter. Memory stays
// in proportion to the icon, not to the picture. Smooth scaling runs on a
// second thread beside the decoder (RowPipeline.h). No Qt here.

#include "ConvertOptions.h"
#include "Convert_func.h"
#include "Graphics.h"
#include "IconFile.h"
#include "ImageCodec.h"
#include "Resample.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How the transparent colour is chosen.
enum class TTransparencyChoice {
    // As the window does with a freshly loaded picture: off, unless the
    // top-left pixel is black, which turns it on with black. Off for a
    // picture with its own opacity when the images are drawn beyond the
    // window's way (smooth scaling, a fit, or the opacity kept).
    WindowDefault,
    Off,
    // On, with TConvertSettings::Colour.
    Color,
    // On, with the picture's top-left pixel.
    TopLeft,
};

// How a picture whose aspect differs from the icon's fills it.
enum class TFit {
    Stretch,  // the whole picture over the whole icon, as the window does
    Pad,      // the whole picture, centred, keeping its aspect; the rest transparent or the background
    Crop,     // the picture's centred part of the icon's aspect, over the whole icon
};

// One image of the icon: the picture's own size, or a fixed one.
struct TSizeChoice {
    bool Original = true;
    TIconSize Size;

    friend bool operator==(const TSizeChoice&, const TSizeChoice&) = default;
};

struct TConvertSettings {
    // The icon's images in the order they are stored; by default one, at the
    // picture's own size.
    std::vector<TSizeChoice> Sizes{TSizeChoice{}};
    TPixelFormat Depth = pf24bit;
    TTransparencyChoice Transparency = TTransparencyChoice::WindowDefault;
    TColor Color = clBlack;
    // Icons wider or taller than MaxIconSide are refused unless this is set
    // (the window asks; a script has no one to ask).
    bool AllowLarge = false;

    // The images stored as PNG: every one, or those of these sizes.
    bool PngAll = false;
    std::vector<TSizeChoice> PngSizes;
    // Keep the picture's own opacity in 32-bit images (Depth must be pf32bit).
    // Otherwise a picture's opacity is composed over white, as the window
    // does at 32 bits.
    bool KeepAlpha = false;
    TResampleFilter Filter = TResampleFilter::Nearest;
    TFit Fit = TFit::Stretch;
    // Pad only: the colour around the picture instead of transparency.
    bool UseBackground = false;
    TColor Background = clWhite;
    // Smooth scaling only: let the decoder deliver the picture smaller when
    // it can do so cheaply (SmallestUsefulPicture). Off reads every picture
    // at its stored size, for comparisons.
    bool ShrinkOnLoad = true;

    // Several depths: every size at each of these, one image each, the sizes
    // in their order and each size's depths in this order. Images of 1, 4 or
    // 8 bits are then stored as palette images of that depth (the colours
    // those of a single-depth icon at that depth); PNG images and a kept
    // opacity belong to the 32-bit images alone. With fewer than two entries
    // Depth alone counts, stored as a single depth always was.
    std::vector<TPixelFormat> DepthList;
    // A size larger than the picture on either side is refused rather than
    // enlarged.
    bool NoEnlarge = false;
    // The command line's reading: its further formats (WebP), and the decoder
    // chosen by the file's first bytes when they are those of another format
    // than its extension names. Otherwise the window's: by the extension,
    // among the window's formats.
    bool ReadByContent = false;

    // A cursor file: each image has a hot spot, the picture's pixel
    // (HotspotX, HotspotY) counted from its top left, carried into the image
    // the way its pixels are drawn (the image pixel under that pixel's
    // centre, kept inside the image). The hot spot is given in the pixels of
    // a picture of HotspotBase when that is set (the first picture of a
    // combined icon), of the picture itself otherwise.
    bool Cursor = false;
    int HotspotX = 0;
    int HotspotY = 0;
    TIconSize HotspotBase;
};

// How small a width x height picture may be delivered for these settings
// (shrink-on-load, see IRowSink::SmallestUsefulSize). For box and Lanczos
// scaling of a picture of at least 4 megapixels: m times each image's size
// over the part of the picture drawn into it, in each direction, with m = 4
// for box and 3 for Lanczos. For an image whose fit draws the part `from` of
// the picture into the part `to` of the image, the picture must be at least
// ceil(m * to.Width * width / from.Width) wide and ceil(m * to.Height *
// height / from.Height) high (a
// crop draws a part, a pad draws into a part); the largest over the images,
// and never more than the stored size. Smaller pictures, and
// nearest-neighbour sampling (the window's drawing, whose exact bytes depend
// on every stored pixel), take the stored size.
TImageSize SmallestUsefulPicture(const TConvertSettings& settings, int width, int height);

struct TConvertedIcon {
    std::vector<TIconEntry> Entries;
    // What the admission returned (see TAdmitMemory), held as long as the
    // icon's images are.
    std::shared_ptr<const void> Admission;
    TIconFileType Type = TIconFileType::Icon;
    // Combined icons: the picture each entry was drawn from.
    std::vector<std::string> Sources;
    // What the user may want to know about how the pictures were read, such
    // as a picture read as another format than its name says.
    std::vector<std::string> Notes;

    std::vector<std::uint8_t> FileBytes() const { return IconFileBytes(Entries, Type); }
};

// Empty when an icon image of `size` at `depth` can be written; otherwise
// what is wrong, as "W x H pixels, more than ...". The limits are those of
// the bitmaps the images are drawn in (ImageLimits.h), within which the
// file format's 32-bit sizes always hold.
std::string IconSizeProblem(const TIconSize& size, TPixelFormat depth);

// The memory a conversion may take at its peak, in bytes, once the picture's
// header is known: the budget by which a batch decides how many conversions
// run at once. Measured on every road and rounded up; the program itself
// (code, libraries, a thread's stack) is not included. Per image:
//   - the window's drawing (nearest, stretched, opacity composed): 14 bytes
//     per icon pixel for a bitmap (the sampled pixels, the drawn bitmap, its
//     arrays and the entry), 28 for a PNG (the encoder's buffer on top);
//   - smooth scaling (box, Lanczos): 40 bytes per icon pixel, the resampler's
//     64-bit sums being 32 of them; sampling for a fit or a kept opacity: 20;
//   - 48 bytes per picture column: a row in linear light and the filter's
//     weights across;
// plus 16 bytes per picture column for the decoder's row and its BGRA copy,
// and what the decoder holds for the whole picture (TImageInfo::WorkingBytes).
std::uint64_t ConversionBudget(const TConvertSettings& settings, const TImageInfo& picture);

// Asked once per conversion, with ConversionBudget, after the picture's header
// is read and before any buffer sized from it exists. It may wait until that
// much memory is free, or refuse by raising; what it returns is kept in the
// converted icon.
using TAdmitMemory = std::function<std::shared_ptr<const void>(std::uint64_t bytes)>;

// Reads the picture at `path` (UTF-8), choosing the decoder by its extension
// as the window does, and renders its icon. Raises EInvalidImage for an
// unsupported extension or a bad picture, EFOpenError when the file cannot
// be opened, and Exception, once the header is read and before the pixels
// are, for an image larger than MaxIconSide without AllowLarge or a
// picture's own size that another image of the list already has.
TConvertedIcon ConvertPicture(const std::string& path, const TConvertSettings& settings,
                              const TAdmitMemory& admit = {});

// The size a picture file says it has, from its header alone (read as
// ConvertPicture reads it); its errors.
TIconSize PictureSize(const std::string& path, const TConvertSettings& settings);

// One icon from several pictures (--combine), each image drawn from one of
// them. With the picture's own size as the only size, each picture gives one
// image at its own size, in the order given. With a list of fixed sizes,
// each size comes from a picture of exactly that size (drawn unscaled),
// otherwise from the smallest picture at least that large on both sides,
// otherwise (unless NoEnlarge refuses it) from the largest. The images keep
// the size list's order. Raises Exception for two pictures of the same size,
// for "original" among fixed sizes, and for a size that only enlarging could
// give when NoEnlarge is set; otherwise the errors of ConvertPicture.
TConvertedIcon ConvertPictures(const std::vector<std::string>& paths, const TConvertSettings& settings,
                               const TAdmitMemory& admit = {});
