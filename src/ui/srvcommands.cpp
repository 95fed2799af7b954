/*
 * Builds the editor's four command tabs (Home, Document, Insert and Table) as toolbars of named
 * actions and boxes, and wires each command to the text box or to a page set-up change on it.
 * Commands read the text box's cursor, change text, lists, tables or cells through Qt's text
 * document API, then refresh the controls. UpdateState mirrors the caret's format and table
 * context back into the controls, and UpdatePageState mirrors the page set-up and view. Controls
 * are found later by object name through Action, so every action name must be unique within the
 * ribbon. The FLockUpdate flag stops that mirroring from feeding back into the document as new
 * edits.
 */
#include "srvcommands.h"

#include "docmarginsdlg.h"
#include "langtext.h"
#include "pagetextedit.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

namespace {

// Bit flags for the cell border menu: bsAll is the four side bits together (1+2+4+8), while bsNone
// is a separate command that clears every side.
enum TBorderSide { bsLeft = 1, bsRight = 2, bsTop = 4, bsBottom = 8, bsAll = 15, bsNone = 0 };

// The page sizes offered, in the order the page size box lists them, so a box index maps straight
// to an entry here and back.
const QList<QPageSize::PageSizeId>& pageSizes() {
    static const QList<QPageSize::PageSizeId> sizes{QPageSize::A4, QPageSize::A5, QPageSize::A3,
                                                    QPageSize::Letter, QPageSize::Legal};
    return sizes;
}

// The caret's table cells: the selected block of cells, or the one the caret is in.
struct TCellRange {
    // Null when the caret is not in a table; the other fields are then left at zero.
    QTextTable* table = nullptr;
    // First row and column of the range and how many rows and columns it spans.
    int row = 0, rows = 0, col = 0, cols = 0;
};

// Uses the cursor's cell selection when there is one, otherwise the single cell holding the caret
// with that cell's spans, so a caret in a cell merged over two rows gives rows = 2.
TCellRange cellRange(const QTextCursor& c) {
    TCellRange r;
    r.table = c.currentTable();
    if (!r.table) return r;
    c.selectedTableCells(&r.row, &r.rows, &r.col, &r.cols);
    // With no cell selection the cursor reports negative values, which sends the code to the
    // caret's own cell.
    if (r.row < 0 || r.rows <= 0) {
        const QTextTableCell cell = r.table->cellAt(c);
        r.row = cell.row();
        r.col = cell.column();
        r.rows = cell.rowSpan();
        r.cols = cell.columnSpan();
    }
    return r;
}

} // namespace

// The tabs must be built before anything below, since the connections and the initial state look
// the actions and boxes up by name.
TSRVCommands::TSRVCommands(TPageTextEdit* Edit, QWidget* parent) : QTabWidget(parent), FEdit(Edit) {
    setObjectName(QStringLiteral("Ribbon"));
    setDocumentMode(true);
    BuildHome();
    BuildDocument();
    BuildInsert();
    BuildTable();
    setCurrentIndex(0);
    // The wheel over the commands does nothing (no font or paper changed by accident).
    tabBar()->installEventFilter(this);
    // Runs after all four tabs exist, so the boxes and buttons built above get the filter; a
    // widget created later does not.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Both signals refresh the font, alignment and table controls whenever the caret moves or its
    // format changes.
    connect(FEdit, &QTextEdit::cursorPositionChanged, this, &TSRVCommands::UpdateState);
    connect(FEdit, &QTextEdit::currentCharFormatChanged, this, &TSRVCommands::UpdateState);
    connect(FEdit, &QTextEdit::copyAvailable, this, [this](bool yes) {
        Action(QStringLiteral("actCut"))->setEnabled(yes && !FEdit->isReadOnly());
        Action(QStringLiteral("actCopy"))->setEnabled(yes);
    });
    connect(FEdit, &QTextEdit::undoAvailable, Action(QStringLiteral("actUndo")),
            &QAction::setEnabled);
    connect(FEdit, &QTextEdit::redoAvailable, Action(QStringLiteral("actRedo")),
            &QAction::setEnabled);
    connect(FEdit, &TPageTextEdit::ZoomChanged, this, &TSRVCommands::UpdatePageState);
    // These start disabled because the text box sends its availability signals only when the state
    // changes, not for the starting state.
    Action(QStringLiteral("actCut"))->setEnabled(false);
    Action(QStringLiteral("actCopy"))->setEnabled(false);
    Action(QStringLiteral("actUndo"))->setEnabled(false);
    Action(QStringLiteral("actRedo"))->setEnabled(false);
    // Fills the controls once from the starting caret and page set-up.
    UpdateState();
    UpdatePageState();
}

