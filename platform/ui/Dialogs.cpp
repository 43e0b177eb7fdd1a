/*
 * Implements the dialog seam: one process-wide slot holds the TDialogs in use, created lazily as
 * the Qt-backed one and replaceable through InstallDialogs. TQtDialogs maps each request onto a Qt
 * file, colour or message dialog. TScriptedDialogs appends every request to requests_ and pops the
 * next queued answer, which becomes a cancel when the queue is empty. The picture and colour
 * dialog components call Dialogs() on every Execute, so whichever seam is installed at that moment
 * answers them.
 */
#include "Dialogs.h"

#include "ImageCodec.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

TDialogs::~TDialogs() = default;

namespace {

// A function-local static, so the slot exists before any call that reads or replaces it.
std::unique_ptr<TDialogs>& Installed() {
    static std::unique_ptr<TDialogs> dialogs;
    return dialogs;
}

// TMsgIcon::None, and any value not listed, gives a box without an icon.
QMessageBox::Icon ToQt(TMsgIcon icon) {
    switch (icon) {
        case TMsgIcon::Error: return QMessageBox::Critical;
        case TMsgIcon::Warning: return QMessageBox::Warning;
        case TMsgIcon::Information: return QMessageBox::Information;
        case TMsgIcon::Question: return QMessageBox::Question;
        case TMsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// Each extension gets a '*' in front, and all patterns also go into the leading "All" entry; with
// two formats A and B this gives "All (a b);;A (a);;B (b)".
QString PictureFilter() {
    QStringList all, kinds;
    for (const TImageFormat& format : ImageFormats()) {
        QStringList patterns;
        for (std::string_view extension : format.Extensions)
            patterns << u'*' + QString::fromLatin1(extension.data(), qsizetype(extension.size()));
        all << patterns;
        kinds << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(format.Description), patterns.join(u' '));
    }
    return QStringLiteral("All (%1);;").arg(all.join(u' ')) + kinds.join(QStringLiteral(";;"));
}

// The slot is empty at first and after InstallDialogs(nullptr); either way the next call creates a
// fresh TQtDialogs.
TDialogs& Dialogs() {
    auto& dialogs = Installed();
    if (!dialogs) dialogs = std::make_unique<TQtDialogs>();
    return *dialogs;
}

std::unique_ptr<TDialogs> InstallDialogs(std::unique_ptr<TDialogs> dialogs) {
    // Moving out leaves the slot empty until the next line fills it; the returned seam may be null
    // if none had been created yet.
    std::unique_ptr<TDialogs> previous = std::move(Installed());
    Installed() = std::move(dialogs);
    return previous;
}

// ---- Qt's dialogs -----------------------------------------------------------

std::optional<QString> TQtDialogs::OpenPicture(QWidget* parent, const QString& fileName) {
    // Qt gives an empty name when the dialog is cancelled, which becomes nullopt.
    const QString name = QFileDialog::getOpenFileName(parent, QString(), fileName, PictureFilter());
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> TQtDialogs::SavePicture(QWidget* parent, const QString& fileName) {
    // The caller decides about replacing files: no overwrite question here.
    const QString name = QFileDialog::getSaveFileName(parent, QString(), fileName, PictureFilter(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<TColor> TQtDialogs::PickColor(QWidget* parent, TColor initial) {
    // The colour is split into channels for QColor; an invalid result means the dialog was
    // cancelled.
    const QColor chosen =
        QColorDialog::getColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), parent);
    if (!chosen.isValid()) return std::nullopt;
    return RGBColor(std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue()));
}

int TQtDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                        const QStringList& buttons, int defaultButton) {
    // No standard buttons are added, so only the caller's labels appear.
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::NoButton, parent);
    std::vector<QPushButton*> pushButtons;
    // Every button gets the same role; which one was pressed is found after exec by comparing
    // pointers, not roles.
    for (const QString& label : buttons) pushButtons.push_back(box.addButton(label, QMessageBox::AcceptRole));
    // A default index outside the list is ignored and Qt picks the default.
    if (defaultButton >= 0 && defaultButton < int(pushButtons.size()))
        box.setDefaultButton(pushButtons[std::size_t(defaultButton)]);
    // Escape and the window's close box answer with the last button, the
    // "Cancel" of a question box.
    if (pushButtons.size() > 1) box.setEscapeButton(pushButtons.back());
    box.exec();
    // clickedButton() matches none of the buttons when the box closes without one, which yields
    // -1.
    for (std::size_t i = 0; i < pushButtons.size(); ++i)
        if (box.clickedButton() == pushButtons[i]) return int(i);
    return -1;
}

// A single OK button; the result is not needed, only that the box is dismissed.
void TQtDialogs::Message(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon) {
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void TQtDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

// ---- Scripted answers -------------------------------------------------------

TScriptedDialogs::TAnswer TScriptedDialogs::Next() {
    // An empty script answers as a cancel, so unscripted dialogs never block a test.
    if (answers_.empty()) return TAnswer::Cancel();
    const TAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<QString> TScriptedDialogs::FileRequest(TKind kind, const QString& fileName) {
    TRequest request;
    request.Kind = kind;
    request.FileName = fileName;
    requests_.push_back(request);
    // The answer is consumed whatever kind it was scripted for, so a Press(1) meeting a file
    // dialog yields nullopt.
    return Next().FileName;
}

std::optional<QString> TScriptedDialogs::OpenPicture(QWidget*, const QString& fileName) {
    return FileRequest(TKind::OpenPicture, fileName);
}

std::optional<QString> TScriptedDialogs::SavePicture(QWidget*, const QString& fileName) {
    return FileRequest(TKind::SavePicture, fileName);
}

std::optional<TColor> TScriptedDialogs::PickColor(QWidget*, TColor initial) {
    TRequest request;
    request.Kind = TKind::PickColor;
    request.Color = initial;
    requests_.push_back(request);
    // Like the file dialogs, a non-colour answer here reads as cancelled.
    return Next().Color;
}

int TScriptedDialogs::Confirm(QWidget*, const QString& caption, const QString& text, TMsgIcon icon,
                              const QStringList& buttons, int defaultButton) {
    TRequest request;
    request.Kind = TKind::Confirm;
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    requests_.push_back(request);
    const int button = Next().Button;
    // A scripted button outside the offered ones reads as closed without a button: with two
    // buttons, Press(2) gives -1.
    return button >= 0 && button < buttons.size() ? button : -1;
}

void TScriptedDialogs::Message(QWidget*, const QString& caption, const QString& text, TMsgIcon icon) {
    TRequest request;
    request.Kind = TKind::Message;
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    // The request mirrors the Qt box's single OK button, and no scripted answer is consumed.
    request.Buttons = QStringList{QStringLiteral("OK")};
    request.DefaultButton = 0;
    requests_.push_back(request);
}

// Only recorded; nothing is opened and no answer is consumed.
void TScriptedDialogs::OpenUrl(const QUrl& url) {
    TRequest request;
    request.Kind = TKind::OpenUrl;
    request.Url = url;
    requests_.push_back(request);
}

// ---- Dialog components ------------------------------------------------------

bool TPictureFileDialog::Execute() {
    // ask_ is the OpenPicture or SavePicture member chosen by the derived constructor; calling it
    // through Dialogs() reaches whichever seam is installed now.
    const std::optional<QString> name = (Dialogs().*ask_)(owner_, fileName_);
    // On cancel the previous name is kept for the next use.
    if (!name) return false;
    fileName_ = *name;
    return true;
}

bool TColorDialog::Execute() {
    // The dialog opens on the last confirmed colour, black at first.
    const std::optional<TColor> color = Dialogs().PickColor(owner_, color_);
    if (!color) return false;
    color_ = *color;
    return true;
}
