/*
 * Implements the attached-documents window: a document grid, a page grid with a footer, a preview
 * with a full-size button, and a status line. A single instance is tracked in gWindow and opened
 * by OpenAttachedDocuments. Rows from FList fill the document grid; moving the current document
 * stores the old row's pages and loads the new ones through FPagesOf. Commands first commit open
 * editors through PostOrCancelEdit. FInsertingRow marks a freshly added row, which is dropped
 * while it stays empty. On close, Rows() collects the grid, which is synced back into FList and
 * reported to FAnswerWindow.
 */
#include "certdocuments.h"

#include "appevents.h"
#include "certdocdelegates.h"
#include "certdocshared.h"
#include "dirdata.h"
#include "freedir.h"
#include "langtext.h"
#include "msgbox.h"
#include "openassociated.h"
#include "pageimage.h"
#include "pageviewer.h"
#include "xmlinifile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace certdocs;

namespace {

// Cleared automatically when the window is deleted, and also cleared by closeEvent so a closing
// window is no longer returned.
QPointer<TfrmCertDocuments> gWindow;
// When set, replaces OpenDirectoryPicker for every window.
TfrmCertDocuments::TPickerOpener gPicker;

// Directory number passed to the picker. An answer is applied only when its WParam equals it.
constexpr int kDirDocKinds = 900;
constexpr qint64 kMegabyte = 1048576;

const char* const kPrivate = "PrivateSettings";

} // namespace

// Formats with a fixed number of decimals, trims trailing zeros and a bare point, then uses the
// locale's separator. For example, 1572864 bytes at 3 decimals gives "1.500", then "1.5", then
// "1,5" with a comma locale; 0 gives "0".
QString certdocs::Megabytes(qint64 Bytes, int Decimals) {
    QString s = QString::number(double(Bytes) / kMegabyte, 'f', Decimals);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    return s.replace(u'.', QLocale().decimalPoint());
}

// Finds only an editor on the current cell, which is where the views open theirs.
QWidget* certdocs::OpenEditor(const QAbstractItemView* View) {
    const QModelIndex at = View->currentIndex();
    return at.isValid() ? View->indexWidget(at) : nullptr;
}

void TfrmCertDocuments::SetPickerOpener(TPickerOpener Opener) {
    gPicker = std::move(Opener);
}

// A null List uses the shared DocImgList. The window deletes itself on close.
TfrmCertDocuments::TfrmCertDocuments(QObject* AnswerWindow, TImfxImageDocuments* List,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), FAnswerWindow(AnswerWindow), FList(List ? List : &DocImgList()) {
    setObjectName(QStringLiteral("frmCertDocuments"));
    setAttribute(Qt::WA_DeleteOnClose);
    BuildWindow();
    ApplyLanguage();
}

TfrmCertDocuments::~TfrmCertDocuments() = default;

// ---- building --------------------------------------------------------------------------------

