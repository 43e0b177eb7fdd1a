#include "PictureConverter.h"

#include "Exception.h"
#include "ImageCodec.h"
#include "ImageLimits.h"
#include "PngStream.h"
#include "RowPipeline.h"
#include "StretchSampler.h"
#include "SvgDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

// The first bytes of the file at `path`, as many as there are up to 16;
// none when it cannot be read (the decoder then says why).
std::vector<std::uint8_t> FileHead(const std::string& path) {
    std::vector<std::uint8_t> head(16);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    return head;
}

// The decoder for `path`: the one its extension names, as the window
// chooses; with `byContent`, the one its first bytes name when they are
// another known format's, which `notes` then records.
const TImageFormat& FormatOf(const std::string& path, bool byContent, std::vector<std::string>* notes) {
    std::string lowered(ExtensionOf(path));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The command line's formats include the window's.
    const TImageFormat* format = byContent ? CommandLineFormatForExtension(lowered) : FormatForExtension(lowered);
    if (format == nullptr)
        throw EInvalidImage("Unsupported picture format" + (lowered.empty() ? std::string() : " \"" + lowered + "\"") +
                            (byContent ? " (BMP, JPEG, PNG, GIF, ICO, WebP and SVG pictures are read)"
                                       : " (BMP, JPEG, PNG, GIF and ICO pictures are read)"));
    if (byContent) {
        const std::vector<std::uint8_t> head = FileHead(path);
        const TImageFormat* content = FormatForContent(head.data(), head.size());
        if (content != nullptr && content != format) {
            if (notes != nullptr)
                notes->push_back(std::string("read as ") + content->Name + ", not as the " + format->Name +
                                 " its name says");
            return *content;
        }
    }
    return *format;
}

bool IsSvg(const TImageFormat& format) { return std::strcmp(format.Name, "SVG") == 0; }

std::string SizeText(const TIconSize& size) { return std::to_string(size.Width) + " x " + std::to_string(size.Height); }

// The budget's figures (see ConversionBudget), in bytes.
constexpr std::uint64_t kWindowBmpPixelBytes = 14;
constexpr std::uint64_t kWindowPngPixelBytes = 28;
constexpr std::uint64_t kSmoothPixelBytes = 40;
constexpr std::uint64_t kSampledPixelBytes = 20;
constexpr std::uint64_t kImageColumnBytes = 48;
constexpr std::uint64_t kPictureColumnBytes = 16;
// The row in linear light that every smooth image takes: 4 floats a pixel.
constexpr std::uint64_t kLinearColumnBytes = 16;
// The rows queued between decoding and smooth scaling (TRowPipeline): up to
// 4 bytes a pixel.
constexpr std::uint64_t kPipelineColumnBytes = 4 * TRowPipeline::kSlots;
// zlib's state while a PNG image is compressed as its rows are made (memory
// level 8: a 32 KiB window twice over, 128 KiB of hash chains, 64 KiB of
// pending output), with libpng's rows.
constexpr std::uint64_t kPngStreamBytes = 320 * 1024;

// Rows of a smooth image that become final before they are compressed
// together, and the most made at once (see TIconSink::StreamRows): fewer
// calls, little memory, the same file.
constexpr int kStreamBand = 16;
constexpr int kStreamBandMost = 64;

// Shrink-on-load (SmallestUsefulPicture). libjpeg's smaller scales average
// each block in gamma-encoded values, where our resampler works in linear
// light; the difference from the full road falls by about 6 dB each time the
// picture read is twice as large against the image. Four times each image
// keeps pictures with the detail of photographs within 40 dB of the full
// road with box. Lanczos-3 is a low-pass of the same kind as the scaled
// transform and needs less: at three times, photographs stay within 48 dB
// and line art loses no more than with four (30 dB at worst on the test's
// drawing, box 28). Pictures under 4 megapixels are read whole: they decode
// in a few hundredths of a second, and keep the full road's pixels.
constexpr std::int64_t kShrinkMargin = 4;
constexpr std::int64_t kLanczosShrinkMargin = 3;
constexpr std::int64_t kShrinkLeastPixels = 4'000'000;

// Nearest-neighbour over the whole icon, opacity composed: each image is
// drawn exactly as the window draws its one image.
bool WindowDrawing(const TConvertSettings& settings) {
    return settings.Filter == TResampleFilter::Nearest && settings.Fit == TFit::Stretch && !settings.KeepAlpha;
}

