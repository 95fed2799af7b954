/*
 * Opens directory pickers for the editor page's fields and goods grid, and applies the picker's
 * XML answer back to the page. Each click stores the asking control's name in ObjectButton before
 * a picker opens. ApplyDirAnswer later reads ObjectButton and the directory id to choose which
 * controls or grid cells receive the first answer record. It then clears ObjectButton. An Excel
 * import answer instead merges rows into the whole goods grid.
 */
#include "editorpage.h"

#include "dirdata.h"
#include "editorform.h"
#include "freedir.h"
#include "goodsgrid.h"
#include "goodslines.h"

#include <QApplication>
#include <QLineEdit>

// The picker protocol: a directory picker is opened for a field or the goods
// grid and answers later with WM_DIRSELECT; the answer fills the field that asked.


void TEditorPage::OpenPicker(int DirId, const QString& SearchText, bool ShortView) {
    // An installed FPickerOpener replaces the default directory picker. The default picker gets
    // the page's zoom, the page as owner and the remote connection.
    if (FPickerOpener)
        FPickerOpener(DirId, SearchText, ShortView);
    else
        OpenDirectoryPicker(FZoom, DirId, this, SearchText, QString(), ShortView, &Remote());
}

void TEditorPage::PickerButtonClick(const QString& Name) {
    // This is set before the picker opens, because a picker could answer at once and
    // ApplyDirAnswer needs to know which control asked.
    ObjectButton = Name;
    // Country fields search with their current value, and only ed_cor_btw2_code asks for the short
    // view. col3_client opens with an empty search. Any other name opens nothing but still leaves
    // ObjectButton set.
    if (CountryField(Name))
        OpenPicker(DIR_COUNTRIES, ControlValue(Name).toString(), Name == QLatin1String("ed_cor_btw2_code"));
    else if (Name == QLatin1String("col1_cor_cli_code"))
        OpenPicker(DIR_CLIENTS, ControlValue(Name).toString(), false);
    else if (Name == QLatin1String("col3_client"))
        OpenPicker(DIR_CLIENTS, QString(), false);
}

void TEditorPage::UnitPickerClick() {
    ObjectButton = QString::fromLatin1(kGoodsColumnNames[gcUnitCode]);
    const QModelIndex cur = GoodsGrid()->currentIndex();
    QString text;
    // A focused line editor means a cell is being edited, so its typed text is used. Otherwise the
    // search uses the stored unit code of the current row, or stays empty when there is none.
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        text = e->text();
    else if (cur.isValid())
        text = GoodsCellText(gcUnitCode, GoodsGrid()->Model()->index(cur.row(), gcUnitCode).data(Qt::EditRole));
    OpenPicker(DIR_UNITS, text, false);
}

bool TEditorPage::ApplyDirAnswer(int DirId, const QString& Xml) {
    bool applied = false;
    try {
        // Only the first parsed record is used.
        const QList<TDirAnswerRecord> records = ParseDirAnswer(Xml);
        if (!records.isEmpty()) {
            const TDirAnswerRecord& rec = records.first();
            auto val = [&](const char* f) { return DirAnswerValue(rec, QLatin1String(f)); };
            auto set = [&](const char* control, const char* field) {
                SetControlValue(QLatin1String(control), val(field));
            };
            QStandardItemModel* m = GoodsGrid()->Model();
            switch (DirId) {
            case DIR_COUNTRIES:
                // If ObjectButton is not a country field, the answer is ignored.
                if (const TCountryField* cf = CountryField(ObjectButton)) {
                    SetControlValue(ObjectButton, val("A2CODE"));
                    const QString lang = CertLanguage();
                    // The name column follows the certificate language: "UK" selects NAME_UK, "RU"
                    // selects NAME_RU, and any other language selects NAME_EN.
                    SetControlValue(QLatin1String(cf->Name), val(lang == QLatin1String("UK")   ? "NAME_UK"
                                                                 : lang == QLatin1String("RU") ? "NAME_RU"
                                                                                               : "NAME_EN"));
                    CheckTypedValue(ObjectButton);
                    applied = true;
                }
                break;
            case DIR_CLIENTS:
                // The two client pickers fill different sets of controls. Only col1 also writes
                // the client code.
                if (ObjectButton == QLatin1String("col1_cor_cli_code")) {
                    set("col1_cor_cli_code", "COR_CLI_CODE");
                    set("col1_cor_cli_name", "COR_CLI_NAME");
                    set("col1_cor_cli_adr", "COR_CLI_ADR");
                    set("col1_cor_cli_cnt", "COR_CLI_CNT");
                    set("col1_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    CheckTypedValue(QStringLiteral("col1_cor_cli_code"));
                    CheckTypedValue(QStringLiteral("col1_cor_cli_cnt"));
                    applied = true;
                } else if (ObjectButton == QLatin1String("col3_client")) {
                    set("col3_cor_cli_name", "COR_CLI_NAME");
                    set("col3_cor_cli_adr", "COR_CLI_ADR");
                    set("col3_cor_cli_cnt", "COR_CLI_CNT");
                    set("col3_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    CheckTypedValue(QStringLiteral("col3_cor_cli_cnt"));
                    applied = true;
                }
                break;
            case DIR_UNITS: {
                // The unit answer goes into the current grid row. With no current row nothing is
                // applied.
                const QModelIndex cur = GoodsGrid()->currentIndex();
                if (cur.isValid()) {
                    m->setData(m->index(cur.row(), gcUnitCode), GoodsCellFromText(gcUnitCode, val("CODE")));
                    m->setData(m->index(cur.row(), gcUnitName), GoodsCellFromText(gcUnitName, val("LATCODE")));
                    applied = true;
                }
                break;
            }
            case DIR_GOODS: {
                // A goods answer appends a new row that fills only the name and unit cells.
                TGoodsRow row;
                row.Cells[gcName] = GoodsCellFromText(gcName, val("G_NAME"));
                row.Cells[gcUnitCode] = GoodsCellFromText(gcUnitCode, val("G_UNIT_CODE"));
                row.Cells[gcUnitName] = GoodsCellFromText(gcUnitName, val("G_UNIT_NAME"));
                GoodsGrid()->AppendRow(row);
                applied = true;
                break;
            }
            default:
                break;
            }
        }
        // This check sits outside the records check, so an import applies even when no directory
        // record was parsed.
        if (DirId == DIR_EXCEL_IMPORT) {
            QList<TGoodsRow> rows = GoodsGrid()->Rows();
            // Rows are replaced only when FillGoodsFromXml reports success. Otherwise the grid
            // stays as it was.
            if (FillGoodsFromXml(Xml, rows)) {
                GoodsGrid()->setUpdatesEnabled(false);
                GoodsGrid()->SetRows(rows);
                GoodsGrid()->setUpdatesEnabled(true);
                GridChange();
                applied = true;
            }
        }
    } catch (...) {
        applied = false; // an answer that cannot be applied is ignored
    }
    // ObjectButton is cleared on every path, including failures, so a later answer cannot fill the
    // previous control.
    ObjectButton.clear();
    return applied;
}