void TfrmCertDocuments::BuildWindow() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    Bar = new QToolBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    v->addWidget(Bar);
    // Names both the action and its toolbar button, and connects the action to a slot of this
    // window.
    auto action = [this](QAction*& a, const char* Name, void (TfrmCertDocuments::*Slot)()) {
        a = new QAction(this);
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, this, Slot);
        Bar->addAction(a);
        Bar->widgetForAction(a)->setObjectName(QString::fromLatin1(Name));
    };
    action(btnNew, "btnNew", &TfrmCertDocuments::btnNewClick);
    action(btnDelete, "btnDelete", &TfrmCertDocuments::btnDeleteClick);
    action(btnNewByExample, "btnNewByExample", &TfrmCertDocuments::btnNewByExampleClick);
    Bar->addSeparator();
    action(btnAddImages, "btnAddImages", &TfrmCertDocuments::btnAddImagesClick);
    action(btnDelImages, "btnDelImages", &TfrmCertDocuments::btnDelImagesClick);
    Bar->addSeparator();
    action(btnCreateTextDescr, "btnCreateTextDescr", &TfrmCertDocuments::btnCreateTextDescrClick);
    action(btnView, "btnView", &TfrmCertDocuments::btnViewClick);
    action(btnHideCaption, "btnHideCaption", &TfrmCertDocuments::btnHideCaptionClick);
    btnHideCaption->setCheckable(true);
    for (QAction* a : Bar->actions())
        if (QWidget* w = Bar->widgetForAction(a))
            w->setFocusPolicy(Qt::NoFocus); // the commands act on the grid that has the focus

    auto* split = new QSplitter(Qt::Horizontal, this);
    v->addWidget(split, 1);
    auto* grids = new QSplitter(Qt::Vertical, split);

    // The hidden id columns keep each row's DocID and TempID so Rows() can return them.
    DocsModel = new QStandardItemModel(0, dcCount, this);
    DocsModel->setObjectName(QStringLiteral("DocsModel"));
    DocsView = new QTableView(grids);
    DocsView->setObjectName(QStringLiteral("DocsView"));
    DocsView->setModel(DocsModel);
    DocsView->verticalHeader()->hide();
    DocsView->horizontalHeader()->setStretchLastSection(false);
    DocsView->setTabKeyNavigation(true);
    DocsView->horizontalHeader()->setSectionResizeMode(dcNum, QHeaderView::Stretch);
    DocsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    DocsView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    DocsView->setItemDelegate(
        new TDocRowDelegate([this](const QString& t) { PickCode(t); }, DocsView));
    DocsView->setColumnHidden(dcDocId, true);
    DocsView->setColumnHidden(dcTempId, true);
    DocsView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter records which grid last had the focus, for PageViewFocused.
    DocsView->installEventFilter(this);

    auto* pagesBox = new QWidget(grids);
    auto* pv = new QVBoxLayout(pagesBox);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    PagesModel = new QStandardItemModel(0, pcCount, this);
    PagesModel->setObjectName(QStringLiteral("PagesModel"));
    ImagesView = new QTableView(pagesBox);
    ImagesView->setObjectName(QStringLiteral("ImagesView"));
    ImagesView->setModel(PagesModel);
    ImagesView->setIconSize(kThumb);
    ImagesView->verticalHeader()->hide();
    ImagesView->verticalHeader()->setDefaultSectionSize(kThumb.height() + 4);
    ImagesView->horizontalHeader()->setSectionResizeMode(pcFile, QHeaderView::Stretch);
    ImagesView->horizontalHeader()->setSectionResizeMode(pcSize, QHeaderView::ResizeToContents);
    ImagesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ImagesView->setSelectionMode(QAbstractItemView::SingleSelection);
    ImagesView->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed |
                                QAbstractItemView::SelectedClicked);
    // The delegate asks for manual mode on each editor, browses through ReplacePageFile, and
    // reports names that are not files in the status line.
    auto* fileDelegate = new TPageFileDelegate(
        [this] { return FManualMode; }, [this](const QModelIndex& i) { ReplacePageFile(i); },
        [this](const QString& t) {
            ShowStatus(LangFormat(QStringLiteral("Файл не найден: %s|Файл не знайдено: %s"), {t}));
        },
        ImagesView);
    ImagesView->setItemDelegate(fileDelegate);
    ImagesView->setContextMenuPolicy(Qt::CustomContextMenu);
    ImagesView->installEventFilter(this);
    pv->addWidget(ImagesView, 1);
    lblFooter = new QLabel(pagesBox);
    lblFooter->setObjectName(QStringLiteral("lblFooter"));
    lblFooter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFooter->setFrameShape(QFrame::StyledPanel);
    pv->addWidget(lblFooter);

    auto* side = new QWidget(split);
    auto* sv = new QVBoxLayout(side);
    sv->setContentsMargins(2, 0, 0, 0);
    Preview = new QLabel(side);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAlignment(Qt::AlignCenter);
    Preview->setMinimumSize(kPreview / 2);
    Preview->setFrameShape(QFrame::StyledPanel);
    Preview->installEventFilter(this);
    sv->addWidget(Preview, 1);
    btnFullSize = new QToolButton(side);
    btnFullSize->setObjectName(QStringLiteral("btnFullSize"));
    btnFullSize->setFocusPolicy(Qt::NoFocus);
    connect(btnFullSize, &QToolButton::clicked, this, &TfrmCertDocuments::ShowPageViewer);
    sv->addWidget(btnFullSize, 0, Qt::AlignHCenter);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: #b00000"));
    v->addWidget(lblStatus);

    DocsMenu = new QMenu(this);
    DocsMenu->setObjectName(QStringLiteral("DocsMenu"));
    DocsMenu->addActions(
        {btnNew, btnDelete, btnNewByExample, btnAddImages, btnDelImages, btnCreateTextDescr});
    PagesMenu = new QMenu(this);
    PagesMenu->setObjectName(QStringLiteral("PagesMenu"));
    PagesMenu->addActions({btnAddImages, btnDelImages, btnView});
    connect(DocsView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { DocsMenu->popup(DocsView->viewport()->mapToGlobal(p)); });
    connect(ImagesView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PagesMenu->popup(ImagesView->viewport()->mapToGlobal(p)); });

    // Stores pages under the previous FPagesOf before switching, so edits on the page grid land on
    // the row they belong to.
    connect(DocsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex&) {
                StorePages();
                FPagesOf = now.isValid() ? now.row() : -1;
                LoadPages();
            });
    // Any edit that leaves the new row non-empty makes it an ordinary row.
    connect(DocsModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (item->row() == FInsertingRow && !RowIsEmpty(item->row()))
            FInsertingRow = -1; // the new row is posted
    });
    // Handles typed names. Changes made by the window's own commands, or to the size column, are
    // ignored here.
    connect(PagesModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (FLoadingPages || item->column() != pcFile) return;
        // A typed name: an existing, non-empty file gets its size, else the row goes.
        const QString file = item->text();
        const QFileInfo info(file);
        if (!file.isEmpty()) {
            // Accepted only when it is a file, is not empty, and the name is at most kMaxFileName
            // characters. The size and thumbnail are then filled under the guard so this handler
            // does not run again for them.
            if (info.isFile() && info.size() > 0 && file.size() <= kMaxFileName) {
                FLoadingPages = true;
                PagesModel->item(item->row(), pcSize)->setText(Megabytes(info.size(), 3));
                PagesModel->item(item->row(), pcSize)->setData(info.size(), kSizeRole);
                item->setData(QIcon(QPixmap::fromImage(LoadPageImage(file, kThumb))),
                              Qt::DecorationRole);
                FLoadingPages = false;
                FImagesFolder = info.absolutePath();
            } else {
                ShowStatus(
                    file.size() > kMaxFileName
                        ? LangFormat(
                              QStringLiteral(
                                  "Полное имя файла длиннее %d символов: %s|Повне ім'я файлу "
                                  "довше за %d символів: %s"),
                              {kMaxFileName, file})
                        : LangFormat(QStringLiteral("Файл пуст: %s|Файл порожній: %s"), {file}));
                FLoadingPages = true;
                // Clearing the text marks the row for CleanEmptyPages.
                item->setText(QString());
                FLoadingPages = false;
            }
        }
        StorePages();
        // Deferred so the row is removed after this change and any closing editor have finished.
        QTimer::singleShot(0, this, [this] { CleanEmptyPages(); });
    });
    // An editor closed on an empty name also gets its row cleaned, once the view has finished
    // closing it.
    connect(ImagesView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { QTimer::singleShot(0, this, [this] { CleanEmptyPages(); }); });
    connect(ImagesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { UpdatePreview(); });
    connect(ImagesView, &QAbstractItemView::doubleClicked, this, [this] { btnViewClick(); });
    // The window starts in dialog mode; RestoreSettings may switch it later.
    SetManualMode(false);
    resize(760, 520);
}

