/*
 * Describes the certificate editor's controls in one static table and maps them to stored
 * certificate fields. A control's name holds a prefix and a field. ControlFields derives from it
 * the part that stores the value (the certificate, the exporter or the consignee) and the field.
 * CertificateOfContent and ShowCertificate use that list to move values between TEditorContent and
 * TCertificate, folding the application date and time into one order_date both ways.
 * TEditorContent keeps only non-null values keyed by control name, plus the goods rows.
 */
#include "editorcontent.h"

#include <algorithm>

namespace {

using K = TControlKind;

// One table in tab order serves EditorControls, the check order, name lookup and the field list.
// As a function-local static it is built on first use.
const QList<TEditorControl>& controls() {
    static const QList<TEditorControl> list = {
        {"col1_cor_cli_code", K::PickText, frBox1}, {"col1_cor_cli_name", K::Memo, frBox1},
        {"col1_cor_cli_adr", K::Memo, frBox1},      {"col1_cor_cli_cnt", K::UpperText, frBox1},
        {"col1_cor_cli_cnt_name", K::Text, frBox1}, {"ed_cor_lang", K::Lookup, frBox2},
        {"ed_cor_number", K::Text, frBox2},         {"ed_cor_btw2_code", K::UpperText, frBox2},
        {"ed_cor_btw2_name", K::Text, frBox2},      {"col3_cor_cli_name", K::Memo, frBox3},
        {"col3_cor_cli_adr", K::Memo, frBox3},      {"col3_cor_cli_cnt", K::UpperText, frBox3},
        {"col3_cor_cli_cnt_name", K::Text, frBox3}, {"ed_cor_orig_code", K::UpperText, frBox45},
        {"ed_cor_orig_name", K::Text, frBox45},     {"ed_cor_dest_code", K::UpperText, frBox45},
        {"ed_cor_dest_name", K::Text, frBox45},     {"ed_cor_trn_detail", K::Memo, frBox6},
        {"ed_cor_remarks", K::Memo, frBox7},        {"GoodsGrid", K::Grid, frGoods},
        {"ed_cor_iss_cust_name", K::Memo, frBox11}, {"ed_cor_iss_place", K::Text, frBox11},
        {"ed_cor_iss_date", K::Date, frBox11},      {"ed_cor_iss_name", K::Text, frBox11},
        {"ed_cor_fill_place", K::Text, frBox12},    {"ed_cor_fill_date", K::Date, frBox12},
        {"ed_cor_fill_name", K::Text, frBox12},     {"ed_order_conds", K::Memo, frApp},
        {"ed_order_docs", K::Memo, frApp},          {"ed_cor_md_num", K::Text, frApp},
        {"ed_cor_md_type", K::Text, frApp},         {"ed_cor_md_date", K::Date, frApp},
        {"ed_order_place", K::Text, frApp},         {"col_date", K::Date, frApp},
        {"col_date_time", K::Time, frApp},          {"ed_order_issued", K::Text, frApp},
    };
    return list;
}

} // namespace

// Indexed by the goods grid's column numbers, so its size must be kGoodsColumns.
const std::array<const char*, kGoodsColumns> kGoodsColumnNames = {
    "col_cor_g_name",      "col_cor_g_quant",   "col_cor_g_unit_code",
    "col_cor_g_unit_name", "col_cor_g_inv_num", "col_cor_g_inv_date"};
const QList<TEditorControl>& EditorControls() {
    return controls();
}

