#pragma once
// SVG pictures through librsvg, for the command line (the window does not
// read them). A vector picture has no pixels of its own: each icon image is
// drawn from it at its own size, never shrunk from a larger drawing.
//
// The document is read from memory without a base address, so librsvg
// follows no reference to another file or to the network (images, <use>,
// style sheets and XInclude of anything but data: addresses stay empty).
// librsvg's own limits on the XML parser (nesting, entity expansion) and on
// elements stay on; the file itself may be at most kMaxSvgBytes, and its own
// size at most kMaxImageSide on a side. No Qt; GLib and cairo stay inside.

#include "ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TSvgDocument {
public:
    static constexpr std::size_t kMaxSvgBytes = std::size_t(32) << 20;

    // Parses `size` bytes. EInvalidImage "SVG: ..." for a document librsvg
    // refuses, one without a size (no width and height, no view box), one
    // larger than the limits, or more bytes than kMaxSvgBytes.
    TSvgDocument(const void* data, std::size_t size);
    // Reads the file at `path` first: EFOpenError when it cannot be opened.
    static TSvgDocument FromFile(const std::string& path);
    TSvgDocument(TSvgDocument&&) noexcept;
    ~TSvgDocument();

    // The picture's own size in whole pixels: its width and height (at 96
    // dots per inch for physical units), else its view box, rounded up.
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Draws the document into a width x height picture and hands it to
    // `sink` row by row as a decoder would: pf32bit with opacity,
    // premultiplied (cairo's own rounding), or straight for a sink that asks,
    // each channel c * 255 / a rounded as cairo's PNG writer rounds it (so
    // the rows are exactly those rsvg-convert stores). The part of the
    // picture at (fromX, fromY) of fromWidth x fromHeight, in the picture's
    // own pixels, covers the rectangle (toX, toY, toWidth, toHeight) of the
    // drawing; the rest stays transparent, or is `background`, opaque, when
    // one is given. EInvalidImage when librsvg cannot draw the document.
    void Render(IRowSink& sink, int width, int height, double fromX, double fromY, double fromWidth, double fromHeight,
                double toX, double toY, double toWidth, double toHeight,
                std::optional<TColor> background = std::nullopt) const;

private:
    struct THandle;
    std::unique_ptr<THandle> handle_;
    int width_ = 0;
    int height_ = 0;
    double documentWidth_ = 0;  // the size in CSS pixels, before rounding up
    double documentHeight_ = 0;
};
