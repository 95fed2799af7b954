/*
 * Handles the keyboard and mouse on the certificate editor's page. Arrow, page and Enter keys move
 * between the form's input controls in tab order, a left-button drag moves the page inside its
 * scroll area, and the plain wheel scrolls the page by a fixed step. It event-filters every
 * tab-order control except the goods grid, and also the scroll area's viewport once
 * AttachScrollArea has been called. Focus moves between fields are reported through FieldEntered
 * and FieldLeft. Detach clears FViewport, which ends the wheel handling.
 */
#include "editornavigation.h"

#include "editorform.h"
#include "goodsgrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

TFieldNavigator::TFieldNavigator(QFrame* Page, TEditorForm* Form)
    : QObject(Page), FPage(Page), FForm(Form) {
    // Every control in the form's tab order gets this filter except the goods grid, whose keys
    // this class does not see.
    for (const QString& n : Form->TabOrder())
        if (QWidget* w = Form->Control(n); w && w != Form->Goods()) w->installEventFilter(this);
}

void TFieldNavigator::Detach() {
    for (QWidget* w : FForm->Controls())
        w->removeEventFilter(this);
    FViewport = nullptr;
}

void TFieldNavigator::AttachScrollArea(QScrollArea* Area) {
    if (FScrollArea) FScrollArea->viewport()->removeEventFilter(this);
    FScrollArea = Area;
    FViewport = Area ? Area->viewport() : nullptr;
    if (Area) Area->viewport()->installEventFilter(this);
}

void TFieldNavigator::ScrollToTop() {
    if (FScrollArea) FScrollArea->verticalScrollBar()->setValue(0);
}

bool TFieldNavigator::IsInputControl(QWidget* W) const {
    // A widget counts only when the form registers it under its own object name, which leaves out
    // labels, buttons and the grid.
    return W && W != FForm->Goods() && FForm->Control(W->objectName()) == W;
}

QString TFieldNavigator::NameOfFocused() const {
    // Walking up the parents maps a focused child widget to the control it belongs to. The walk
    // stops at the page.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == FForm->Goods()) return kGoodsGrid;
        if (IsInputControl(w)) return w->objectName();
        if (w == FPage) break;
    }
    return {};
}

// A left press starts dragging the page with a closed-hand cursor. With Shift held it only records
// the press, and later moves just restore the normal cursor.
bool TFieldNavigator::PageMouseEvent(QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && FScrollArea) {
            PointDown = me->position().toPoint();
            MouseState = me->modifiers() & Qt::ShiftModifier ? ms_ShiftDown : ms_Down;
            if (MouseState == ms_Down) FPage->setCursor(Qt::ClosedHandCursor);
            return true;
        }
    } else if (e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->buttons() == Qt::LeftButton && FScrollArea) {
            if (MouseState != ms_Down) {
                FPage->unsetCursor();
                return true;
            }
            QScrollBar* v = FScrollArea->verticalScrollBar();
            QScrollBar* h = FScrollArea->horizontalScrollBar();
            const QPoint p = me->position().toPoint();
            // The ranges of the scroll box count the whole page, Qt's maxima leave out one page
            // step.
            if (v->value() >= 0 &&
                v->value() + (FScrollArea->height() - 27) <= v->maximum() + v->pageStep()) {
                // The shift is the distance from the press point with its sign reversed, so the
                // content moves along with the mouse.
                v->setValue(v->value() + (PointDown.y() - p.y()));
                if (h->value() >= 0 &&
                    h->value() + (FScrollArea->width() - 27) <= h->maximum() + h->pageStep())
                    h->setValue(h->value() + (PointDown.x() - p.x()));
            }
            return true;
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        FPage->unsetCursor();
        MouseState = ms_Up;
    }
    return false;
}

