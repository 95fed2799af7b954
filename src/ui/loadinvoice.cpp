/*
 * A window for mapping the goods items of a certificate onto rows, columns or cells of an Excel
 * workbook, and for sending the mapped data on. The workbook is read on a TWorker thread while
 * only the progress bar and its stop button stay enabled. ReadEnded then shows each sheet as a
 * TSheetView tab, and the first successful read builds the item tree and loads the stored schemes.
 * Tree editors, double clicks on the sheet and the sheet's popup actions all write positions into
 * FItems and then call UpdateTree to redraw. ActionLoadExecute builds the XML, sends it to the
 * answer window, saves the scheme and closes; OpenExcelImport keeps at most one such window in
 * gImportWindow.
 */
#include "loadinvoice.h"

#include "appevents.h"
#include "formsettings.h"
#include "icons.h"
#include "langtext.h"
#include "msgbox.h"
#include "sheetview.h"
#include "xlstransfer.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QValidator>

namespace {

// The single import window; a QPointer, so it reads null again once the window, deleted on close,
// is destroyed.
QPointer<TfrmLoadInvoice> gImportWindow;

constexpr int kItemRole = Qt::UserRole + 1; // item number of a node; 0 for separators
// The delegate draws the tick box inside this strip and moves the name right by it; eventFilter
// treats a press inside it as a toggle.
constexpr int kTickWidth = 20;              // the tick box in front of an item's name

// The settings section shared by the stored source folder, the "Placement" key and the form's own
// pairs.
QString Section() {
    return XlsLoadSettings::Section();
}

// Upper case, and only the keys a worksheet position is made of.
class TPositionValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The text is upper-cased in place, so typed letters show as capitals. One bad character
    // rejects the whole edit, Intermediate is never returned, and empty input is Acceptable.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        for (QChar c : input)
            if (!IsPositionKey(c)) return Invalid;
        return Acceptable;
    }
};

// "0.####" with the user's decimal separator.
QString RatioText(double Ratio) {
    // QString::number always writes '.'; trailing zeros and then a bare '.' are dropped, e.g. 0.25
    // gives "0.2500", then "0.25", and in a comma locale "0,25"; 1.0 and 0.0 end as "1" and "0".
    QString s = QString::number(Ratio, 'f', 4);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
    return s.replace(u'.', QLocale().decimalPoint());
}

// Surrounding blanks ignored, the last "." or "," as the decimal separator,
// anything unreadable 0.
double ReadRatio(const QString& Text) {
    QString s = Text.trimmed();
    // Example: " 1.234,5 " is trimmed, the last separator is the ',' and the separators before it
    // are removed, giving "1234.5" and so 1234.5; "0,25" gives 0.25 and "abc" gives 0.
    const qsizetype at = std::max(s.lastIndexOf(u'.'), s.lastIndexOf(u','));
    if (at >= 0) s = s.left(at).remove(u'.').remove(u',') + u'.' + s.mid(at + 1);
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : 0;
}

} // namespace

// ---- scheme box and tree editors -------------------------------------------------

void TShemeComboBox::showPopup() {
    // Emitted before the list opens, so a handler can reorder the entries first; the constructor's
    // handler moves the shown scheme to the top.
    Q_EMIT PopupOpening();
    QComboBox::showPopup();
}

// The form supplies the items, the active sheet and its column list, and receives each edit.
TXlsColDelegate::TXlsColDelegate(TfrmLoadInvoice* Form) : QStyledItemDelegate(Form), FForm(Form) {}

QWidget* TXlsColDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    // The item number sits on column 0 of the row; separator rows carry 0, so they never get an
    // editor.
    const int n = index.siblingAtColumn(0).data(kItemRole).toInt();
    // Only the worksheet position of an item, and only while a sheet is active.
    if (index.column() != 1 || n < 1 || !FForm->ActiveSheet()) return nullptr;
    const TLoadXlsItem& item = FForm->Item(n);
    if (item.IsRowItem) {
        // Row items take a number from 0 to kMaxSheetRows.
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, kMaxSheetRows);
        spin->setFrame(false);
        return spin;
    }
    if (item.IsCellItem) {
        auto* edit = new QLineEdit(parent);
        edit->setValidator(new TPositionValidator(edit));
        edit->setFrame(false);
        return edit;
    }
    // Column items pick one of the active sheet's column letters.
    auto* combo = new QComboBox(parent);
    combo->addItems(FForm->ColumnList());
    return combo;
}

// The editor starts from the shown text; in the combo, a text not in the list gives findText -1,
// so nothing is selected.
void TXlsColDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(text.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setCurrentIndex(combo->findText(text));
}

void TXlsColDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                   const QModelIndex& index) const {
    const int n = index.siblingAtColumn(0).data(kItemRole).toInt();
    QString text;
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        text = spin->cleanText();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        text = combo->currentText();
    // The model is not written here: ItemEdited changes the item and UpdateTree writes the new
    // text. An unchanged text or a separator row does nothing.
    if (n >= 1 && text != index.data(Qt::DisplayRole).toString()) FForm->ItemEdited(n, text);
}

void TXlsColDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const int n = index.siblingAtColumn(0).data(kItemRole).toInt();
    // Both columns of a separator are painted this way, so the bar covers the row.
    if (n < 1) { // separator: a header bar over the whole row
        painter->fillRect(option.rect, option.palette.button());
        painter->setPen(option.palette.mid().color());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        return;
    }
    QStyleOptionViewItem o(option);
    if (index.column() == 0) {
        QStyleOptionButton box;
        // A 14-pixel box, 3 pixels in from the left and centred vertically, is ticked from the
        // item's Checked flag and not from any model data.
        box.rect = QRect(o.rect.left() + 3, o.rect.top() + (o.rect.height() - 14) / 2, 14, 14);
        box.state =
            QStyle::State_Enabled | (FForm->Item(n).Checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
        o.rect.setLeft(o.rect.left() + kTickWidth);
        if (o.state & QStyle::State_Selected) // the header colour, the usual text colour
            o.palette.setColor(QPalette::Highlight, o.palette.color(QPalette::Button)),
                o.palette.setColor(QPalette::HighlightedText, o.palette.color(QPalette::Text));
    }
    QStyledItemDelegate::paint(painter, o, index);
}

// ---- the window ------------------------------------------------------------------------

TfrmLoadInvoice::TFileChooser TfrmLoadInvoice::FFileChooser;
// Hooks shared by every window; when empty, PickedFileName uses QFileDialog and LoadWorkbookFile
// uses LoadWorkbook.
TfrmLoadInvoice::TWorkbookReader TfrmLoadInvoice::FWorkbookReader;

// Replaces the shared chooser; passing an empty function brings back the standard dialog.
void TfrmLoadInvoice::SetFileChooser(TFileChooser Chooser) {
    FFileChooser = std::move(Chooser);
}

void TfrmLoadInvoice::SetWorkbookReader(TWorkbookReader Reader) {
    FWorkbookReader = std::move(Reader);
}

// An empty result means that nothing was picked, and OpenWorkbook then returns false.
QString TfrmLoadInvoice::PickedFileName(QWidget* Parent, const QString& Title,
                                        const QString& Folder, const QString& Filter) {
    if (FFileChooser) return FFileChooser(Parent, Title, Folder, Filter);
    return QFileDialog::getOpenFileName(Parent, Title, Folder, Filter);
}

