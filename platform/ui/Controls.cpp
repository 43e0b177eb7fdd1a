/*
 * Small helpers shared by the controls: a design font that prefers Tahoma and otherwise falls back
 * to the system's general sans-serif font, an integer tag and a hint stored as widget properties,
 * and a label setter that skips unchanged text. SetHint sets the tooltip once, at call time, so
 * setting showHint on a parent later only takes effect after SetHint is called again.
 */
#include "Controls.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

namespace {

// Debian's fonts-wine ships a Tahoma-compatible face in its own folder,
// outside fontconfig's; it is added once for this program.
bool TahomaAvailable() {
    // The lambda runs on the first call only, so the font files are added at most once; the second
    // lookup tells whether either file supplied the family.
    static const bool available = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) return true;
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
        return QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive);
    }();
    return available;
}

}  // namespace

QFont DesignFont(int pixelSize) {
    QFont font;
    if (TahomaAvailable()) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(pixelSize);
    return font;
}

// An unset tag reads as 0.
int Tag(const QWidget* widget) { return widget->property("tag").toInt(); }

void SetTag(QWidget* widget, int tag) { widget->setProperty("tag", tag); }

void SetHint(QWidget* control, const QString& hint) {
    control->setProperty("hint", hint);
    bool showHint = false;
    // The walk goes from the control through its ancestors and stops at the first one whose
    // showHint property is true.
    for (const QWidget* w = control; w && !showHint; w = w->parentWidget()) showHint = w->property("showHint").toBool();
    // Only the part before the first '|' becomes the tooltip, so a hint "Save|Writes the picture"
    // shows "Save"; without showHint the tooltip is cleared.
    control->setToolTip(showHint ? hint.section(u'|', 0, 0) : QString());
}

void SetLabelText(QLabel* label, const QString& text) {
    // Unchanged text returns early, so no repaint and no accessibility event is raised.
    if (label->text() == text) return;
    label->setText(text);
    // Only labels without an explicit accessible name report a name change, because their shown
    // text is what serves as their name.
    if (label->accessibleName().isEmpty()) {
        QAccessibleEvent changed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
