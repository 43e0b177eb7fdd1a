/*
 * Implements the image control. The picture in bitmap_ is turned on demand into cache_, a QImage
 * that paintEvent draws either stretched over the whole control or unscaled at the top-left.
 * dirty_ marks cache_ as stale: each change that alters what is drawn sets it and schedules a
 * repaint, and the next paint rebuilds the cache once. Mouse handlers turn a left press and
 * release into OnClick and pass releases and double clicks to their handlers, each wrapped by
 * Guarded.
 */
#include "TImage.h"

#include "Application.h"
#include "BitmapImage.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

TImage::~TImage() = default;

TBitmap& TImage::Bitmap() {
    // Any non-const access counts as a change; the repaint is only queued, so it runs after the
    // caller's writes.
    dirty_ = true;
    update();
    return bitmap_;
}

void TImage::SetBitmap(const TBitmap& bitmap) {
    bitmap_ = bitmap;
    dirty_ = true;
    // The size is adjusted before the repaint, so the new picture paints at the control's new
    // size.
    AdjustToPicture();
    update();
}

void TImage::SetAutoSize(bool value) {
    autoSize_ = value;
    // Turning AutoSize off leaves the current size as it is.
    AdjustToPicture();
}

void TImage::SetStretch(bool value) {
    stretch_ = value;
    dirty_ = true;
    update();
}

void TImage::SetTransparent(bool value) {
    transparent_ = value;
    dirty_ = true;
    update();
}

void TImage::AdjustToPicture() {
    // A picture with a zero side does not resize the control.
    if (autoSize_ && bitmap_.Width() > 0 && bitmap_.Height() > 0) resize(bitmap_.Width(), bitmap_.Height());
}

QSize TImage::sizeHint() const {
    if (bitmap_.Empty()) return QWidget::sizeHint();
    return QSize(bitmap_.Width(), bitmap_.Height());
}

void TImage::resizeEvent(QResizeEvent*) {
    // Only stretched drawing depends on the control's size; an unstretched cache stays valid.
    if (stretch_) dirty_ = true;
}

bool TImage::ShrinksSmoothly() const {
    // With an 800x600 picture, a 400x300 control shrinks smoothly; 800x600 does not (nothing
    // smaller), and neither does 900x300 (one side larger).
    return stretch_ && !transparent_ && !bitmap_.Empty() && width() > 0 && height() > 0 && width() <= bitmap_.Width() &&
           height() <= bitmap_.Height() && (width() < bitmap_.Width() || height() < bitmap_.Height());
}

void TImage::paintEvent(QPaintEvent*) {
    if (dirty_ && ShrinksSmoothly()) {
        // Reduced once to the control's size, from the picture's own rows:
        // no full-size twin of a large picture is made for showing it.
        cache_ = BitmapToQImage(SmoothShrink(bitmap_, width(), height()));
        dirty_ = false;
    } else if (dirty_) {
        cache_ = BitmapToQImage(bitmap_);
        // A picture with its own alpha channel keeps it, and the transparent colour is not
        // applied.
        if (transparent_ && !cache_.isNull() && !bitmap_.HasAlpha()) {
            const TColor key = bitmap_.TransparentColor();
            const QRgb keyRgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
            cache_ = cache_.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < cache_.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(cache_.scanLine(y));
                for (int x = 0; x < cache_.width(); ++x)
                    if ((line[x] | 0xFF000000u) == keyRgb) line[x] = 0;
            }
        }
        dirty_ = false;
    }
    if (cache_.isNull()) return;
    QPainter painter(this);
    if (stretch_)
        painter.drawImage(rect(), cache_);
    else
        painter.drawImage(QPoint(0, 0), cache_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    // Only the left button arms a click; other buttons still reach OnMouseUp on release.
    if (event->button() == Qt::LeftButton) pressed_ = true;
    event->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        // The click fires only when the release is inside the control, so dragging off cancels it.
        if (rect().contains(at) && OnClick) Guarded(OnClick)();
    }
    // OnMouseUp gets every release, after any OnClick, with the position in control pixels.
    if (OnMouseUp) Guarded([&] { OnMouseUp(event->button(), event->modifiers(), at.x(), at.y()); })();
    event->accept();
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDblClick) Guarded(OnDblClick)();
    event->accept();
}