// The entries of the editable size box; a size not listed can still be typed.
const QList<int>& TSRVCommands::FontSizes() {
    static const QList<int> sizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    return sizes;
}

// Turns any text into a usable size. For example "11,5" becomes 11.5, "abc" or "-3" becomes 10,
// "2000" is clamped to 1638, and "10.3" rounds as round(20.6)/2 = 10.5.
double TSRVCommands::ParseFontSize(const QString& Text) {
    bool ok = false;
    QString t = Text.trimmed();
    // A comma is taken as the decimal mark, so either separator parses.
    t.replace(u',', u'.');
    double v = t.toDouble(&ok);
    // Rejects text that does not parse, infinities, NaN, zero and negatives, falling back to 10
    // points.
    if (!ok || !std::isfinite(v) || v <= 0) v = 10;
    v = std::clamp(v, 1.0, 1638.0);
    // Doubling, rounding and halving keeps the size on a half-point step.
    return std::round(v * 2) / 2;
}

// Searches all descendants by object name, menu actions included; returns null when no action has
// that name.
QAction* TSRVCommands::Action(const QString& Name) const {
    return findChild<QAction*>(Name);
}

// Toolbars are stored in tab order, so 0 is Home, 1 Document, 2 Insert and 3 Table; an index
// outside the list gives null.
QToolBar* TSRVCommands::Bar(int Tab) const {
    return FBars.value(Tab);
}

// Every wheel event on a filtered widget is consumed here and never reaches it; all other events
// go on to the base class.
bool TSRVCommands::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Wheel) return true;
    return QTabWidget::eventFilter(o, e);
}

QToolBar* TSRVCommands::AddTab(const char* Name, const char* Caption) {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QLatin1String(Name));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addTab(bar, GetLangText(Caption));
    // Keeps the toolbar so Bar can find it by its tab index.
    FBars << bar;
    return bar;
}

// Adds a labelled action to the toolbar, names it, and also names the toolbar button it gets.
QAction* TSRVCommands::Add(QToolBar* Bar, const char* Name, const char* Text, bool Checkable) {
    QAction* a = Bar->addAction(GetLangText(Text));
    a->setObjectName(QLatin1String(Name));
    a->setCheckable(Checkable);
    // The button name replaces the first three characters of the action name with "btn", so
    // "actBold" gives "btnBold"; this relies on names beginning with "act".
    Bar->widgetForAction(a)->setObjectName(QStringLiteral("btn") + QLatin1String(Name).mid(3));
    return a;
}

