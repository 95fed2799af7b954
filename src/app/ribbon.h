// The ribbon: tabs on top, each tab a row of captioned groups of large buttons
// (icon over text). A tab change can be refused by the window that owns it.
#pragma once

#include <QFrame>
#include <QList>
#include <QTabBar>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;

// A captioned group of buttons; a separator starts a new cluster within it.
class TRibbonGroup : public QFrame {
    Q_OBJECT
public:
    TRibbonGroup(const QString& Name, QWidget* parent = nullptr);
    QToolButton* AddButton(const QString& Name, const QIcon& Icon = {});
    void AddWidget(QWidget* w);
    void AddSeparator();
    void SetCaption(const QString& Text);
    // Long captions go on two lines under the icon, as ribbons show them; the
    // whole caption stays the button's tool tip.
    static void SetButtonText(QToolButton* Button, const QString& Text);
    QString Caption() const;

private:
    QHBoxLayout* FRow;
    QLabel* FCaption;
};

class TRibbonTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;

protected:
    // The wheel never changes tabs.
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
};

class TRibbon : public QFrame {
    Q_OBJECT
    // Kept in the window's settings ("RibbonStyle", "RibbonTabs").
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
    Q_PROPERTY(bool ShowTabGroups READ ShowTabGroups WRITE SetShowTabGroups)
public:
    explicit TRibbon(QWidget* parent = nullptr);

    int AddTab(const QString& Name);
    TRibbonGroup* AddGroup(int Tab, const QString& Name);
    int TabCount() const;
    // The tab in use; while TabChanging runs, still the one being left.
    int ActiveTab() const { return FCurrent; }
    // Goes through the change check; false when refused.
    bool SetActiveTab(int Tab);
    void SetTabVisible(int Tab, bool Visible);
    bool IsTabVisible(int Tab) const;
    void SetTabText(int Tab, const QString& Text);
    QString TabText(int Tab) const;
    int TabIndex(const QString& Name) const;

    // Asked before every change; returning false keeps the current tab.
    std::function<bool(int NewTab)> TabChanging;

    int Style() const { return FStyle; }
    void SetStyle(int s) { FStyle = s; }
    bool ShowTabGroups() const { return FShowGroups; }
    void SetShowTabGroups(bool b);

Q_SIGNALS:
    void TabChanged(int Tab);

protected:
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    void OnCurrentChanged(int Tab);

    TRibbonTabBar* FTabs;
    QStackedWidget* FPages;
    QStringList FNames;
    int FCurrent = -1;
    bool FReverting = false;
    int FStyle = 1;
    bool FShowGroups = true;
};
