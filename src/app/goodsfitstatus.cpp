/*
 * Counts again, after a pause in typing, the goods rows that will not fit into the certificate's
 * box, and passes the resulting text to the Show callback. Any change to the goods model, to the
 * language box or to the text of an open cell editor restarts a 150 ms single-shot timer, and
 * CheckNow runs when it fires. The check object is made on the first count and then reused, with
 * the certificate id set each time. The text still being typed in a cell takes part in the count.
 */
#include "goodsfitstatus.h"

#include "dmremote.h"
#include "editorcontent.h"
#include "editorpage.h"
#include "goodsfit.h"
#include "goodsgrid.h"
#include "goodslines.h"

#include <QChildEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

TGoodsFitStatus::TGoodsFitStatus(TEditorPage* Editor, std::function<void(const QString&)> Show,
                                 QObject* Parent)
    : QObject(Parent), FEditor(Editor), FShow(std::move(Show)) {
    // Typing goes on while the count is made: it waits for a pause.
    FTimer.setSingleShot(true);
    // Each change restarts the timer, so a count starts only after 150 ms without changes.
    FTimer.setInterval(150);
    connect(&FTimer, &QTimer::timeout, this, &TGoodsFitStatus::CheckNow);
    QStandardItemModel* m = Editor->GoodsGrid()->Model();
    connect(m, &QAbstractItemModel::dataChanged, this, &TGoodsFitStatus::Schedule);
    connect(m, &QAbstractItemModel::rowsInserted, this, &TGoodsFitStatus::Schedule);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &TGoodsFitStatus::Schedule);
    connect(m, &QAbstractItemModel::modelReset, this, &TGoodsFitStatus::Schedule);
    if (auto* lang = qobject_cast<QComboBox*>(Editor->Control(QStringLiteral("ed_cor_lang"))))
        connect(lang, &QComboBox::currentIndexChanged, this, &TGoodsFitStatus::Schedule);
    // Cell editors are born inside the viewport; their text counts before it is taken.
    Editor->GoodsGrid()->viewport()->installEventFilter(this);
}

TGoodsFitStatus::~TGoodsFitStatus() = default;

void TGoodsFitStatus::Schedule() {
    FTimer.start();
}

bool TGoodsFitStatus::eventFilter(QObject* o, QEvent* e) {
    // A child polished inside the viewport is taken as a new cell editor; the last one seen is
    // kept, and UniqueConnection stops a reused editor from being connected twice.
    if (e->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (auto* l = qobject_cast<QLineEdit*>(child)) {
            FCellEditor = l;
            connect(l, &QLineEdit::textEdited, this, &TGoodsFitStatus::Schedule,
                    Qt::UniqueConnection);
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(child)) {
            FCellEditor = t;
            connect(t, &QPlainTextEdit::textChanged, this, &TGoodsFitStatus::Schedule,
                    Qt::UniqueConnection);
        }
    }
    return QObject::eventFilter(o, e);
}

void TGoodsFitStatus::CheckNow() {
    FTimer.stop();
    TdmRemote* remote = TdmRemote::Instance();
    // Without a database client, or while the editor is hidden, no count is made and the old text
    // stays.
    if (!remote || !FEditor->isVisible()) return;
    if (!FCheck) FCheck = std::make_unique<TGoodsFitCheck>(*remote);
    FCheck->SetCertificate(FEditor->CorId());
    TGoodsGrid* grid = FEditor->GoodsGrid();
    QList<TGoodsRow> rows = grid->Rows();
    // The cell being typed in holds its old value until the editor closes.
    const QModelIndex cell = grid->currentIndex();
    // The open editor's text replaces the current cell only when that editor is showing and the
    // cell is a valid goods column inside the rows read.
    if (FCellEditor && FCellEditor->isVisible() && cell.isValid() && cell.row() < rows.size() &&
        cell.column() < kGoodsColumns) {
        QString text;
        if (auto* e = qobject_cast<QLineEdit*>(FCellEditor.data()))
            text = e->text();
        else if (auto* t = qobject_cast<QPlainTextEdit*>(FCellEditor.data()))
            text = t->toPlainText();
        // The text is turned into a cell value for that column before the check.
        rows[cell.row()].Cells[size_t(cell.column())] = GoodsCellFromText(cell.column(), text);
    }
    // The form's language goes with the rows; the result is kept in FLeftOut and its text is
    // shown.
    const QString lang = FEditor->Content().Text(QStringLiteral("ed_cor_lang"));
    FLeftOut = FCheck->LeftOut(lang, rows);
    FShow(GoodsLeftOutText(FLeftOut));
}