bool StoredAsPng(const TConvertSettings& settings, const TSizeChoice& choice) {
    return settings.PngAll || std::any_of(settings.PngSizes.begin(), settings.PngSizes.end(),
                                          [&](const TSizeChoice& png) { return png == choice; });
}

// Whether an image is compressed as PNG while the picture's rows still
// arrive, rather than once it is whole: a 32-bit PNG image drawn smoothly.
bool StreamedAsPng(const TConvertSettings& settings, const TSizeChoice& choice) {
    return settings.Filter != TResampleFilter::Nearest && settings.Depth == pf32bit && StoredAsPng(settings, choice);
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

// One image of the icon while the rows go past: either the window's sampler
// or a resampler.
struct TImageWork {
    TIconSize Size;
    bool Png = false;
    std::optional<TStretchSampler> Sampler;
    std::optional<TResampler> Resampler;
    TResampleRect To;
    // A smooth PNG image, compressed band by band as its rows become final.
    std::unique_ptr<TPngStream> Stream;
};

// The colour that the images make transparent, if any.
struct TKey {
    bool Use = false;
    TColor Color = clBlack;
};

// Keeps what drawing the picture into each image needs, one row at a time,
// plus the top-left pixel that decides the default transparency.
class TIconSink final : public IRowSink {
public:
    TIconSink(const TConvertSettings& settings, const TAdmitMemory& admit) : settings_(settings), admit_(admit) {}

    bool WantsStraightAlpha() const override { return settings_.KeepAlpha; }

    TImageSize SmallestUsefulSize(int width, int height) const override {
        stored_ = {width, height};
        return SmallestUsefulPicture(settings_, width, height);
    }

    void Begin(const TImageInfo& info) override {
        info_ = info;
        const bool window = WindowDrawing(settings_);
        std::vector<TIconSize> sizes;
        for (const TSizeChoice& choice : settings_.Sizes) {
            const TIconSize size = choice.Original ? TIconSize{info.Width, info.Height} : choice.Size;
            if (settings_.NoEnlarge && (size.Width > info.Width || size.Height > info.Height))
                throw Exception("The icon image of " + SizeText(size) + " would enlarge the picture of " +
                                SizeText({info.Width, info.Height}) + ", which --no-enlarge forbids");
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
                if (StreamedAsPng(settings_, settings_.Sizes[i]))
                    work.Stream = std::make_unique<TPngStream>(size.Width, size.Height);
            }
        }
        row_.assign(RowStride(info.Width, BitsPerPixel(info.Format)), 0);
        if (!window) bgra_.assign(std::size_t(info.Width) * 4, 0);
        if (settings_.Filter != TResampleFilter::Nearest) linear_.assign(std::size_t(info.Width) * 4, 0.0f);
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
        const bool smooth = settings_.Filter != TResampleFilter::Nearest;
        for (TImageWork& work : images_) {
            if (work.Sampler) {
                work.Sampler->AddRow(y, row_.data());
            } else if (work.Resampler->NeedsRow(y)) {
                // Each row is converted once for every image.
                if (!converted) {
                    RowToStraightBgra(row_.data(), info_.Width, info_.Format, info_.Palette, info_.HasAlpha,
                                      info_.StraightAlpha, bgra_.data());
                    if (smooth) RowToLinear(bgra_.data(), info_.Width, linear_.data());
                }
                converted = true;
                if (smooth)
                    work.Resampler->AddLinearRow(y, linear_.data());
                else
                    work.Resampler->AddRow(y, bgra_.data());
            }
        }
        // A row is at least 4 bytes, and so is a 1 x 1 bitmap's; the first
        // pixel lies in them whatever the format.
        if (y == 0) {
            std::memcpy(Corner.ScanLine(0), row_.data(), 4);
            key_ = KeyOf();
        }
        // The transparent colour comes from the top-left pixel: until it is
        // known, no row of a PNG image is final.
        if (key_)
            for (TImageWork& work : images_)
                if (work.Stream) StreamRows(work, false);
    }

    // The transparent colour, from the picture's top-left pixel.
    TKey Key() const { return key_ ? *key_ : KeyOf(); }

    // Compresses the rows of `work`'s PNG image that are final and not yet
    // compressed: once at least kStreamBand of them are ready, or all that
    // remain when `last` (raising EInvalidGraphic, as Result does, when the
    // picture ended before them). At most kStreamBandMost rows are made at
    // a time, so that a picture whose rows come bottom-up, and whose image
    // is final only at its end, needs no second copy of the whole image.
    void StreamRows(TImageWork& work, bool last) {
        for (;;) {
            const int written = work.Stream->RowsWritten();
            const int done = last ? work.Size.Height : work.Resampler->CompleteRows();
            if (done - written <= 0 || (!last && done - written < kStreamBand && done < work.Size.Height)) return;
            const int rows = std::min(done - written, kStreamBandMost);
            TRgbaImage band = work.Resampler->ResultRows(written, written + rows);
            TResampleRect to = work.To;
            to.Top -= written;
            FinishSmoothImage(band, to, settings_);
            const TKey key = Key();
            const std::vector<std::uint8_t> rgba =
                PngPixels(RenderRgba(band, settings_.Depth, key.Use, key.Color, settings_.KeepAlpha));
            work.Stream->WriteRows(rgba.data(), band.Height, std::size_t(band.Width) * 4);
        }
    }

    std::vector<TImageWork>& Images() { return images_; }
    const TImageInfo& Info() const { return info_; }
    // The picture's size in its file; Info() gives it as delivered, which a
    // decoder that shrinks on load makes smaller.
    TIconSize StoredSize() const {
        return stored_.Width > 0 ? TIconSize{stored_.Width, stored_.Height} : TIconSize{info_.Width, info_.Height};
    }

    // The picture's top-left pixel, in the picture's own format.
    TBitmap Corner;

    std::shared_ptr<const void> Admission() const { return admission_; }

private:
    const TConvertSettings& settings_;
    const TAdmitMemory& admit_;
    std::shared_ptr<const void> admission_;
    TImageInfo info_;
    mutable TImageSize stored_{};  // set when the decoder asks how small it may deliver
    // The transparency from the settings and the top-left pixel.
    TKey KeyOf() const {
        const TColor corner = Corner.Canvas().Pixel(0, 0);
        TKey key;
        key.Color = corner;
        // Beyond the window's drawing, a picture with its own opacity says
        // itself what is transparent: a transparent corner (black once
        // premultiplied) must not make every black pixel of a logo
        // transparent too.
        const bool ownOpacity = info_.HasAlpha && !images_.front().Sampler;
        switch (settings_.Transparency) {
            case TTransparencyChoice::WindowDefault: key.Use = corner == clBlack && !ownOpacity; break;
            case TTransparencyChoice::Off: break;
            case TTransparencyChoice::Color:
                key.Use = true;
                key.Color = settings_.Color;
                break;
            case TTransparencyChoice::TopLeft: key.Use = true; break;
        }
        key.Color = ConvertColor(key.Use, key.Color, corner);
        return key;
    }

    std::vector<TImageWork> images_;
    std::vector<std::uint8_t> row_, bgra_;
    std::vector<float> linear_;  // the row in linear light, for the smooth filters
    std::optional<TKey> key_;
};