// Clipboard, undo, font, emphasis, alignment, list and indent commands; each edit goes through the
// text box or MergeFormat.
void TSRVCommands::BuildHome() {
    QToolBar* bar = AddTab("barHome", "Главная|Головна");
    connect(Add(bar, "actCut", "Вырезать|Вирізати"), &QAction::triggered, FEdit, &QTextEdit::cut);
    connect(Add(bar, "actCopy", "Копировать|Копіювати"), &QAction::triggered, FEdit,
            &QTextEdit::copy);
    connect(Add(bar, "actPaste", "Вставить|Вставити"), &QAction::triggered, FEdit,
            &QTextEdit::paste);
    connect(Add(bar, "actUndo", "Отменить|Скасувати"), &QAction::triggered, FEdit,
            &QTextEdit::undo);
    connect(Add(bar, "actRedo", "Повторить|Повторити"), &QAction::triggered, FEdit,
            &QTextEdit::redo);
    bar->addSeparator();

    cbFontName = new QFontComboBox(bar);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    bar->addWidget(cbFontName);
    connect(cbFontName, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        // While UpdateState sets the box to show the caret's font, this change must not be written
        // back into the text.
        if (FLockUpdate) return;
        QTextCharFormat fmt;
        fmt.setFontFamilies({f.family()});
        MergeFormat(fmt);
    });
    cbFontSize = new QComboBox(bar);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    for (int s : FontSizes())
        cbFontSize->addItem(QString::number(s));
    bar->addWidget(cbFontSize);
    // textActivated fires on Return or a pick from the list, and the parsed size is merged into
    // the text.
    connect(cbFontSize, &QComboBox::textActivated, this, [this](const QString& text) {
        // The box reports one Return more than once; the same text on an unchanged document is
        // that.
        if (FLockUpdate || (text == FSizeText && FEdit->document()->revision() == FSizeRevision))
            return;
        QTextCharFormat fmt;
        fmt.setFontPointSize(ParseFontSize(text));
        MergeFormat(fmt);
        // The text and revision are saved after the merge, so the revision already counts the
        // change this merge made.
        FSizeText = text;
        FSizeRevision = FEdit->document()->revision();
    });
    // The usual keys of a word processor, whichever ribbon tab is shown.
    const auto withKey = [this](QAction* a, QKeySequence::StandardKey Key) {
        a->setShortcut(Key);
        // The action is also added to the text box, and in this context its key works whenever the
        // text box or a child of it has focus, whichever tab is showing.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        FEdit->addAction(a);
        return a;
    };
    connect(withKey(Add(bar, "actBold", "Полужирный|Напівжирний", true), QKeySequence::Bold),
            &QAction::triggered, this, [this](bool on) {
                QTextCharFormat fmt;
                fmt.setFontWeight(on ? QFont::Bold : QFont::Normal);
                MergeFormat(fmt);
            });
    connect(withKey(Add(bar, "actItalic", "Курсив|Курсив", true), QKeySequence::Italic),
            &QAction::triggered, this, [this](bool on) {
                QTextCharFormat fmt;
                fmt.setFontItalic(on);
                MergeFormat(fmt);
            });
    connect(withKey(Add(bar, "actUnderline", "Подчёркнутый|Підкреслений", true),
                    QKeySequence::Underline),
            &QAction::triggered, this, [this](bool on) {
                QTextCharFormat fmt;
                fmt.setFontUnderline(on);
                MergeFormat(fmt);
            });
    bar->addSeparator();

    // A QActionGroup is exclusive by default, so only one alignment button stays checked.
    auto* align = new QActionGroup(this);
    const std::pair<const char*, const char*> aligns[] = {
        {"actAlignLeft", "По левому краю|За лівим краєм"},
        {"actAlignCenter", "По центру|По центру"},
        {"actAlignRight", "По правому краю|За правим краєм"},
        {"actAlignJustify", "По ширине|По ширині"}};
    // Left and right carry AlignAbsolute, so they mean the physical side even in right-to-left
    // text.
    const Qt::Alignment values[] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignHCenter,
                                    Qt::AlignRight | Qt::AlignAbsolute, Qt::AlignJustify};
    for (int i = 0; i < 4; ++i) {
        QAction* a = Add(bar, aligns[i].first, aligns[i].second, true);
        align->addAction(a);
        const Qt::Alignment v = values[i];
        connect(a, &QAction::triggered, this, [this, v] { SetAlignment(v); });
    }
    connect(Add(bar, "actBullets", "Маркеры|Маркери"), &QAction::triggered, this,
            [this] { SetList(false); });
    connect(Add(bar, "actNumbering", "Нумерация|Нумерація"), &QAction::triggered, this,
            [this] { SetList(true); });
    // Steps the paragraph's indent level up or down by one; see Indent for the lower bound.
    connect(Add(bar, "actIndentMore", "Увеличить отступ|Збільшити відступ"), &QAction::triggered,
            this, [this] { Indent(1); });
    connect(Add(bar, "actIndentLess", "Уменьшить отступ|Зменшити відступ"), &QAction::triggered,
            this, [this] { Indent(-1); });
}

