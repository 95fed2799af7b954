/*
 * Helpers for the eight scheme items: their defaults, captions and groups, the conversion between
 * 0-based worksheet positions and the letters and numbers the user sees and types, and the
 * semicolon lines a scheme is stored as. Items are numbered 1 to 8 and kept at index n - 1. Rows
 * and columns inside an item are 0-based and shown 1-based.
 */
#include "loadxlsitem.h"

#include <algorithm>

// Items 1 and 2 are row items, 3 to 6 column items, and 7 and 8 cell items; only item 1 is the
// first row. Positions start unset and unticked.
TLoadXlsItems DefaultLoadXlsItems() {
    TLoadXlsItems items;
    for (int i = 0; i < kLoadXlsItems; ++i) {
        TLoadXlsItem& it = items[std::size_t(i)];
        it.ItemIndex = i + 1;
        it.IsRowItem = LoadXlsItemGroup(i + 1) == 0;
        it.IsFirstRow = i + 1 == kItemFirstRow;
        it.IsCellItem = LoadXlsItemGroup(i + 1) == 2;
    }
    return items;
}

QString LoadXlsItemCaption(int Item) {
    static const char* const captions[kLoadXlsItems] = {
        "Начальная строка|Початковий рядок",
        "Конечная строка|Кінцевий рядок",
        "8.Маркировка, описание товаров|8.Маркування, опис товарів",
        "9.Вес брутто|9.Вага брутто",
        "9.Единица измерения (код)|9.Одиниця виміру (код)",
        "9.Единица измерения (наименование)|9.Одиниця виміру (назва)",
        "10.Номер инвойса|10.Номер інвойсу",
        "10.Дата инвойса|10.Дата інвойсу",
    };
    // A number outside 1 to 8 gives an empty caption.
    return Item >= 1 && Item <= kLoadXlsItems ? QString::fromUtf8(captions[Item - 1]) : QString();
}

int LoadXlsItemGroup(int Item) {
    return Item <= 2 ? 0 : Item <= 6 ? 1 : 2;
}

// Up to ZZ, q and r give the first and second letter, with r = 0 borrowing from q: 52 gives q 2, r
// 0, then q 1, r 26, which is "AZ". Past ZZ, a bijective base-26 loop builds the letters from the
// right, so 703 gives "AAA".
QString ColumnLetters(int N) {
    if (N < 1) return {};
    if (N > 702) {
        QString s;
        for (int n = N; n > 0; n = (n - 1) / 26)
            s.prepend(QChar(u'A' + (n - 1) % 26));
        return s;
    }
    int q = N / 26, r = N % 26;
    if (r == 0) {
        r = 26;
        if (q > 0) --q;
    }
    QString s;
    if (q > 0) s += QChar(64 + q);
    s += QChar(64 + r);
    return s;
}

// One letter: A is 0. Two letters: "AA" is 1*26 + 0 = 26. Three capitals are accepted only past
// ZZ: "AAA" is (1*26 + 1)*26 + 1 = 703, returned as 702.
int ColumnFromLetters(const QString& Text) {
    if (Text.size() == 1 && Text[0].unicode() >= 64) return Text[0].unicode() - 65;
    if (Text.size() == 2 && Text[0].unicode() >= 64)
        return (Text[0].unicode() - 64) * 26 + (Text[1].unicode() - 65);
    if (Text.size() == 3 &&
        std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; })) {
        const int n = ((Text[0].unicode() - 64) * 26 + (Text[1].unicode() - 64)) * 26 +
                      (Text[2].unicode() - 64);
        return n > 702 ? n - 1 : -1;
    }
    return -1;
}

// A row item shows the 1-based row, a column item the letters, and a cell item both; column 2 and
// row 11 of a cell item show "C12".
QString ItemPositionText(const TLoadXlsItem& Item) {
    if (Item.IsRowItem) return Item.XlsRow >= 0 ? QString::number(Item.XlsRow + 1) : QString();
    if (Item.IsCellItem)
        return Item.XlsCol >= 0 && Item.XlsRow >= 0
                   ? ColumnLetters(Item.XlsCol + 1) + QString::number(Item.XlsRow + 1)
                   : QString();
    return Item.XlsCol >= 0 ? ColumnLetters(Item.XlsCol + 1) : QString();
}