const QList<TEditorControl>& CheckOrderControls() {
    // Built once: the controls are grouped by frame in check order, and within a frame they keep
    // their tab order.
    static const QList<TEditorControl> list = [] {
        // Frames in the order they were laid out on the form; box 5 was placed before box 4.
        const TEditorFrame order[] = {frBox1, frBox2,  frBox3,  frBox45, frBox6,
                                      frBox7, frGoods, frBox11, frApp,   frBox12};
        QList<TEditorControl> out;
        for (TEditorFrame f : order) {
            QList<TEditorControl> inFrame;
            for (const TEditorControl& c : controls())
                if (c.Frame == f) inFrame << c;
            // stable_partition moves the destination fields ahead and keeps the order inside each
            // group, giving destination code and name, then origin code and name.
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

// A linear search that returns a pointer into the static table, valid for the life of the program.
// A name not in the table, such as col3_client, gives nullptr.
const TEditorControl* FindEditorControl(const QString& Name) {
    for (const TEditorControl& c : controls())
        if (Name == QLatin1String(c.Name)) return &c;
    return nullptr;
}

// col1_cor_cli_code gives cor_cli_code and ed_cor_lang gives cor_lang. Only the first underscore
// counts.
QString FieldOfControl(const QString& Name) {
    const int i = Name.indexOf(u'_');
    return i < 0 ? QString() : Name.mid(i + 1);
}

// col1_cor_cli_code gives col1; a name without "_", such as GoodsGrid, is its own prefix.
QString PrefixOfControl(const QString& Name) {
    const int i = Name.indexOf(u'_');
    return i < 0 ? Name : Name.left(i);
}

QString TEditorContent::Text(const QString& Control) const {
    return FValues.value(Control).toString();
}

QDate TEditorContent::Date(const QString& Control) const {
    const QVariant v = FValues.value(Control);
    // A date-time keeps only its date; any other value goes through toDate and is invalid when it
    // holds no date.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

void TEditorContent::SetValue(const QString& Control, const QVariant& Value) {
    // Null or invalid values remove the key, so a blank control and an absent one compare equal in
    // operator==.
    if (Value.isNull() || !Value.isValid())
        FValues.remove(Control);
    else
        FValues.insert(Control, Value);
}

void TEditorContent::Clear() {
    FValues.clear();
    Goods.clear();
}

const QList<TControlField>& ControlFields() {
    static const QList<TControlField> list = [] {
        QList<TControlField> out;
        for (const TEditorControl& c : controls()) {
            const QString name = QLatin1String(c.Name);
            const QString prefix = PrefixOfControl(name);
            // The grid is left out, and so are col_ controls (the application date and time),
            // which are stored together as order_date.
            if (c.Kind == K::Grid || prefix == QLatin1String("col")) continue;
            // col1 maps to the exporter, col3 to the consignee and every other prefix to the
            // certificate itself.
            const TCertPart part = prefix == QLatin1String("col1")   ? TCertPart::Exporter
                                   : prefix == QLatin1String("col3") ? TCertPart::Consignee
                                                                     : TCertPart::Cert;
            // col3_cor_cli_adr, for example, becomes the consignee's field cor_cli_adr.
            out << TControlField{c.Name, c.Kind, part, FieldOfControl(name)};
        }
        return out;
    }();
    return list;
}

namespace {

TFieldValues& PartOf(TCertificate& C, TCertPart Part) {
    return Part == TCertPart::Exporter    ? C.Exporter.Fields
           : Part == TCertPart::Consignee ? C.Consignee.Fields
                                          : C.Fields;
}
const TFieldValues& PartOf(const TCertificate& C, TCertPart Part) {
    return Part == TCertPart::Exporter    ? C.Exporter.Fields
           : Part == TCertPart::Consignee ? C.Consignee.Fields
                                          : C.Fields;
}

const QString kOrderDate = QStringLiteral("order_date");
const QString kAppDate = QStringLiteral("col_date");
const QString kAppTime = QStringLiteral("col_date_time");

// A stored value as a control of that kind holds it.
QVariant ControlValue(TControlKind Kind, TCertPart Part, const QVariant& Stored) {
    // A party's fields are always shown as text; a certificate field is converted by its control's
    // kind.
    if (Part != TCertPart::Cert) return Stored.toString();
    switch (Kind) {
    case K::Date:
        return Stored.typeId() == QMetaType::QDateTime ? QVariant(Stored.toDateTime().date())
                                                       : QVariant(Stored.toDate());
    case K::Time:
        return Stored.toTime();
    default:
        return Stored.toString();
    }
}

} // namespace

TCertificate CertificateOfContent(const TEditorContent& Content) {
    TCertificate c;
    for (const TControlField& f : ControlFields()) {
        const QString name = QLatin1String(f.Control);
        QVariant v;
        // A blank control gives a null value, so the stored field is cleared rather than left as
        // it was.
        if (!Content.IsBlank(name))
            v = f.Kind == K::Date ? QVariant(Content.Date(name)) : QVariant(Content.Text(name));
        PartOf(c, f.Part).SetValue(f.Field, v);
    }
    const QDate order = Content.Date(kAppDate);
    // An invalid application date, or one on or before 30 December 1899, stores a null order date.
    if (!order.isValid() || order <= QDate(1899, 12, 30)) {
        c.Fields.SetValue(kOrderDate, QVariant());
    } else {
        const QTime t = Content.Value(kAppTime).toTime();
        // A missing or invalid time becomes midnight, so a date on its own is stored at 00:00.
        c.Fields.SetValue(kOrderDate, QDateTime(order, t.isValid() ? t : QTime(0, 0)));
    }
    c.Goods = Content.Goods;
    return c;
}

void ShowCertificate(const TCertificate& Cert, TEditorContent& Content) {
    for (const TControlField& f : ControlFields()) {
        // Null fields are skipped, so those controls keep what they showed.
        const QVariant v = PartOf(Cert, f.Part).Value(f.Field);
        if (!v.isNull())
            Content.SetValue(QLatin1String(f.Control), ControlValue(f.Kind, f.Part, v));
    }
    const QVariant order = Cert.Fields.Value(kOrderDate);
    if (!order.isNull()) {
        const QDateTime dt = order.toDateTime();
        Content.SetValue(kAppDate, dt.date());
        // Seconds are dropped, so the time matches the HH:mm the control shows.
        Content.SetValue(kAppTime, QTime(dt.time().hour(), dt.time().minute()));
    }
    // The goods lines are replaced as a whole.
    Content.Goods = Cert.Goods;
}
