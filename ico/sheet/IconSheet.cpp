/*
 * Lays out and paints a preview sheet of an icon file, then optionally encodes it as PNG.
 * LayoutIconSheet computes every rectangle first: the title, one text line per file-level finding,
 * then one row per directory entry, then the row of Windows' choices. DrawIconSheetImage makes
 * sure a Qt application exists, takes that layout and paints into it in the same top-to-bottom
 * order. DrawIconSheet wraps the painted image in PNG bytes. A finding whose Image is negative
 * belongs to the whole file; any other finding names an image index.
 */
#include "IconSheet.h"

#include "Exception.h"
#include "IconChoices.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Spacing, in pixels.
constexpr int kMargin = 16;      // around the sheet
constexpr int kTitle = 26;       // the title's line
constexpr int kLine = 16;        // one line of text
constexpr int kPad = 12;         // inside a ground, around the image
constexpr int kGap = 12;         // between the real and the magnified image
constexpr int kGroundGap = 8;    // between grounds
constexpr int kRowGap = 14;      // between images' rows
constexpr int kFrame = 4;        // the problem frame's distance from the row
constexpr int kCellGap = 12;     // between the cells of Windows' row
constexpr int kLargest = 256;    // the side drawn for an image larger than this is this
constexpr int kMagnified = 128;  // small images are magnified to about this side

// The side an image takes on the sheet: its data's size, or for one that
// cannot be read the directory's, both at most kLargest.
QSize DrawnSize(const toolbox::TIconFile& icon, std::size_t i) {
    const toolbox::TImageData& d = icon.Images[i];
    // An unreadable image falls back to the directory entry's size, so its row still gets a box in
    // which the red cross is drawn.
    const int w = d.Readable ? d.Width : icon.Entries[i].Width, h = d.Readable ? d.Height : icon.Entries[i].Height;
    return QSize(std::min(w, kLargest), std::min(h, kLargest));
}

// The worst severity among the findings on `image` (-1 for the file), and
// their codes; notes draw no frame.
struct TProblems {
    bool Error = false, Warning = false;
    std::string Codes;
};

// Codes are joined with ", " in the order the findings come, repeats included; notes add their
// code to the label but set neither flag.
TProblems ProblemsOf(const std::vector<toolbox::TFinding>& findings, int image) {
    TProblems p;
    for (const toolbox::TFinding& f : findings) {
        if (f.Image != image) continue;
        p.Error = p.Error || f.Severity == toolbox::TSeverity::Error;
        p.Warning = p.Warning || f.Severity == toolbox::TSeverity::Warning;
        p.Codes += (p.Codes.empty() ? "" : ", ") + f.Code;
    }
    return p;
}

// An unknown code gives an empty summary, so its line shows only severity and code.
const char* SummaryOf(const std::string& code) {
    for (const toolbox::TFindingKind& kind : toolbox::FindingKinds())
        if (code == kind.Code) return kind.Summary;
    return "";
}

QImage ToQImage(const TRgbaImage& image) {
    // Straight B, G, R, A bytes are ARGB32 (not premultiplied) on a
    // little-endian machine.
    QImage out(image.Width, image.Height, QImage::Format_ARGB32);
    // Copies Width * 4 bytes per row; Row(y) must hold at least that many bytes.
    for (int y = 0; y < image.Height; ++y) std::memcpy(out.scanLine(y), image.Row(y), std::size_t(image.Width) * 4);
    return out;
}

void FillChecker(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, kSheetCheckA);
    // Squares are counted from the rectangle's top-left corner; those whose column plus row index
    // is odd get the second colour. intersected clips the squares on the right and bottom edges so
    // none spills outside the rectangle.
    for (int y = rect.top(); y <= rect.bottom(); y += kSheetCheckSquare)
        for (int x = rect.left(); x <= rect.right(); x += kSheetCheckSquare)
            if (((x - rect.left()) / kSheetCheckSquare + (y - rect.top()) / kSheetCheckSquare) % 2 == 1)
                painter.fillRect(QRect(x, y, kSheetCheckSquare, kSheetCheckSquare).intersected(rect), kSheetCheckB);
}

void DrawUnreadable(QPainter& painter, const QRect& rect) {
    painter.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2));
    // Inset by one pixel so the two-pixel pen stays inside the rectangle.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    painter.drawLine(rect.topLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomLeft());
}

// Qt's messages go to stderr as they would, but for the offscreen
// platform's note that it made up a runtime folder, which says nothing about
// the sheet.
QtMessageHandler previousHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only this one message is dropped; every other message goes on to the handler that was
    // installed before.
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
    if (previousHandler) previousHandler(type, context, message);
}