// Sets captions and tooltips. It runs from the constructor and again on each language change.
void TfrmCertDocuments::ApplyLanguage() {
    setWindowTitle(
        GetLangText("Документы, прилагаемые к заявлению|Документи, що додаються до заяви"));
    const struct {
        QAction* action;
        QString caption;
    } captions[] = {
        {btnNew, GetLangText("Новый|Новий")},
        {btnDelete, GetLangText("Удалить|Вилучити")},
        {btnNewByExample, GetLangText("Новый-копия текущего|Новий-копія поточного")},
        {btnAddImages, GetLangText("Добавить изображение|Додати зображення")},
        {btnDelImages, GetLangText("Удалить избражение|Вилучити зображення")},
        {btnCreateTextDescr, GetLangText("Описание для графы|Опис дo графи") +
                                 QStringLiteral("\n «Документи, що додаються до заяви»")},
        {btnView, GetLangText("Просмотр избражения|Перегляд зображення")},
        {btnHideCaption, GetLangText("Заголовки вложений|Заголовки вкладень")},
    };
    for (const auto& c : captions) {
        c.action->setText(c.caption);
        c.action->setToolTip(c.caption);
    }
    DocsModel->setHorizontalHeaderLabels(
        {GetLangText("Код"), GetLangText("Номер документа|Номер документу"), GetLangText("Дата"),
         QStringLiteral("docid"), QStringLiteral("doc_tempid")});
    PagesModel->setHorizontalHeaderLabels(
        {GetLangText("Присоединенные изображение|Приєднані зображення"),
         GetLangText("Размер, Мб|Розмір, Мб")});
    btnFullSize->setText(GetLangText("Натуральная величина|Натуральна величина"));
    btnFullSize->setToolTip(btnFullSize->text());
    // Re-run so the footer is formatted again with the current locale.
    UpdateFooter();
}

