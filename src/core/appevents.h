// The program's window messages as Qt events, with the numbers they have always
// had. Posted where the sender must not wait, sent where the answer is needed
// at once: the order of work depends on that difference.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

enum TAppMessage : int {
    WM_MAILSTART = 1025,    // import manager: open the journal, focus the start folder
    WM_MAILPROGRESS = 1026, // mailbox reading: total in WParam, index in LParam
    WM_MAILDONE = 1027,     // mailbox reading over: show the result
    WM_IMPORTINIT = 2228,   // import manager: texts and folders, then WM_MAILSTART
    WM_DIRSELECT = 2229,    // a directory pick (XML text in Text)
    WM_LOCATECERT = 2236,   // move the list to a certificate
    WM_FOCUSCONTROL = 2238, // give a control the focus
    WM_LISTCONTROL = 2239,  // attach the list / arm closing the documents window
    WM_SETORDERDOCS = 2324, // new text for the application's documents field
    WM_DOCIMGCHANGED = 2325,
    WM_READINBOX = 2327,   // import manager: read the mailbox
    WM_LOGEXCHANGE = 2339, // journal an exchanged file
    WM_AFTERSHOW = 2340,   // deferred start-up step
};

// All of them fit between QEvent::User and QEvent::MaxUser.
static_assert(int(QEvent::User) + int(WM_AFTERSHOW) < int(QEvent::MaxUser));

class TAppEvent : public QEvent {
public:
    TAppEvent(TAppMessage Message, qintptr WParam = 0, qintptr LParam = 0, const QString& Text = {},
              const QVariant& Data = {})
        : QEvent(TypeOf(Message)), FMessage(Message), FWParam(WParam), FLParam(LParam), FText(Text),
          FData(Data) {}

    static QEvent::Type TypeOf(TAppMessage Message) {
        return QEvent::Type(int(QEvent::User) + int(Message));
    }
    static bool Is(const QEvent* e, TAppMessage Message) { return e->type() == TypeOf(Message); }

    TAppMessage Message() const { return FMessage; }
    qintptr WParam() const { return FWParam; }
    qintptr LParam() const { return FLParam; }
    QString Text() const { return FText; }
    QVariant Data() const { return FData; }
    // The answer of a sent message.
    qintptr Result = 0;

private:
    TAppMessage FMessage;
    qintptr FWParam;
    qintptr FLParam;
    QString FText;
    QVariant FData;
};

// Posts (queued) or sends (handled before returning) a message to a window.
void PostAppMessage(QObject* Target, TAppMessage Message, qintptr WParam = 0, qintptr LParam = 0,
                    const QString& Text = {}, const QVariant& Data = {});
qintptr SendAppMessage(QObject* Target, TAppMessage Message, qintptr WParam = 0, qintptr LParam = 0,
                       const QString& Text = {}, const QVariant& Data = {});
