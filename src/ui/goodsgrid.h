// The goods grid of the editor page: its model, the cell delegate with its
// editors, and the row commands that need no more than the grid.
#pragma once

#include "editorcontent.h"

#include <QStandardItemModel>
#include <QTableView>
#include <array>
#include <functional>

class TGoodsGrid : public QTableView {
    Q_OBJECT
public:
    explicit TGoodsGrid(QWidget* parent);
    // A row's added fields (TGoodsLine::Extra), on its first cell.
    static constexpr int kExtraFieldsRole = Qt::UserRole + 1;
    QStandardItemModel* Model() const { return FModel; }
    QList<TGoodsRow> Rows() const;
    void SetRows(const QList<TGoodsRow>& Rows);
    void AppendRow(const TGoodsRow& Row);

    // Takes the text of a cell editor that is open into the model. Every
    // command that reads the rows calls it first; without an open editor it
    // does nothing.
    void CommitOpenEditor();

    // Row commands.
    // Appends an empty row and opens its first cell, unless the last row is
    // such a row already and current.
    void AddRow();
    // Appends a copy of the current row (without its invoice date); false when none.
    bool DuplicateCurrent();
    // The current row, or -1.
    int CurrentRow() const;

    // The longest text each column's field takes (0: no limit).
    void SetColumnSizes(const std::array<int, kGoodsColumns>& Sizes);
    int ColumnSize(int Column) const {
        return Column >= 0 && Column < kGoodsColumns ? FSizes[size_t(Column)] : 0;
    }
    // False for a quantity or date that is still the text typed (it cannot be stored).
    static bool CellValid(int Column, const QVariant& Value);

    // A typed unit code: true to take it (the unit name may be filled in by
    // then), false to keep the previous code. Not set: every code is taken.
    std::function<bool(int Row, const QString& Code)> UnitCodeCheck;

Q_SIGNALS:
    // The picker button of the unit code editor was pressed.
    void UnitPickerRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QStandardItemModel* FModel;
    std::array<int, kGoodsColumns> FSizes{};
};