// One image drawn the window's way from its sampler's stand-in. A PNG image
// keeps exactly the rendered pixels and their mask.
TIconEntry SampledEntry(TBitmap standIn, const TImageWork& work, bool useTransparent, TColor key, TPixelFormat depth) {
    const TIconImage image = RenderIconEx(standIn, work.Size.Width, work.Size.Height, useTransparent, key, depth);
    standIn = TBitmap();
    return work.Png ? PngEntry(image) : BmpEntry(image);
}

// The image pixel under the centre of the picture's pixel `at` along one
// axis, for a picture side drawn from `from` into `to` (see FitRectangles),
// kept inside the image's `side`.
int HotspotAxis(double at, int pictureSide, int baseSide, int fromStart, int fromLength, int toStart, int toLength,
                int side) {
    const double inPicture = (at + 0.5) * pictureSide / baseSide;
    const double inImage = (inPicture - fromStart) * toLength / fromLength + toStart;
    return std::clamp(int(std::floor(inImage)), 0, side - 1);
}

// The icon's entries from a sink the picture's rows have gone through: the
// transparency chosen from the picture's corner, each image drawn.
TConvertedIcon FinishIcon(TIconSink& sink, const TConvertSettings& settings) {
    const TKey key = sink.Key();
    TConvertedIcon icon;
    icon.Admission = sink.Admission();
    // Each image's working memory (the sampler's rows, the resampler's sums)
    // is let go as soon as the image is drawn, so that the peak is one
    // image's work beside the finished entries, not every image's at once.
    for (TImageWork& work : sink.Images()) {
        if (work.Sampler) {
            TBitmap standIn = work.Sampler->StandIn();
            work.Sampler.reset();
            icon.Entries.push_back(SampledEntry(std::move(standIn), work, key.Use, key.Color, settings.Depth));
        } else if (work.Stream) {
            sink.StreamRows(work, true);
            work.Resampler.reset();
            icon.Entries.push_back(PngEntry(work.Size.Width, work.Size.Height, work.Stream->Finish()));
            work.Stream.reset();
        } else {
            TRgbaImage image = work.Resampler->Result();
            work.Resampler.reset();
            FinishSmoothImage(image, work.To, settings);
            icon.Entries.push_back(
                EntryFromRgba(image, settings.Depth, key.Use, key.Color, settings.KeepAlpha, work.Png));
        }
    }
    return icon;
}