// With LastUsedRow 99, "500" gives 99, and "0" or "x" give 0.
int RowFromTypedText(const QString& Text, int LastUsedRow) {
    bool ok = false;
    int n = Text.trimmed().toInt(&ok);
    if (!ok) n = 1;
    if (n <= 0) n = 1;
    if (n > LastUsedRow + 1) n = LastUsedRow + 1;
    return n - 1;
}

// Leading characters with codes above 63 count as the letters. "B12" gives column 1, row 11;
// "ABC5" has three letters and gives column -1, row 4; "B" gives row 0.
bool CellFromTypedText(const QString& Text, int& Col, int& Row) {
    if (Text.isEmpty()) return false;
    int i = 0;
    while (i < Text.size() && Text[i].unicode() > 63)
        ++i;
    const QString letters = Text.left(i);
    Col = letters.size() == 1 || letters.size() == 2 ? ColumnFromLetters(letters) : -1;
    bool ok = false;
    int n = Text.mid(i).toInt(&ok);
    if (!ok) n = 1;
    Row = n <= 0 ? 0 : n - 1;
    return true;
}

bool IsPositionKey(QChar Key) {
    const ushort c = Key.unicode();
    return c < 32 || c == 127 || (c >= u'0' && c <= u'9') || (c >= 65 && c <= 122);
}

// Item 3 at column B, ticked, gives "3;1;-1;1;0;0;0".
QString SchemeLine(const TLoadXlsItem& Item) {
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7")
        .arg(Item.ItemIndex)
        .arg(Item.XlsCol)
        .arg(Item.XlsRow)
        .arg(int(Item.Checked))
        .arg(int(Item.IsRowItem))
        .arg(int(Item.IsFirstRow))
        .arg(int(Item.IsCellItem));
}

// IsCellItem is read from the last field, wherever that falls in a shorter line.
void ApplySchemeLine(const QString& Line, TLoadXlsItem& Item) {
    Item.Clear();
    const QStringList f = Line.split(u';');
    auto number = [&f](int i) {
        bool ok = false;
        const int v = i < f.size() ? f[i].trimmed().toInt(&ok) : -1;
        return ok ? v : -1;
    };
    auto flag = [&f](int i) { return i < f.size() && f[i] == QLatin1String("1"); };
    Item.ItemIndex = number(0);
    Item.XlsCol = number(1);
    Item.XlsRow = number(2);
    Item.Checked = flag(3);
    Item.IsRowItem = flag(4);
    Item.IsCellItem = flag(int(f.size()) - 1);
}

// Lines is taken by value and sorted on its first two characters, so each item's line is found by
// binary search; item 3 looks for a line starting with "3;".
void ApplySchemeLines(QStringList Lines, TLoadXlsItems& Items, int MinRow, int MaxRow) {
    // Lines are found by their first two characters ("3;", "12").
    std::sort(Lines.begin(), Lines.end(),
              [](const QString& a, const QString& b) { return a.left(2) < b.left(2); });
    for (TLoadXlsItem& item : Items) {
        const QString key = (QString::number(item.ItemIndex) + u';').left(2);
        const auto it = std::lower_bound(
            Lines.begin(), Lines.end(), key,
            [](const QString& line, const QString& k) { return line.left(2) < k; });
        if (it != Lines.end() && it->left(2) == key) ApplySchemeLine(*it, item);
    }
    // A first row that is unset or above MinRow becomes MinRow, so MinRow 3 gives XlsRow 2. A last
    // row outside MinRow to MaxRow becomes MaxRow. SetXlsRow ticks each corrected item.
    for (TLoadXlsItem& item : Items) {
        if (!item.IsRowItem) continue;
        if (item.ItemIndex == kItemFirstRow && item.XlsRow + 1 < MinRow)
            item.SetXlsRow(MinRow - 1);
        else if (item.ItemIndex == kItemLastRow &&
                 (item.XlsRow + 1 < MinRow || item.XlsRow + 1 > MaxRow))
            item.SetXlsRow(MaxRow - 1);
    }
}
