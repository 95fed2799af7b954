/*
 * Maps certificate, client and goods records to and from the flat XML elements of a package. The
 * four item tables below are the only description of which tag goes with which field. On export,
 * WriteXmlFields turns a group's fields into (tag, text) pairs, writing dates as yyyyMMdd and
 * numbers in a fixed form, and WriteAddedFields appends the table's extra fields under their own
 * names. On import, XmlFieldOf finds a tag's field and XmlFieldValue converts the element text
 * back to a typed value. The remaining functions compute member checksums, a client's identity
 * checksum and default names.
 */
#include "imfxcertdef.h"

#include "catalog.h"
#include "certificate.h"
#include "textcrc.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlField>
#include <algorithm>
#include <zlib.h>

namespace {

// Group 0 items, in the order elements are written. A few tags differ from their fields: tag
// cor_place is field cor_fill_place, and tag cor_conditions is field order_conds.
const std::vector<TXmlItem> kCert = {
    {"cor_type", "cor_type"},
    {"cor_id", "cor_id"},
    {"cor_lang", "cor_lang"},
    {"cor_status", "cor_status"},
    {"cor_cust", "cor_cust"},
    {"cor_btw1_code", "cor_btw1_code"},
    {"cor_btw1_name", "cor_btw1_name"},
    {"cor_btw2_code", "cor_btw2_code"},
    {"cor_btw2_name", "cor_btw2_name"},
    {"cor_orig_code", "cor_orig_code"},
    {"cor_orig_name", "cor_orig_name"},
    {"cor_dest_code", "cor_dest_code"},
    {"cor_dest_name", "cor_dest_name"},
    {"cor_trn_details", "cor_trn_detail"},
    {"cor_remarks", "cor_remarks"},
    {"cor_place", "cor_fill_place"},
    {"cor_fill_date", "cor_fill_date"},
    {"cor_fill_name", "cor_fill_name"},
    {"cor_cust_name", "cor_iss_cust_name"},
    {"cor_cnt_name", "cor_iss_cnt_name"},
    {"cor_conditions", "order_conds"},
    {"cor_docs", "order_docs"},
    {"cor_registered", "cor_iss_date"},
    {"cor_iss_place", "cor_iss_place"},
    {"cor_iss_name", "cor_iss_name"},
    {"cor_md_type", "cor_md_type"},
    {"cor_md_num", "cor_md_num"},
    {"cor_md_date", "cor_md_date"},
};

// Group 1. The cor_cli_adr item joins the address and country-name fields into one element, and
// these four tags are the only ones XmlRecordCrc hashes.
const std::vector<TXmlItem> kClient = {
    {"cor_cli_code", "cor_cli_code"},
    {"cor_cli_name", "cor_cli_name"},
    {"cor_cli_adr", "cor_cli_adr;cor_cli_cnt_name"},
    {"cor_cli_cnt", "cor_cli_cnt"},
};

const std::vector<TXmlItem> kGoods = {
    {"cor_g_name", "cor_g_name"},           {"cor_g_quant", "cor_g_quant"},
    {"cor_g_unit_name", "cor_g_unit_name"}, {"cor_g_unit_code", "cor_g_unit_code"},
    {"cor_g_inv_num", "cor_g_inv_num"},     {"cor_g_inv_date", "cor_g_inv_date"},
};

const std::vector<TXmlItem> kSender = {
    {"SenderCode", "cor_cli_code"},
    {"SenderName", "cor_cli_name"},
};

bool IsDateType(TFieldType t) {
    return t == TFieldType::Date || t == TFieldType::DateTime;
}

// Renders a value by its field's type; without field info the text is only trimmed. A date is
// taken from a QDateTime or QDate, or parsed as ISO text, and is then retried on its first ten
// characters so "yyyy-MM-dd hh:mm" still gives its day. An unparsable date gives an empty string,
// which drops the element.
QString FieldText(const QVariant& v, const TFieldInfo* info) {
    if (info && IsDateType(info->type)) {
        QDate d;
        if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QDate)
            d = v.toDate();
        else
            d = QDateTime::fromString(v.toString(), Qt::ISODate).date();
        if (!d.isValid()) d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
    }
    if (info && info->type == TFieldType::Number) {
        bool ok = false;
        const double x = v.toDouble(&ok);
        // With 15 significant digits, trailing zeros go: 12.50 becomes "12.5" and 3 becomes "3".
        return ok ? QString::number(x, 'g', 15) : v.toString().trimmed();
    }
    return v.toString().trimmed();
}

} // namespace

// Every group outside 0 to 2 gets the sender items, not only group 3.
const std::vector<TXmlItem>& ImfxCertDef(int Group) {
    switch (Group) {
    case 0:
        return kCert;
    case 1:
        return kClient;
    case 2:
        return kGoods;
    default:
        return kSender;
    }
}

QList<QPair<QString, QString>> WriteXmlFields(int Group, const QSqlRecord& Record,
                                              const std::vector<TFieldInfo>& Fields) {
    // A missing column and a NULL column both become a null QVariant, which the general overload
    // skips.
    return WriteXmlFields(
        Group,
        [&Record](const QString& Name) {
            const int i = Record.indexOf(Name);
            return i < 0 || Record.isNull(i) ? QVariant() : Record.value(i);
        },
        Fields);
}