// A cursor's hot spot in each image, for a picture of width x height drawn
// into the images with the settings' fit.
void SetHotspots(TConvertedIcon& icon, const TConvertSettings& settings, int width, int height) {
    icon.Type = TIconFileType::Cursor;
    const TIconSize base = settings.HotspotBase.Width > 0 ? settings.HotspotBase : TIconSize{width, height};
    if (settings.HotspotX < 0 || settings.HotspotY < 0 || settings.HotspotX >= base.Width ||
        settings.HotspotY >= base.Height)
        throw Exception("The hot spot (" + std::to_string(settings.HotspotX) + ", " +
                        std::to_string(settings.HotspotY) + ") lies outside the picture of " + SizeText(base));
    for (TIconEntry& entry : icon.Entries) {
        TResampleRect from, to;
        FitRectangles(width, height, entry.Width, entry.Height, settings.Fit, from, to);
        entry.HotspotX =
            HotspotAxis(settings.HotspotX, width, base.Width, from.Left, from.Width, to.Left, to.Width, entry.Width);
        entry.HotspotY =
            HotspotAxis(settings.HotspotY, height, base.Height, from.Top, from.Height, to.Top, to.Height, entry.Height);
    }
}

// A vector picture: each image drawn from the document at its own size, then
// through the same sink as a picture of exactly that size, so that options,
// opacity and transparency work as for any picture.
TConvertedIcon ConvertSvg(const std::string& path, const TConvertSettings& settings, const TAdmitMemory& admit) {
    const TSvgDocument document = TSvgDocument::FromFile(path);
    const TIconSize own{document.Width(), document.Height()};
    TConvertedIcon icon;
    for (const TSizeChoice& choice : settings.Sizes) {
        const TIconSize size = choice.Original ? own : choice.Size;
        if (choice.Original &&
            std::find(settings.Sizes.begin(), settings.Sizes.end(), TSizeChoice{false, own}) != settings.Sizes.end())
            throw Exception("The picture's own size, " + SizeText(size) + ", is also in the size list");
        TConvertSettings one = settings;
        one.Sizes = {TSizeChoice{false, size}};
        one.PngAll = StoredAsPng(settings, choice);
        one.PngSizes.clear();
        one.NoEnlarge = false;  // a vector is drawn at any size
        TResampleRect from, to;
        FitRectangles(own.Width, own.Height, std::max(size.Width, 1), std::max(size.Height, 1), settings.Fit, from, to);
        const bool background = settings.UseBackground && settings.Fit == TFit::Pad;
        icon.Admission.reset();
        TIconSink sink(one, admit);
        document.Render(sink, size.Width, size.Height, from.Left, from.Top, from.Width, from.Height, to.Left, to.Top,
                        to.Width, to.Height, background ? std::optional<TColor>(settings.Background) : std::nullopt);
        TConvertedIcon part = FinishIcon(sink, one);
        icon.Admission = part.Admission;
        icon.Entries.push_back(std::move(part.Entries.front()));
    }
    if (settings.Cursor) SetHotspots(icon, settings, own.Width, own.Height);
    return icon;
}

// One icon at one depth: the picture decoded once, every size drawn from it.
TConvertedIcon ConvertAtDepth(const std::string& path, const TConvertSettings& settings, const TAdmitMemory& admit) {
    if (settings.KeepAlpha && settings.Depth != pf32bit)
        throw Exception("Keeping the picture's opacity needs 32-bit images: only they carry one per pixel");
    std::vector<std::string> notes;
    const TImageFormat& format = FormatOf(path, settings.ReadByContent, &notes);
    TConvertedIcon icon;
    if (IsSvg(format)) {
        icon = ConvertSvg(path, settings, admit);
    } else {
        TIconSink sink(settings, admit);
        if (settings.Filter == TResampleFilter::Nearest) {
            DecodeFile(path, format, sink);
        } else {
            // Smooth scaling costs about as much per row as decoding does:
            // the two run side by side.
            TRowPipeline pipeline(sink);
            DecodeFile(path, format, pipeline);
        }
        icon = FinishIcon(sink, settings);
        if (settings.Cursor) {
            // The hot spot is a pixel of the picture as stored, whatever size
            // it was delivered at.
            TConvertSettings spot = settings;
            if (spot.HotspotBase.Width == 0) spot.HotspotBase = sink.StoredSize();
            SetHotspots(icon, spot, sink.Info().Width, sink.Info().Height);
        }
    }
    icon.Notes = std::move(notes);
    return icon;
}