// Document tab: file actions that only get shortcuts here, plus page size, orientation, margins,
// page numbers, zoom and view, each written into the text box's page set-up.
void TSRVCommands::BuildDocument() {
    QToolBar* bar = AddTab("barDocument", "Документ|Документ");
    Add(bar, "actNew", "Новый|Новий")->setShortcut(QKeySequence::New);
    Add(bar, "actSaveAs", "Сохранить как|Зберегти як");
    Add(bar, "actPrint", "Печать|Друк")->setShortcut(QKeySequence::Print);
    Add(bar, "actPreview", "Просмотр|Перегляд");
    bar->addSeparator();

    cbPageSize = new QComboBox(bar);
    cbPageSize->setObjectName(QStringLiteral("cbPageSize"));
    // The items follow pageSizes() order, which SetPageSize and UpdatePageState both rely on.
    for (QPageSize::PageSizeId id : pageSizes())
        cbPageSize->addItem(QPageSize::name(id));
    bar->addWidget(cbPageSize);
    connect(cbPageSize, &QComboBox::activated, this, &TSRVCommands::SetPageSize);
    // Exclusive group, so exactly one orientation button shows checked at a time.
    auto* orientation = new QActionGroup(this);
    QAction* portrait = Add(bar, "actPortrait", "Книжная|Книжкова", true);
    QAction* landscape = Add(bar, "actLandscape", "Альбомная|Альбомна", true);
    orientation->addAction(portrait);
    orientation->addAction(landscape);
    connect(portrait, &QAction::triggered, this, [this] { SetOrientation(false); });
    connect(landscape, &QAction::triggered, this, [this] { SetOrientation(true); });
    connect(Add(bar, "actMargins", "Поля страницы|Поля сторінки"), &QAction::triggered, this,
            &TSRVCommands::EditMargins);
    connect(Add(bar, "actPageNumbers", "Нумерация страниц|Нумерація сторінок", true),
            &QAction::triggered, this, [this](bool on) {
                // Page set-up changes copy the whole set-up, change one field and store it back,
                // so the other settings keep their values.
                TDocPageSetup s = FEdit->PageSetup();
                s.PageNumbers = on;
                FEdit->SetPageSetup(s);
            });
    connect(Add(bar, "actShowMargins", "Поля|Поля", true), &QAction::triggered, this,
            [this](bool on) {
                TDocPageSetup s = FEdit->PageSetup();
                s.ShowMargins = on;
                FEdit->SetPageSetup(s);
            });
    bar->addSeparator();

    // Zoom buttons only set the zoom; the controls are refreshed through the ZoomChanged
    // connection made in the constructor.
    connect(Add(bar, "actZoom100", "100%|100%"), &QAction::triggered, this,
            [this] { FEdit->SetZoom(100); });
    connect(Add(bar, "actZoomPage", "Страница целиком|Сторінка повністю"), &QAction::triggered,
            this, [this] { FEdit->SetZoom(FEdit->FitPageZoom()); });
    connect(Add(bar, "actZoomWidth", "По ширине страницы|За шириною сторінки"), &QAction::triggered,
            this, [this] { FEdit->SetZoom(FEdit->FitWidthZoom()); });
    bar->addSeparator();

    auto* views = new QActionGroup(this);
    QAction* pageView = Add(bar, "actPageView", "Разметка страницы|Розмітка сторінки", true);
    QAction* draftView = Add(bar, "actDraftView", "Черновик|Чернетка", true);
    views->addAction(pageView);
    views->addAction(draftView);
    // Switching view also refreshes the page controls, because the margin and fitting-zoom buttons
    // depend on which view is on.
    connect(pageView, &QAction::triggered, this, [this] {
        FEdit->SetPageView(true);
        UpdatePageState();
    });
    connect(draftView, &QAction::triggered, this, [this] {
        FEdit->SetPageView(false);
        UpdatePageState();
    });
}

// Insert tab: page break, plus a table whose size comes from the two spin boxes.
void TSRVCommands::BuildInsert() {
    QToolBar* bar = AddTab("barInsert", "Вставить|Вставити");
    connect(Add(bar, "actPageBreak", "Разрыв страницы|Розрив сторінки"), &QAction::triggered, this,
            &TSRVCommands::InsertPageBreak);
    bar->addSeparator();
    bar->addWidget(new QLabel(GetLangText("Строк:|Рядків:"), bar));
    edTableRows = new QSpinBox(bar);
    edTableRows->setObjectName(QStringLiteral("edTableRows"));
    // Tables get between 1 and 100 rows here and between 1 and 30 columns below, with 2 by 3 to
    // start.
    edTableRows->setRange(1, 100);
    edTableRows->setValue(2);
    bar->addWidget(edTableRows);
    bar->addWidget(new QLabel(GetLangText("Столбцов:|Стовпців:"), bar));
    edTableCols = new QSpinBox(bar);
    edTableCols->setObjectName(QStringLiteral("edTableCols"));
    edTableCols->setRange(1, 30);
    edTableCols->setValue(3);
    bar->addWidget(edTableCols);
    connect(Add(bar, "actInsertTable", "Таблица|Таблиця"), &QAction::triggered, this,
            &TSRVCommands::InsertTable);
}