void EnsureApplication() {
    if (QGuiApplication::instance()) return;
    // Installed before the application is built, so the message it prints during construction is
    // filtered too.
    previousHandler = qInstallMessageHandler(QuietHandler);
    // A platform chosen in the environment is kept; offscreen is used only when none is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "gloxen-ico";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: fonts are looked up through it.
    new QGuiApplication(argc, argv);
}

}  // namespace

TSheetLayout LayoutIconSheet(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings) {
    TSheetLayout layout;
    // Adds one for each file-level finding; the first image row starts below those lines.
    for (const toolbox::TFinding& f : findings) layout.FileFindingLines += f.Image < 0;
    int y = kMargin + kTitle + layout.FileFindingLines * kLine + kRowGap;
    int width = 0;
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        TSheetLayout::TImagePlace place;
        place.Image = int(i);
        const QSize size = DrawnSize(icon, i);
        const int side = std::max(size.width(), size.height());
        // Sides up to 64 are magnified to about 128, and never less than twice. For example, 16
        // gives 8, 32 gives 4, 20 gives 6, and 48 or 64 give 2.
        place.Magnification = side <= 64 ? std::max(2, kMagnified / side) : 1;
        const int m = place.Magnification;
        // The real image, the gap and the magnified copy sit side by side, and the magnified
        // height sets the row height. At 16 x 16 with magnification 8, that is 16 + 12 + 128 = 156
        // wide by 128 tall, so each ground is 180 x 152.
        const QSize inner(size.width() + (m > 1 ? kGap + size.width() * m : 0),
                          m > 1 ? size.height() * m : size.height());
        const int top = y + kFrame;
        int x = kMargin + kFrame;
        // Three equal grounds are laid left to right; x ends one kGroundGap past the last ground.
        for (int g = 0; g < 3; ++g) {
            place.Grounds[g] = QRect(x, top, inner.width() + 2 * kPad, inner.height() + 2 * kPad);
            place.Real[g] = QRect(QPoint(x + kPad, top + kPad), size);
            if (m > 1)
                place.Magnified[g] =
                    QRect(x + kPad + size.width() + kGap, top + kPad, size.width() * m, size.height() * m);
            x += place.Grounds[g].width() + kGroundGap;
        }
        // The label spans all three grounds, four pixels below them.
        place.Label = QRect(kMargin + kFrame, place.Grounds[0].bottom() + 4, x - kMargin - kFrame, kLine);
        // The frame encloses the grounds and the label at a distance of kFrame; it drops the
        // trailing ground gap so its right side mirrors its left.
        place.Frame = QRect(QPoint(kMargin, y), QPoint(x - kGroundGap + kFrame, place.Label.bottom() + kFrame));
        width = std::max(width, place.Frame.right() + 1);
        // The next row starts kRowGap below this frame.
        y = place.Frame.bottom() + 1 + kRowGap;
        layout.Images.push_back(place);
    }
    // Windows' row: a line of text, then a cell per standard size.
    if (!icon.Entries.empty()) {
        const std::vector<toolbox::TChoiceCandidate> candidates = toolbox::WindowsCandidates(icon);
        // Leaves room for the caption line that is drawn above the cells.
        y += kLine + 4;
        int x = kMargin;
        for (int size : toolbox::kStandardSizes) {
            TSheetLayout::TChoicePlace place;
            place.Size = size;
            place.Image = int(toolbox::WindowsIconChoice(candidates, size));
            place.Cell = QRect(x, y, size, size);
            // Every label is placed kStandardSizes.back() + 4 below the cells' top. A cell's
            // column is at least 40 wide so that its label fits.
            place.Label = QRect(x, y + toolbox::kStandardSizes.back() + 4, std::max(size, 40), kLine);
            x += std::max(size, 40) + kCellGap;
            layout.Windows.push_back(place);
        }
        width = std::max(width, x);
        y += toolbox::kStandardSizes.back() + 4 + kLine;
    }
    // The sheet is never narrower than 480 pixels, so the title has room even for a single small
    // image.
    layout.Width = std::max(width + kMargin, 480);
    layout.Height = y + kMargin;
    return layout;
}

