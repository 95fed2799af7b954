// One worksheet on screen: a table with Excel's column letters and row
// numbers. The model makes a cell's text only when the view paints it, so a
// large sheet opens at once.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

class TWorkbook;
class TWorksheet;

class TSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TSheetModel(const TWorkbook* Book, const TWorksheet* Sheet, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const TWorksheet* Sheet() const { return FSheet; }

private:
    const TWorkbook* FBook;
    const TWorksheet* FSheet;
    int FRows;
    int FColumns;
};

// Where a mouse click on the sheet landed.
enum class TSheetHit { None, ColumnHeader, RowHeader, Cell };

// The selected block: first and last row and column (0-based).
struct TSheetBlock {
    int FirstRow = -1, LastRow = -1, FirstCol = -1, LastCol = -1;
    bool IsValid() const { return FirstRow >= 0; }
};

class TSheetView : public QTableView {
    Q_OBJECT
public:
    TSheetView(const TWorkbook* Book, const TWorksheet* Sheet, QWidget* parent = nullptr);

    const TWorksheet* Sheet() const { return FModel->Sheet(); }
    // Per-sheet zoom in percent.
    void SetZoomFactor(int Percent);
    int ZoomFactor() const { return FZoom; }

    // The block of the current selection; the focused cell (row, column or -1).
    TSheetBlock SelectedBlock() const;
    bool FocusedCell(int& Row, int& Col) const;
    // The cell or header under a point of the view's widget (not its viewport).
    TSheetHit HitTest(const QPoint& Pos, int& Row, int& Col) const;
    // What the last click hit (the pop-up menu asks).
    TSheetHit LastHit() const { return FLastHit; }

Q_SIGNALS:
    void ColumnHeaderDoubleClicked(int Col);
    void RowHeaderDoubleClicked(int Row);
    void CellDoubleClicked(int Row, int Col);
    // A pop-up menu is asked for at a global position.
    void PopupRequested(TSheetHit Hit, const QPoint& GlobalPos);

private:
    void ContextMenu(TSheetHit Hit, int Section, const QPoint& GlobalPos);

    TSheetModel* FModel;
    int FZoom = 100;
    QFont FBaseFont;
    TSheetHit FLastHit = TSheetHit::None;
};
