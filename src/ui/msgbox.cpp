/*
 * Builds the program's own message dialog and routes messages through one of two paths.
 * ShowMessageDlg and ShowMessageBoxDlg end in TMessageBoxDlg, whose icon, label, optional tick box
 * and buttons are placed by hand from the style bits. MessageBoxLang and MessageBoxText end in a
 * QMessageBox. Both paths first return the closed answer when messages run unattended, then hand
 * the request to the message hook when one is set, and only otherwise log it and show a window.
 * Results are the IDOK/IDCANCEL/IDYES/IDNO numbers of msgbox.h, with ID_NEVERAGAIN added by the
 * own dialog when its box is ticked.
 */
#include "msgbox.h"

#include "langtext.h"
#include "msghook.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

namespace {

// Layout in pixels. The icon sits at (12, 12) and the label starts at x 56, clear of the 32-pixel
// icon. Buttons are 75 by 25 with 10 pixels between them.
constexpr int kIconLeft = 12;
constexpr int kIconTop = 12;
constexpr int kLabelLeft = 56;
constexpr int kLabelTop = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 10;

// Cuts only when maxLength is positive and the text is longer: "abcdef" with 3 gives "abc...",
// three characters over the limit. Zero or less keeps the text whole.
QString cutText(const QString& text, int maxLength) {
    if (maxLength > 0 && text.size() > maxLength)
        return text.left(maxLength) + QStringLiteral("...");
    return text;
}

// Uses the widget's screen, else the primary screen, else a 1024 by 768 rectangle, so the sizing
// below always has a width to compare against.
QRect screenRect(QWidget* w) {
    QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Shared by the question and information pictures. The circle is inset by 1.5 so its 1.5-pixel
// outline stays inside the 32-pixel image, and a bold 20-pixel glyph is centred in the whole
// square.
void drawCircleIcon(QPainter& p, const QColor& fill, const QString& glyph, const QColor& ink) {
    p.setPen(QPen(fill.darker(130), 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, glyph);
}

} // namespace

// Paints on a transparent 32 by 32 pixmap. Index 0 and any index outside 1..7 fall to the default
// case, so IconIndex's 0 shows the cross picture.
QPixmap TMessageBoxDlg::IconImage(int index) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
        drawCircleIcon(p, QColor(0x2a, 0x6f, 0xd6), QStringLiteral("?"), Qt::white);
        break;
    case 2: {
        QPainterPath tri;
        tri.moveTo(16, 2);
        tri.lineTo(30.5, 29);
        tri.lineTo(1.5, 29);
        tri.closeSubpath();
        p.setPen(QPen(QColor(0xb0, 0x80, 0x00), 1.5));
        p.setBrush(QColor(0xff, 0xc8, 0x1e));
        p.drawPath(tri);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(18);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 8, 32, 22), Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case 3:
        drawCircleIcon(p, QColor(0x1e, 0x88, 0xe5), QStringLiteral("i"), Qt::white);
        break;
    case 4: { // done
        p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 1.5));
        p.setBrush(QColor(0x43, 0xa0, 0x47));
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
        break;
    }
    case 5: { // mail
        p.setPen(QPen(QColor(0x45, 0x5a, 0x64), 1.5));
        p.setBrush(QColor(0xec, 0xef, 0xf1));
        p.drawRect(QRectF(2.5, 7.5, 27, 18));
        p.drawPolyline(QPolygonF({QPointF(2.5, 7.5), QPointF(16, 18), QPointF(29.5, 7.5)}));
        break;
    }
    case 6: { // signature / lock
        p.setPen(QPen(QColor(0x6d, 0x4c, 0x41), 2.5));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the ellipse
        // as the shackle.
        p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
        p.drawLine(QPointF(9, 11), QPointF(9, 15));
        p.drawLine(QPointF(23, 11), QPointF(23, 15));
        p.setPen(QPen(QColor(0x8d, 0x6e, 0x00), 1.5));
        p.setBrush(QColor(0xff, 0xb3, 0x00));
        p.drawRoundedRect(QRectF(5.5, 14.5, 21, 15), 2, 2);
        break;
    }
    case 7: { // database
        p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.5));
        p.setBrush(QColor(0x90, 0xa4, 0xae));
        p.drawRect(QRectF(5.5, 7, 21, 19));
        p.drawEllipse(QRectF(5.5, 21, 21, 9));
        // The pen-less rectangle repaints the body colour over the upper outline of the bottom
        // ellipse, so only its lower curve shows below the body.
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(6.3, 20, 19.4, 5));
        p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.5));
        p.setBrush(QColor(0xcf, 0xd8, 0xdc));
        p.drawEllipse(QRectF(5.5, 2.5, 21, 9));
        break;
    }
    default: // stop
        p.setPen(QPen(QColor(0xb7, 0x1c, 0x1c), 1.5));
        p.setBrush(QColor(0xe5, 0x39, 0x35));
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
        p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
        break;
    }
    return pm;
}