// Table tab: row, column, merge and split commands sent through TableCommand by action name, plus
// drop-down menus for cell alignment and cell borders.
void TSRVCommands::BuildTable() {
    QToolBar* bar = AddTab("barTable", "Таблица|Таблиця");
    const std::pair<const char*, const char*> commands[] = {
        {"actRowAbove", "Вставить строку выше|Вставити рядок вище"},
        {"actRowBelow", "Вставить строку ниже|Вставити рядок нижче"},
        {"actColLeft", "Вставить столбец слева|Вставити стовпець ліворуч"},
        {"actColRight", "Вставить столбец справа|Вставити стовпець праворуч"},
        {"actDeleteRow", "Удалить строку|Видалити рядок"},
        {"actDeleteCol", "Удалить столбец|Видалити стовпець"},
        {"actDeleteTable", "Удалить таблицу|Видалити таблицю"},
        {"actMergeCells", "Объединить ячейки|Об'єднати клітинки"},
        {"actSplitCells", "Разделить ячейки|Розділити клітинки"},
    };
    for (const auto& [name, text] : commands) {
        const QString n = QLatin1String(name);
        connect(Add(bar, name, text), &QAction::triggered, this, [this, n] { TableCommand(n); });
        // A separator follows the insert group and the delete group.
        if (n == QLatin1String("actColRight") || n == QLatin1String("actDeleteTable"))
            bar->addSeparator();
    }
    bar->addSeparator();

    // The menus belong to the ribbon rather than to a toolbar, so CellAlignMenu and CellBorderMenu
    // can also be offered by the context menu.
    FCellAlignMenu = new QMenu(GetLangText("Выравнивание в ячейке|Вирівнювання в клітинці"), this);
    FCellAlignMenu->setObjectName(QStringLiteral("mnuCellAlign"));
    const std::tuple<const char*, const char*, int> aligns[] = {
        {"actCellTop", "По верхнему краю|За верхнім краєм", int(QTextCharFormat::AlignTop)},
        {"actCellMiddle", "По центру|По центру", int(QTextCharFormat::AlignMiddle)},
        {"actCellBottom", "По нижнему краю|За нижнім краєм", int(QTextCharFormat::AlignBottom)},
        {"actCellDefault", "По умолчанию|За замовчуванням", int(QTextCharFormat::AlignNormal)}};
    for (const auto& [name, text, value] : aligns) {
        QAction* a = FCellAlignMenu->addAction(GetLangText(text));
        a->setObjectName(QLatin1String(name));
        const int v = value;
        connect(a, &QAction::triggered, this, [this, v] { CellAlign(v); });
    }
    FCellBorderMenu = new QMenu(GetLangText("Границы ячеек|Межі клітинок"), this);
    FCellBorderMenu->setObjectName(QStringLiteral("mnuCellBorders"));
    const std::tuple<const char*, const char*, int> borders[] = {
        {"actBorderLeft", "Левая граница|Ліва межа", bsLeft},
        {"actBorderRight", "Правая граница|Права межа", bsRight},
        {"actBorderTop", "Верхняя граница|Верхня межа", bsTop},
        {"actBorderBottom", "Нижняя граница|Нижня межа", bsBottom},
        {"actBorderAll", "Все границы|Усі межі", bsAll},
        {"actBorderNone", "Без границ|Без меж", bsNone}};
    for (const auto& [name, text, value] : borders) {
        QAction* a = FCellBorderMenu->addAction(GetLangText(text));
        a->setObjectName(QLatin1String(name));
        const int v = value;
        connect(a, &QAction::triggered, this, [this, v] { CellBorders(v); });
    }
    for (QMenu* m : {FCellAlignMenu, FCellBorderMenu}) {
        auto* b = new QToolButton(bar);
        // The buttons are named "btnCellAlign" and "btnCellBorders", which UpdateState uses to
        // find and enable them.
        b->setObjectName(m->objectName().replace(QStringLiteral("mnu"), QStringLiteral("btn")));
        b->setText(m->title());
        b->setMenu(m);
        b->setPopupMode(QToolButton::InstantPopup);
        bar->addWidget(b);
    }
}

// Applies a character format to the selection, or, with no selection, as the branch below decides.
void TSRVCommands::MergeFormat(const QTextCharFormat& Format) {
    // Without a selection the word around the caret takes the format, as in
    // word processors; at a word's edge only what is typed next does (a user
    // who turns bold off after a word keeps that word bold).
    QTextCursor c = FEdit->textCursor();
    if (!c.hasSelection()) {
        const int at = c.position();
        c.select(QTextCursor::WordUnderCursor);
        // Strict comparisons decide the case: in "hello" at positions 0 to 5, a caret at 3 formats
        // the word, while a caret at 0 or 5 leaves it unchanged.
        if (c.selectionStart() < at && at < c.selectionEnd()) c.mergeCharFormat(Format);
    }
    // On the text box's own cursor this changes a selection if there is one; otherwise it only
    // sets the format for the next typed text.
    FEdit->mergeCurrentCharFormat(Format);
}

