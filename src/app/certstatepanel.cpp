/*
 * Shows one certificate's customs state and its exchange history in a frame: a bold title, an icon
 * with wrapped state text, and a list of events. ShowCert resets every field, reads the state and
 * then the history through the database client, and keeps what it got in FStatus, FEvents, FRead
 * and FError. Redraw builds the labels and the list only from those fields, so ApplyLanguage can
 * show them again in another language without reading again. A reply line keeps its journal time
 * in its item, and activating that line opens the reply's report.
 */
#include "certstatepanel.h"

#include "dmremote.h"
#include "exchangestate.h"
#include "langtext.h"
#include "replyreport.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Items without this role read back an invalid time, which OpenReply ignores.
constexpr int kJournalTimeRole = Qt::UserRole;

// Dir 0 is a send: not sent or refused shows an error icon, an unknown outcome a network icon, and
// any other outcome the sent icon. Every other event is a reply; one without a reply state gets a
// warning icon.
QString eventIcon(const TCertEvent& E) {
    if (E.Dir == 0) {
        const auto outcome = static_cast<TSendState>(E.Outcome);
        if (outcome == TSendState::NotSent || outcome == TSendState::Refused)
            return QStringLiteral("dialog-error");
        return outcome == TSendState::Unknown ? QStringLiteral("network-error")
                                              : QStringLiteral("mail-send");
    }
    if (!E.Reply) return QStringLiteral("dialog-warning");
    // A throwaway status carries the reply's state, so the line's icon matches the icon the panel
    // shows for that state.
    TCertStatus s;
    s.State = *E.Reply;
    return s.IconName();
}

} // namespace

TCertStatePanel::TCertStatePanel(QWidget* Parent) : QFrame(Parent) {
    setObjectName(QStringLiteral("CertStatePanel"));
    setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(this);
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("lbStateTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    v->addWidget(FTitle);
    auto* line = new QHBoxLayout;
    FIcon = new QLabel(this);
    FIcon->setObjectName(QStringLiteral("lbStateIcon"));
    FState = new QLabel(this);
    FState->setObjectName(QStringLiteral("lbState"));
    FState->setWordWrap(true);
    FState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(FIcon, 0, Qt::AlignTop);
    line->addWidget(FState, 1);
    v->addLayout(line);
    FHistoryTitle = new QLabel(this);
    FHistoryTitle->setObjectName(QStringLiteral("lbHistoryTitle"));
    FHistoryTitle->setFont(bold);
    v->addWidget(FHistoryTitle);
    FHistory = new QListWidget(this);
    FHistory->setObjectName(QStringLiteral("lvHistory"));
    FHistory->setWordWrap(true);
    FHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double click and Enter alike.
    connect(FHistory, &QListWidget::itemActivated, this, &TCertStatePanel::OpenReply);
    v->addWidget(FHistory, 1);
    ApplyLanguage();
}

TdmRemote* TCertStatePanel::Remote() const {
    return FRemote ? FRemote : TdmRemote::Instance();
}

void TCertStatePanel::ShowCert(int CorId) {
    FCorId = CorId;
    FRead = false;
    FError.clear();
    FStatus = {};
    FEvents.clear();
    // A CorId of 0 or less skips the database and leaves FRead false, so Redraw shows the
    // not-saved text.
    TdmRemote* remote = CorId > 0 ? Remote() : nullptr;
    if (remote) {
        const QSqlDatabase db = remote->GetDatabase(kCertAlias);
        QHash<int, TCertStatus> states;
        // The history is read only when the states were read. FRead is true only when the
        // certificate has a state row, so without one the state stays blank and no history is
        // drawn.
        if (CertStates(db, {CorId}, states, &FError) && CertHistory(db, CorId, FEvents, &FError)) {
            FStatus = states.value(CorId);
            FRead = states.contains(CorId);
        } else {
            // A failed history read may leave events behind; clearing them keeps the list empty
            // under the error.
            FEvents.clear();
        }
    }
    Redraw();
}

void TCertStatePanel::ApplyLanguage() {
    FTitle->setText(GetLangText("Состояние у таможни|Стан у митниці"));
    FHistoryTitle->setText(GetLangText("История обмена|Історія обміну"));
    Redraw();
}

void TCertStatePanel::Redraw() {
    // Everything is cleared first so an error or an unread state leaves no stale icon or lines;
    // the error case is checked before the unread case.
    FHistory->clear();
    FIcon->clear();
    if (!FError.isEmpty()) {
        FState->setText(LangFormat("Состояние не прочитано: %s|Стан не прочитано: %s", {FError}));
        return;
    }
    if (!FRead) {
        // A stored certificate without a state row gets blank text rather than a message.
        FState->setText(FCorId > 0 ? QString()
                                   : GetLangText("Сертификат еще не сохранен|Сертифікат ще не "
                                                 "збережено"));
        return;
    }
    // The icon is scaled to the height of one line of the state text.
    const int size = FState->fontMetrics().height();
    FIcon->setPixmap(QIcon::fromTheme(FStatus.IconName()).pixmap(size, size));
    FState->setText(FStatus.Text());
    for (const TCertEvent& e : FEvents) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(eventIcon(e)), e.Text(), FHistory);
        // Only replies with a valid journal time get the role and the tooltip, so sends and other
        // lines do nothing when activated.
        if (e.Dir == 1 && e.JournalTime.isValid()) {
            item->setData(kJournalTimeRole, e.JournalTime);
            item->setToolTip(GetLangText("Двойной щелчок открывает ответ|Подвійне клацання "
                                         "відкриває відповідь"));
        }
    }
}

void TCertStatePanel::OpenReply(QListWidgetItem* Item) {
    // A null item, or one without the role, gives an invalid time and nothing opens.
    const QDateTime t = Item ? Item->data(kJournalTimeRole).toDateTime() : QDateTime();
    TdmRemote* remote = Remote();
    if (t.isValid() && remote) ShowReplyReport(window(), *remote, t);
}