// MB_ICONHAND and MB_ICONQUESTION together make 0x30, so that pair is tested before either single
// bit. After it the first set bit wins in the order shown, and no bit gives 0, the same index as
// MB_ICONHAND. For example 0x30 gives 2, 0x24 gives 1 and 0x100 gives 4.
int TMessageBoxDlg::IconIndex(unsigned Flags) {
    if ((Flags & 0x30) == 0x30) return 2;
    if (Flags & 0x10) return 0;
    if (Flags & 0x20) return 1;
    if (Flags & 0x40) return 3;
    if (Flags & 0x100) return 4;
    if (Flags & 0x200) return 5;
    if (Flags & 0x400) return 6;
    if (Flags & 0x800) return 7;
    return 0;
}

TMessageBoxDlg::TMessageBoxDlg(const QString& Text, const QString& Caption, int MaxLength,
                               bool ShowNeverAgain, unsigned Flags, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("MessageBoxDlg"));
    setWindowTitle(GetLangText(Caption));

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(kIconLeft, kIconTop, 32, 32);
    imgIcon->setPixmap(IconImage(IconIndex(Flags)));

    // MaxLength cuts the text here. ShowMessageBoxDlg cuts the text itself and passes 0, so the
    // text is not cut twice.
    lblMessage = new QLabel(cutText(Text, MaxLength), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Plain text with mouse selection lets the user copy the message exactly as given, with no
    // markup read from it.
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chkNeverAgain = new QCheckBox(
        GetLangText("Больше не показывать это cooбщение|Більше не показувати це повідомлення"),
        this);
    chkNeverAgain->setObjectName(QStringLiteral("chkNeverAgain"));
    // The tick box always exists so Execute can read it. When hidden it cannot be ticked, so
    // ID_NEVERAGAIN is not added.
    chkNeverAgain->setVisible(ShowNeverAgain);

    // The label takes the width of its longest line; a text wider than the
    // screen wraps instead.
    const QRect screen = screenRect(parent);
    const QFontMetrics fm(lblMessage->font());
    const QString shown = lblMessage->text();
    int labelWidth = 0;
    const QStringList lines = shown.split(u'\n');
    for (const QString& line : lines)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(line));
    int labelHeight = fm.lineSpacing() * int(lines.size());
    // Adds 20 pixels of right margin. Example: labelWidth 340 gives clientWidth 416, while a
    // 100-pixel line gives 176, which is raised to the 300 minimum.
    int clientWidth = kLabelLeft + labelWidth + 20;
    // When the dialog would not fit with 10 pixels to spare, it takes the screen width minus 10
    // and the label wraps. Its height is then measured by wrapping the whole text in that width,
    // with 1 << 20 leaving the height unbounded.
    if (screen.width() < clientWidth + 10) {
        clientWidth = screen.width() - 10;
        labelWidth = clientWidth - kLabelLeft - 20;
        lblMessage->setWordWrap(true);
        labelHeight =
            fm.boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::TextWordWrap, shown).height();
    } else if (clientWidth < 300) {
        clientWidth = 300;
    }
    // Our font is wider than the one the sizes were made for: never cut the check box.
    if (ShowNeverAgain)
        clientWidth =
            std::max(clientWidth, std::min(screen.width() - 10,
                                           kLabelLeft + chkNeverAgain->sizeHint().width() + 10));
    lblMessage->setGeometry(kLabelLeft, kLabelTop, labelWidth, labelHeight);
    // A label no taller than the icon keeps a fixed height of 150. A taller label adds 118 for the
    // margins, tick box and buttons. Without the tick box its 25-pixel row is dropped, so a
    // one-line message gives 125.
    int clientHeight = labelHeight <= 32 ? 150 : labelHeight + 118;
    if (!ShowNeverAgain) clientHeight -= 25;
    // The tick box row sits 26 pixels above the button row, which starts 32 pixels above the
    // bottom.
    chkNeverAgain->setGeometry(kLabelLeft, clientHeight - 32 - 26, clientWidth - kLabelLeft - 10,
                               20);

    struct ButtonDef {
        const char* text;
        int value;
    };
    // Bit 4 is tested first, then both low bits, then bit 1. FClosedValue keeps the answer that
    // Escape or the close command gives for each set: No, Cancel, Cancel, OK.
    QList<ButtonDef> defs;
    if (Flags & 4) {
        defs = {{"Да|Так", IDYES}, {"Нет|Ні", IDNO}};
        FClosedValue = IDNO;
    } else if ((Flags & 3) == 3) {
        defs = {{"Да|Так", IDYES}, {"Нет|Ні", IDNO}, {"Отмена|Відміна", IDCANCEL}};
        FClosedValue = IDCANCEL;
    } else if (Flags & 1) {
        defs = {{"OK", IDOK}, {"Отмена|Відміна", IDCANCEL}};
        FClosedValue = IDCANCEL;
    } else {
        defs = {{"OK", IDOK}};
        FClosedValue = IDOK;
    }
    const int n = int(defs.size());
    // Buttons are centred as a block: two buttons in a 300-pixel dialog start at (300 - 150 - 10)
    // / 2 = 70.
    int left = (clientWidth - n * kButtonWidth - (n - 1) * kButtonGap) / 2;
    for (const ButtonDef& def : defs) {
        auto* button = new QPushButton(GetLangText(def.text), this);
        button->setObjectName(QStringLiteral("btn%1").arg(def.value));
        button->setGeometry(left, clientHeight - 32, kButtonWidth, kButtonHeight);
        // Auto-default is off so moving focus between buttons does not move the default; only the
        // first button is made default.
        button->setAutoDefault(false);
        const int value = def.value;
        // Each button ends exec with its own value, which Execute then returns.
        connect(button, &QPushButton::clicked, this, [this, value] { done(value); });
        Buttons.append(button);
        left += kButtonWidth + kButtonGap;
    }
    Buttons.first()->setDefault(true);
    Buttons.first()->setFocus();

    setFixedSize(clientWidth, clientHeight);
    // The dialog is centred on the screen found above, not on the parent window.
    move(screen.center() - QPoint(clientWidth / 2, clientHeight / 2));
}