// Sets the alignment of the caret's paragraphs, then refreshes the buttons, since an exclusive
// group alone would not match the new alignment state.
void TSRVCommands::SetAlignment(Qt::Alignment A) {
    FEdit->setAlignment(A);
    UpdateState();
}

// Toggles a bulleted or a numbered list for the caret's paragraph; a list of the other style is
// replaced by a new list of this style.
void TSRVCommands::SetList(bool Numbered) {
    QTextCursor c = FEdit->textCursor();
    const QTextListFormat::Style style =
        Numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    // The edit block makes the whole toggle a single undo step.
    c.beginEditBlock();
    if (QTextList* list = c.currentList(); list && list->format().style() == style) {
        // The same command again takes the paragraph out of the list.
        QTextBlockFormat bf = c.blockFormat();
        list->remove(c.block());
        // Clearing the object index detaches the block format from the list object, and the indent
        // is reset so the paragraph goes back to the margin.
        bf.setObjectIndex(-1);
        bf.setIndent(0);
        c.setBlockFormat(bf);
    } else {
        QTextListFormat lf;
        lf.setStyle(style);
        c.createList(lf);
    }
    c.endEditBlock();
}

void TSRVCommands::Indent(int Delta) {
    QTextCursor c = FEdit->textCursor();
    QTextBlockFormat bf = c.blockFormat();
    // The indent never drops below zero: at level 0, Delta -1 leaves it at 0.
    bf.setIndent(std::max(0, bf.indent() + Delta));
    c.setBlockFormat(bf);
}

void TSRVCommands::InsertPageBreak() {
    QTextCursor c = FEdit->textCursor();
    c.beginEditBlock();
    // Splits the paragraph at the caret; the cursor is now in the new block, which gets the break
    // so the text after the caret starts a page.
    c.insertBlock();
    QTextBlockFormat bf = c.blockFormat();
    bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.setBlockFormat(bf);
    c.endEditBlock();
    // Moves the text box's caret to the new paragraph after the break.
    FEdit->setTextCursor(c);
}

// Inserts a full-width table with a single collapsed solid border, no spacing or margin and a
// padding of 2.
void TSRVCommands::InsertTable() {
    QTextTableFormat f;
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    f.setBorder(1);
    f.setBorderBrush(QColor(0x40, 0x40, 0x40));
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderCollapse(true);
    f.setCellSpacing(0);
    f.setCellPadding(2);
    f.setMargin(0);
    QTextCursor c = FEdit->textCursor();
    // The cursor ends in the new table's first cell, and setting it on the text box puts the caret
    // there, so the table controls are enabled by the refresh.
    c.insertTable(edTableRows->value(), edTableCols->value(), f);
    FEdit->setTextCursor(c);
    UpdateState();
}

// Runs one table command by action name on the caret's cell range; outside a table it does
// nothing.
void TSRVCommands::TableCommand(const QString& Name) {
    QTextCursor c = FEdit->textCursor();
    const TCellRange r = cellRange(c);
    if (!r.table) return;
    // Inserts go next to the range: with rows 2 and 3 selected (row = 2, rows = 2), above inserts
    // at 2 and below at 4.
    if (Name == QLatin1String("actRowAbove"))
        r.table->insertRows(r.row, 1);
    else if (Name == QLatin1String("actRowBelow"))
        r.table->insertRows(r.row + r.rows, 1);
    else if (Name == QLatin1String("actColLeft"))
        r.table->insertColumns(r.col, 1);
    else if (Name == QLatin1String("actColRight"))
        r.table->insertColumns(r.col + r.cols, 1);
    else if (Name == QLatin1String("actDeleteRow")) {
        // Deleting every row, as with all 3 rows of a 3-row table selected, deletes the whole
        // table instead.
        if (r.rows >= r.table->rows())
            TableCommand(QStringLiteral("actDeleteTable"));
        else
            r.table->removeRows(r.row, r.rows);
    } else if (Name == QLatin1String("actDeleteCol")) {
        if (r.cols >= r.table->columns())
            TableCommand(QStringLiteral("actDeleteTable"));
        else
            r.table->removeColumns(r.col, r.cols);
    } else if (Name == QLatin1String("actDeleteTable")) {
        // The selection runs from just before the table's first position to just after its last,
        // so the table frame itself is removed along with its cells.
        QTextCursor all = r.table->firstCursorPosition();
        all.setPosition(r.table->firstPosition() - 1);
        all.setPosition(r.table->lastPosition() + 1, QTextCursor::KeepAnchor);
        all.removeSelectedText();
    } else if (Name == QLatin1String("actMergeCells")) {
        // Merges the cells selected by the text box's cursor.
        r.table->mergeCells(c);
    } else if (Name == QLatin1String("actSplitCells")) {
        const QTextTableCell cell = r.table->cellAt(c);
        // Splits the caret's cell back into single 1 by 1 cells.
        r.table->splitCell(cell.row(), cell.column(), 1, 1);
    }
    // Refreshes the controls, since the caret may now be outside a table or its cell spans may
    // have changed.
    UpdateState();
}

