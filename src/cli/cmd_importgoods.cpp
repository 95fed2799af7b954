// import-goods: a certificate's goods lines from a workbook, read and checked
// as the goods import window reads them (same answer, same refusals), stored
// as the editor stores them.
#include "certrecords.h"
#include "cli.h"
#include "dmremote.h"
#include "goodslines.h"
#include "langtext.h"
#include "loadxlsitem.h"
#include "workbook.h"
#include "xlsschemes.h"
#include "xlstransfer.h"
#include "xmlinifile.h"

#include <QLocale>
#include <QRegularExpression>
#include <climits>
#include <cstdio>

namespace {

// "C2" gives a cell item, "C" a column item (the value of every goods row).
bool SetCellOrColumn(TLoadXlsItem& Item, const QString& Text) {
    // Input is trimmed and upper-cased first, so " c2 " is read as "C2".
    const QString t = Text.trimmed().toUpper();
    // A cell is one to three letters followed by a row number without a leading zero.
    static const QRegularExpression cell(QStringLiteral("^([A-Z]{1,3})([1-9][0-9]*)$"));
    if (const auto m = cell.match(t); m.hasMatch()) {
        const int col = ColumnFromLetters(m.captured(1));
        // A column ColumnFromLetters rejects (negative result) fails the option.
        if (col < 0) return false;
        Item.IsCellItem = true;
        Item.SetXlsCol(col);
        // The row is 1-based on the command line and 0-based in the item: "C2" sets row 1.
        Item.SetXlsRow(m.captured(2).toInt() - 1);
        return true;
    }
    // Text that is not a cell must be letters alone, naming a column for every goods row.
    const int col = ColumnFromLetters(t);
    if (col < 0) return false;
    Item.IsCellItem = false;
    Item.SetXlsCol(col);
    return true;
}

} // namespace