// Escape and the window's close command both land here. Escape answers with the
// closed-otherwise value, so in a Yes/No/Cancel question it is Cancel, never No.
void TMessageBoxDlg::reject() {
    done(FClosedValue);
}

int TMessageBoxDlg::Execute() {
    const int result = exec();
    // Yes with the box ticked returns 6 + 0x1000 = 0x1006; callers mask ID_NEVERAGAIN off to get
    // the button.
    return result + (chkNeverAgain->isChecked() ? ID_NEVERAGAIN : 0);
}

// The text is cut once here and the dialog gets MaxLength 0. The hook and the log see the cut text
// and the picked caption, while the dialog picks the raw Caption itself. When unattended, the
// result is ClosedAnswer for the flags and no window opens.
int ShowMessageBoxDlg(const QString& Text, const QString& Caption, int MaxLength,
                      bool ShowNeverAgain, unsigned Flags) {
    const QString text = cutText(Text, MaxLength);
    if (MessagesUnattended()) return ClosedAnswer(Flags);
    if (const auto& hook = MessageHook())
        return hook({TMessageRequest::Dialog, GetLangText(Caption), text, Flags, ShowNeverAgain});
    LogShownMessage({TMessageRequest::Dialog, GetLangText(Caption), text, Flags, ShowNeverAgain});
    TMessageBoxDlg dlg(text, Caption, 0, ShowNeverAgain, Flags, QApplication::activeWindow());
    return dlg.Execute();
}

