/*
 * Loads a skin, a Qt style sheet read either from a packed "<name>.asz" file or from
 * "<name>/Options.dat" in the skin folder, and applies it to the whole application. Before use,
 * StyleSheetProblem scans the sheet for unbalanced braces, quotes and comments, then has Qt polish
 * a throwaway widget while a temporary message handler catches Qt's parse warning. ReadSheet
 * throws ESkinError for any failure, and Load turns that into an error message through the dialog
 * seam and leaves the manager inactive.
 */
#include "SkinManager.h"

#include "Application.h"
#include "Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QWidget>

namespace {

// Qt reports a sheet it cannot parse only as a warning while polishing; this
// catches such warnings for the duration of one check.
QString* capturedWarning = nullptr;
// Kept so that messages the capture does not claim still reach the handler that was installed
// before.
QtMessageHandler previousHandler = nullptr;

void CaptureParseWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only parse warnings are taken, and only while a check is running; everything else is passed
    // on.
    if (capturedWarning && type == QtWarningMsg && message.contains(QLatin1String("Could not parse"))) {
        *capturedWarning = message;
        return;
    }
    if (previousHandler) previousHandler(type, context, message);
}

QString ReadSheet(const QString& path, bool packed) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ESkinError(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    // readAll can stop early on a read error, which is caught here rather than handing on a
    // partial sheet.
    if (file.error() != QFileDevice::NoError) throw ESkinError(file.errorString().toStdString());
    if (packed) {
        // qUncompress gives nothing for damaged data, and also for a packed
        // empty text; an empty skin is useless either way.
        bytes = qUncompress(bytes);
        // The packed form is expected in qCompress's format, the one qUncompress reads.
        if (bytes.isEmpty()) throw ESkinError("the packed data is damaged");
    }
    // Stateless decoding of the whole buffer in one call means hasError() covers every byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString sheet = decoder.decode(bytes);
    if (decoder.hasError()) throw ESkinError("the text is not valid UTF-8");
    // A leading byte-order mark is dropped so it does not reach Qt's parser.
    if (sheet.startsWith(QChar(0xFEFF))) sheet.remove(0, 1);
    const QString problem = StyleSheetProblem(sheet);
    if (!problem.isEmpty()) throw ESkinError(problem.toStdString());
    return sheet;
}

}  // namespace

// For example "a { b }" ends at depth 0 and passes on to Qt's check, while "} a {" fails at its
// first character with depth -1.
QString StyleSheetProblem(const QString& sheet) {
    // Unbalanced braces are not always reported by Qt's parser; catch them here.
    int depth = 0;
    bool inString = false;
    QChar quote;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        const QChar c = sheet[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                inString = false;
        } else if (c == u'"' || c == u'\'') {
            inString = true;
            quote = c;
        } else if (c == u'/' && i + 1 < sheet.size() && sheet[i + 1] == u'*') {
            // Braces and quotes inside a comment are not counted.
            const qsizetype end = sheet.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) return QStringLiteral("a comment is not closed");
            i = end + 1;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth < 0) return QStringLiteral("a \"}\" has no matching \"{\"");
        }
    }
    if (inString) return QStringLiteral("a quoted text is not closed");
    if (depth != 0) return QStringLiteral("a \"{\" is not closed");

    QString warning;
    capturedWarning = &warning;
    // The handler is process-wide, so it is installed only for the polish below and restored
    // straight after.
    previousHandler = qInstallMessageHandler(CaptureParseWarning);
    {
        QWidget probe;
        probe.setStyleSheet(sheet);
        // Polishing is what makes Qt parse the sheet and emit its warning.
        probe.ensurePolished();
    }
    qInstallMessageHandler(previousHandler);
    capturedWarning = nullptr;
    if (!warning.isEmpty()) return QStringLiteral("the style sheet cannot be parsed");
    return QString();
}

void TsSkinManager::SetActive(bool active) {
    // Repeated calls with the same state do nothing.
    if (active == active_) return;
    active_ = active;
    if (active)
        Load();
    else if (!loadedFrom_.isEmpty()) {
        qApp->setStyleSheet(QString());
        loadedFrom_.clear();
    }
}

void TsSkinManager::Load() {
    const QDir folder(skinDirectory_);
    // The packed file is tried first, so it wins when both forms exist.
    const QString packed = folder.filePath(skinName_ + QStringLiteral(".asz"));
    const QString unpacked = folder.filePath(skinName_ + QStringLiteral("/Options.dat"));

    QString path;
    if (QFileInfo(packed).isFile())
        path = packed;
    else if (QFileInfo(unpacked).isFile())
        path = unpacked;
    // With no file found or no skin name, the manager switches itself off instead of reporting an
    // error.
    if (path.isEmpty() || skinName_.isEmpty()) {
        // Nothing to use and no skins of our own: the standard look.
        active_ = false;
        return;
    }

    try {
        const QString sheet = ReadSheet(path, path == packed);
        qApp->setStyleSheet(sheet);
        // Recorded so that SetActive(false) knows a sheet has to be removed.
        loadedFrom_ = path;
    } catch (const ESkinError& error) {
        active_ = false;
        // Without an application object the message box has an empty caption.
        const TApplication* application = Application();
        Dialogs().Message(nullptr, application ? application->Title() : QString(),
                          QStringLiteral("The skin \"%1\" cannot be loaded from \"%2\": %3.")
                              .arg(skinName_, QDir::toNativeSeparators(path), QString::fromStdString(error.Message())),
                          TMsgIcon::Error);
    }
}
