/*
 * A label that acts as a link: it shows blue text until hovered, then the application's normal
 * text colour, and a left click hands url_ to the desktop through the dialog seam.
 */
#include "TWebLabel.h"

#include "Application.h"
#include "Dialogs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QUrl>

TWebLabel::TWebLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    // Starts in the unhovered, blue state.
    ShowHover(false);
}

void TWebLabel::ShowHover(bool hovered) {
    hovered_ = hovered;
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText,
                    hovered ? QApplication::palette(this).color(QPalette::WindowText) : QColor(Qt::blue));
    setPalette(colors);
}

void TWebLabel::enterEvent(QEnterEvent* event) {
    ShowHover(true);
    QLabel::enterEvent(event);
}

void TWebLabel::leaveEvent(QEvent* event) {
    ShowHover(false);
    QLabel::leaveEvent(event);
}

void TWebLabel::mousePressEvent(QMouseEvent* event) {
    // With no address set, or another button, the press goes to QLabel as usual.
    if (event->button() == Qt::LeftButton && !url_.isEmpty()) {
        event->accept();
        // fromUserInput also accepts an address given without a scheme.
        Guarded([this] { Dialogs().OpenUrl(QUrl::fromUserInput(url_)); })();
        return;
    }
    QLabel::mousePressEvent(event);
}
