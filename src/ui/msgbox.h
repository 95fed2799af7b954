// The program's message dialog and the style bits and results it shares with
// the system message box (the Windows values, so callers pass the same flags).
#pragma once

#include <QDialog>
#include <QList>
#include <QVariantList>

class QLabel;
class QCheckBox;
class QPushButton;

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// Added to the result when "never show again" was ticked.
inline constexpr int ID_NEVERAGAIN = 0x1000;

class TMessageBoxDlg : public QDialog {
    Q_OBJECT
public:
    TMessageBoxDlg(const QString& Text, const QString& Caption, int MaxLength, bool ShowNeverAgain,
                   unsigned Flags, QWidget* parent = nullptr);

    // The result: the pressed button's value, or the closed-otherwise value,
    // plus ID_NEVERAGAIN when the box was ticked.
    int Execute();

    // Index (0..7) of the picture the style bits select.
    static int IconIndex(unsigned Flags);
    static QPixmap IconImage(int index);

    void reject() override;

    QLabel* lblMessage = nullptr;
    QLabel* imgIcon = nullptr;
    QCheckBox* chkNeverAgain = nullptr;
    QList<QPushButton*> Buttons;

private:
    int FClosedValue = IDOK;
};

// Formats Format (picked, "%s" when empty) with Args, cuts it to MaxLength
// characters plus "..." when MaxLength > 0, and shows it.
int ShowMessageDlg(const QString& Caption, const QString& Format, const QVariantList& Args,
                   int MaxLength = 0, unsigned Flags = MB_OK | MB_ICONWARNING);

// Shows a ready text; the caption is still picked.
int ShowMessageBoxDlg(const QString& Text, const QString& Caption, int MaxLength = 0,
                      bool ShowNeverAgain = false, unsigned Flags = MB_OK | MB_ICONWARNING);

// The standard message box with a picked caption and text: the system box of
// the program's other messages. Returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBoxLang(QWidget* parent, const QString& Text, const QString& Caption, unsigned Flags);
// The same box for a text that is ready to show (picked already, or holding
// parts from outside such as an engine's error, which may contain "|").
int MessageBoxText(QWidget* parent, const QString& Text, const QString& Caption, unsigned Flags);
