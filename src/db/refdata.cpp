/*
 * Builds the certificate database from the schema and fills its reference tables from
 * tab-separated files compiled into the resources. CreateCertDatabase opens one transaction, runs
 * the creation statements of each table not marked onDemand, and calls LoadDeliveredRows for each
 * table that has a file; any failure rolls everything back. LoadDeliveredRows takes the file's
 * first non-comment line as the column list and prepares one INSERT for it. It then splits each
 * further line with ParseTsvLine and converts each text with toValue according to the field's
 * type.
 */
#include "refdata.h"

#include "catalog.h"

#include <QDate>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

// Error may be null, so callers that only need the result pass nothing and the text is dropped.
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// Converts a text of the data file to the value the field takes.
QVariant toValue(const TFieldDef& f, const QString& text) {
    // An empty cell stores NULL for every type. A value of "@file:name" instead takes the contents
    // of resource :/data/name: raw bytes for a Blob field, UTF-8 text otherwise, and NULL when
    // that resource cannot be opened.
    if (text.isEmpty()) return QVariant(); // NULL
    if (text.startsWith(QLatin1String("@file:"))) {
        QFile file(QStringLiteral(":/data/") + text.mid(6));
        if (!file.open(QIODevice::ReadOnly)) return QVariant();
        const QByteArray bytes = file.readAll();
        if (f.type == TFieldType::Blob) return bytes;
        return QString::fromUtf8(bytes);
    }
    switch (f.type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc:
        // Text that is not a whole number gives 0, so a malformed cell still loads instead of
        // failing the row.
        return text.toInt();
    case TFieldType::Boolean:
        // Only "1" and "true" in any case read as true; "0", "yes" or anything else stores false.
        return text == QLatin1String("1") ||
               text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    case TFieldType::Date:
        return QDate::fromString(text, Qt::ISODate);
    case TFieldType::DateTime:
        return QDateTime::fromString(text, Qt::ISODate);
    case TFieldType::Blob:
        return text.toUtf8();
    default:
        return text;
    }
}

} // namespace

// Splits on each tab and undoes backslash escapes: \t, \n and \r become their control characters,
// and any other escaped character stands for itself, so "\\" gives one backslash. A backslash at
// the very end is kept as is. A line with n tabs gives n+1 values, and an empty line gives one
// empty value; for example "a<TAB>b\tc" gives "a" and "b<TAB>c".
QStringList ParseTsvLine(const QString& Line) {
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const QChar c = Line.at(i);
        if (c == u'\t') {
            out << cur;
            cur.clear();
        } else if (c == u'\\' && i + 1 < Line.size()) {
            const QChar n = Line.at(++i);
            cur += n == u't'   ? QChar(u'\t')
                   : n == u'n' ? QChar(u'\n')
                   : n == u'r' ? QChar(u'\r')
                               : n;
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Opens no transaction of its own: rows inserted before a failing line stay unless the caller
// rolls back.
bool LoadDeliveredRows(QSqlDatabase& Db, const TTableDef& Table, QString* Error) {
    QFile file(QStringLiteral(":/data/refdata/%1.tsv").arg(Table.name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setError(Error, QStringLiteral("no delivered data for %1").arg(Table.name));
        return false;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QStringList header;
    QList<const TFieldDef*> fields;
    QSqlQuery q(Db);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Blank lines and lines starting with '#' are skipped but still counted, so the line
        // numbers in errors match the file.
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList values = ParseTsvLine(line);
        if (header.isEmpty()) {
            header = values;
            for (const QString& name : header) {
                const TFieldDef* f = Table.field(name);
                // Every header name must be a field of the table and not one computed from others;
                // the first name that fails stops the load.
                if (!f || !f->generatedFrom.isEmpty()) {
                    setError(Error,
                             QStringLiteral("%1.tsv: unknown field %2").arg(Table.name, name));
                    return false;
                }
                fields << f;
            }
            QStringList names;
            for (const TFieldDef* f : fields)
                names << f->name;
            q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(Table.name, names.join(u','),
                               QStringList(names.size(), QStringLiteral("?")).join(u',')));
            continue;
        }
        if (values.size() != header.size()) {
            setError(Error, QStringLiteral("%1.tsv:%2: %3 values, %4 expected")
                                .arg(Table.name)
                                .arg(lineNo)
                                .arg(values.size())
                                .arg(header.size()));
            return false;
        }
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), toValue(*fields[i], values[i]));
        if (!q.exec()) {
            setError(Error, QStringLiteral("%1.tsv:%2: %3")
                                .arg(Table.name)
                                .arg(lineNo)
                                .arg(q.lastError().text()));
            return false;
        }
    }
    return true;
}

bool CreateCertDatabase(QSqlDatabase& Db, QString* Error) {
    const TEngine engine = EngineOf(Db);
    if (!Db.transaction()) {
        setError(Error, Db.lastError().text());
        return false;
    }
    QSqlQuery q(Db);
    for (const TTableDef& t : CertSchema()) {
        if (t.onDemand) continue;
        for (const QString& sql : CreateTableSql(engine, t)) {
            if (!q.exec(sql)) {
                setError(Error, QStringLiteral("%1: %2").arg(t.name, q.lastError().text()));
                Db.rollback();
                return false;
            }
        }
        if (QFile::exists(QStringLiteral(":/data/refdata/%1.tsv").arg(t.name)) &&
            !LoadDeliveredRows(Db, t, Error)) {
            Db.rollback();
            return false;
        }
    }
    if (!Db.commit()) {
        setError(Error, Db.lastError().text());
        Db.rollback();
        return false;
    }
    return true;
}
