// The command tabs of the document editor ("Главная", "Документ", "Вставить",
// "Таблица") and the text, page and table commands they run on the text box.
// The file commands (new, save as, print, preview) are run by the window.
#pragma once

#include <QTabWidget>
#include <QTextCharFormat>

class QAction;
class QComboBox;
class QFontComboBox;
class QMenu;
class QSpinBox;
class QTextCursor;
class QToolBar;
class TPageTextEdit;

class TSRVCommands : public QTabWidget {
    Q_OBJECT
public:
    explicit TSRVCommands(TPageTextEdit* Edit, QWidget* parent = nullptr);

    // Sizes offered by the font size box.
    static const QList<int>& FontSizes();
    // The size box's text as a font size: a number (10 when it is not one),
    // rounded to half a point.
    static double ParseFontSize(const QString& Text);

    QAction* Action(const QString& Name) const;
    QToolBar* Bar(int Tab) const;
    // The cell alignment and cell border menus, also offered by the context menu.
    QMenu* CellAlignMenu() const { return FCellAlignMenu; }
    QMenu* CellBorderMenu() const { return FCellBorderMenu; }

    // Shows the state of the caret's text and place (font, alignment, table).
    void UpdateState();
    // Shows the text box's page set-up, zoom and view.
    void UpdatePageState();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QAction* Add(QToolBar* Bar, const char* Name, const char* Text, bool Checkable = false);
    QToolBar* AddTab(const char* Name, const char* Caption);
    void BuildHome();
    void BuildDocument();
    void BuildInsert();
    void BuildTable();
    void MergeFormat(const QTextCharFormat& Format);
    void SetAlignment(Qt::Alignment A);
    void SetList(bool Numbered);
    void Indent(int Delta);
    void InsertPageBreak();
    void InsertTable();
    void TableCommand(const QString& Name);
    void CellAlign(int Align);
    void CellBorders(int Sides);
    void SetPageSize(int Index);
    void SetOrientation(bool Landscape);
    void EditMargins();

    // The boxes of the tabs, each with its name as object name.
    QFontComboBox* cbFontName = nullptr;
    QComboBox* cbFontSize = nullptr;
    QComboBox* cbPageSize = nullptr;
    QSpinBox* edTableRows = nullptr;
    QSpinBox* edTableCols = nullptr;
    TPageTextEdit* FEdit;
    QList<QToolBar*> FBars;
    QMenu* FCellAlignMenu = nullptr;
    QMenu* FCellBorderMenu = nullptr;
    bool FLockUpdate = false;
    QString FSizeText;
    int FSizeRevision = -1;
};
