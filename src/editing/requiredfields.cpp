/*
 * Checks the editor's content before a save. CollectEditorWarnings lists unfilled required fields
 * from the required-field list, and InvalidEditorValues lists values the database cannot store,
 * using the field lengths from EditorFieldSizes. CheckEditorFields and CheckStoredCertificate turn
 * a non-empty list into a question through the Ask callback. The warning lists keep the order of
 * the controls they walk.
 */
#include "requiredfields.h"

#include "dmremote.h"
#include "langtext.h"
#include "table.h"

#include <QFile>

namespace {

QString Message(const QList<QPair<QString, QString>>& List, const QString& Key) {
    return RequiredFieldMessage(List, Key);
}

bool HasKey(const QList<QPair<QString, QString>>& List, const QString& Key) {
    return HasRequiredField(List, Key);
}

} // namespace

TWarnList CollectEditorWarnings(const TEditorContent& C) {
    TWarnList warn;
    const auto list = LoadRequiredFields();
    // Without a required-field list nothing is checked.
    if (list.isEmpty()) return warn;
    for (const TEditorControl& ctl : CheckOrderControls()) {
        const QString name = QLatin1String(ctl.Name);
        if (ctl.Kind == TControlKind::Grid) {
            // An empty grid gives one warning for the grid itself, and only when the grid is
            // required.
            if (C.Goods.isEmpty()) {
                if (HasKey(list, kGoodsGrid))
                    warn << TWarnLine{GetLangText(Message(list, kGoodsGrid)), kGoodsGrid};
                continue;
            }
            // The first column that is a key: the name column.
            for (int j = 0; j < kGoodsColumns; ++j) {
                const QString col = QLatin1String(kGoodsColumnNames[size_t(j)]);
                if (!HasKey(list, col)) continue;
                // One warning per blank cell, numbered from 1, e.g. blank cells in rows 1 and 3
                // give two lines with 1 and 3.
                for (int r = 0; r < C.Goods.size(); ++r)
                    if (IsBlankValue(C.Goods[r].Cells[size_t(j)]))
                        warn << TWarnLine{FormatText(GetLangText(Message(list, col)), {r + 1}),
                                          kGoodsGrid};
                // Only the first required column is checked.
                break;
            }
            continue;
        }
        if (HasKey(list, name) && C.IsBlank(name))
            warn << TWarnLine{GetLangText(Message(list, name)), name};
    }
    const QString orig = C.Text(QStringLiteral("ed_cor_orig_code"));
    // A non-empty origin code other than UA gives a warning under the UA key, attached to the
    // origin control.
    if (!orig.isEmpty() && orig != QLatin1String("UA") && HasKey(list, QStringLiteral("UA")))
        warn << TWarnLine{GetLangText(Message(list, QStringLiteral("UA"))),
                          QStringLiteral("ed_cor_orig_code")};
    return warn;
}

bool CheckEditorFields(const TEditorContent& Content, const TAskUnfilled& Ask) {
    const TWarnList warn = CollectEditorWarnings(Content);
    if (warn.isEmpty()) return true;
    // An empty Ask counts as no, so the call returns false whenever there are warnings.
    return Ask && Ask(GetLangText(kAskSaveCert), warn);
}

bool CheckStoredCertificate(TdmRemote& Remote, int CorId, const TAskUnfilled& Ask) {
    TWarnList warn;
    // A failed stored check returns false without asking.
    if (!CollectStoredWarnings(Remote, CorId, warn)) return false;
    if (warn.isEmpty()) return true;
    return Ask && Ask(GetLangText(kAskMakeCopy), warn);
}

