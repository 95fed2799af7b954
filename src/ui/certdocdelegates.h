// In-place editors of the attached-documents window: the document grid's code
// (with the directory button), number and date, and the page grid's file name
// (a file button, or typed in manual mode).
#pragma once

#include <QStyledItemDelegate>
#include <functional>

// Columns of the document grid and of the page grid.
enum TDocColumn { dcCode, dcNum, dcDate, dcDocId, dcTempId, dcCount };
enum TPageColumn { pcFile, pcSize, pcCount };
// The date of a document row; its text is the date as shown.
inline constexpr int kDocDateRole = Qt::UserRole + 3;

class TDocRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Pick is called by the code cell's button with the cell's current text.
    TDocRowDelegate(std::function<void(const QString&)> Pick, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    std::function<void(const QString&)> FPick;
};

class TPageFileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Manual tells whether names are typed; Browse is the file button's command
    // in the other mode; Reject reports a typed name that is no file.
    TPageFileDelegate(std::function<bool()> Manual, std::function<void(const QModelIndex&)> Browse,
                      std::function<void(const QString&)> Reject, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    std::function<bool()> FManual;
    std::function<void(const QModelIndex&)> FBrowse;
    std::function<void(const QString&)> FReject;
};
