/*
 * Builds the ribbon from a tab bar over a stacked widget that holds one page per tab, and
 * OnCurrentChanged keeps the two indexes equal. Each page is a row of groups, and each group is a
 * row of buttons above a caption label. A tab change from the bar is first put to the owner's
 * TabChanging check and turned back if refused. FReverting marks the changes the ribbon makes
 * itself, so those are not checked again. Tabs are found by the names given to AddTab, which are
 * kept in the same order as the bar's tabs.
 */
#include "ribbon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

TRibbonGroup::TRibbonGroup(const QString& Name, QWidget* parent) : QFrame(parent) {
    setObjectName(Name);
    setFrameShape(QFrame::NoFrame);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 0);
    v->setSpacing(0);
    FRow = new QHBoxLayout;
    FRow->setSpacing(0);
    v->addLayout(FRow, 1);
    FCaption = new QLabel(this);
    FCaption->setAlignment(Qt::AlignCenter);
    FCaption->setObjectName(Name + QStringLiteral("Caption"));
    FCaption->setProperty("ribbonCaption", true);
    v->addWidget(FCaption);
}

QToolButton* TRibbonGroup::AddButton(const QString& Name, const QIcon& Icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(Name);
    b->setIcon(Icon);
    b->setIconSize(QSize(28, 28));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Minimum,
                     QSizePolicy::Expanding); // never narrower than its caption
    b->setMinimumWidth(44);
    FRow->addWidget(b);
    return b;
}

void TRibbonGroup::AddWidget(QWidget* w) {
    w->setParent(this);
    // The widget is reparented to the group and joins its button row after the buttons added so
    // far.
    FRow->addWidget(w);
}

void TRibbonGroup::AddSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    FRow->addWidget(line);
}

void TRibbonGroup::SetCaption(const QString& Text) {
    FCaption->setText(Text);
}

void TRibbonGroup::SetButtonText(QToolButton* Button, const QString& Text) {
    QString shown = Text;
    // Only texts longer than seven characters with no line break of their own are split. For
    // example, "Save as new" has length 11 and middle 5, with blanks at 4 and 7. Blank 4 is
    // nearer, so the button shows "Save" over "as new". On a tie the earlier blank stays, and a
    // blank at the very start is never used.
    if (Text.size() > 7 && !Text.contains(u'\n')) {
        // Break at the blank nearest the middle.
        const qsizetype mid = Text.size() / 2;
        qsizetype best = -1;
        for (qsizetype i = 0; i < Text.size(); ++i)
            if (Text.at(i) == u' ' && (best < 0 || qAbs(i - mid) < qAbs(best - mid))) best = i;
        if (best > 0) shown = Text.left(best) + u'\n' + Text.mid(best + 1);
    }
    Button->setText(shown);
    Button->setToolTip(Text);
}
QString TRibbonGroup::Caption() const {
    return FCaption->text();
}

TRibbon::TRibbon(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    FTabs = new TRibbonTabBar(this);
    FTabs->setObjectName(QStringLiteral("RibbonTabs"));
    FTabs->setDrawBase(true);
    FTabs->setExpanding(false);
    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("RibbonPages"));
    v->addWidget(FTabs);
    v->addWidget(FPages);
    connect(FTabs, &QTabBar::currentChanged, this, &TRibbon::OnCurrentChanged);
}

int TRibbon::AddTab(const QString& Name) {
    auto* page = new QWidget(FPages);
    page->setObjectName(Name + QStringLiteral("Page"));
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(0);
    h->addStretch(1);
    FPages->addWidget(page);
    FNames << Name;
    const bool first = FTabs->count() == 0;
    // QTabBar reports the first tab as current as soon as it is added. The flag keeps that from
    // going through TabChanging, and FCurrent is set by hand instead.
    FReverting = true; // the first tab becomes current without asking
    const int index = FTabs->addTab(QString());
    FReverting = false;
    if (first) FCurrent = 0;
    return index;
}

TRibbonGroup* TRibbon::AddGroup(int Tab, const QString& Name) {
    QWidget* page = FPages->widget(Tab);
    auto* group = new TRibbonGroup(Name, page);
    auto* h = static_cast<QHBoxLayout*>(page->layout());
    // Inserted before the page's trailing stretch, which keeps groups packed to the left. A fresh
    // page holds only the stretch, so the group goes to 0 and its separator to 1.
    h->insertWidget(h->count() - 1, group);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    h->insertWidget(h->count() - 1, line);
    return group;
}

int TRibbon::TabCount() const {
    return FTabs->count();
}

int TRibbon::TabIndex(const QString& Name) const {
    return int(FNames.indexOf(Name));
}

bool TRibbon::SetActiveTab(int Tab) {
    if (Tab < 0 || Tab >= FTabs->count()) return false;
    if (Tab == FTabs->currentIndex()) return true;
    // A refused change is turned back inside this call, so comparing the index afterwards tells
    // whether it was accepted.
    FTabs->setCurrentIndex(Tab);
    return FTabs->currentIndex() == Tab;
}

void TRibbon::OnCurrentChanged(int Tab) {
    // Index -1 comes when the bar has no current tab.
    if (FReverting || Tab < 0) return;
    if (TabChanging && !TabChanging(Tab)) {
        FReverting = true;
        // Puts the bar back on the tab being left. The stack never moved, and no TabChanged is
        // sent.
        FTabs->setCurrentIndex(FCurrent);
        FReverting = false;
        return;
    }
    FCurrent = Tab;
    FPages->setCurrentIndex(Tab);
    Q_EMIT TabChanged(Tab);
}

void TRibbon::SetTabVisible(int Tab, bool Visible) {
    FTabs->setTabVisible(Tab, Visible);
}
bool TRibbon::IsTabVisible(int Tab) const {
    return FTabs->isTabVisible(Tab);
}
void TRibbon::SetTabText(int Tab, const QString& Text) {
    FTabs->setTabText(Tab, Text);
}
QString TRibbon::TabText(int Tab) const {
    return FTabs->tabText(Tab);
}

void TRibbon::SetShowTabGroups(bool b) {
    FShowGroups = b;
    // Hides only the pages; the tab bar stays.
    FPages->setVisible(b);
}
