/*
 * Asks for the send's sender address, receiver code, additional office code and whether to use the
 * web service. Each field is checked as it is typed and again when the dialog is shown. OK accepts
 * only when every field passes, except that an empty sender is excused when the web service is
 * chosen. The two code fields can be filled from a directory picker: Pick opens it with the dialog
 * as the receiver, and the answer returns as a WM_DIRSELECT event whose first record's CODE goes
 * into the field. AskSendChoice runs the dialog modally and copies the result out.
 */
#include "senddialog.h"

#include "appevents.h"
#include "dirdata.h"
#include "freedir.h"
#include "langtext.h"
#include "mailparams.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TEDSMailParam::TEDSMailParam(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("EDSMailParam"));
    setWindowTitle(GetLangText("Отправка сообщения|Відправлення повідомлення"));
    auto* grid = new QGridLayout(this);
    // Builds one labelled row, with a picker button only for a non-zero DirId, so the sender row
    // has none. The button takes no focus, so keys move straight between fields.
    auto row = [&](int r, const char* Caption, QLineEdit*& Edit, const char* Name, int DirId) {
        auto* label = new QLabel(GetLangText(Caption), this);
        Edit = new QLineEdit(this);
        Edit->setObjectName(QLatin1String(Name));
        label->setBuddy(Edit);
        grid->addWidget(label, r, 0);
        grid->addWidget(Edit, r, 1);
        if (DirId) {
            auto* b = new QToolButton(this);
            b->setText(QStringLiteral("…"));
            b->setObjectName(QLatin1String(Name) + QStringLiteral("Button"));
            b->setFocusPolicy(Qt::NoFocus);
            grid->addWidget(b, r, 2);
            connect(b, &QToolButton::clicked, this, [this, DirId] { Pick(DirId); });
        }
        // The filter gives each field its key navigation, handled in eventFilter.
        Edit->installEventFilter(this);
        connect(Edit, &QLineEdit::textChanged, this, [this, Edit] { Validate(Edit); });
    };
    row(0, "Отправитель|Відправник", edEmailAddr, "edEmailAddr", 0);
    row(1, "Получатель|Отримувач", edDuaneMaster, "edDuaneMaster", 700);
    row(2, "Дополнит.код|Додатков.код", edDuaneSlave, "edDuaneSlave", 800);
    cbUseSoap =
        new QCheckBox(GetLangText("Отправить через Web сервис|Відправити через Web сервіс"), this);
    cbUseSoap->setObjectName(QStringLiteral("cbUseSoap"));
    cbUseSoap->installEventFilter(this);
    grid->addWidget(cbUseSoap, 3, 1, 1, 2);
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setStyleSheet(QStringLiteral("color: #d03030;"));
    lblProblem->setWordWrap(true);
    lblProblem->hide();
    grid->addWidget(lblProblem, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(GetLangText("Применить|Застосувати"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(GetLangText("Отменить|Скасувати"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 5, 0, 1, 3);
    // No button acts as the default, so Return is left to the event filter.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TEDSMailParam::Apply);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEDSMailParam::SetChoice(const TSendChoice& C) {
    edEmailAddr->setText(C.Sender);
    edDuaneMaster->setText(C.DuaneCode);
    edDuaneSlave->setText(C.AddDuaneCode);
    cbUseSoap->setChecked(C.UseSoap);
}

TSendChoice TEDSMailParam::Choice() const {
    // Every text is trimmed, so blanks around a value neither count nor pass on.
    return {edEmailAddr->text().trimmed(), edDuaneMaster->text().trimmed(),
            edDuaneSlave->text().trimmed(), cbUseSoap->isChecked()};
}

bool TEDSMailParam::Complete() const {
    const TSendChoice c = Choice();
    // The receiver code is not tested here. Only an accepted dialog with a sender or the web
    // service, plus a non-empty additional code, counts as complete.
    return result() == QDialog::Accepted && (!c.Sender.isEmpty() || c.UseSoap) &&
           !c.AddDuaneCode.isEmpty();
}

void TEDSMailParam::Apply() {
    QLineEdit* first = nullptr;
    for (QLineEdit* edit : {edEmailAddr, edDuaneMaster, edDuaneSlave}) {
        // The sender is excused only when it is empty and the web service is checked; a wrong
        // non-empty address still blocks.
        const bool exempt =
            edit == edEmailAddr && cbUseSoap->isChecked() && edit->text().trimmed().isEmpty();
        // Validate runs before the other tests, so every field gets marked, and focus goes to the
        // first failing one.
        if (!Validate(edit) && !exempt && !first) first = edit;
    }
    if (!first) {
        accept();
        return;
    }
    lblProblem->setText(GetLangText("Исправьте отмеченные поля|Виправте позначені поля"));
    lblProblem->show();
    first->setFocus();
}

bool TEDSMailParam::Validate(QLineEdit* Edit) {
    const QString t = Edit->text().trimmed();
    // Codes need at least five characters after trimming: "1234" fails and "12345" passes.
    const bool invalid = Edit == edEmailAddr ? !IsValidEmail(t) : t.size() < 5;
    Edit->setProperty("invalid", invalid);
    // Wrong values are marked at once, as the field is typed.
    Edit->setStyleSheet(invalid ? QStringLiteral("QLineEdit { border: 1px solid #d03030; }")
                                : QString());
    Edit->setToolTip(invalid ? GetLangText("Неверное значение|Невірне значення") : QString());
    return !invalid;
}

void TEDSMailParam::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Marks values that came in through SetChoice before anything is typed.
    for (QLineEdit* edit : {edEmailAddr, edDuaneMaster, edDuaneSlave})
        Validate(edit);
}

void TEDSMailParam::Pick(int DirId) {
    if (!FPicker) return;
    FPicking = DirId;
    // Directory 700 fills the receiver code and any other fills the additional code. The filter is
    // built from the receiver code as it stands now.
    QLineEdit* edit = DirId == 700 ? edDuaneMaster : edDuaneSlave;
    const QString filter = CustomsOfficeFilter(DirId, edDuaneMaster->text());
    // The answer arrives later as a WM_DIRSELECT event sent to this dialog.
    FPicker(DirId, this, edit->text(), filter);
}

bool TEDSMailParam::event(QEvent* e) {
    if (TAppEvent::Is(e, WM_DIRSELECT)) {
        auto* m = static_cast<TAppEvent*>(e);
        const int dir = int(m->WParam());
        // The event's WParam carries the directory id, which tells which field to fill.
        QLineEdit* edit = dir == 700 ? edDuaneMaster : dir == 800 ? edDuaneSlave : nullptr;
        const auto records = ParseDirAnswer(m->Text());
        if (edit && !records.isEmpty()) {
            edit->setText(DirAnswerValue(records.first(), QStringLiteral("CODE")));
            Validate(edit);
        } else if (records.isEmpty()) {
            // An empty answer clears the pending pick.
            FPicking = 0;
        }
        // Setting Result to 1 and returning true mark the event handled.
        m->Result = 1;
        return true;
    }
    return QDialog::event(e);
}

bool TEDSMailParam::eventFilter(QObject* Watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_PageDown ||
            key == Qt::Key_Down) {
            focusNextChild();
            return true;
        }
        // Up and PageUp are left alone on the sender field, the first field in the dialog.
        if ((key == Qt::Key_PageUp || key == Qt::Key_Up) && Watched != edEmailAddr) {
            focusPreviousChild();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, e);
}

bool AskSendChoice(QWidget* Parent, TSendChoice& Choice,
                   const TEDSMailParam::TPickerOpener& Picker) {
    TEDSMailParam dlg(Parent);
    dlg.SetPickerOpener(Picker);
    dlg.SetChoice(Choice);
    // Choice takes the dialog's values once accepted, even when they prove incomplete and false is
    // returned.
    if (dlg.exec() != QDialog::Accepted) return false;
    Choice = dlg.Choice();
    return dlg.Complete();
}
