// What the files of the attached-documents window share: the roles of their
// items, the page sizes and the helpers both grids use.
#pragma once

#include <QSize>
#include <QString>
#include <Qt>

class QAbstractItemView;
class QWidget;

namespace certdocs {

// The page files of a document row (on its code item) and a page's size in bytes.
constexpr int kFilesRole = Qt::UserRole + 1;
constexpr int kSizeRole = Qt::UserRole + 2;
// The longest page path the images table holds.
constexpr int kMaxFileName = 200;
inline const QSize kThumb(48, 48);
inline const QSize kPreview(260, 340);

// Megabytes as "0.###" (or "0.##"): no trailing zeros, the user's decimal separator.
QString Megabytes(qint64 Bytes, int Decimals);
// The in-place editor open in a view, if any.
QWidget* OpenEditor(const QAbstractItemView* View);

} // namespace certdocs
