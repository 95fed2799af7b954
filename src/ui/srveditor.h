// The document editor window: a modal word processor with page layout in
// which a document template is completed, printed or saved as ODT or PDF.
// The stored template is never changed by it.
#pragma once

#include <QByteArray>
#include <QDialog>

class QLabel;
class QMenu;
class QSlider;
class QStatusBar;
class TPageTextEdit;
class TSRVCommands;

class TfrmModalSRVEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModalSRVEdit(QWidget* parent = nullptr);
    // Stores the zoom in section "editor".
    ~TfrmModalSRVEdit() override;

    // Loads the template from Stream (nothing when it is empty) with its auto
    // fields emptied; DocName gives the caption and the print title.
    void LoadFromStream(const QByteArray& Stream, const QString& DocName);

    // The commands of the document tab; false when the user cancelled or the
    // output failed (the failure was shown).
    bool SaveAs();
    bool Print();
    void Preview();
    // "Новый": a new empty document at 100 %, after the question about changes.
    void NewDocument();

    // Asks about unsaved changes: true when the document may be dropped.
    bool CanDropChanges();

    void done(int r) override;

    // The text's context menu: the standard edit commands and, inside a
    // table, the cell alignment and cell border submenus.
    QMenu* CreateContextMenu(const QPoint& Pos);

private:
    void ShowPages(int Page, int Pages);
    void ShowZoom(int Percent);
    QString DocTitle() const;

    QString FDocName;
    // The window's widgets, each with its name as object name.
    TPageTextEdit* RichViewEdit = nullptr;
    TSRVCommands* Ribbon = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* lblPages = nullptr;
    QLabel* lblZoom = nullptr;
    QSlider* tbZoom = nullptr;
};