int RunImportGoods(const QStringList& args) {
    const TCliArgs a(args,
                     {QStringLiteral("--cert"), QStringLiteral("--scheme"),
                      QStringLiteral("--rows"), QStringLiteral("--name"),
                      QStringLiteral("--weight"), QStringLiteral("--unit"),
                      QStringLiteral("--inv-num"), QStringLiteral("--inv-date"),
                      QStringLiteral("--sheet"), QStringLiteral("--hidden")},
                     {QStringLiteral("--keep")}, true);
    // Without --sheet, the first sheet is read.
    int cert = 0, sheetNo = 1;
    const bool byScheme = a.Has(QStringLiteral("--scheme"));
    // Column mode is chosen by any of --rows, --name or --weight. The check below rejects both
    // modes together and neither mode.
    const bool byColumns = a.Has(QStringLiteral("--rows")) || a.Has(QStringLiteral("--name")) ||
                           a.Has(QStringLiteral("--weight"));
    const QString hidden = a.Value(QStringLiteral("--hidden"));
    // --cert must be a number from 1 to INT_MAX. --sheet, when given, must be from 1 to
    // kMaxWorkbookSheets. --hidden, when given, must be "include" or "skip".
    if (!a.Valid() || a.Positional().size() != 1 ||
        !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert) || byScheme == byColumns ||
        (a.Has(QStringLiteral("--sheet")) &&
         !a.Number(QStringLiteral("--sheet"), 1, kMaxWorkbookSheets, sheetNo)) ||
        (!hidden.isEmpty() && hidden != QLatin1String("include") &&
         hidden != QLatin1String("skip")))
        return CliUsage();
    const QString file = a.Positional().first();

    // The workbook is read and checked before any database connection, so a bad file fails without
    // connecting.
    TWorkbookResult book = LoadWorkbook(file);
    if (!book.Book) {
        CliFail(QStringLiteral("%1: %2").arg(file, GetLangText(book.Error)));
        return cliFailed;
    }
    // Shown as the window shows it: in the user's number forms.
    book.Book->Locale = TNumberLocale::FromLocale(QLocale());
    // --sheet counts from 1: "--sheet 3" on a two-sheet book fails here.
    if (sheetNo > int(book.Book->Sheets.size())) {
        CliFail(LangFormat("В книге нет листа %d|У книзі немає аркуша %d", {sheetNo}));
        return cliFailed;
    }
    const TWorksheet& sheet = book.Book->Sheets[std::size_t(sheetNo - 1)];

    // items[0] and items[1] carry the first and last goods rows. The option map below numbers the
    // other items from 1.
    TLoadXlsItems items = DefaultLoadXlsItems();
    if (byScheme) {
        TXmlIniFile ini;
        const TSchemeList schemes = XlsLoadSettings::ReadSchemes(ini);
        // An unknown scheme name and a scheme with no lines give the same "not found" message.
        const int at = schemes.IndexOf(a.Value(QStringLiteral("--scheme")));
        const QStringList lines =
            at < 0 ? QStringList() : XlsLoadSettings::ReadSchemeLines(ini, schemes.Items[at].Id);
        if (lines.isEmpty()) {
            CliFail(LangFormat("Схема %s не найдена|Схему %s не знайдено",
                               {a.Value(QStringLiteral("--scheme"))}));
            return cliFailed;
        }
        // Rows as the window takes them for this sheet, then the scheme.
        items[0].SetXlsRow(sheet.FirstRow());
        // The items keep 0-based rows, while ApplySchemeLines gets the sheet's bounds 1-based.
        items[1].SetXlsRow(sheet.LastRow());
        ApplySchemeLines(lines, items, sheet.FirstRow() + 1, sheet.LastRow() + 1);
    } else {
        // "--rows 2-40" sets rows 1 and 39. A start after the end is not rejected here.
        static const QRegularExpression rows(QStringLiteral("^([1-9][0-9]*)-([1-9][0-9]*)$"));
        const auto m = rows.match(a.Value(QStringLiteral("--rows")));
        // In column mode --rows, --name and --weight are all required.
        if (!m.hasMatch() || !a.Has(QStringLiteral("--name")) || !a.Has(QStringLiteral("--weight")))
            return CliUsage();
        items[0].SetXlsRow(m.captured(1).toInt() - 1);
        items[1].SetXlsRow(m.captured(2).toInt() - 1);
        // Each option maps to a 1-based item number: --name is 3, so items[2]. Only --inv-num and
        // --inv-date may name a single cell; "--name C2" is a usage error.
        const struct {
            const char* option;
            int item;
            bool cellAllowed;
        } map[] = {{"--name", 3, false},
                   {"--weight", 4, false},
                   {"--unit", 5, false},
                   {"--inv-num", 7, true},
                   {"--inv-date", 8, true}};
        for (const auto& o : map) {
            const QString v = a.Value(QLatin1String(o.option));
            if (v.isEmpty()) continue;
            TLoadXlsItem& item = items[std::size_t(o.item - 1)];
            if (!SetCellOrColumn(item, v) || (item.IsCellItem && !o.cellAllowed)) return CliUsage();
        }
    }

    // Hidden rows are often goods meant to be left out: batch use says which way.
    THiddenRows hiddenRows =
        hidden == QLatin1String("skip") ? THiddenRows::Skip : THiddenRows::Include;
    // HiddenGoodsRows gives 0-based rows; they are printed 1-based. When hidden rows exist and
    // --hidden was not given, the command fails, so the Include default above is used only with
    // "--hidden include" or when no goods row is hidden.
    const QList<int> hiddenList = HiddenGoodsRows(sheet, items);
    if (!hiddenList.isEmpty() && hidden.isEmpty()) {
        QStringList numbers;
        for (int r : hiddenList)
            numbers << QString::number(r + 1);
        CliFail(
            LangFormat("Строки %s скрыты на листе: укажите --hidden include или --hidden skip|"
                       "Рядки %s приховано на аркуші: вкажіть --hidden include або --hidden skip",
                       {numbers.join(QStringLiteral(", "))}));
        return cliFailed;
    }
    QString xml;
    QList<TRefusedCell> refused;
    const TTransferOutcome outcome = BuildTransferXml(
        *book.Book, sheet, items, !a.Has(QStringLiteral("--keep")), xml, &refused, hiddenRows);
    if (outcome == TTransferOutcome::Refused) {
        // Each refused cell is one line of RefusedCellsText, joined here with "; ".
        CliFail(RefusedCellsText(refused).replace(u'\n', QStringLiteral("; ")));
        return cliFailed;
    }
    // Any outcome other than Refused or Ready means the rows held no goods.
    if (outcome != TTransferOutcome::Ready) {
        CliFail(GetLangText("В указанных строках нет товаров|У вказаних рядках немає товарів"));
        return cliFailed;
    }

    QString error;
    // The database is connected only once the workbook answer is ready.
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    TdmRemote& remote = *TdmRemote::Instance();
    TEditorContent content;
    // The editor content is cleared before the certificate is loaded into it.
    ClearEditor(content);
    if (!LoadCertificate(remote, cert, content)) {
        CliFail(LangFormat("Сертификат %d не найден|Сертифікат %d не знайдено", {cert}));
        return cliFailed;
    }
    // The goods from the XML built above go into the loaded certificate. The rest of its content
    // is saved as it was loaded.
    if (!FillGoodsFromXml(xml, content.Goods)) {
        CliFail(QStringLiteral("the answer is not XML"));
        return cliFailed;
    }
    // The certificate is saved under the same id it was loaded from.
    const TSaveResult saved = SaveCertificate(remote, content, cert);
    if (!saved.Ok) {
        CliFail(saved.Error);
        return cliFailed;
    }
    std::printf("pelmo-admin: certificate %d: %d goods line(s)\n", cert, int(content.Goods.size()));
    return cliDone;
}
