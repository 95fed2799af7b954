/*
 * Opens directory pickers for the editor's fields and goods, and writes the picker's answer back
 * into the form. A field or unit button records which control asked in FAsking before opening the
 * opener set by SetOpener, or else the default one. Apply parses the XML answer, uses its first
 * record according to the directory and FAsking, and then clears FAsking. An answer must therefore
 * follow the button press that asked for it.
 */
#include "editorpicker.h"

#include "certrecords.h"
#include "dirdata.h"
#include "editorform.h"
#include "goodsgrid.h"
#include "goodslines.h"

#include <QApplication>
#include <QLineEdit>

TEditorPickers::TEditorPickers(TEditorForm& Form, TOpener Default,
                               std::function<bool(const QString&)> Check,
                               std::function<void()> GoodsReplaced)
    : FForm(Form), FDefault(std::move(Default)), FCheck(std::move(Check)),
      FGoodsReplaced(std::move(GoodsReplaced)) {}

void TEditorPickers::Open(int DirId, const QString& SearchText, bool ShortView) {
    if (FOpener)
        FOpener(DirId, SearchText, ShortView);
    else
        FDefault(DirId, SearchText, ShortView);
}

void TEditorPickers::FieldButton(const QString& Name) {
    FAsking = Name;
    // A country picker starts from the field's current value, with the short view only for
    // ed_cor_btw2_code. For any other name, FAsking is set but no picker opens.
    if (CountryField(Name))
        Open(DIR_COUNTRIES, FForm.Value(Name).toString(),
             Name == QLatin1String("ed_cor_btw2_code"));
    else if (Name == QLatin1String("col1_cor_cli_code"))
        Open(DIR_CLIENTS, FForm.Value(Name).toString(), false);
    else if (Name == QLatin1String("col3_client"))
        Open(DIR_CLIENTS, QString(), false);
}

void TEditorPickers::UnitButton() {
    FAsking = QString::fromLatin1(kGoodsColumnNames[gcUnitCode]);
    const QModelIndex cur = FForm.Goods()->currentIndex();
    QString text;
    // The search text comes from the line edit holding the focus, else from the unit code of the
    // current row, else it stays empty.
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        text = e->text();
    else if (cur.isValid())
        text = GoodsCellText(
            gcUnitCode, FForm.Goods()->Model()->index(cur.row(), gcUnitCode).data(Qt::EditRole));
    Open(DIR_UNITS, text, false);
}

bool TEditorPickers::Apply(int DirId, const QString& Xml) {
    bool applied = false;
    try {
        const QList<TDirAnswerRecord> records = ParseDirAnswer(Xml);
        if (!records.isEmpty()) {
            // Only the first record of the answer is used.
            const TDirAnswerRecord& rec = records.first();
            auto val = [&](const char* f) { return DirAnswerValue(rec, QLatin1String(f)); };
            auto set = [&](const char* control, const char* field) {
                FForm.SetValue(QLatin1String(control), val(field));
            };
            QStandardItemModel* m = FForm.Goods()->Model();
            switch (DirId) {
            case DIR_COUNTRIES:
                // Countries are applied only when a country field asked. The name column follows
                // the certificate language, and the page's check then runs on the code.
                if (const TCountryField* cf = CountryField(FAsking)) {
                    FForm.SetValue(FAsking, val("A2CODE"));
                    const QString lang = CertLanguage();
                    FForm.SetValue(QLatin1String(cf->Name),
                                   val(lang == QLatin1String("UK")   ? "NAME_UK"
                                       : lang == QLatin1String("RU") ? "NAME_RU"
                                                                     : "NAME_EN"));
                    FCheck(FAsking);
                    applied = true;
                }
                break;
            case DIR_CLIENTS:
                // The exporter gets its code and four more fields and then checks both code and
                // country. The consignee has no code field, so only its country is checked.
                if (FAsking == QLatin1String("col1_cor_cli_code")) {
                    set("col1_cor_cli_code", "COR_CLI_CODE");
                    set("col1_cor_cli_name", "COR_CLI_NAME");
                    set("col1_cor_cli_adr", "COR_CLI_ADR");
                    set("col1_cor_cli_cnt", "COR_CLI_CNT");
                    set("col1_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    FCheck(QStringLiteral("col1_cor_cli_code"));
                    FCheck(QStringLiteral("col1_cor_cli_cnt"));
                    applied = true;
                } else if (FAsking == QLatin1String("col3_client")) {
                    set("col3_cor_cli_name", "COR_CLI_NAME");
                    set("col3_cor_cli_adr", "COR_CLI_ADR");
                    set("col3_cor_cli_cnt", "COR_CLI_CNT");
                    set("col3_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    FCheck(QStringLiteral("col3_cor_cli_cnt"));
                    applied = true;
                }
                break;
            case DIR_UNITS: {
                const QModelIndex cur = FForm.Goods()->currentIndex();
                // Without a current row, a unit answer is dropped.
                if (cur.isValid()) {
                    m->setData(m->index(cur.row(), gcUnitCode),
                               GoodsCellFromText(gcUnitCode, val("CODE")));
                    m->setData(m->index(cur.row(), gcUnitName),
                               GoodsCellFromText(gcUnitName, val("LATCODE")));
                    applied = true;
                }
                break;
            }
            case DIR_GOODS: {
                // A chosen good is appended as a new row whatever FAsking holds.
                TGoodsRow row;
                row.Cells[gcName] = GoodsCellFromText(gcName, val("G_NAME"));
                row.Cells[gcUnitCode] = GoodsCellFromText(gcUnitCode, val("G_UNIT_CODE"));
                row.Cells[gcUnitName] = GoodsCellFromText(gcUnitName, val("G_UNIT_NAME"));
                FForm.Goods()->AppendRow(row);
                applied = true;
                break;
            }
            default:
                break;
            }
        }
        // An Excel import is handled apart from the first record, so it works even when the parsed
        // list is empty. It merges into the current rows, replaces them with painting paused, and
        // then notifies the page.
        if (DirId == DIR_EXCEL_IMPORT) {
            QList<TGoodsRow> rows = FForm.Goods()->Rows();
            if (FillGoodsFromXml(Xml, rows)) {
                FForm.Goods()->setUpdatesEnabled(false);
                FForm.Goods()->SetRows(rows);
                FForm.Goods()->setUpdatesEnabled(true);
                FGoodsReplaced();
                applied = true;
            }
        }
    } catch (...) {
        applied = false; // an answer that cannot be applied is ignored
    }
    // Cleared on every path, so a later answer cannot be applied to an earlier button.
    FAsking.clear();
    return applied;
}