QImage DrawIconSheetImage(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings,
                          const std::string& title) {
    EnsureApplication();
    const TSheetLayout layout = LayoutIconSheet(icon, findings);
    QImage sheet(layout.Width, layout.Height, QImage::Format_ARGB32);
    // The white fill matters because ARGB32 starts out with undefined pixels.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(12);
    QFont bold = font;
    bold.setPixelSize(15);
    bold.setBold(true);

    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRect(kMargin, kMargin, layout.Width - 2 * kMargin, kTitle), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(title + " - " + toolbox::KindName(icon.Kind) + ", " +
                                            std::to_string(icon.Entries.size()) +
                                            (icon.Entries.size() == 1 ? " image" : " images")));
    painter.setFont(font);
    int line = 0;
    // Draws one line per file-level finding, in order, matching the lines counted in
    // LayoutIconSheet.
    for (const toolbox::TFinding& f : findings) {
        if (f.Image >= 0) continue;
        painter.setPen(f.Severity == toolbox::TSeverity::Error     ? QColor(0xC0, 0x10, 0x10)
                       : f.Severity == toolbox::TSeverity::Warning ? QColor(0xC0, 0x60, 0x00)
                                                                   : QColor(0x40, 0x40, 0x40));
        painter.drawText(QRect(kMargin, kMargin + kTitle + line++ * kLine, layout.Width - 2 * kMargin, kLine),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(std::string(toolbox::SeverityName(f.Severity)) + " [" + f.Code + "] " +
                                                SummaryOf(f.Code)));
    }

    std::vector<QImage> images;
    // Each image is converted once and indexed by its image number; an unreadable image becomes a
    // null QImage, which is drawn as a cross.
    for (const toolbox::TImageData& d : icon.Images) images.push_back(d.Readable ? ToQImage(d.Pixels) : QImage());

    for (const TSheetLayout::TImagePlace& place : layout.Images) {
        const toolbox::TImageData& d = icon.Images[std::size_t(place.Image)];
        const QImage& image = images[std::size_t(place.Image)];
        painter.fillRect(place.Grounds[0], kSheetLight);
        painter.fillRect(place.Grounds[1], kSheetDark);
        FillChecker(painter, place.Grounds[2]);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (int g = 0; g < 3; ++g) {
            if (image.isNull()) {
                DrawUnreadable(painter, place.Real[g]);
                continue;
            }
            // Larger than the sheet's largest side: shown shrunk.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, image.size() != place.Real[g].size());
            painter.drawImage(place.Real[g], image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // Smoothing stays off here so the magnified pixels show as sharp squares.
            if (!place.Magnified[g].isEmpty()) painter.drawImage(place.Magnified[g], image);
        }
        const TProblems problems = ProblemsOf(findings, place.Image);
        std::string label = "#" + std::to_string(place.Image) + "  ";
        if (d.Readable)
            label += std::to_string(d.Width) + " x " + std::to_string(d.Height) + ", " + std::to_string(d.BitCount) +
                     " bits, " + (d.Png ? "PNG" : "bitmap") + (d.HasOwnAlpha ? ", own opacity" : "");
        else
            label += "unreadable: " + d.Error;
        // The factor is shown only for readable images; an unreadable one has no magnified copy.
        if (place.Magnification > 1 && d.Readable) label += "  (x" + std::to_string(place.Magnification) + ")";
        if (!problems.Codes.empty()) label += "   ! " + problems.Codes;
        painter.setPen(problems.Error     ? QColor(0xC0, 0x10, 0x10)
                       : problems.Warning ? QColor(0xC0, 0x60, 0x00)
                                          : Qt::black);
        painter.drawText(place.Label, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(label));
        // An image with only notes keeps a black label and gets no frame.
        if (problems.Error || problems.Warning) {
            painter.setPen(QPen(problems.Error ? QColor(0xE0, 0x20, 0x20) : QColor(0xF0, 0x90, 0x00), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(place.Frame.adjusted(1, 1, -1, -1));
        }
    }

    if (!layout.Windows.empty()) {
        painter.setPen(Qt::black);
        // The caption goes into the kLine + 4 pixels that LayoutIconSheet reserved above the
        // cells.
        painter.drawText(QRect(kMargin, layout.Windows[0].Cell.top() - kLine - 4, layout.Width - 2 * kMargin, kLine),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         "What Windows shows at each standard size (its loader's choice, scaled to the size):");
        // Smoothing is on because each chosen image is scaled to its cell's size.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (const TSheetLayout::TChoicePlace& place : layout.Windows) {
            FillChecker(painter, place.Cell);
            // The index comes from WindowsIconChoice and is used directly to pick from the
            // converted images.
            const QImage& image = images[std::size_t(place.Image)];
            if (image.isNull())
                DrawUnreadable(painter, place.Cell);
            else
                painter.drawImage(place.Cell, image);
            painter.setPen(Qt::black);
            painter.drawText(place.Label, Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(std::to_string(place.Size) + ": #" + std::to_string(place.Image)));
        }
    }
    // Ending the painter finishes every pending paint operation before the image is returned.
    painter.end();
    return sheet;
}

std::vector<std::uint8_t> DrawIconSheet(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings,
                                        const std::string& title) {
    const QImage sheet = DrawIconSheetImage(icon, findings, title);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG goes into an in-memory buffer; if encoding fails, an Exception is thrown instead of
    // returning partial bytes.
    if (!sheet.save(&buffer, "PNG")) throw Exception("The sheet could not be encoded as PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}
