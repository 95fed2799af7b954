#include "editorcontent.h"

#include <algorithm>

namespace {

using K = TControlKind;

const QList<TEditorControl>& controls() {
    static const QList<TEditorControl> list = {
        {"col1_cor_cli_code", K::PickText, frBox1},
        {"col1_cor_cli_name", K::Memo, frBox1},
        {"col1_cor_cli_adr", K::Memo, frBox1},
        {"col1_cor_cli_cnt", K::UpperText, frBox1},
        {"col1_cor_cli_cnt_name", K::Text, frBox1},
        {"ed_cor_lang", K::Lookup, frBox2},
        {"ed_cor_number", K::Text, frBox2},
        {"ed_cor_btw2_code", K::UpperText, frBox2},
        {"ed_cor_btw2_name", K::Text, frBox2},
        {"col3_cor_cli_name", K::Memo, frBox3},
        {"col3_cor_cli_adr", K::Memo, frBox3},
        {"col3_cor_cli_cnt", K::UpperText, frBox3},
        {"col3_cor_cli_cnt_name", K::Text, frBox3},
        {"ed_cor_orig_code", K::UpperText, frBox45},
        {"ed_cor_orig_name", K::Text, frBox45},
        {"ed_cor_dest_code", K::UpperText, frBox45},
        {"ed_cor_dest_name", K::Text, frBox45},
        {"ed_cor_trn_detail", K::Memo, frBox6},
        {"ed_cor_remarks", K::Memo, frBox7},
        {"GoodsGrid", K::Grid, frGoods},
        {"ed_cor_iss_cust_name", K::Memo, frBox11},
        {"ed_cor_iss_place", K::Text, frBox11},
        {"ed_cor_iss_date", K::Date, frBox11},
        {"ed_cor_iss_name", K::Text, frBox11},
        {"ed_cor_fill_place", K::Text, frBox12},
        {"ed_cor_fill_date", K::Date, frBox12},
        {"ed_cor_fill_name", K::Text, frBox12},
        {"ed_order_conds", K::Memo, frApp},
        {"ed_order_docs", K::Memo, frApp},
        {"ed_cor_md_num", K::Text, frApp},
        {"ed_cor_md_type", K::Text, frApp},
        {"ed_cor_md_date", K::Date, frApp},
        {"ed_order_place", K::Text, frApp},
        {"col_date", K::Date, frApp},
        {"col_date_time", K::Time, frApp},
        {"ed_order_issued", K::Text, frApp},
    };
    return list;
}

} // namespace

const std::array<const char*, kGoodsColumns> kGoodsColumnNames = {
    "col_cor_g_name", "col_cor_g_quant", "col_cor_g_unit_code",
    "col_cor_g_unit_name", "col_cor_g_inv_num", "col_cor_g_inv_date"};
const std::array<const char*, 8> kGoodsFields = {
    "cor_id", "cor_g_num", "cor_g_name", "cor_g_quant",
    "cor_g_unit_code", "cor_g_unit_name", "cor_g_inv_num", "cor_g_inv_date"};

const QList<TEditorControl>& EditorControls() { return controls(); }

const QList<TEditorControl>& CheckOrderControls() {
    static const QList<TEditorControl> list = [] {
        // Frames in the order they were laid out on the form; box 5 was placed before box 4.
        const TEditorFrame order[] = {frBox1, frBox2,  frBox3,  frBox45, frBox6,
                                      frBox7, frGoods, frBox11, frApp,   frBox12};
        QList<TEditorControl> out;
        for (TEditorFrame f : order) {
            QList<TEditorControl> inFrame;
            for (const TEditorControl& c : controls())
                if (c.Frame == f)
                    inFrame << c;
            if (f == frBox45) // destination fields before origin fields
                std::stable_partition(inFrame.begin(), inFrame.end(), [](const TEditorControl& c) {
                    return QLatin1String(c.Name).startsWith(QLatin1String("ed_cor_dest"));
                });
            out << inFrame;
        }
        return out;
    }();
    return list;
}

const TEditorControl* FindEditorControl(const QString& Name) {
    for (const TEditorControl& c : controls())
        if (Name == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

QString FieldOfControl(const QString& Name) {
    const int i = Name.indexOf(u'_');
    return i < 0 ? QString() : Name.mid(i + 1);
}

QString PrefixOfControl(const QString& Name) {
    const int i = Name.indexOf(u'_');
    return i < 0 ? Name : Name.left(i);
}

bool IsBlankValue(const QVariant& Value) {
    if (Value.isNull() || !Value.isValid())
        return true;
    switch (Value.typeId()) {
    case QMetaType::QString:
        return Value.toString().trimmed().isEmpty();
    case QMetaType::QDate:
        return !Value.toDate().isValid();
    case QMetaType::QTime:
        return !Value.toTime().isValid();
    case QMetaType::QDateTime:
        return !Value.toDateTime().isValid();
    default:
        return Value.toString().trimmed().isEmpty();
    }
}

QString TEditorContent::Text(const QString& Control) const { return FValues.value(Control).toString(); }

QDate TEditorContent::Date(const QString& Control) const {
    const QVariant v = FValues.value(Control);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

void TEditorContent::SetValue(const QString& Control, const QVariant& Value) {
    if (Value.isNull() || !Value.isValid())
        FValues.remove(Control);
    else
        FValues.insert(Control, Value);
}

void TEditorContent::Clear() {
    FValues.clear();
    Goods.clear();
}

bool IsNumberValue(const QVariant& Value) {
    switch (Value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}
