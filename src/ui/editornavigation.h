// Moving about the certificate editor: the keys that go from field to field
// in the form's tab order, the focus entering and leaving a field, and the
// page dragged with the mouse and scrolled with the wheel in its scroll box.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QEvent;
class QFrame;
class QScrollArea;
class QWidget;
class TEditorForm;

class TFieldNavigator : public QObject {
    Q_OBJECT
public:
    // Watches the input controls of Form (not the goods grid) on Page.
    TFieldNavigator(QFrame* Page, TEditorForm* Form);
    // Stops watching the controls (the page goes).
    void Detach();

    // Lets the drag and the wheel of the page move this scroll box.
    void AttachScrollArea(QScrollArea* Area);
    void ScrollToTop();

    void FocusNextField(bool Forward);
    void FocusControl(const QString& Name);
    // The input control holding the focus (the goods grid for any of its parts); empty when none.
    QString NameOfFocused() const;
    bool IsInputControl(QWidget* W) const;

    // The page's own mouse events: a left-button drag moves the scroll box. True when taken.
    bool PageMouseEvent(QEvent* e);

Q_SIGNALS:
    // The focus moved into or out of an input control (not a window or popup switch).
    void FieldEntered(QWidget* Control);
    void FieldLeft(QWidget* Control);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool ControlKey(QWidget* W, QEvent* e);

    QFrame* FPage;
    TEditorForm* FForm;
    QPointer<QScrollArea> FScrollArea;
    QObject* FViewport = nullptr; // compared only: it may be half destroyed
    QPoint PointDown;
    int FWheelRest = 0; // parts of a wheel notch not scrolled yet
    enum TMouseState { ms_Down, ms_ShiftDown, ms_Up } MouseState = ms_Up;
};
