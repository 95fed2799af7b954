// The main window under test: a private data folder, the Ukrainian interface,
// no splash, message boxes answered by the fixture, the embedded database
// connected; the window made and started on demand and every server client let
// go afterwards. Tests reach the window's controls by their object names.
#pragma once

#include "mainfrm.h"
#include "msghook.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class MainHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A message box's answer; every request Keep takes is kept in shown first.
    virtual int Answer(const TMessageRequest& Request);
    virtual bool Keep(const TMessageRequest&) { return true; }
    // The texts of the boxes shown.
    QStringList texts() const;

    // Makes the window and runs its start-up; Shown: on the screen, active, its
    // checks after the first paint done.
    TMainFrm& start(bool Shown = false);

    // A control or action of the window by its object name; null when there is none.
    template <class T = QObject> T* find(const QString& Name) const {
        return frm ? frm->findChild<T*>(Name) : nullptr;
    }
    QToolButton* button(const char* Name) const { return find<QToolButton>(QLatin1String(Name)); }
    QAction* action(const char* Name) const { return find<QAction>(QLatin1String(Name)); }
    // A status bar panel's text (0: the page's state, 1: its detail).
    QString status(int Panel) const;
    // What a control shows as its caption (a two-line ribbon caption on one line).
    QString caption(const char* Name) const;

    QTemporaryDir dir;
    QList<TMessageRequest> shown;
    std::unique_ptr<TMainFrm> frm;
};