int PaletteBits(TPixelFormat depth) {
    switch (depth) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        default: return 0;
    }
}

// Stops a decoder once the header is read.
struct THeaderRead {};

class THeaderSink final : public IRowSink {
public:
    void Begin(const TImageInfo& info) override {
        Size = {info.Width, info.Height};
        throw THeaderRead{};
    }
    std::uint8_t* RowBuffer(int) override { return nullptr; }
    void RowDone(int) override {}

    TIconSize Size;
};

}  // namespace

TConvertedIcon ConvertPicture(const std::string& path, const TConvertSettings& settings, const TAdmitMemory& admit) {
    if (settings.DepthList.size() < 2) return ConvertAtDepth(path, settings, admit);

    // One pass of the decoder per depth: each depth is drawn exactly as a
    // single-depth icon would be, and nothing of the picture is kept between.
    std::vector<TConvertedIcon> parts;
    for (const TPixelFormat depth : settings.DepthList) {
        TConvertSettings one = settings;
        one.DepthList.clear();
        one.Depth = depth;
        one.KeepAlpha = settings.KeepAlpha && depth == pf32bit;
        if (depth != pf32bit) {
            one.PngAll = false;
            one.PngSizes.clear();
        }
        // The memory of one pass is let go before the next asks for its own.
        if (!parts.empty()) parts.back().Admission.reset();
        TConvertedIcon part = ConvertAtDepth(path, one, admit);
        if (const int bits = PaletteBits(depth); bits != 0)
            for (TIconEntry& entry : part.Entries) entry = PaletteEntry(entry, bits);
        parts.push_back(std::move(part));
    }
    TConvertedIcon icon;
    icon.Type = parts.front().Type;
    icon.Notes = parts.front().Notes;
    icon.Admission = parts.back().Admission;
    for (std::size_t image = 0; image < parts.front().Entries.size(); ++image)
        for (TConvertedIcon& part : parts) icon.Entries.push_back(std::move(part.Entries[image]));
    return icon;
}

TIconSize PictureSize(const std::string& path, const TConvertSettings& settings) {
    const TImageFormat& format = FormatOf(path, settings.ReadByContent, nullptr);
    if (IsSvg(format)) {
        const TSvgDocument document = TSvgDocument::FromFile(path);
        return {document.Width(), document.Height()};
    }
    THeaderSink sink;
    try {
        DecodeFile(path, format, sink);
    } catch (const THeaderRead&) {
        return sink.Size;
    }
    throw EInvalidImage("The picture ended before its size was read");
}