bool TFieldNavigator::eventFilter(QObject* o, QEvent* e) {
    if (o == FViewport && FViewport) {
        if (e->type() != QEvent::Wheel || !FScrollArea) return false;
        auto* we = static_cast<QWheelEvent*>(e);
        if (we->modifiers() == Qt::NoModifier) {
            // 90 pixels a notch; touchpads and fine wheels send pixels or parts
            // of a notch, which add up instead of being dropped.
            QScrollBar* v = FScrollArea->verticalScrollBar();
            int delta = 0;
            if (!we->pixelDelta().isNull()) {
                delta = we->pixelDelta().y();
            } else {
                // angleDelta counts 120 per notch, so each unit is scaled by 90/120 and the
                // remainder is carried to the next event. A delta of 7 gives 630, scrolls 5 pixels
                // and keeps 30.
                FWheelRest += we->angleDelta().y() * 90;
                delta = FWheelRest / 120;
                FWheelRest %= 120;
            }
            // A positive delta means scrolling up, so it lowers the value, clamped to the bar's
            // range.
            v->setValue(qBound(v->minimum(), v->value() - delta, v->maximum()));
            return true;
        }
        return false;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !IsInputControl(w)) return false;
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // The window losing or regaining the activation, or a menu or dialog
        // over it, is no move to another field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
        if (e->type() == QEvent::FocusIn)
            Q_EMIT FieldEntered(w);
        else
            Q_EMIT FieldLeft(w);
        break;
    }
    case QEvent::Wheel:
        // Drop-down lists ignore the wheel: it neither changes them nor scrolls.
        if (qobject_cast<QComboBox*>(w)) return true;
        break;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString name = w->objectName();
        const bool first = name == QLatin1String("col1_cor_cli_code");
        const bool last = name == QLatin1String("ed_order_issued");
        // In a memo, the focus leaves on Enter on a blank line, Down on the last visual line and
        // Up on the first visual line. Other keys edit as usual.
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            const QTextCursor c = m->textCursor();
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                c.block().text().trimmed().isEmpty() && k->modifiers() == Qt::NoModifier) {
                FocusNextField(true);
                return true;
            }
            if (k->key() == Qt::Key_Down && c.block() == m->document()->lastBlock()) {
                const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
                if (!line.isValid() || line.lineNumber() == c.block().layout()->lineCount() - 1) {
                    FocusNextField(true);
                    return true;
                }
            }
            if (k->key() == Qt::Key_Up && !c.hasSelection() &&
                c.block() == m->document()->firstBlock()) {
                const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
                if (!line.isValid() || line.lineNumber() == 0) {
                    FocusNextField(false);
                    return true;
                }
            }
            break;
        }
        auto* cb = qobject_cast<QComboBox*>(w);
        // While a combo's list is open, its keys belong to the list.
        if (cb && cb->view()->isVisible()) break;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter in the last field goes on to the field's default handling.
            if (last) break;
            FocusNextField(true);
            return true;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            // Up and Down are always consumed, so the first field keeps the focus on Up and the
            // last field keeps it on Down.
            if (!first) FocusNextField(false);
            return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            if (!last) FocusNextField(true);
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void TFieldNavigator::FocusNextField(bool Forward) {
    QStringList order;
    for (const QString& n : FForm->TabOrder()) {
        QWidget* w = FForm->Control(n);
        if (w && w != FForm->Goods() && w->focusPolicy() & Qt::TabFocus && w->isEnabled())
            order << n;
    }
    if (order.isEmpty()) return;
    const QString cur = NameOfFocused();
    // The focused grid counts as the remarks field, so Forward goes to the field after remarks and
    // back goes to the one before it. A focus outside the order starts over at the first field in
    // either direction.
    int i = order.indexOf(cur);
    if (i < 0 && cur == kGoodsGrid) i = order.indexOf(QStringLiteral("ed_cor_remarks"));
    i = i < 0 ? 0 : (Forward ? i + 1 : i - 1);
    // Moving past either end leaves the focus where it is.
    if (i < 0 || i >= order.size()) return;
    FocusControl(order[i]);
}

void TFieldNavigator::FocusControl(const QString& Name) {
    QWidget* w = FForm->Control(Name);
    // Names outside the control map, such as buttons, are looked up among the page's children.
    if (!w) w = FPage->findChild<QWidget*>(Name);
    if (!w) return;
    // After a dialog the window may have lost the activation.
    if (!w->window()->isActiveWindow()) w->window()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    if (FScrollArea) FScrollArea->ensureWidgetVisible(w, 20, 20);
}
