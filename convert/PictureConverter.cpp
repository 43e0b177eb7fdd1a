#include "PictureConverter.h"

#include "Exception.h"
#include "ImageCodec.h"
#include "ImageLimits.h"
#include "StretchSampler.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

const TImageFormat& FormatOf(const std::string& path) {
    std::string lowered(ExtensionOf(path));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const TImageFormat* format = FormatForExtension(lowered);
    if (format == nullptr)
        throw EInvalidImage("Unsupported picture format" + (lowered.empty() ? std::string() : " \"" + lowered + "\"") +
                            " (BMP, JPEG, PNG, GIF and ICO pictures are read)");
    return *format;
}

std::string SizeText(const TIconSize& size) { return std::to_string(size.Width) + " x " + std::to_string(size.Height); }

// The budget's figures (see ConversionBudget), in bytes.
constexpr std::uint64_t kWindowBmpPixelBytes = 14;
constexpr std::uint64_t kWindowPngPixelBytes = 28;
constexpr std::uint64_t kSmoothPixelBytes = 40;
constexpr std::uint64_t kSampledPixelBytes = 20;
constexpr std::uint64_t kImageColumnBytes = 48;
constexpr std::uint64_t kPictureColumnBytes = 16;

// Nearest-neighbour over the whole icon, opacity composed: each image is
// drawn exactly as the window draws its one image.
bool WindowDrawing(const TConvertSettings& settings) {
    return settings.Filter == TResampleFilter::Nearest && settings.Fit == TFit::Stretch && !settings.KeepAlpha;
}

bool StoredAsPng(const TConvertSettings& settings, const TSizeChoice& choice) {
    return settings.PngAll || std::any_of(settings.PngSizes.begin(), settings.PngSizes.end(),
                                          [&](const TSizeChoice& png) { return png == choice; });
}

// Where the picture goes in a width x height image: the part of the picture
// drawn (`from`) and the part of the image it covers (`to`). Sides are
// rounded to the nearest pixel and never below one.
void FitRectangles(int pictureWidth, int pictureHeight, int width, int height, TFit fit, TResampleRect& from,
                   TResampleRect& to) {
    from = {0, 0, pictureWidth, pictureHeight};
    to = {0, 0, width, height};
    // Whether the picture is wider than the image, for their aspects.
    const bool wider = std::int64_t(pictureWidth) * height >= std::int64_t(pictureHeight) * width;
    const auto scaled = [](std::int64_t side, std::int64_t times, std::int64_t over, int most) {
        return int(std::clamp<std::int64_t>((2 * side * times + over) / (2 * over), 1, most));
    };
    if (fit == TFit::Pad) {
        if (wider) {
            to.Height = scaled(pictureHeight, width, pictureWidth, height);
            to.Top = (height - to.Height) / 2;
        } else {
            to.Width = scaled(pictureWidth, height, pictureHeight, width);
            to.Left = (width - to.Width) / 2;
        }
    } else if (fit == TFit::Crop) {
        if (wider) {
            from.Width = scaled(pictureHeight, width, height, pictureWidth);
            from.Left = (pictureWidth - from.Width) / 2;
        } else {
            from.Height = scaled(pictureWidth, height, width, pictureHeight);
            from.Top = (pictureHeight - from.Height) / 2;
        }
    }
}

// One image of the icon while the rows go past: either the window's sampler
// or a resampler.
struct TImageWork {
    TIconSize Size;
    bool Png = false;
    std::optional<TStretchSampler> Sampler;
    std::optional<TResampler> Resampler;
    TResampleRect To;
};

// Keeps what drawing the picture into each image needs, one row at a time,
// plus the top-left pixel that decides the default transparency.
class TIconSink final : public IRowSink {
public:
    TIconSink(const TConvertSettings& settings, const TAdmitMemory& admit) : settings_(settings), admit_(admit) {}

    bool WantsStraightAlpha() const override { return settings_.KeepAlpha; }

    TImageSize SmallestUsefulSize(int width, int height) const override {
        return SmallestUsefulPicture(settings_, width, height);
    }