// Builds the actions, the menu, the toolbar with the scheme box, the tree and sheet tabs in a
// splitter, the sheet popup menu and the read controls. No workbook is read and no tree rows exist
// until OpenWorkbook and ReadEnded run.
TfrmLoadInvoice::TfrmLoadInvoice(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmLoadInvoice"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(AppIcon());
    resize(900, 600);

    // Each action's tooltip repeats its caption after GetLangText.
    auto make = [this](const char* name, const QString& caption) {
        auto* a = new QAction(GetLangText(caption), this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(a->text());
        return a;
    };
    // The order follows the item numbers: action i sets item i + 1.
    static const char* const itemActions[kLoadXlsItems] = {
        "ActionSetFirstRow",    "ActionSetLastRow",     "ActionSetName",   "ActionSetWeight",
        "ActionSetMeasureCode", "ActionSetMeasureName", "ActionSetNumber", "ActionSetDate",
    };
    for (int i = 0; i < kLoadXlsItems; ++i) {
        ActionItems[i] = make(itemActions[i], LoadXlsItemCaption(i + 1));
        connect(ActionItems[i], &QAction::triggered, this,
                [this, i] { ActionSetXlsRowColExecute(i + 1); });
    }
    ActionSelectRange =
        make("ActionSelectRange", QStringLiteral("Выбрать діапазон|Вибрати діапазон"));
    connect(ActionSelectRange, &QAction::triggered, this,
            &TfrmLoadInvoice::ActionSelectRangeExecute);
    ActionLoad =
        make("ActionLoad", QStringLiteral("Внести данные в сертификат|Внести дані у сертифікат"));
    connect(ActionLoad, &QAction::triggered, this, &TfrmLoadInvoice::ActionLoadExecute);
    ActionOpenFile = make("ActionOpenFile", QStringLiteral("Открыть файл...|Відкрити файл..."));
    connect(ActionOpenFile, &QAction::triggered, this, &TfrmLoadInvoice::ActionOpenFileExecute);
    ActionClose = make("ActionClose", QStringLiteral("Выход|Вихід"));
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    ActionDelPrev =
        make("ActionDelPrev",
             QStringLiteral("Удалять ранее внесенные товары|Вилучати раніше внесені товари"));
    ActionDelPrev->setCheckable(true);
    ActionSaveSheme = make("ActionSaveSheme", QStringLiteral("Сохранить схему|Зберегти схему"));
    // Plain save keeps the shown scheme, while the one below stores it as a new one.
    connect(ActionSaveSheme, &QAction::triggered, this, [this] { ActionSaveShemeExecute(false); });
    ActionSaveShemeAs = make("ActionSaveShemeAs",
                             QStringLiteral("Сохранить схему как новую|Зберегти схему як нову"));
    // This stays off until a scheme is loaded or ApplySchemeState finds that FSchemes allows it.
    ActionSaveShemeAs->setEnabled(false);
    connect(ActionSaveShemeAs, &QAction::triggered, this, [this] { ActionSaveShemeExecute(true); });
    ActionDeleteSheme = make("ActionDeleteSheme", QStringLiteral("Удалить схему|Вилучити схему"));
    // Shown only when ApplySchemeState or LoadSelectedSheme finds FSchemes.CanDelete true.
    ActionDeleteSheme->setVisible(false);
    connect(ActionDeleteSheme, &QAction::triggered, this,
            &TfrmLoadInvoice::ActionDeleteShemeExecute);

    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(ActionLoad);
    file->addAction(ActionOpenFile);
    file->addSeparator();
    file->addAction(ActionClose);

    QToolBar* bar = ToolBar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(ActionLoad);
    bar->addAction(ActionDelPrev);
    bar->addSeparator();
    auto* schemeLabel = new QLabel(QStringLiteral("Схема "), bar);
    bar->addWidget(schemeLabel);
    ShemeComboBox = new TShemeComboBox(bar);
    ShemeComboBox->setObjectName(QStringLiteral("ShemeComboBox"));
    ShemeComboBox->setEditable(true);
    ShemeComboBox->setInsertPolicy(QComboBox::NoInsert);
    ShemeComboBox->setFixedWidth(173);
    ShemeComboBox->setToolTip(GetLangText("Схема загрузки данных|Схема внесення даних"));
    bar->addWidget(ShemeComboBox);
    bar->addAction(ActionSaveSheme);
    bar->addAction(ActionSaveShemeAs);
    bar->addAction(ActionDeleteSheme);
    connect(ShemeComboBox, &TShemeComboBox::PopupOpening, this, [this] {
        // The scheme named in the box moves to the front of FSchemes and the box is refilled
        // without signals, so index 0 is the current scheme; when it is already first or is not
        // found (at <= 0), nothing moves.
        const int at = FSchemes.IndexOf(ShemeComboBox->currentText());
        if (at > 0) {
            FSchemes.Items.move(at, 0);
            const QSignalBlocker block(ShemeComboBox);
            ShemeComboBox->clear();
            for (const TScheme& s : FSchemes.Items)
                ShemeComboBox->addItem(s.Name);
            ShemeComboBox->setCurrentIndex(0);
        }
    });
    connect(ShemeComboBox, &QComboBox::activated, this, [this](int index) {
        // Index 0 is the scheme already shown after the reorder above, so only another choice
        // loads one.
        if (index > 0) LoadSelectedSheme();
    });

    Splitter = new QSplitter(Qt::Horizontal, this);
    cxShemeTree = new QTreeWidget(Splitter);
    cxShemeTree->setObjectName(QStringLiteral("cxShemeTree"));
    cxShemeTree->setColumnCount(2);
    cxShemeTree->setRootIsDecorated(false);
    cxShemeTree->setIndentation(0);
    cxShemeTree->setWordWrap(true);
    cxShemeTree->setUniformRowHeights(false);
    cxShemeTree->setItemDelegate(new TXlsColDelegate(this));
    cxShemeTree->setEditTriggers(QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    cxShemeTree->header()->setStretchLastSection(false);
    cxShemeTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    cxShemeTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Lets eventFilter catch presses on the tick strip before the view selects or edits.
    cxShemeTree->viewport()->installEventFilter(this);
    Sheets = new QTabWidget(Splitter);
    Sheets->setObjectName(QStringLiteral("dxSpreadSheet"));
    Sheets->setTabPosition(QTabWidget::South);
    Sheets->setDocumentMode(true);
    // Extra width goes to the sheet tabs.
    Splitter->setStretchFactor(1, 1);
    setCentralWidget(Splitter);

    SheetPopupMenu = new QMenu(this);
    SheetPopupMenu->setObjectName(QStringLiteral("SheetPopupMenu"));
    // The popup order: first row, last row, the range action, then the other items.
    SheetPopupMenu->addAction(ActionItems[0]);
    SheetPopupMenu->addAction(ActionItems[1]);
    SheetPopupMenu->addAction(ActionSelectRange);
    for (int i = 2; i < kLoadXlsItems; ++i)
        SheetPopupMenu->addAction(ActionItems[i]);

    // The read's progress and its stop: the only controls that work while a workbook is read.
    auto* readText = new QLabel(
        GetLangText("Чтение книги Microsoft Excel...|Читання книги Microsoft Excel..."), this);
    ReadProgress = new QProgressBar(this);
    ReadProgress->setObjectName(QStringLiteral("ReadProgress"));
    ReadProgress->setRange(0, 100);
    btnStopRead = new QPushButton(GetLangText("Отмена|Скасувати"), this);
    btnStopRead->setObjectName(QStringLiteral("btnStopRead"));
    statusBar()->addWidget(readText);
    statusBar()->addWidget(ReadProgress, 1);
    statusBar()->addPermanentWidget(btnStopRead);
    statusBar()->hide();
    FReader = new TWorker(this);
    connect(FReader, &TWorker::Progress, this, [this](qint64 Done, qint64 Total) {
        // Example: Done 37 of Total 200 gives 18 percent; a zero total leaves the bar as it is.
        if (Total > 0) ReadProgress->setValue(int(Done * 100 / Total));
    });
    connect(FReader, &TWorker::Finished, this, &TfrmLoadInvoice::ReadEnded);
    connect(btnStopRead, &QPushButton::clicked, this, [this] {
        // Disabled at once so that repeat clicks do nothing; the worker still finishes, and
        // ReadEnded restores the controls.
        btnStopRead->setEnabled(false);
        FReader->Stop();
    });
}

TfrmLoadInvoice::~TfrmLoadInvoice() {
    // A read still running ends before the window does.
    FReader->Stop();
    // Blocks until the worker's thread has ended, so the job cannot touch a dead window.
    FReader->Wait();
    // The views read the workbook and the tree's editors the items: they go first.
    while (Sheets && Sheets->count())
        delete Sheets->widget(0);
    // With the filter removed and the pointer cleared, eventFilter's null check stops it from
    // touching the deleted tree.
    cxShemeTree->viewport()->removeEventFilter(this);
    delete cxShemeTree;
    cxShemeTree = nullptr;
}

bool TfrmLoadInvoice::DeletePrevious() const {
    return ActionDelPrev->isChecked();
}

void TfrmLoadInvoice::ActionDelPrevExecute() {
    ActionDelPrev->setChecked(!ActionDelPrev->isChecked());
}

TSheetView* TfrmLoadInvoice::ActiveSheetView() const {
    // Null when there is no tab or the current tab is not a sheet view.
    return qobject_cast<TSheetView*>(Sheets->currentWidget());
}

const TWorksheet* TfrmLoadInvoice::ActiveSheet() const {
    const TSheetView* v = ActiveSheetView();
    return v ? v->Sheet() : nullptr;
}

// ---- workbook ----------------------------------------------------------------------------

bool TfrmLoadInvoice::OpenWorkbook(bool UseStoredFolder) {
    // The folder comes from the stored "Source" only when asked, and falls back to the user's
    // documents folder when it is empty.
    QString folder;
    if (UseStoredFolder) {
        TXmlIniFile ini;
        folder = ini.ReadString(Section(), QStringLiteral("Source"));
    }
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter =
        QStringLiteral("%1 (*.xlsx *.xls *.XLSX *.XLS);;%2 (*)")
            .arg(QStringLiteral("Книги Microsoft Excel"), GetLangText("Все файлы|Всі файли"));
    // Before the first show, which is the case in OpenExcelImport, the dialog is parented to the
    // owner and not to the hidden window.
    const QString file = PickedFileName(
        isVisible() ? this : parentWidget(),
        GetLangText("Выбор книги Microsoft Excel|Вибір книги Microsoft Excel"), folder, filter);
    if (file.isEmpty()) return false;
    return LoadWorkbookFile(file);
}

bool TfrmLoadInvoice::LoadWorkbookFile(const QString& FileName) {
    // Only one read at a time; a second request returns false and changes nothing.
    if (FReading) return false;
    const TWorkbookReader reader =
        FWorkbookReader ? FWorkbookReader : TWorkbookReader(&LoadWorkbook);
    // The result is shared between the job and the window, so it lives until ReadEnded takes it,
    // whichever side ends first.
    auto result = std::make_shared<TWorkbookResult>();
    const bool started = FReader->Start([reader, FileName, result](TWorker& Self) {
        // The callback's false return value asks the reader to stop once a stop has been
        // requested.
        int shown = -1;
        const auto progress = [&Self, &shown](int Percent) {
            if (Percent != shown) { // one signal a step, not one a row
                shown = Percent;
                Self.SetProgress(Percent, 100);
            }
            return !Self.StopRequested();
        };
        // An exception becomes a result with no book and the exception's text, so nothing is
        // thrown out of the worker thread.
        try {
            *result = reader(FileName, progress);
        } catch (const std::exception& ex) {
            *result = {nullptr, QString::fromLocal8Bit(ex.what())};
        }
    });
    // When the worker does not start, no state is changed.
    if (!started) return false;
    FReadResult = result;
    FReadFile = FileName;
    SetReading(true);
    return true;
}

// While On is true the menu, toolbar and splitter are disabled and the status bar with the
// progress and stop button is shown; the bar is reset to 0 either way.
void TfrmLoadInvoice::SetReading(bool On) {
    FReading = On;
    menuBar()->setEnabled(!On);
    ToolBar->setEnabled(!On);
    Splitter->setEnabled(!On);
    ReadProgress->setValue(0);
    btnStopRead->setEnabled(On);
    statusBar()->setVisible(On);
}

void TfrmLoadInvoice::ReadEnded() {
    // Joins the thread before the shared result is read.
    FReader->Wait(); // its thread ends with the job
    // The result is moved out and the shared pointer released, so the next read starts from a
    // fresh one.
    TWorkbookResult result = std::move(*FReadResult);
    FReadResult.reset();
    SetReading(false);
    // FClosing is set in closeEvent; a read that ends during close is dropped.
    if (FClosing) return; // what was read goes with the window
    if (!result.Book) {
        // Say why nothing was opened (a stop needs no word).
        if (!result.Cancelled)
            MessageBoxLang(this,
                           QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(FReadFile),
                                                        GetLangText(result.Error)),
                           QStringLiteral("Предупреждение|Попередження"), MB_OK | MB_ICONWARNING);
        // With no earlier workbook, for example when the first read failed or was stopped, the
        // window has nothing to show.
        if (!FBook) close(); // the window was opened for this workbook
        return;
    }
    // Repaints are held back while the tabs and tree are rebuilt, and allowed again on both exits
    // below.
    setUpdatesEnabled(false);
    try {
        // The first successful read builds the tree, which also loads the schemes; later reads
        // only work out the item positions again from the new active sheet.
        ShowWorkbook(std::move(result.Book), FReadFile);
        setWindowTitle(
            LangFormat(QStringLiteral("%s %s"), {GetLangText("Загрузка данных из|Внесення даних з"),
                                                 QFileInfo(FReadFile).fileName()}));
        {
            // The workbook's folder becomes the "Source" folder for the next OpenWorkbook(true).
            TXmlIniFile ini;
            ini.WriteString(Section(), QStringLiteral("Source"),
                            QDir::toNativeSeparators(QFileInfo(FReadFile).absolutePath()));
        }
        // The views already carry the window's zoom.
        if (FTreeBuilt)
            dxSpreadSheetActiveSheetChanged();
        else
            BuildTree();
    } catch (const std::exception& ex) {
        // On failure the error is shown and the window closes with whatever part of the new
        // workbook was set up.
        setUpdatesEnabled(true);
        MessageBoxLang(this, QString::fromLocal8Bit(ex.what()), QStringLiteral("Ошибка|Помилка"),
                       MB_OK | MB_ICONERROR);
        close();
        return;
    }
    setUpdatesEnabled(true);
}

void TfrmLoadInvoice::ShowWorkbook(std::unique_ptr<TWorkbook> Book, const QString&) {
    // The flag keeps the tab removals and additions from calling dxSpreadSheetActiveSheetChanged
    // once per tab; its earlier value is restored at the end.
    const bool suspended = FSuspendSheetChange;
    FSuspendSheetChange = true;
    // The old views point into the old book, so they are deleted before FBook is replaced.
    while (Sheets->count())
        delete Sheets->widget(0);
    FBook = std::move(Book);
    FBook->Locale = TNumberLocale::FromLocale(QLocale());
    // Example: sheets [A hidden, B] show only B, while [A hidden, B hidden] show both, so at least
    // one tab exists whenever the book has sheets.
    bool anyVisible = false;
    for (const TWorksheet& s : FBook->Sheets)
        anyVisible = anyVisible || !s.Hidden;
    for (const TWorksheet& s : FBook->Sheets) {
        if (s.Hidden && anyVisible) continue; // hidden sheets stay hidden
        // The view keeps raw pointers to FBook and to the sheet, so the book's sheet list must not
        // change while views exist.
        auto* view = new TSheetView(FBook.get(), &s, Sheets);
        view->SetZoomFactor(FZoom);
        connect(view, &TSheetView::ColumnHeaderDoubleClicked, this,
                &TfrmLoadInvoice::SheetColumnDoubleClicked);
        connect(view, &TSheetView::RowHeaderDoubleClicked, this,
                &TfrmLoadInvoice::SheetRowDoubleClicked);
        connect(view, &TSheetView::CellDoubleClicked, this,
                &TfrmLoadInvoice::SheetCellDoubleClicked);
        // No menu without an active sheet; the action visibility is set for the hit before the
        // menu opens.
        connect(view, &TSheetView::PopupRequested, this, [this](TSheetHit Hit, const QPoint& Pos) {
            if (!ActiveSheet()) return;
            SheetPopupMenuPopup(int(Hit));
            SheetPopupMenu->popup(Pos);
        });
        Sheets->addTab(view, s.Name);
    }
    // The item positions are not reset here; ReadEnded does that for the new active sheet.
    Sheets->setCurrentIndex(0);
    FSuspendSheetChange = suspended;
}

void TfrmLoadInvoice::ActionOpenFileExecute() {
    if (!FReading) OpenWorkbook(false); // a second click while reading starts nothing
}

// ---- tree -------------------------------------------------------------------------------

void TfrmLoadInvoice::BuildTree() {
    cxShemeTree->setUpdatesEnabled(false);
    // FItems is reset to the defaults below, so any earlier tick or position is lost.
    cxShemeTree->clear();
    cxShemeTree->setHeaderLabels({GetLangText("Графы сертификата|Графи сертификату"), QString()});
    cxShemeTree->headerItem()->setToolTip(
        1, GetLangText("Колонка книги MS Excel,\r\nсоответствующая графе сертификата|Колонка книги "
                       "MS Excel,\r\nщо "
                       "відповідає графі сертификату"));
    FItems = DefaultLoadXlsItems();
    for (int n = 1; n <= kLoadXlsItems; ++n) {
        // A separator goes in wherever the group changes, e.g. items in groups 1, 1, 2 get one bar
        // before the third item.
        if (n > 1 && LoadXlsItemGroup(n) != LoadXlsItemGroup(n - 1)) {
            auto* sep = new QTreeWidgetItem(cxShemeTree);
            sep->setFlags(Qt::ItemIsEnabled);
            // Role 0 marks the row as a separator for the delegate, for FocusedItem and for
            // eventFilter; the row can be neither selected nor edited.
            sep->setData(0, kItemRole, 0);
            sep->setFirstColumnSpanned(true);
            sep->setSizeHint(0, QSize(0, 8));
        }
        auto* node = new QTreeWidgetItem(cxShemeTree);
        node->setText(0, GetLangText(LoadXlsItemCaption(n)));
        node->setData(0, kItemRole, n);
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // FNodes holds item n at index n - 1 for UpdateTree.
        FNodes[std::size_t(n - 1)] = node;
        // Each sheet action takes the tree's caption and carries its item number.
        ActionItems[n - 1]->setText(node->text(0));
        ActionItems[n - 1]->setToolTip(node->text(0));
        ActionItems[n - 1]->setData(n);
    }
    cxShemeTree->setUpdatesEnabled(true);
    // ReadEnded calls BuildTree only while FTreeBuilt is false, so this connection is made once.
    connect(Sheets, &QTabWidget::currentChanged, this, [this] {
        if (!FSuspendSheetChange) dxSpreadSheetActiveSheetChanged();
    });
    FTreeBuilt = true;
    // The sheet's positions are set first, then the first stored scheme may replace them.
    dxSpreadSheetActiveSheetChanged();
    LoadShemeList();
}

// Column 1 shows each item's position, in bold when the item is ticked; items without a node yet
// are skipped.
void TfrmLoadInvoice::UpdateTree() {
    for (int n = 1; n <= kLoadXlsItems; ++n) {
        QTreeWidgetItem* node = FNodes[std::size_t(n - 1)];
        if (!node) continue;
        node->setText(1, ItemPositionText(Item(n)));
        QFont f = cxShemeTree->font();
        f.setBold(Item(n).Checked);
        node->setFont(1, f);
    }
    // The tick boxes come from Checked in the delegate, so the viewport is repainted as well.
    cxShemeTree->viewport()->update();
}

int TfrmLoadInvoice::FocusedItem() const {
    const QTreeWidgetItem* node = cxShemeTree->currentItem();
    // Gives 0 when nothing is current or the current row is a separator.
    return node ? node->data(0, kItemRole).toInt() : 0;
}

bool TfrmLoadInvoice::eventFilter(QObject* o, QEvent* e) {
    // The cxShemeTree check covers the moment in the destructor after the tree is gone.
    if (cxShemeTree && o == cxShemeTree->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = me->position().toPoint();
        const QTreeWidgetItem* node = cxShemeTree->itemAt(p);
        const int n = node ? node->data(0, kItemRole).toInt() : 0;
        const QRect nameRect = node ? cxShemeTree->visualItemRect(node) : QRect();
        // Only a left press on an item row, in column 0 and within kTickWidth pixels of the row's
        // left edge, counts; the event is eaten so that no selection or edit starts.
        if (me->button() == Qt::LeftButton && n >= 1 && p.x() < nameRect.left() + kTickWidth &&
            cxShemeTree->columnAt(p.x()) == 0) {
            ToggleItemCheck(n);
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void TfrmLoadInvoice::ToggleItemCheck(int Item) {
    TLoadXlsItem& it = this->Item(Item);
    // An item whose XlsCol is negative cannot be ticked.
    if (it.XlsCol < 0) return;
    it.Checked = !it.Checked;
    UpdateTree();
}

// ---- sheet -------------------------------------------------------------------------------

void TfrmLoadInvoice::dxSpreadSheetActiveSheetChanged() {
    // Every item is cleared whenever the active sheet changes, including when no sheet is left.
    for (TLoadXlsItem& it : FItems)
        it.Clear();
    const TWorksheet* sheet = ActiveSheet();
    FColumnList.clear();
    if (!sheet) {
        FMinRow = FMaxRow = 0;
        UpdateTree();
        return;
    }
    // FMinRow and FMaxRow are one-based while items hold zero-based rows, e.g. used rows 0 to 41
    // give FMinRow 1, FMaxRow 42, a first row of 0 and a last row of 41.
    FMinRow = sheet->FirstRow() + 1;
    FMaxRow = sheet->LastRow() + 1;
    // Only the columns the sheet reports are listed; ColumnLetters is given the one-based number.
    for (int c : sheet->Columns())
        FColumnList << ColumnLetters(c + 1);
    Item(kItemFirstRow).SetXlsRow(FMinRow - 1);
    Item(kItemLastRow).SetXlsRow(FMaxRow - 1);
    UpdateTree();
}

void TfrmLoadInvoice::SheetColumnDoubleClicked(int Col) {
    // A header double click sets only a focused column item; other kinds of item ignore it.
    const int n = FocusedItem();
    if (n >= 1 && Item(n).IsColumnItem()) {
        Item(n).SetXlsCol(Col);
        UpdateTree();
    }
}

void TfrmLoadInvoice::SheetRowDoubleClicked(int Row) {
    const int n = FocusedItem();
    if (n >= 1 && Item(n).IsRowItem) {
        Item(n).SetXlsRow(Row);
        UpdateTree();
    }
}

void TfrmLoadInvoice::SheetCellDoubleClicked(int Row, int Col) {
    const int n = FocusedItem();
    if (n >= 1 && Item(n).IsCellItem) {
        Item(n).SetXlsCol(Col);
        Item(n).SetXlsRow(Row);
        UpdateTree();
    }
}

void TfrmLoadInvoice::SheetPopupMenuPopup(int Hit) {
    const TSheetView* view = ActiveSheetView();
    const TSheetBlock b = view ? view->SelectedBlock() : TSheetBlock();
    const auto hit = TSheetHit(Hit);
    // Range mode needs a valid selection of at least three rows, e.g. rows 4 to 6, on anything but
    // a column header. In that mode only the range action is shown.
    const bool range = hit != TSheetHit::ColumnHeader && b.IsValid() && b.LastRow - b.FirstRow >= 2;
    ActionSelectRange->setVisible(range);
    for (int n = 1; n <= kLoadXlsItems; ++n) {
        const TLoadXlsItem& it = Item(n);
        bool visible = false;
        if (!range) {
            // Outside range mode, row items show except on a column header, cell items only off
            // both headers, and column items except on a row header.
            if (it.IsRowItem)
                visible = hit != TSheetHit::ColumnHeader;
            else if (it.IsCellItem)
                visible = hit != TSheetHit::ColumnHeader && hit != TSheetHit::RowHeader;
            else
                visible = hit != TSheetHit::RowHeader;
        }
        ActionItems[n - 1]->setVisible(visible);
    }
}

void TfrmLoadInvoice::ActionSetXlsRowColExecute(int Item) {
    const TSheetView* view = ActiveSheetView();
    int row, col;
    // The active view's focused cell is used; nothing changes without one or for an item outside 1
    // to kLoadXlsItems.
    if (!view || !view->FocusedCell(row, col) || Item < 1 || Item > kLoadXlsItems) return;
    TLoadXlsItem& it = this->Item(Item);
    if (it.IsRowItem) {
        it.SetXlsRow(row);
    } else if (it.IsCellItem) {
        it.SetXlsCol(col);
        it.SetXlsRow(row);
    } else {
        it.SetXlsCol(col);
    }
    UpdateTree();
}

void TfrmLoadInvoice::ActionSelectRangeExecute() {
    const TSheetView* view = ActiveSheetView();
    if (!view) return;
    const TSheetBlock b = view->SelectedBlock();
    // The same three-row minimum as in SheetPopupMenuPopup.
    if (!b.IsValid() || b.LastRow - b.FirstRow < 2) return;
    Item(kItemFirstRow).SetXlsRow(b.FirstRow);
    Item(kItemLastRow).SetXlsRow(b.LastRow);
    UpdateTree();
}

void TfrmLoadInvoice::ItemEdited(int Item, const QString& Text) {
    const TWorksheet* sheet = ActiveSheet();
    if (!sheet || Item < 1 || Item > kLoadXlsItems) return;
    TLoadXlsItem& it = this->Item(Item);
    // Row text is read by RowFromTypedText against the sheet's last row, unreadable cell text
    // clears the item, and column letters go through ColumnFromLetters.
    if (it.IsRowItem) {
        it.SetXlsRow(RowFromTypedText(Text, sheet->LastRow()));
    } else if (it.IsCellItem) {
        int col, row;
        if (CellFromTypedText(Text, col, row)) {
            it.SetXlsCol(col);
            it.SetXlsRow(row);
        } else {
            it.Clear();
        }
    } else {
        it.SetXlsCol(ColumnFromLetters(Text));
    }
    UpdateTree();
}

// ---- schemes -------------------------------------------------------------------------------

void TfrmLoadInvoice::ApplySchemeState() {
    const QSignalBlocker block(ShemeComboBox);
    // The typed text survives the refill even when it names no scheme; when it does name one, that
    // entry is also selected.
    const QString shown = ShemeComboBox->currentText();
    ShemeComboBox->clear();
    for (const TScheme& s : FSchemes.Items)
        ShemeComboBox->addItem(s.Name);
    const int at = FSchemes.IndexOf(shown);
    if (at >= 0) ShemeComboBox->setCurrentIndex(at);
    ShemeComboBox->setEditText(shown);
    ActionDeleteSheme->setVisible(FSchemes.CanDelete());
    ActionSaveShemeAs->setEnabled(FSchemes.CanSaveAs());
}

void TfrmLoadInvoice::LoadShemeList() {
    {
        TXmlIniFile ini;
        // The ini file is closed before the box is filled.
        FSchemes = XlsLoadSettings::ReadSchemes(ini);
    }
    const QSignalBlocker block(ShemeComboBox);
    ShemeComboBox->clear();
    for (const TScheme& s : FSchemes.Items)
        ShemeComboBox->addItem(s.Name);
    if (FSchemes.Items.isEmpty())
        ShemeComboBox->setEditText(TSchemeList::UndefinedText().section(u'|', 1));
    else
        ShemeComboBox->setCurrentIndex(0);
    // This does nothing when the shown text matches no scheme.
    LoadSelectedSheme();
}

void TfrmLoadInvoice::LoadSelectedSheme() {
    const int at = FSchemes.IndexOf(ShemeComboBox->currentText());
    if (at < 0) return;
    QStringList lines;
    {
        TXmlIniFile ini;
        // Lines are read by the scheme's Id and not by its name; an empty result leaves the items
        // and buttons as they are.
        lines = XlsLoadSettings::ReadSchemeLines(ini, FSchemes.Items[at].Id);
    }
    if (lines.isEmpty()) return;
    // A scheme can be deleted only while another one is left.
    ActionDeleteSheme->setVisible(FSchemes.CanDelete());
    ActionSaveShemeAs->setEnabled(true);
    // The scheme is applied within the one-based row bounds of the active sheet.
    ApplySchemeLines(lines, FItems, FMinRow, FMaxRow);
    UpdateTree();
}

void TfrmLoadInvoice::ActionSaveShemeExecute(bool AsNew) {
    try {
        // FSchemes decides the name, any keys to remove and whether anything is saved, using the
        // shown text, the as-new flag and the tick count.
        const TSchemeSave r = FSchemes.Save(ShemeComboBox->currentText(), AsNew, SchemeTickCount());
        if (!r.Saved) return;
        // The box shows the stored name before ApplySchemeState refreshes the list, so it stays
        // selected.
        ShemeComboBox->setEditText(r.ShownName);
        ApplySchemeState();
        TXmlIniFile ini;
        XlsLoadSettings::WriteSchemes(ini, FSchemes, r.DeletedKeys, FItems);
    } catch (...) {
        // a scheme that cannot be stored is not worth a message
    }
}

void TfrmLoadInvoice::ActionDeleteShemeExecute() {
    qint32 id = 0;
    // The id of the removed scheme is written back for the ini file below.
    if (!FSchemes.Delete(ShemeComboBox->currentText(), id)) return;
    // Items.first() needs at least one scheme left after the delete.
    ShemeComboBox->setEditText(FSchemes.Items.first().Name);
    ApplySchemeState();
    TXmlIniFile ini;
    XlsLoadSettings::DeleteScheme(ini, FSchemes, id);
}

// ---- transfer ------------------------------------------------------------------------------

void TfrmLoadInvoice::ActionLoadExecute() {
    const TWorksheet* sheet = ActiveSheet();
    // Without an active sheet nothing happens and the window stays open.
    if (!sheet) return;
    QString xml;
    TTransferOutcome outcome = TTransferOutcome::NoRecords;
    try {
        // Hidden goods rows are often ones the user meant to leave out: ask.
        THiddenRows hidden = THiddenRows::Include;
        const QList<int> hiddenRows = HiddenGoodsRows(*sheet, FItems);
        if (!hiddenRows.isEmpty()) {
            QStringList numbers;
            // At most 20 row numbers are listed, one-based, e.g. 25 hidden rows give 20 numbers
            // and then "...".
            for (int row : hiddenRows.mid(0, 20))
                numbers << QString::number(row + 1);
            if (hiddenRows.size() > 20) numbers << QStringLiteral("...");
            const int answer = MessageBoxText(
                this,
                LangFormat(QStringLiteral("Строки %s скрыты на листе. Внести и их?|Рядки %s "
                                          "приховано на аркуші. Внести і їх?"),
                           {numbers.join(QStringLiteral(", "))}),
                QStringLiteral("Предупреждение|Попередження"), MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer != IDYES && answer != IDNO) return; // the window stays open
            hidden = answer == IDYES ? THiddenRows::Include : THiddenRows::Skip;
        }
        QList<TRefusedCell> refused;
        outcome = BuildTransferXml(*FBook, *sheet, FItems, DeletePrevious(), xml, &refused, hidden);
        // NotReady leaves the window open with nothing sent.
        if (outcome == TTransferOutcome::NotReady) return;
        if (outcome == TTransferOutcome::Refused) {
            // Nothing goes into the certificate; the user corrects the cells and tries again.
            MessageBoxText(this, RefusedCellsText(refused),
                           QStringLiteral("Предупреждение|Попередження"), MB_OK | MB_ICONWARNING);
            return;
        }
        // Only Ready sends the XML, with this window attached, to FAnswerWindow and stores the
        // scheme; NoRecords and any other outcome go straight to closing.
        if (outcome == TTransferOutcome::Ready) {
            SendAppMessage(FAnswerWindow, WM_DIRSELECT, kExcelImportId, 0, xml,
                           QVariant::fromValue(static_cast<QObject*>(this)));
            ActionSaveShemeExecute(false); // the scheme in use is kept
        }
    } catch (...) {
        // the window closes all the same
    }
    // Reached after a send, for outcomes with nothing to send, and after any exception.
    close();
}

// ---- settings -------------------------------------------------------------------------------

void TfrmLoadInvoice::RestoreSettings(const QRect& Bounds, int Zoom) {
    bool stored = false;
    {
        TXmlIniFile ini;
        // With a stored "Placement" the saved form settings win; otherwise Bounds, when valid,
        // place the window.
        stored = ini.KeyExists(Section(), QStringLiteral("Placement"));
    }
    double ratio = 0;
    bool delPrev = false;
    if (stored) {
        const QStringList pairs = LoadFormSettings(this, Section(), false);
        ratio = ReadRatio(ValueByName(pairs, QStringLiteral("treewidth")));
        delPrev = ValueByName(pairs, QStringLiteral("delprev")) == QLatin1String("1");
    } else if (Bounds.isValid()) {
        setGeometry(Bounds);
    }
    ActionDelPrev->setChecked(delPrev);
    // A missing or out-of-range ratio falls back to 0.25, e.g. a width of 900 gives the tree 225
    // and the sheets 675.
    if (ratio <= 0 || ratio >= 1) ratio = 0.25;
    const int tree = int(width() * ratio);
    Splitter->setSizes({tree, std::max(0, width() - tree)});
    // Zoom is applied last, so the tree font scales from the restored state.
    if (Zoom > 0 && Zoom != FZoom) SetZoom(Zoom);
}

void TfrmLoadInvoice::SetZoom(int Zoom) {
    if (Zoom <= 0 || Zoom == FZoom) return;
    setUpdatesEnabled(false);
    QFont f = cxShemeTree->font();
    // The tree font scales by Zoom / FZoom, e.g. 9 points at 100 become 11.25 at 125.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * Zoom / FZoom);
    // Any zoom from 96 to 103 sets the font to 8 points, replacing the scaled size.
    if (Zoom >= 96 && Zoom <= 103) f.setPointSize(8);
    cxShemeTree->setFont(f);
    for (int i = 0; i < Sheets->count(); ++i)
        if (auto* v = qobject_cast<TSheetView*>(Sheets->widget(i))) v->SetZoomFactor(Zoom);
    FZoom = Zoom;
    UpdateTree();
    setUpdatesEnabled(true);
}

void TfrmLoadInvoice::closeEvent(QCloseEvent* e) {
    // A read in progress stops; the window's end waits for it.
    FClosing = true;
    FReader->Stop();
    // Nothing is saved for a minimized window, whose sizes would not be the real ones.
    if (!isMinimized()) {
        const QList<int> sizes = Splitter->sizes();
        // The ratio is the tree's width over the window's, e.g. 225 / 900 stores "0.25", which
        // ReadRatio reads back.
        const double ratio = width() > 0 && !sizes.isEmpty() ? double(sizes.first()) / width() : 0;
        SaveFormSettings(this, Section(),
                         {QStringLiteral("treewidth=") + RatioText(ratio),
                          QStringLiteral("delprev=") + (DeletePrevious() ? u'1' : u'0')});
    }
    // The window is deleted on close, so the destructor's Wait runs next.
    e->accept();
}

// ---- opening ---------------------------------------------------------------------------------

TfrmLoadInvoice* ExcelImportWindow() {
    // Null when no import window is open.
    return gImportWindow.data();
}

void CloseExcelImport() {
    if (gImportWindow) gImportWindow->close();
}

TfrmLoadInvoice* OpenExcelImport(QObject* AnswerWindow, int Zoom, const QRect& Bounds) {
    // An open window is brought to the front and returned, and the arguments are ignored.
    if (gImportWindow) {
        if (gImportWindow->isMinimized()) gImportWindow->showNormal();
        gImportWindow->raise();
        gImportWindow->activateWindow();
        return gImportWindow;
    }
    auto* owner = qobject_cast<QWidget*>(AnswerWindow);
    // The new window belongs to the answer widget's top-level window, or to none when the answer
    // object is not a widget.
    auto* w = new TfrmLoadInvoice(owner ? owner->window() : nullptr);
    try {
        w->SetAnswerWindow(AnswerWindow);
        w->RestoreSettings(Bounds, Zoom);
        // The tree is built when the workbook has been read.
        if (!w->OpenWorkbook(true)) {
            // A cancelled file choice, or a read that could not start, deletes the window and
            // returns null.
            delete w;
            return nullptr;
        }
    } catch (const std::exception& ex) {
        delete w;
        MessageBoxLang(nullptr, QString::fromLocal8Bit(ex.what()), QStringLiteral("Ошибка|Помилка"),
                       MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return nullptr;
    }
    // Registered and shown only after a read has started; its end arrives in ReadEnded.
    gImportWindow = w;
    w->show();
    return w;
}
