/*
 * A modal dialog lists unfilled fields under a yes/no question, and each list item carries the
 * object name of its control in Qt::UserRole. A double click or Enter on an item posts
 * WM_FOCUSCONTROL to the owner with that name and the widget found by it, then closes the dialog
 * as No. ShowUnfilledFields runs the dialog and returns true only when it closes as Yes.
 */
#include "showerrors.h"

#include "appevents.h"
#include "langtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmShowErrors::TfrmShowErrors(QWidget* Owner, const QString& Question, const TWarnList& Warn,
                               int ZoomPercent)
    : QDialog(Owner ? Owner->window() : nullptr), FOwner(Owner) {
    setObjectName(QStringLiteral("frmShowErrors"));
    setWindowTitle(GetLangText("Уведомление об ошибках|Повідомлення про помилки"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    lblTop = new QLabel(
        GetLangText("Перечисленные ниже поля не заполнены:|Перераховані нижче поля не заповнені:"),
        this);
    lblTop->setObjectName(QStringLiteral("lblTop"));
    v->addWidget(lblTop);
    lbErrors = new QListWidget(this);
    lbErrors->setObjectName(QStringLiteral("lbErrors"));
    lbErrors->setWordWrap(true);
    lbErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbErrors->setUniformItemSizes(false);
    for (const TWarnLine& w : Warn) {
        auto* item = new QListWidgetItem(w.Text, lbErrors);
        item->setData(Qt::UserRole, w.Control);
    }
    lbErrors->installEventFilter(this);
    connect(lbErrors, &QListWidget::itemDoubleClicked, this, &TfrmShowErrors::JumpTo);
    v->addWidget(lbErrors, 1);
    lblQuestion = new QLabel(Question, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    v->addWidget(lblQuestion);
    auto* h = new QHBoxLayout;
    h->addStretch();
    btnYes = new QPushButton(GetLangText("Да|Так"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnNo = new QPushButton(GetLangText("Нет|Ні"), this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    // Auto-default is off on both buttons because eventFilter handles Enter itself and answers the
    // focused button.
    btnYes->setAutoDefault(false);
    btnNo->setAutoDefault(false);
    btnYes->installEventFilter(this);
    btnNo->installEventFilter(this);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
    h->addWidget(btnYes);
    h->addWidget(btnNo);
    v->addLayout(h);
    // A zoom below 10 percent counts as 10; at 150 the dialog opens at 561 by 481.
    const double z = qMax(ZoomPercent, 10) / 100.0;
    resize(int(374 * z), int(321 * z));
}

void TfrmShowErrors::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (parentWidget()) {
        const QRect pr = parentWidget()->window()->frameGeometry();
        // Centring happens once the dialog is shown, when rect() has its final size.
        move(pr.center() - rect().center());
    }
    // The first item takes the focus so arrow keys and Enter work at once.
    if (lbErrors->count() > 0) lbErrors->setCurrentRow(0);
    lbErrors->setFocus();
}

bool TfrmShowErrors::eventFilter(QObject* o, QEvent* e) {
    if (o == lbErrors && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Down on the last item moves the focus on to Yes instead of stopping in the list.
        if (k->key() == Qt::Key_Down && lbErrors->currentRow() == lbErrors->count() - 1) {
            btnYes->setFocus();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter on an item jumps to its control; with no current item it answers yes.
            if (QListWidgetItem* item = lbErrors->currentItem())
                JumpTo(item);
            else
                accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && o != lbErrors) {
            // Enter answers the button that has the focus, else yes.
            if (auto* b = qobject_cast<QAbstractButton*>(o))
                b->click();
            else
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmShowErrors::JumpTo(QListWidgetItem* Item) {
    // A null item, or one without a control name, posts nothing, but the dialog still closes as
    // No.
    const QString control = Item ? Item->data(Qt::UserRole).toString() : QString();
    if (!control.isEmpty() && FOwner) {
        QObject* target = FOwner->findChild<QWidget*>(control);
        PostAppMessage(FOwner, WM_FOCUSCONTROL, 0, 0, control, QVariant::fromValue(target));
    }
    reject();
}

bool ShowUnfilledFields(QWidget* Owner, const QString& Question, const TWarnList& Warn,
                        int ZoomPercent) {
    TfrmShowErrors dlg(Owner, Question, Warn, ZoomPercent);
    // Any close other than Yes, including Escape or a jump to a control, returns false.
    return dlg.exec() == QDialog::Accepted;
}