void TfrmCertDocuments::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) ApplyLanguage();
    QWidget::changeEvent(e);
}

// Ignores zero and negative values. The base font is taken once, or 9 pt if the font has no point
// size, so repeated calls scale from it instead of from the last zoom. For example, base 9 at zoom
// 150 gives 13.5 pt; a zoom from 96 to 103 uses a fixed 8 pt instead.
void TfrmCertDocuments::SetZoom(int Zoom) {
    if (Zoom <= 0) return;
    if (FBaseFont <= 0)
        FBaseFont = DocsView->font().pointSizeF() > 0 ? DocsView->font().pointSizeF() : 9;
    QFont f = DocsView->font();
    f.setPointSizeF(FBaseFont * Zoom / 100.0);
    if (Zoom >= 96 && Zoom <= 103) f.setPointSize(8);
    for (QWidget* w : {static_cast<QWidget*>(DocsView), static_cast<QWidget*>(ImagesView)})
        w->setFont(f);
    FZoom = Zoom;
}

// ---- settings ----------------------------------------------------------------------------------

void TfrmCertDocuments::RestoreSettings() {
    // Reads the window's private section. hidecaption "1" hides the page header, images is the
    // last folder used, and dialogerror "1" starts in manual mode.
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues(Section(), QString::fromLatin1(kPrivate), pairs);
    const bool hidden = ValueByName(pairs, QStringLiteral("hidecaption")) == QLatin1String("1");
    btnHideCaption->setChecked(!hidden);
    ImagesView->horizontalHeader()->setVisible(!hidden);
    FImagesFolder = ValueByName(pairs, QStringLiteral("images"));
    SetManualMode(ValueByName(pairs, QStringLiteral("dialogerror")) == QLatin1String("1"));
}

// Starts from the section's current pairs and changes only the three names this window owns before
// writing the section.
void TfrmCertDocuments::SaveSettings() const {
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues(Section(), QString::fromLatin1(kPrivate), pairs);
    SetValueByName(pairs, QStringLiteral("hidecaption"),
                   CaptionsHidden() ? QStringLiteral("1") : QStringLiteral("0"));
    SetValueByName(pairs, QStringLiteral("images"), FImagesFolder);
    SetValueByName(pairs, QStringLiteral("dialogerror"),
                   FManualMode ? QStringLiteral("1") : QStringLiteral("0"));
    ini.WriteSection(Section(), QString::fromLatin1(kPrivate), pairs);
}

bool TfrmCertDocuments::CaptionsHidden() const {
    return ImagesView->horizontalHeader()->isHidden();
}

