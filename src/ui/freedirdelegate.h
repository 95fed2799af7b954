// The directory picker's cell delegate: editors by FIELDTYPE (memo, number,
// nested picker, date) and the highlight of the found text.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class TfrmFreeInfo;

// Cell editors by FIELDTYPE and the highlight of the found text.
class TFreeDirDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TFreeDirDelegate(TfrmFreeInfo* Form);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Writes the open cell editor to the record (before a save).
    void CommitOpenEditor();
    // Reloads the open cell editor from the record (after a nested pick).
    void RefreshOpenEditor();
    QWidget* OpenEditor() const { return FEditor; }

private:
    TfrmFreeInfo* FForm;
    mutable QPointer<QWidget> FEditor;
    mutable QPersistentModelIndex FEditorIndex;
};