TFieldSizes EditorFieldSizes(TdmRemote& Remote) {
    TFieldSizes sizes;
    const QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    const std::vector<TFieldInfo> cert = TableFields(db, QStringLiteral("cert"));
    const std::vector<TFieldInfo> client = TableFields(db, QStringLiteral("cert_client"));
    const std::vector<TFieldInfo> goods = TableFields(db, QStringLiteral("cert_goods"));
    for (const TControlField& c : ControlFields()) {
        // Any part other than Cert is looked up in cert_client.
        const std::vector<TFieldInfo>& table = c.Part == TCertPart::Cert ? cert : client;
        // Only positive sizes are kept; controls without one have no limit.
        if (const TFieldInfo* f = FindField(table, c.Field); f && f->size > 0)
            sizes.Controls.insert(QLatin1String(c.Control), f->size);
    }
    for (int j = 0; j < kGoodsColumns; ++j)
        if (const TFieldInfo* f =
                FindField(goods, QLatin1String(kGoodsColumnFields[size_t(j)].Field)))
            sizes.Goods[size_t(j)] = f->size;
    return sizes;
}

TWarnList InvalidEditorValues(const TEditorContent& Content, const TFieldSizes& Sizes) {
    TWarnList out;
    for (const TEditorControl& c : EditorControls()) {
        const QString name = QLatin1String(c.Name);
        const QVariant v = Content.Value(name);
        if (IsBlankValue(v)) continue;
        const QString field = FieldOfControl(name);
        // A date control holding a string means the typed text did not parse; its length is then
        // not checked.
        if (c.Kind == TControlKind::Date && v.typeId() != QMetaType::QDate) {
            out << TWarnLine{FormatText(GetLangText("Поле %s: «%s» не является датой (дд.мм.гггг)|"
                                                    "Поле %s: «%s» не є датою (дд.мм.рррр)"),
                                        {field, v.toString()}),
                             name};
        } else if (c.Kind == TControlKind::Time && v.typeId() != QMetaType::QTime) {
            out << TWarnLine{FormatText(GetLangText("Поле %s: «%s» не является временем (чч:мм)|"
                                                    "Поле %s: «%s» не є часом (гг:хх)"),
                                        {field, v.toString()}),
                             name};
        } else if (const int size = Sizes.Controls.value(name);
                   size > 0 && v.toString().size() > size) {
            out << TWarnLine{
                FormatText(GetLangText("Поле %s: %d символов, допускается не более %d|"
                                       "Поле %s: %d символів, допускається не більше %d"),
                           {field, int(v.toString().size()), size}),
                name};
        }
    }
    for (qsizetype r = 0; r < Content.Goods.size(); ++r) {
        const TGoodsRow& row = Content.Goods[r];
        const int line = int(r) + 1;
        for (int j = 0; j < kGoodsColumns; ++j) {
            const QVariant& v = row.Cells[size_t(j)];
            if (IsBlankValue(v)) continue;
            // Quantity must be numeric; typed text that did not parse stays a string and is
            // reported here.
            if (j == gcQuant && !IsNumberValue(v))
                out << TWarnLine{
                    FormatText(GetLangText("Товар %d: количество «%s» не является числом|"
                                           "Товар %d: кількість «%s» не є числом"),
                               {line, v.toString()}),
                    kGoodsGrid};
            else if (j == gcInvDate && v.typeId() != QMetaType::QDate)
                out << TWarnLine{
                    FormatText(GetLangText("Товар %d: дата счета «%s» не является датой|"
                                           "Товар %d: дата рахунку «%s» не є датою"),
                               {line, v.toString()}),
                    kGoodsGrid};
            else if (const int size = Sizes.Goods[size_t(j)];
                     size > 0 && v.typeId() == QMetaType::QString && v.toString().size() > size)
                out << TWarnLine{
                    FormatText(
                        GetLangText("Товар %d, поле %s: %d символов, допускается не более %d|"
                                    "Товар %d, поле %s: %d символів, допускається не більше %d"),
                        {line, QString::fromLatin1(kGoodsColumnFields[size_t(j)].Field),
                         int(v.toString().size()), size}),
                    kGoodsGrid};
        }
    }
    return out;
}