// Sets the vertical alignment of every cell in the range; the value is a QTextCharFormat vertical
// alignment passed as an int.
void TSRVCommands::CellAlign(int Align) {
    const TCellRange r = cellRange(FEdit->textCursor());
    if (!r.table) return;
    QTextCursor edit = FEdit->textCursor();
    // The edit block on a cursor of the same document groups every cell's format change into one
    // undo step.
    edit.beginEditBlock();
    for (int row = r.row; row < r.row + r.rows; ++row)
        for (int col = r.col; col < r.col + r.cols; ++col) {
            QTextTableCell cell = r.table->cellAt(row, col);
            QTextCharFormat f = cell.format();
            f.setVerticalAlignment(QTextCharFormat::VerticalAlignment(Align));
            cell.setFormat(f);
        }
    edit.endEditBlock();
}

// Changes the borders of every cell in the range as the Sides bits say.
void TSRVCommands::CellBorders(int Sides) {
    const TCellRange r = cellRange(FEdit->textCursor());
    if (!r.table) return;
    QTextCursor edit = FEdit->textCursor();
    edit.beginEditBlock();
    for (int row = r.row; row < r.row + r.rows; ++row)
        for (int col = r.col; col < r.col + r.cols; ++col) {
            QTextTableCell cell = r.table->cellAt(row, col);
            QTextTableCellFormat f = cell.format().toTableCellFormat();
            const QBrush brush(QColor(0x40, 0x40, 0x40));
            auto side = [&](int bit, auto widthSetter, auto styleSetter, auto brushSetter) {
                // bsNone gives each side width 0 and no style; otherwise only sides whose bit is
                // set get a 1-wide solid border, and the others keep theirs, so bsTop changes only
                // the top edge.
                if (Sides == bsNone || (Sides & bit)) {
                    (f.*widthSetter)(Sides == bsNone ? 0.0 : 1.0);
                    (f.*styleSetter)(Sides == bsNone ? QTextFrameFormat::BorderStyle_None
                                                     : QTextFrameFormat::BorderStyle_Solid);
                    (f.*brushSetter)(brush);
                }
            };
            // The setters are passed as member-function pointers, so one lambda serves all four
            // sides.
            side(bsLeft, &QTextTableCellFormat::setLeftBorder,
                 &QTextTableCellFormat::setLeftBorderStyle,
                 &QTextTableCellFormat::setLeftBorderBrush);
            side(bsRight, &QTextTableCellFormat::setRightBorder,
                 &QTextTableCellFormat::setRightBorderStyle,
                 &QTextTableCellFormat::setRightBorderBrush);
            side(bsTop, &QTextTableCellFormat::setTopBorder,
                 &QTextTableCellFormat::setTopBorderStyle,
                 &QTextTableCellFormat::setTopBorderBrush);
            side(bsBottom, &QTextTableCellFormat::setBottomBorder,
                 &QTextTableCellFormat::setBottomBorderStyle,
                 &QTextTableCellFormat::setBottomBorderBrush);
            cell.setFormat(f);
        }
    edit.endEditBlock();
}

// Maps the box index back to a page size; any index outside the list leaves the page set-up
// unchanged.
void TSRVCommands::SetPageSize(int Index) {
    if (Index < 0 || Index >= pageSizes().size()) return;
    TDocPageSetup s = FEdit->PageSetup();
    s.PageSize = pageSizes().at(Index);
    FEdit->SetPageSetup(s);
}

// Stores the orientation in the page set-up, keeping the other settings.
void TSRVCommands::SetOrientation(bool Landscape) {
    TDocPageSetup s = FEdit->PageSetup();
    s.Orientation = Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    FEdit->SetPageSetup(s);
}