    void Begin(const TImageInfo& info) override {
        info_ = info;
        const bool window = WindowDrawing(settings_);
        std::vector<TIconSize> sizes;
        for (const TSizeChoice& choice : settings_.Sizes) {
            const TIconSize size = choice.Original ? TIconSize{info.Width, info.Height} : choice.Size;
            if (!settings_.AllowLarge && NeedsSizeConfirmation(size))
                throw Exception("The icon would be " + SizeText(size) + " pixels, larger than " +
                                SizeText({MaxIconSide, MaxIconSide}) + "; give --allow-large to write it all the same");
            if (size.Width < 1 || size.Height < 1) throw EInvalidGraphic("Bitmap image is not valid");
            if (const std::string problem = IconSizeProblem(size, settings_.Depth); !problem.empty())
                throw Exception("The icon would be " + problem);
            if (std::find(sizes.begin(), sizes.end(), size) != sizes.end())
                throw Exception("The picture's own size, " + SizeText(size) + ", is also in the size list");
            sizes.push_back(size);
        }
        // Every size is known to be possible: now the memory for all of them.
        if (admit_) admission_ = admit_(ConversionBudget(settings_, info));
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const TIconSize size = sizes[i];
            TImageWork& work = images_.emplace_back();
            work.Size = size;
            work.Png = StoredAsPng(settings_, settings_.Sizes[i]);
            if (window) {
                work.Sampler.emplace(info.Width, info.Height, info.Format, info.Palette, info.HasAlpha, size.Width,
                                     size.Height, settings_.Depth);
            } else {
                TResampleRect from;
                FitRectangles(info.Width, info.Height, size.Width, size.Height, settings_.Fit, from, work.To);
                work.Resampler.emplace(info.Width, info.Height, from, size.Width, size.Height, work.To,
                                       settings_.Filter);
            }
        }
        row_.assign(RowStride(info.Width, BitsPerPixel(info.Format)), 0);
        if (!window) bgra_.assign(std::size_t(info.Width) * 4, 0);
        Corner.SetPixelFormat(info.Format);
        Corner.SetHasAlpha(info.HasAlpha);
        Corner.SetSize(1, 1);
        if (!info.Palette.empty()) Corner.SetPalette(info.Palette);
    }

    bool WantsRow(int y) const override {
        if (y == 0) return true;
        for (const TImageWork& work : images_)
            if (work.Sampler ? work.Sampler->NeedsRow(y) : work.Resampler->NeedsRow(y)) return true;
        return false;
    }

    std::uint8_t* RowBuffer(int) override { return row_.data(); }

    void RowDone(int y) override {
        bool converted = false;
        for (TImageWork& work : images_) {
            if (work.Sampler) {
                work.Sampler->AddRow(y, row_.data());
            } else if (work.Resampler->NeedsRow(y)) {
                if (!converted)
                    RowToStraightBgra(row_.data(), info_.Width, info_.Format, info_.Palette, info_.HasAlpha,
                                      info_.StraightAlpha, bgra_.data());
                converted = true;
                work.Resampler->AddRow(y, bgra_.data());
            }
        }
        // A row is at least 4 bytes, and so is a 1 x 1 bitmap's; the first
        // pixel lies in them whatever the format.
        if (y == 0) std::memcpy(Corner.ScanLine(0), row_.data(), 4);
    }

    std::vector<TImageWork>& Images() { return images_; }
    // Whether the picture carries its own opacity.
    bool HasAlpha() const { return info_.HasAlpha; }

    // The picture's top-left pixel, in the picture's own format.
    TBitmap Corner;

    std::shared_ptr<const void> Admission() const { return admission_; }

private:
    const TConvertSettings& settings_;
    const TAdmitMemory& admit_;
    std::shared_ptr<const void> admission_;
    TImageInfo info_;
    std::vector<TImageWork> images_;
    std::vector<std::uint8_t> row_, bgra_;
};

// The smooth path's picture made ready for the icon entry: without
// KeepAlpha the picture's opacity is composed over white as the window
// composes it (out = c * a / 255 + (255 - a), rounded), so only the area
// around a padded picture stays transparent; that area takes the background
// when one is given.
void FinishSmoothImage(TRgbaImage& image, const TResampleRect& to, const TConvertSettings& settings) {
    for (int y = 0; y < image.Height; ++y) {
        std::uint8_t* p = image.Row(y);
        for (int x = 0; x < image.Width; ++x, p += 4) {
            const bool inside = x >= to.Left && x < to.Left + to.Width && y >= to.Top && y < to.Top + to.Height;
            if (!inside) {
                if (settings.UseBackground) {
                    p[0] = GetBValue(settings.Background);
                    p[1] = GetGValue(settings.Background);
                    p[2] = GetRValue(settings.Background);
                    p[3] = 255;
                }
                continue;
            }
            if (settings.KeepAlpha) continue;
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(std::min(255u, (p[c] * a + 127) / 255 + (255 * (255 - a) + 127) / 255));
            p[3] = 255;
        }
    }
}

// One image drawn the window's way from its sampler's stand-in. A PNG image
// keeps exactly the rendered pixels and their mask.
TIconEntry SampledEntry(TBitmap standIn, const TImageWork& work, bool useTransparent, TColor key, TPixelFormat depth) {
    const TIconImage image = RenderIconEx(standIn, work.Size.Width, work.Size.Height, useTransparent, key, depth);
    standIn = TBitmap();
    return work.Png ? PngEntry(image) : BmpEntry(image);
}

}  // namespace