// Only the edit triggers change. AnyKeyPressed, so that typing starts a name, is allowed in manual
// mode alone.
void TfrmCertDocuments::SetManualMode(bool Manual) {
    if (OpenEditor(ImagesView)) ImagesView->setFocus(); // the open editor belongs to the old mode
    FManualMode = Manual;
    // A double click opens the page in both modes; names are typed after a key or F2.
    ImagesView->setEditTriggers(
        Manual ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                     QAbstractItemView::SelectedClicked
               : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

// ---- rows --------------------------------------------------------------------------------------

QList<QStandardItem*> TfrmCertDocuments::DocRow(const TDocGridRow& Row) const {
    // Builds columns in the order of TDocColumn. The date cell gets text and the QDate role only
    // for a valid date. The file list rides on the code item.
    QList<QStandardItem*> items;
    items << new QStandardItem(Row.DocCode) << new QStandardItem(Row.DocNum) << new QStandardItem;
    if (Row.DocDate.isValid()) {
        items[dcDate]->setData(Row.DocDate, kDocDateRole);
        items[dcDate]->setText(Row.DocDate.toString(QStringLiteral("dd.MM.yyyy")));
    }
    items << new QStandardItem(QString::number(Row.DocID))
          << new QStandardItem(QString::number(Row.TempID));
    items[dcCode]->setData(Row.Files, kFilesRole);
    for (QStandardItem* i : items)
        i->setEditable(true);
    items[dcDocId]->setEditable(false);
    items[dcTempId]->setEditable(false);
    return items;
}

QStandardItem* TfrmCertDocuments::DocItem(int Row, int Column) const {
    return DocsModel->item(Row, Column);
}

// The focused row's pages are read live from the page grid, since its kFilesRole may lag until the
// next StorePages.
QStringList TfrmCertDocuments::FilesOf(int Row) const {
    if (Row == FPagesOf) {
        QStringList files;
        for (int r = 0; r < PagesModel->rowCount(); ++r)
            files << PagesModel->item(r, pcFile)->text();
        return files;
    }
    QStandardItem* i = DocItem(Row, dcCode);
    return i ? i->data(kFilesRole).toStringList() : QStringList();
}

void TfrmCertDocuments::SetFilesOf(int Row, const QStringList& Files) {
    if (QStandardItem* i = DocItem(Row, dcCode)) i->setData(Files, kFilesRole);
}

// FPagesOf and FInsertingRow are reset so no stale row index survives the rebuild. With no rows,
// LoadPages just empties the page grid.
void TfrmCertDocuments::FillGrids() {
    DocsModel->removeRows(0, DocsModel->rowCount());
    FPagesOf = -1;
    FInsertingRow = -1;
    for (const TDocGridRow& r : DocGridRows(*FList))
        DocsModel->appendRow(DocRow(r));
    if (DocsModel->rowCount() > 0)
        FocusDocument(0);
    else
        LoadPages();
}

// Out-of-range rows are ignored. If the view's currentRowChanged handler has already switched
// FPagesOf, the pages are not loaded a second time.
void TfrmCertDocuments::FocusDocument(int Row) {
    if (Row < 0 || Row >= DocsModel->rowCount()) return;
    DocsView->setCurrentIndex(DocsModel->index(Row, dcCode));
    if (FPagesOf != Row) {
        StorePages();
        FPagesOf = Row;
        LoadPages();
    }
}

int TfrmCertDocuments::FocusedDocument() const {
    return FPagesOf;
}

// Empty means no code, no number, no valid date, and no file name. A list made only of empty names
// still counts as empty.
bool TfrmCertDocuments::RowIsEmpty(int Row) const {
    return DocItem(Row, dcCode)->text().isEmpty() && DocItem(Row, dcNum)->text().isEmpty() &&
           !DocItem(Row, dcDate)->data(kDocDateRole).toDate().isValid() &&
           FilesOf(Row).join(QString()).isEmpty();
}

void TfrmCertDocuments::PostOrCancelEdit() {
    // Closing the open editor commits it (the delegates post on focus change).
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(DocsView), static_cast<QAbstractItemView*>(ImagesView)})
        if (QWidget* editor = OpenEditor(v)) {
            Q_EMIT v->itemDelegate()->commitData(editor);
            v->closePersistentEditor(v->currentIndex());
        }
    // Pages are then stored and rows left with empty names removed.
    StorePages();
    CleanEmptyPages();
}

// Removes the new row if it is still empty. FPagesOf is moved to match, so with the new row at 2
// and FPagesOf 4 it becomes 3. FInsertingRow is cleared in every case.
void TfrmCertDocuments::DropUnchangedNewRow() {
    if (FInsertingRow >= 0 && FInsertingRow < DocsModel->rowCount() && RowIsEmpty(FInsertingRow)) {
        const int row = FInsertingRow;
        FInsertingRow = -1;
        if (FPagesOf == row)
            FPagesOf = -1;
        else if (FPagesOf > row)
            --FPagesOf;
        DocsModel->removeRow(row);
    }
    FInsertingRow = -1;
}

// Commits edits and drops an untouched new row, then reads every row. Text is trimmed, ids come
// from the hidden columns, and empty file names are skipped.
QList<TDocGridRow> TfrmCertDocuments::Rows() {
    PostOrCancelEdit();
    DropUnchangedNewRow();
    QList<TDocGridRow> rows;
    for (int r = 0; r < DocsModel->rowCount(); ++r) {
        TDocGridRow row;
        row.DocCode = DocItem(r, dcCode)->text().trimmed();
        row.DocNum = DocItem(r, dcNum)->text().trimmed();
        row.DocDate = DocItem(r, dcDate)->data(kDocDateRole).toDate();
        row.DocID = DocItem(r, dcDocId)->text().toInt();
        row.TempID = DocItem(r, dcTempId)->text().toInt();
        for (const QString& f : FilesOf(r))
            if (!f.isEmpty()) row.Files << f;
        rows << row;
    }
    return rows;
}