// Opens the margins dialog with the current margins in millimetres; cancelling changes nothing.
void TSRVCommands::EditMargins() {
    TDocMarginsDlg dlg(FEdit->PageSetup().MarginsMm, window());
    if (dlg.exec() != QDialog::Accepted) return;
    // The set-up is read again after the modal dialog, and only the margins are replaced.
    TDocPageSetup s = FEdit->PageSetup();
    s.MarginsMm = dlg.MarginsMm();
    FEdit->SetPageSetup(s);
}

// Mirrors the caret's format and table context into the controls without editing the text.
void TSRVCommands::UpdateState() {
    // Blocks the box handlers for as long as the boxes are being set here.
    FLockUpdate = true;
    const QTextCharFormat f = FEdit->currentCharFormat();
    const QFont font = f.font();
    cbFontName->setCurrentFont(font);
    // A format with no point size of its own reports 0, so the document's default size is shown
    // instead.
    const double size =
        f.fontPointSize() > 0 ? f.fontPointSize() : FEdit->document()->defaultFont().pointSizeF();
    cbFontSize->setEditText(QString::number(size));
    Action(QStringLiteral("actBold"))->setChecked(font.bold());
    Action(QStringLiteral("actItalic"))->setChecked(font.italic());
    Action(QStringLiteral("actUnderline"))->setChecked(font.underline());
    const Qt::Alignment a = FEdit->alignment();
    Action(QStringLiteral("actAlignCenter"))->setChecked(a & Qt::AlignHCenter);
    Action(QStringLiteral("actAlignRight"))->setChecked(a & Qt::AlignRight);
    Action(QStringLiteral("actAlignJustify"))->setChecked(a & Qt::AlignJustify);
    // Left is checked whenever none of the other alignments is set, which also covers plain or
    // absolute left.
    Action(QStringLiteral("actAlignLeft"))
        ->setChecked(!(a & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify)));
    const QTextCursor c = FEdit->textCursor();
    const bool inTable = c.currentTable() != nullptr;
    // Separators and toolbar widgets have unnamed actions, so only named commands change state;
    // the menu buttons are handled below.
    for (QAction* a2 : Bar(3)->actions())
        if (!a2->objectName().isEmpty()) a2->setEnabled(inTable);
    for (QWidget* w : Bar(3)->findChildren<QToolButton*>(QStringLiteral("btnCellAlign")))
        w->setEnabled(inTable);
    for (QWidget* w : Bar(3)->findChildren<QToolButton*>(QStringLiteral("btnCellBorders")))
        w->setEnabled(inTable);
    for (QMenu* m : {FCellAlignMenu, FCellBorderMenu})
        for (QAction* a2 : m->actions())
            a2->setEnabled(inTable);
    if (inTable) {
        int row, rows, col, cols;
        c.selectedTableCells(&row, &rows, &col, &cols);
        // Without a cell selection the cursor reports -1 rows and -1 columns, and (-1)*(-1) = 1,
        // so merge stays disabled; two or more selected cells enable it.
        Action(QStringLiteral("actMergeCells"))->setEnabled(rows * cols > 1);
        const QTextTableCell cell = c.currentTable()->cellAt(c);
        // Split is only offered when the caret's cell spans more than one row or column; both
        // lines override the blanket enabling above.
        Action(QStringLiteral("actSplitCells"))
            ->setEnabled(cell.rowSpan() > 1 || cell.columnSpan() > 1);
    }
    FLockUpdate = false;
}

// Mirrors the page set-up and the view into the Document tab.
void TSRVCommands::UpdatePageState() {
    const TDocPageSetup& s = FEdit->PageSetup();
    // A size not in the list gives -1, which is raised to 0, so the box shows its first entry.
    cbPageSize->setCurrentIndex(std::max(0, int(pageSizes().indexOf(s.PageSize))));
    Action(QStringLiteral("actPortrait"))->setChecked(s.Orientation == QPageLayout::Portrait);
    Action(QStringLiteral("actLandscape"))->setChecked(s.Orientation == QPageLayout::Landscape);
    Action(QStringLiteral("actPageNumbers"))->setChecked(s.PageNumbers);
    Action(QStringLiteral("actShowMargins"))->setChecked(s.ShowMargins);
    Action(QStringLiteral("actPageView"))->setChecked(FEdit->PageView());
    Action(QStringLiteral("actDraftView"))->setChecked(!FEdit->PageView());
    // The margin frame and the fitting zooms belong to the page view.
    for (const char* n : {"actShowMargins", "actZoomPage", "actZoomWidth"})
        Action(QLatin1String(n))->setEnabled(FEdit->PageView());
}