TConvertedIcon ConvertPictures(const std::vector<std::string>& paths, const TConvertSettings& settings,
                               const TAdmitMemory& admit) {
    if (paths.empty()) throw Exception("No picture to combine");
    std::vector<TIconSize> sizes;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            sizes.push_back(PictureSize(paths[i], settings));
        } catch (const Exception& e) {
            throw Exception(paths[i] + ": " + e.Message());
        }
        for (std::size_t j = 0; j < i; ++j)
            if (sizes[j] == sizes[i])
                throw Exception(paths[j] + " and " + paths[i] + " are both " + SizeText(sizes[i]) +
                                " pixels; an icon holds one image of each size");
    }
    const bool ownSizes = settings.Sizes.size() == 1 && settings.Sizes.front().Original;
    // The picture each image of the list comes from.
    std::vector<std::size_t> chosen;
    if (ownSizes) {
        for (std::size_t i = 0; i < paths.size(); ++i) chosen.push_back(i);
    } else {
        const auto area = [](const TIconSize& s) { return std::uint64_t(s.Width) * std::uint64_t(s.Height); };
        for (const TSizeChoice& choice : settings.Sizes) {
            if (choice.Original)
                throw Exception("Combined pictures each have their own size: give fixed sizes, or none at all");
            const TIconSize want = choice.Size;
            std::optional<std::size_t> exact, larger, largest;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                if (sizes[i] == want) exact = i;
                if (sizes[i].Width >= want.Width && sizes[i].Height >= want.Height &&
                    (!larger || area(sizes[i]) < area(sizes[*larger])))
                    larger = i;
                if (!largest || area(sizes[i]) > area(sizes[*largest])) largest = i;
            }
            if (!exact && !larger && settings.NoEnlarge)
                throw Exception("No picture is at least " + SizeText(want) +
                                " pixels, and --no-enlarge forbids enlarging one");
            chosen.push_back(exact ? *exact : larger ? *larger : *largest);
        }
    }

    // Each picture is read once, for all the images it gives; the images
    // then take the list's order again.
    const std::size_t perSize = std::max<std::size_t>(1, settings.DepthList.size());
    std::vector<std::vector<TIconEntry>> images(chosen.size());
    TConvertedIcon icon;
    for (std::size_t picture = 0; picture < paths.size(); ++picture) {
        TConvertSettings one = settings;
        one.Sizes.clear();
        one.HotspotBase = sizes.front();
        std::vector<std::size_t> mine;
        for (std::size_t image = 0; image < chosen.size(); ++image) {
            if (chosen[image] != picture) continue;
            mine.push_back(image);
            // A picture's own size as a fixed size, so that --png can name it.
            one.Sizes.push_back(ownSizes ? TSizeChoice{false, sizes[picture]} : settings.Sizes[image]);
        }
        if (mine.empty()) continue;
        one.PngSizes.clear();
        for (const TSizeChoice& size : one.Sizes)
            if (StoredAsPng(settings, size)) one.PngSizes.push_back(size);
        one.PngAll = settings.PngAll;
        icon.Admission.reset();
        TConvertedIcon part;
        try {
            part = ConvertPicture(paths[picture], one, admit);
        } catch (const Exception& e) {
            throw Exception(paths[picture] + ": " + e.Message());
        }
        for (const std::string& note : part.Notes) icon.Notes.push_back(paths[picture] + ": " + note);
        icon.Type = part.Type;
        icon.Admission = part.Admission;
        for (std::size_t k = 0; k < mine.size(); ++k)
            for (std::size_t d = 0; d < perSize; ++d)
                images[mine[k]].push_back(std::move(part.Entries[k * perSize + d]));
    }
    for (std::size_t image = 0; image < chosen.size(); ++image)
        for (TIconEntry& entry : images[image]) {
            icon.Entries.push_back(std::move(entry));
            icon.Sources.push_back(paths[chosen[image]]);
        }
    return icon;
}

TImageSize SmallestUsefulPicture(const TConvertSettings& settings, int width, int height) {
    const TImageSize stored{width, height};
    if (settings.Filter == TResampleFilter::Nearest || !settings.ShrinkOnLoad || width < 1 || height < 1) return stored;
    if (std::int64_t(width) * height < kShrinkLeastPixels) return stored;
    const std::int64_t margin = settings.Filter == TResampleFilter::Lanczos3 ? kLanczosShrinkMargin : kShrinkMargin;
    TImageSize least{1, 1};
    for (const TSizeChoice& choice : settings.Sizes) {
        const TIconSize size = choice.Original ? TIconSize{width, height} : choice.Size;
        if (size.Width < 1 || size.Height < 1) return stored;  // refused once the rows begin
        TResampleRect from, to;
        FitRectangles(width, height, size.Width, size.Height, settings.Fit, from, to);
        const auto needed = [margin](std::int64_t drawnTo, std::int64_t side, std::int64_t drawnFrom) {
            return (margin * drawnTo * side + drawnFrom - 1) / drawnFrom;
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
    if (smooth) bytes += (kPipelineColumnBytes + kLinearColumnBytes) * columns;
    for (const TSizeChoice& choice : settings.Sizes) {
        const TIconSize size = choice.Original ? TIconSize{picture.Width, picture.Height} : choice.Size;
        const std::uint64_t pixels = std::uint64_t(std::max(size.Width, 0)) * std::uint64_t(std::max(size.Height, 0));
        const std::uint64_t perPixel =
            window   ? (StoredAsPng(settings, choice) ? kWindowPngPixelBytes : kWindowBmpPixelBytes)
            : smooth ? kSmoothPixelBytes
                     : kSampledPixelBytes;
        bytes += perPixel * pixels + kImageColumnBytes * columns;
        if (StreamedAsPng(settings, choice)) bytes += kPngStreamBytes;
    }
    return bytes;
}