TConvertedIcon ConvertPicture(const std::string& path, const TConvertSettings& settings, const TAdmitMemory& admit) {
    if (settings.KeepAlpha && settings.Depth != pf32bit)
        throw Exception("Keeping the picture's opacity needs 32-bit images: only they carry one per pixel");
    const TImageFormat& format = FormatOf(path);
    TIconSink sink(settings, admit);
    DecodeFile(path, format, sink);

    const TColor corner = sink.Corner.Canvas().Pixel(0, 0);
    bool useTransparent = false;
    TColor color = corner;
    // Beyond the window's drawing, a picture with its own opacity says itself
    // what is transparent: a transparent corner (black once premultiplied)
    // must not make every black pixel of a logo transparent too.
    const bool ownOpacity = sink.HasAlpha() && !sink.Images().front().Sampler;
    switch (settings.Transparency) {
        case TTransparencyChoice::WindowDefault: useTransparent = corner == clBlack && !ownOpacity; break;
        case TTransparencyChoice::Off: break;
        case TTransparencyChoice::Color:
            useTransparent = true;
            color = settings.Color;
            break;
        case TTransparencyChoice::TopLeft: useTransparent = true; break;
    }
    const TColor key = ConvertColor(useTransparent, color, corner);

    TConvertedIcon icon;
    icon.Admission = sink.Admission();
    // Each image's working memory (the sampler's rows, the resampler's sums)
    // is let go as soon as the image is drawn, so that the peak is one
    // image's work beside the finished entries, not every image's at once.
    for (TImageWork& work : sink.Images()) {
        if (work.Sampler) {
            TBitmap standIn = work.Sampler->StandIn();
            work.Sampler.reset();
            icon.Entries.push_back(SampledEntry(std::move(standIn), work, useTransparent, key, settings.Depth));
        } else {
            TRgbaImage image = work.Resampler->Result();
            work.Resampler.reset();
            FinishSmoothImage(image, work.To, settings);
            icon.Entries.push_back(
                EntryFromRgba(image, settings.Depth, useTransparent, key, settings.KeepAlpha, work.Png));
        }
    }
    return icon;
}

TImageSize SmallestUsefulPicture(const TConvertSettings& settings, int width, int height) {
    const TImageSize stored{width, height};
    if (settings.Filter == TResampleFilter::Nearest || !settings.ShrinkOnLoad || width < 1 || height < 1) return stored;
    TImageSize least{1, 1};
    for (const TSizeChoice& choice : settings.Sizes) {
        const TIconSize size = choice.Original ? TIconSize{width, height} : choice.Size;
        if (size.Width < 1 || size.Height < 1) return stored;  // refused once the rows begin
        TResampleRect from, to;
        FitRectangles(width, height, size.Width, size.Height, settings.Fit, from, to);
        const auto needed = [](std::int64_t drawnTo, std::int64_t side, std::int64_t drawnFrom) {
            return (2 * drawnTo * side + drawnFrom - 1) / drawnFrom;
        };
        least.Width = int(std::clamp<std::int64_t>(needed(to.Width, width, from.Width), least.Width, width));
        least.Height = int(std::clamp<std::int64_t>(needed(to.Height, height, from.Height), least.Height, height));
    }
    return least;
}

std::string IconSizeProblem(const TIconSize& size, TPixelFormat depth) {
    // The file holds 24-bit colour rows for every depth but 32.
    const int bits = depth == pf32bit ? 32 : 24;
    const std::uint64_t pixels = std::uint64_t(std::max(size.Width, 0)) * std::uint64_t(std::max(size.Height, 0));
    const std::uint64_t bytes = (std::uint64_t(std::max(size.Width, 0)) * std::uint64_t(bits) + 31) / 32 * 4 *
                                std::uint64_t(std::max(size.Height, 0));
    if (size.Width <= kMaxImageSide && size.Height <= kMaxImageSide && pixels <= kMaxImagePixels &&
        bytes <= kMaxPixelBytes)
        return {};
    return SizeText(size) + " pixels, more than an icon image can hold here (at most " + std::to_string(kMaxImageSide) +
           " on a side, " + std::to_string(kMaxImagePixels) + " pixels such as 16384 x 16384, and 1 GiB of " +
           std::to_string(bits) + "-bit pixels)";
}

std::uint64_t ConversionBudget(const TConvertSettings& settings, const TImageInfo& picture) {
    const bool window = WindowDrawing(settings);
    const bool smooth = settings.Filter != TResampleFilter::Nearest;
    const std::uint64_t columns = std::uint64_t(std::max(picture.Width, 0));
    std::uint64_t bytes = picture.WorkingBytes + kPictureColumnBytes * columns;
    for (const TSizeChoice& choice : settings.Sizes) {
        const TIconSize size = choice.Original ? TIconSize{picture.Width, picture.Height} : choice.Size;
        const std::uint64_t pixels = std::uint64_t(std::max(size.Width, 0)) * std::uint64_t(std::max(size.Height, 0));
        const std::uint64_t perPixel =
            window   ? (StoredAsPng(settings, choice) ? kWindowPngPixelBytes : kWindowBmpPixelBytes)
            : smooth ? kSmoothPixelBytes
                     : kSampledPixelBytes;
        bytes += perPixel * pixels + kImageColumnBytes * columns;
    }
    return bytes;
}
