// The certificate list page: the tree of certificates with their goods lines,
// its sort order, zoom, context menu and keys. The commands themselves (new,
// edit, delete, print) belong to the main window, which the page asks by its
// signal with the command's id.
#pragma once

#include "certlistmodel.h"
#include "commands.h"

#include <QWidget>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTreeView;

class TCertListPage : public QWidget {
    Q_OBJECT
public:
    explicit TCertListPage(QWidget* parent = nullptr);

    QTreeView* Grid() const { return FGrid; }
    TCertListModel* Model() const { return FModel; }

    // Reads the certificates of this database (closed: the list is empty); a long
    // list may be counted in the background (the model's CertCountReady). The
    // search in the boxes above the list stays applied.
    void Attach(const QSqlDatabase& Db, bool CountInBackground = false);
    // Whether the list shows only what the search boxes ask for.
    bool Searching() const { return !FModel->Filter().IsEmpty(); }
    // Empties the search boxes; the whole list again.
    void ClearSearch();
    // The certificate of the current row, else of the first row; 0 when none.
    int CurrentCorId() const;
    int CurrentRow() const;
    void SetCurrentRow(int Row);
    // The certificates chosen (Ctrl/Shift, or all found), in the list's order;
    // none chosen: the current one.
    QList<int> SelectedCorIds() const;
    // How many are chosen (0 or 1: the current one is worked on).
    int SelectedCount() const;
    // Chooses every certificate the search finds, also those the view has not
    // been given yet; false with the engine's reason.
    bool SelectFound(QString* Error = nullptr);
    // Newest first while the number column is sorted ascending; back to the top.
    void ApplyOrder();
    // Moves to a certificate after reading the list again; false when it is not there.
    bool Locate(int CorId);
    // Reads the list again and keeps the current row as near as it can.
    void Refresh(int RowBefore);
    // Zoom in percent: the list font and the column widths follow.
    void SetZoom(int Percent, int BaseFontSize);
    // Column captions and the context menu in the interface language.
    void SetHeaders(const QStringList& Headers);
    // The context menu repeats ribbon commands, with their captions.
    void ApplyMenuTexts();

Q_SIGNALS:
    // A command of the context menu, a key or a double click.
    void CommandRequested(TCmd Id);
    // A double click or Enter on a certificate's state: its latest reply is asked for.
    void StateActivated(int CorId);
    void OrderChanged();
    // The list was filtered anew (Error empty) or the search failed with the
    // engine's reason (the list stays as it was).
    void SearchApplied(const QString& Error);
    void SelectionChanged();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void OnHeaderClicked(int Section);
    void ApplySearch();
    bool SearchFilter(const QSqlDatabase& Db, TCertFilter& Filter, QString& Error) const;
    void FillStateFilter();
    // The date of a date box; invalid while it shows its empty value.
    static QDate DateOf(const QDateEdit* Edit);
    QAction* AddContext(TCmd Mirrors);

    QTreeView* FGrid = nullptr;
    QLineEdit* FSearch = nullptr;
    QComboBox* FStateFilter = nullptr;
    QDateEdit* FFrom = nullptr;
    QDateEdit* FTo = nullptr;
    bool FClearing = false;
    TCertListModel* FModel = nullptr;
    int FZoomPercent = 100;
    int FBaseWidths[TCertListModel::colCount] = {};
    Qt::SortOrder FSort = Qt::AscendingOrder;
    // All found chosen: their ids, read at once; rows given to the view later
    // are shown chosen as they come.
    bool FAllFound = false;
    QList<int> FFoundIds;
    bool FSelecting = false; // the page itself changes the view's selection
};