int ShowMessageDlg(const QString& Caption, const QString& Format, const QVariantList& Args,
                   int MaxLength, unsigned Flags) {
    // An empty Format becomes "%s" without going through GetLangText. The formatted text is cut
    // here, and ShowMessageBoxDlg gets 0 so it cuts nothing more.
    const QString format = Format.isEmpty() ? QStringLiteral("%s") : GetLangText(Format);
    return ShowMessageBoxDlg(cutText(FormatText(format, Args), MaxLength), Caption, 0, false,
                             Flags);
}

int MessageBoxLang(QWidget* parent, const QString& Text, const QString& Caption, unsigned Flags) {
    return MessageBoxText(parent, GetLangText(Text), Caption, Flags);
}

// Follows the same order as ShowMessageBoxDlg: unattended, then hook, then log and show. Only the
// caption is picked; the text is used as given.
int MessageBoxText(QWidget* parent, const QString& text, const QString& Caption, unsigned Flags) {
    const QString caption = GetLangText(Caption);
    if (MessagesUnattended()) return ClosedAnswer(Flags);
    if (const auto& hook = MessageHook())
        return hook({TMessageRequest::System, caption, text, Flags, false});

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(caption);
    if (Flags & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Texts may come from servers or the database: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Only the bits under 0x70 choose the standard icon; with none of them set the box shows no
    // icon.
    switch (Flags & 0x70) {
    case 0x10:
        box.setIcon(QMessageBox::Critical);
        break;
    case 0x20:
        box.setIcon(QMessageBox::Question);
        break;
    case 0x30:
        box.setIcon(QMessageBox::Warning);
        break;
    case 0x40:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QList<QPair<QMessageBox::StandardButton, int>> buttons;
    // Abort, Retry and Ignore answer 3, 4 and 5, values with no named constant in msgbox.h.
    switch (Flags & 0xF) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons)
        set |= b.first;
    box.setStandardButtons(set);
    // MB_DEFBUTTON3 wins over MB_DEFBUTTON2, and the index is clamped to the last button. Yes/No
    // with MB_DEFBUTTON3 gives min(2, 1) = 1, so No is the default.
    const int defIndex = (Flags & MB_DEFBUTTON3) ? 2 : (Flags & MB_DEFBUTTON2) ? 1 : 0;
    box.setDefaultButton(buttons.value(std::min<int>(defIndex, int(buttons.size()) - 1)).first);
    LogShownMessage({TMessageRequest::System, caption, text, Flags, false});
    box.exec();
    // A box closed without a button has no clicked standard button, so no entry matches and the
    // fallback below runs.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& b : buttons)
        if (b.first == clicked) return b.second;
    // Closed without a button: the cancelling answer, as the system box gives.
    if (set & QMessageBox::Cancel) return IDCANCEL;
    // Without a Cancel button, Yes/No answers No and every other set answers OK,
    // Abort/Retry/Ignore included.
    return (Flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}