// The text is also kept for LastError.
void TfrmCertDocuments::ShowStatus(const QString& Text) {
    FLastError = Text;
    lblStatus->setText(Text);
}

QString TfrmCertDocuments::LastError() const {
    return FLastError;
}

// Focus inside a grid, including in its cell editor, decides. Otherwise, for example when a menu
// or the preview has the focus, the grid recorded last by eventFilter decides.
bool TfrmCertDocuments::PageViewFocused() const {
    QWidget* f = QApplication::focusWidget();
    if (f && (f == ImagesView || ImagesView->isAncestorOf(f))) return true;
    if (f && (f == DocsView || DocsView->isAncestorOf(f))) return false;
    return FPagesFocusedLast;
}

bool TfrmCertDocuments::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusIn) {
        if (o == ImagesView)
            FPagesFocusedLast = true;
        else if (o == DocsView)
            FPagesFocusedLast = false;
    }
    // A double click on the preview opens the full-size viewer and is consumed.
    if (o == Preview && e->type() == QEvent::MouseButtonDblClick) {
        ShowPageViewer();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// ---- commands ----------------------------------------------------------------------------------

void TfrmCertDocuments::btnNewClick() {
    PostOrCancelEdit();
    if (FInsertingRow >= 0 && RowIsEmpty(FInsertingRow)) {
        // Not while a new row is being inserted: back to it.
        FocusDocument(FInsertingRow);
        DocsView->setFocus();
        DocsView->edit(DocsModel->index(FInsertingRow, dcCode));
        return;
    }
    // The new row is marked as inserting and opened for editing at its code cell.
    DocsModel->appendRow(DocRow(TDocGridRow()));
    FInsertingRow = DocsModel->rowCount() - 1;
    FocusDocument(FInsertingRow);
    DocsView->setFocus();
    DocsView->edit(DocsModel->index(FInsertingRow, dcCode));
}

// FInsertingRow is moved to match the removal. FPagesOf is set to -1 first so any StorePages run
// while the row goes writes nothing to the wrong row; pages are then loaded for whatever row is
// current afterwards.
void TfrmCertDocuments::btnDeleteClick() {
    PostOrCancelEdit();
    const int row = FPagesOf;
    if (row < 0) return;
    if (FInsertingRow == row)
        FInsertingRow = -1;
    else if (FInsertingRow > row)
        --FInsertingRow;
    FPagesOf = -1;
    DocsModel->removeRow(row);
    const QModelIndex now = DocsView->currentIndex();
    FPagesOf = now.isValid() ? now.row() : -1;
    LoadPages();
}

// Copies code, number and date before DropUnchangedNewRow, which can remove a row and shift
// indices. Files and ids are not copied.
void TfrmCertDocuments::btnNewByExampleClick() {
    PostOrCancelEdit();
    const int row = FPagesOf;
    if (row < 0) return;
    TDocGridRow copy;
    copy.DocCode = DocItem(row, dcCode)->text();
    copy.DocNum = DocItem(row, dcNum)->text();
    copy.DocDate = DocItem(row, dcDate)->data(kDocDateRole).toDate();
    DropUnchangedNewRow();
    DocsModel->appendRow(DocRow(copy));
    FocusDocument(DocsModel->rowCount() - 1);
    DocsView->setFocus();
}

QString TfrmCertDocuments::DocumentsTextOfRows() {
    const QList<TDocGridRow> rows = Rows();
    QList<TDocTextRow> text;
    for (const TDocGridRow& r : rows)
        text << TDocTextRow{r.DocNum, r.DocDate.isValid()
                                          ? r.DocDate.toString(QStringLiteral("dd.MM.yyyy"))
                                          : QString()};
    return DocumentsText(text);
}

// Rows() may drop an empty new row, so the count is checked after it. With no rows left, nothing
// is sent.
void TfrmCertDocuments::btnCreateTextDescrClick() {
    const QString text = DocumentsTextOfRows();
    if (DocsModel->rowCount() == 0) return;
    SendAppMessage(FAnswerWindow, WM_SETORDERDOCS, 0, 0, text);
}

// ---- the kind directory
// --------------------------------------------------------------------------

void TfrmCertDocuments::PickCode(const QString& SearchText) {
    // Remembers the asking row, because the picker may close the code editor before its answer
    // arrives.
    FPickRow = FPagesOf;
    const QString filter = ValidTodayFilter(FRemote);
    if (gPicker)
        gPicker(this, kDirDocKinds, SearchText, filter);
    else
        OpenDirectoryPicker(FZoom, kDirDocKinds, this, SearchText, filter, false, FRemote);
}

// The first record must carry a CODE field. Its value is cut to five characters, the code editor's
// limit.
void TfrmCertDocuments::ApplyAnswer(const QString& Xml) {
    const QList<TDirAnswerRecord> records = ParseDirAnswer(Xml);
    if (records.isEmpty()) return;
    bool hasCode = false;
    for (const auto& f : records.first())
        hasCode = hasCode || f.first == QLatin1String("CODE");
    if (!hasCode) return;
    const QString code = DirAnswerValue(records.first(), QStringLiteral("CODE")).left(5);
    // The code cell being edited takes it; when the picker closed that editor,
    // the cell whose button asked.
    const QModelIndex current = DocsView->currentIndex();
    if (OpenEditor(DocsView) && current.column() == dcCode) {
        if (QWidget* editor = DocsView->indexWidget(current))
            if (auto* line = qobject_cast<QLineEdit*>(editor)) {
                line->setText(code);
                Q_EMIT DocsView->itemDelegate()->commitData(editor);
                return;
            }
    }
    if (FPickRow >= 0 && FPickRow < DocsModel->rowCount()) DocItem(FPickRow, dcCode)->setText(code);
}

// Every directory-select event is consumed here. Only answers for kDirDocKinds are applied and
// marked with Result 1.
bool TfrmCertDocuments::event(QEvent* e) {
    if (TAppEvent::Is(e, WM_DIRSELECT)) {
        auto* m = static_cast<TAppEvent*>(e);
        if (m->WParam() == kDirDocKinds) {
            ApplyAnswer(m->Text());
            m->Result = 1;
        }
        return true;
    }
    return QWidget::event(e);
}

// ---- closing
// -------------------------------------------------------------------------------------

void TfrmCertDocuments::closeEvent(QCloseEvent* e) {
    // FClosed makes the sync run once even if close events repeat.
    if (!FClosed) {
        FClosed = true;
        if (gWindow == this)
            gWindow = nullptr; // gone for everyone from now on, though deleted later
        SendAppMessage(FAnswerWindow, WM_LISTCONTROL, 1, 0);
        // Rows() commits open edits and drops an empty new row before the sync.
        QList<TDocGridRow> rows = Rows();
        // Sent, not posted: whoever closed the window (a save, the main window
        // closing) sees the change before it goes on.
        if (SyncAttachedDocuments(rows, *FList))
            SendAppMessage(FAnswerWindow, WM_DOCIMGCHANGED, 1, 0);
        SaveSettings();
    }
    e->accept();
}

// ---- opening
// -------------------------------------------------------------------------------------

TfrmCertDocuments* CertDocumentsWindow() {
    return gWindow.data();
}

void CloseCertDocuments() {
    if (gWindow) gWindow->close();
}

// Keeps one window. A second call brings the open window forward and returns it unchanged. A new
// window is owned by the answer window's top-level window when there is one. Settings and zoom are
// applied before it is shown, and the grids are filled after, before the open is reported.
TfrmCertDocuments* OpenAttachedDocuments(QObject* AnswerWindow, int Zoom, const QRect& Bounds,
                                         TdmRemote* Remote) {
    if (gWindow) {
        gWindow->raise();
        gWindow->activateWindow();
        return gWindow;
    }
    auto* owner = qobject_cast<QWidget*>(AnswerWindow);
    auto* w = new TfrmCertDocuments(AnswerWindow, nullptr, owner ? owner->window() : nullptr);
    w->SetRemote(Remote);
    if (Bounds.isValid()) w->setGeometry(Bounds);
    w->RestoreSettings();
    w->SetZoom(Zoom);
    gWindow = w;
    w->show();
    w->activateWindow();
    w->FillGrids();
    SendAppMessage(AnswerWindow, WM_LISTCONTROL, 1, 1);
    return w;
}