QList<QPair<QString, QString>> WriteXmlFields(int Group,
                                              const std::function<QVariant(const QString&)>& Value,
                                              const std::vector<TFieldInfo>& Fields) {
    QList<QPair<QString, QString>> out;
    for (const TXmlItem& item : ImfxCertDef(Group)) {
        // A two-field Name is read field by field, and each present value is followed by CRLF. For
        // example "Main St 1" and "Germany" give "Main St 1\r\nGermany" after the final trim.
        const QStringList names = QString::fromLatin1(item.Name).split(u';');
        QString value;
        for (const QString& name : names) {
            const QVariant v = Value(name);
            // If every field of an item is null or blank, the item yields no pair at all.
            if (v.isNull()) continue;
            value += FieldText(v, FindField(Fields, name));
            if (names.size() > 1) value += QStringLiteral("\r\n");
        }
        value = value.trimmed();
        if (!value.isEmpty()) out.append({QString::fromLatin1(item.Tag), value});
    }
    return out;
}

QString ImfxGroupTable(int Group) {
    static const char* const tables[] = {"cert", "cert_client", "cert_goods"};
    // Group 3 has no table, so added fields are never written for the sender.
    return Group >= 0 && Group < 3 ? QLatin1String(tables[Group]) : QString();
}

QList<QPair<QString, QString>> WriteAddedFields(int Group, const TFieldValues& Values,
                                                const std::vector<TFieldInfo>& Fields) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString table = ImfxGroupTable(Group);
    QList<QPair<QString, QString>> out;
    if (table.isEmpty()) return out;
    for (auto it = Values.Values().cbegin(); it != Values.Values().cend(); ++it) {
        if (it.value().isNull() || !name.match(it.key()).hasMatch() ||
            !IsAddedField(table, it.key()))
            continue;
        const QString value = FieldText(it.value(), FindField(Fields, it.key())).trimmed();
        if (!value.isEmpty()) out.append({it.key(), value});
    }
    return out;
}

// Only the first field of a multi-field item comes back, so on import the whole joined address
// text lands in cor_cli_adr.
QString XmlFieldOf(int Group, const QString& Tag) {
    for (const TXmlItem& item : ImfxCertDef(Group))
        if (Tag == QLatin1String(item.Tag))
            return QString::fromLatin1(item.Name).section(u';', 0, 0);
    return {};
}

QVariant XmlFieldValue(const TFieldInfo& Field, const QString& Text) {
    const QString t = Text.trimmed();
    // An invalid QVariant means "leave the field unset". A valid but null QVariant of the field's
    // type means the text was unreadable, which ReadXmlFields reports.
    if (t.isEmpty() || Field.readOnly || Field.type == TFieldType::AutoInc) return {};
    if (IsDateType(Field.type)) {
        static const QRegularExpression re(QStringLiteral("^(\\d{8})(?:T(\\d{6}))?$"));
        const auto m = re.match(t);
        const QDate d =
            m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")) : QDate();
        // Not a date: the field stays empty.
        if (!d.isValid()) return QVariant(QMetaType::fromType<QDate>());
        if (Field.type == TFieldType::Date) return d;
        // A "T" part sets the time; with no time part, or an impossible one such as T256000, the
        // time is midnight.
        const QTime tm = m.captured(2).isEmpty()
                             ? QTime(0, 0)
                             : QTime::fromString(m.captured(2), QStringLiteral("HHmmss"));
        return QDateTime(d, tm.isValid() ? tm : QTime(0, 0));
    }
    if (Field.type == TFieldType::Integer || Field.type == TFieldType::Boolean) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // "12" gives 12, while "1.5" or "yes" give a null integer.
        return ok ? QVariant(n) : QVariant(QMetaType::fromType<qlonglong>());
    }
    if (Field.type == TFieldType::Number) {
        QString s = t;
        // A comma counts as the decimal point: "12,5" reads as 12.5, but "1,234.5" turns into
        // "1.234.5" and is unreadable.
        s.replace(u',', u'.');
        bool ok = false;
        const double x = s.toDouble(&ok);
        return ok ? QVariant(x) : QVariant(QMetaType::fromType<double>());
    }
    // Longer texts are cut to the field's size, as a stored field would keep them.
    return Field.size > 0 ? t.left(Field.size) : t;
}

qint32 ImfxCrc32(const QByteArray& Bytes) {
    // zlib's CRC starts from the inverted register and inverts at the end;
    // inverting both ways gives the register preset to 0 without the final step.
    uLong crc = 0xFFFFFFFFul;
    const auto* p = reinterpret_cast<const Bytef*>(Bytes.constData());
    for (qsizetype left = Bytes.size(); left > 0;) {
        // zlib's length parameter is a uInt, so larger arrays go in pieces of at most 1 GiB, each
        // continuing from the previous register.
        const uInt n = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return qint32(quint32(~crc));
}

qint32 XmlRecordCrc(const QList<QPair<QString, QString>>& Children) {
    QString text;
    for (const auto& child : Children) {
        const QString& name = child.first;
        const QString& value = child.second;
        // Only non-empty values of the four group-1 tags count, each followed by "|" in document
        // order. cor_cli_gr, cor_cli_uori and added fields are ignored, so code "123" with name
        // "ACME" always gives "123|ACME|".
        if (value.isEmpty()) continue;
        const bool inGroup = std::any_of(kClient.begin(), kClient.end(), [&](const TXmlItem& i) {
            return name == QLatin1String(i.Tag);
        });
        if (inGroup) text += value + u'|';
    }
    // TextCrc32 drops blanks and control characters and lower-cases.
    return TextCrc32(text);
}

QString DefaultImfxFileName(int CorId, const QDate& Today) {
    return QStringLiteral("%1_%2.imfx").arg(Today.toString(QStringLiteral("yyyyMMdd"))).arg(CorId);
}

QString ImfxProgramVersion() {
    QStringList parts = QStringLiteral(PELMO_VERSION).split(u'.');
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    parts.removeLast();
    return parts.join(u'.');
}
