/*
 * Reads directory descriptions from the "dirlist" and "dirfield" tables, and holds the picker
 * logic that needs no widgets. Settings travel as name=value lines: ParseFreeDirSettings turns
 * them into history, a sorted short list and a view flag. FreeDirPrivateList writes them back in a
 * form that parser reads again. A pick is answered as XML built by BuildDirAnswer and read back by
 * ParseDirAnswer and DirAnswerValue. CheckBeforePost fills derived fields of a record just before
 * it is written, and ClientsInUse asks the database whether certificates still refer to given
 * clients.
 */
#include "dirdata.h"

#include "dmremote.h"
#include "langtext.h"
#include "schema.h"
#include "table.h"
#include "textcrc.h"
#include "xmlinifile.h"

#include <QSqlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

bool ReadDirInfo(TdmRemote& Remote, int Id, TDirInfo& Info) {
    TTable t;
    // Keyed by "id" so FindKey can seek the row. Returns false when the table cannot be opened or
    // has no row with this id.
    if (!Remote.OpenTable(t, QStringLiteral("dirlist"), kCertAlias, QStringLiteral("id"), true))
        return false;
    if (!t.FindKey({Id})) return false;
    Info.Id = Id;
    Info.IsActive = t.Value(QStringLiteral("ISACTIVE")).toBool();
    // File and short-field names are trimmed; the caption is kept as stored.
    Info.FileName = t.AsString(QStringLiteral("FILENAME")).trimmed();
    Info.Name = t.AsString(QStringLiteral("NAME"));
    Info.ShortField = t.AsString(QStringLiteral("SHORTFIELD")).trimmed();
    return true;
}

QList<TDirColumn> ReadDirColumns(TdmRemote& Remote, int Id) {
    QList<TDirColumn> out;
    TTable t;
    // The two-part key orders rows by COLINDEX, and lets SetRange select just this directory's
    // rows by the first key part.
    if (!Remote.OpenTable(t, QStringLiteral("dirfield"), kCertAlias, QStringLiteral("ID;COLINDEX"),
                          true))
        return out;
    t.SetRange({Id});
    for (bool ok = t.First(); ok; ok = t.Next()) {
        TDirColumn c;
        c.FieldName = t.AsString(QStringLiteral("FIELDNAME")).trimmed();
        // A row without a field name is not a column and is skipped.
        if (c.FieldName.isEmpty()) continue;
        c.Caption = t.AsString(QStringLiteral("CAPTION"));
        c.Visible = t.Value(QStringLiteral("VISIBLE")).toBool();
        c.Width = t.AsInteger(QStringLiteral("COLWIDTH"));
        // A missing or non-positive width falls back to 100.
        if (c.Width <= 0) c.Width = 100;
        c.Fixed = t.Value(QStringLiteral("COLFIXED")).toBool();
        c.Align = t.AsInteger(QStringLiteral("COLALIGN"));
        c.FieldType = t.AsInteger(QStringLiteral("FIELDTYPE"));
        c.FieldSize = t.AsInteger(QStringLiteral("FIELDSIZE"));
        out << c;
    }
    return out;
}

Qt::Alignment ColumnAlignment(int Align) {
    // Align 2 centres and 3 aligns right; 0, 1 and any other value align left. Every case is
    // vertically centred.
    switch (Align) {
    case 2:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case 3:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

int NestedDirectoryOf(int DirId) {
    // Only the goods directory opens units; every other directory number maps to countries.
    return DirId == DIR_GOODS ? DIR_UNITS : DIR_COUNTRIES;
}

QString NormalizeSearchText(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    bool blank = false;
    for (QChar c : Text) {
        // Codes up to 32 and U+00A0 only mark a gap. One space is written before the next real
        // character, and only once something has been kept, so "  Ab\t\t Cd " becomes "ab cd".
        if (c.unicode() <= 32 || c.unicode() == 160) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty()) out += u' ';
        blank = false;
        out += c;
    }
    return out.toLower();
}

QString FreeDirSection(int DirId) {
    // Directory 100 gives the section "freedir100".
    return FormatText(QStringLiteral("freedir%d"), {DirId});
}

bool AddShortValue(QStringList& ShortArray, const QString& Value) {
    // Empty values are refused, so the list never holds one.
    if (Value.isEmpty()) return false;
    // Binary search needs the list sorted, and every insert here keeps it so. Adding "EU" to [EF,
    // ME] inserts it at index 1; a value already present returns false.
    const auto it = std::lower_bound(ShortArray.begin(), ShortArray.end(), Value);
    if (it != ShortArray.end() && *it == Value) return false;
    ShortArray.insert(it, Value);
    return true;
}

bool RemoveShortValue(QStringList& ShortArray, const QString& Value) {
    // Same search; returns false when the value is absent.
    const auto it = std::lower_bound(ShortArray.begin(), ShortArray.end(), Value);
    if (it == ShortArray.end() || *it != Value) return false;
    ShortArray.erase(it);
    return true;
}

void PushHistory(QStringList& History, const QString& Text) {
    if (Text.isEmpty()) return;
    // Removing before prepending moves an existing entry to the top instead of listing it twice.
    // The oldest entries beyond 10 are dropped.
    History.removeAll(Text);
    History.prepend(Text);
    while (History.size() > kHistoryLimit)
        History.removeLast();
}

TFreeDirSettings ParseFreeDirSettings(int DirId, const QStringList& PrivateList) {
    TFreeDirSettings s;
    int read = 0;
    for (const QString& line : PrivateList) {
        const QString name = NameOf(line);
        const QString value = ValueOf(line);
        // Each "contents" line replaces the history read so far. Empty parts between semicolons
        // are dropped, and for repeats the first occurrence is kept.
        if (name.compare(QLatin1String("contents"), Qt::CaseInsensitive) == 0) {
            s.History.clear();
            for (const QString& item : value.split(u';', Qt::SkipEmptyParts))
                if (!s.History.contains(item)) s.History << item;
            while (s.History.size() > kHistoryLimit)
                s.History.removeLast();
        } else if (name.startsWith(QLatin1String("switem"), Qt::CaseInsensitive)) {
            // Any name starting with switem counts, whatever its number. The sorted insert orders
            // the values, so line order and numbering do not matter.
            ++read;
            AddShortValue(s.ShortArray, value);
        } else if (name.compare(QLatin1String("shortview"), Qt::CaseInsensitive) == 0) {
            // Only the exact value 1, after trimming, turns short view on; a missing line leaves
            // it off.
            s.ShortViewOnInit = value.trimmed() == QLatin1String("1");
        }
    }
    // read counts switem lines, not kept values, so three lines that were duplicates or empty
    // still stop the defaults. With fewer lines, EF, EU and ME are added to whatever was read.
    if (DirId == DIR_COUNTRIES && read < 3)
        for (const char* v : {"EF", "EU", "ME"})
            AddShortValue(s.ShortArray, QString::fromLatin1(v));
    return s;
}

QStringList FreeDirPrivateList(const TFreeDirSettings& Settings, bool ShortView,
                               bool AutoShortView) {
    QStringList out;
    // History is joined by ';', the separator the parser splits on.
    out << FormatText(QStringLiteral("contents=%s"), {Settings.History.join(u';')});
    for (int i = 0; i < Settings.ShortArray.size(); ++i)
        out << FormatText(QStringLiteral("switem%d=%s"), {i, Settings.ShortArray[i]});
    // With AutoShortView no shortview line is written, so the next parse leaves ShortViewOnInit
    // false.
    if (!AutoShortView) out << FormatText(QStringLiteral("shortview=%d"), {ShortView ? 1 : 0});
    return out;
}

namespace {

bool IsXmlName(const QString& n) {
    // Names starting with xml in any letter case are reserved in XML and refused.
    if (n.isEmpty() || n.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)) return false;
    for (qsizetype i = 0; i < n.size(); ++i) {
        const QChar c = n.at(i);
        // The first character must be a letter or underscore; later ones may also be digits, '-'
        // and '.'. There is no colon, so "g_name" passes while "1code" and "a:b" do not.
        const bool ok =
            c.isLetter() || c == u'_' || (i > 0 && (c.isDigit() || c == u'-' || c == u'.'));
        if (!ok) return false;
    }
    return true;
}

// Characters XML 1.0 cannot carry are left out.
QString XmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Tab, LF and CR are the only codes below 0x20 kept, and U+FFFE and U+FFFF are dropped.
        // Surrogate halves pass, so pairs stay whole.
        if (u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D)
            if (u != 0xFFFE && u != 0xFFFF) out += c;
    }
    return out;
}

} // namespace

QString BuildDirAnswer(const QList<TDirAnswerRecord>& Records) {
    QList<TDirAnswerRecord> kept;
    for (const TDirAnswerRecord& r : Records) {
        TDirAnswerRecord k;
        for (const auto& f : r) {
            // One bad name anywhere empties the whole answer, even when earlier records were fine.
            if (!IsXmlName(f.first)) return {};
            const QString text = XmlText(f.second);
            // A field whose text is empty after filtering is left out, and a record left with no
            // fields is dropped.
            if (!text.isEmpty()) k << qMakePair(f.first, text);
        }
        if (!k.isEmpty()) kept << k;
    }
    if (kept.isEmpty()) return {};
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("dir"));
    // count is the number of records written, after empty ones were dropped.
    w.writeAttribute(QStringLiteral("count"), QString::number(kept.size()));
    for (const TDirAnswerRecord& r : kept) {
        w.writeStartElement(QStringLiteral("record"));
        for (const auto& f : r)
            w.writeTextElement(f.first, f.second);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // A writer error gives an empty answer rather than partial XML.
    return w.hasError() ? QString() : xml;
}

QList<TDirAnswerRecord> ParseDirAnswer(const QString& Xml) {
    QList<TDirAnswerRecord> out;
    QXmlStreamReader r(Xml);
    // The first element must be <dir>; anything else gives no records.
    if (!r.readNextStartElement() || r.name() != QLatin1String("dir")) return out;
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("record")) {
            // Elements other than <record> are skipped together with their children.
            r.skipCurrentElement();
            continue;
        }
        TDirAnswerRecord rec;
        while (r.readNextStartElement()) {
            const QString name = r.name().toString();
            // Nested elements inside a field contribute their text, so <a>x<b>y</b></a> reads as
            // "xy".
            rec << qMakePair(name, r.readElementText(QXmlStreamReader::IncludeChildElements));
        }
        // A <record/> without children is kept as an empty record.
        out << rec;
    }
    // A parse error anywhere drops even the records already read.
    if (r.hasError()) return {};
    return out;
}

QString DirAnswerValue(const TDirAnswerRecord& Record, const QString& FieldName) {
    // Matches exactly, case included. The first of duplicate names wins, and a missing field reads
    // as empty text.
    for (const auto& f : Record)
        if (f.first == FieldName) return f.second;
    return {};
}

int RootKeyOfCustomsCode(const QString& Code) {
    bool ok = false;
    // Three spaces pad short codes so mid(2, 3) always has characters. "UA10500" gives "105" and
    // so 105, "UA7" gives 7, and "UAX" is no number and gives 0.
    const int v = (Code + QStringLiteral("   ")).mid(2, 3).trimmed().toInt(&ok);
    return ok ? v : 0;
}

void CheckBeforePost(int DirId, TDirRecordAccess& Record, const QString& TableFilter,
                     const QDate& Today) {
    // Every field is read as text, so a null value reads as empty.
    auto text = [&](const char* f) { return Record.Get(QString::fromLatin1(f)).toString(); };
    switch (DirId) {
    case DIR_CLIENTS:
        // The same checksum text as the editor's save, so both find one client.
        if (Record.HasField(QStringLiteral("crc")))
            Record.Set(QStringLiteral("crc"),
                       TextCrc32(ClientCrcText(text("cor_cli_code"), text("cor_cli_name"),
                                               text("cor_cli_adr"), text("cor_cli_cnt"))));
        break;
    // Goods lines get their crc the same way, from name, unit code and unit name, and again only
    // when the field exists.
    case DIR_GOODS:
        if (Record.HasField(QStringLiteral("crc")))
            Record.Set(
                QStringLiteral("crc"),
                TextCrc32(GoodsCrcText(text("g_name"), text("g_unit_code"), text("g_unit_name"))));
        break;
    case DIR_CUSTOMS: {
        // The main office is filled only when the record has none, the code starts with UA, and
        // its digits give a positive number. For example, "UA10500" sets rootkey 105.
        const QString code = text("code");
        if (!code.isEmpty() &&
            Record.Get(QStringLiteral("rootkey")).toString().trimmed().isEmpty() &&
            code.startsWith(QLatin1String("UA"))) {
            const int root = RootKeyOfCustomsCode(code);
            if (root > 0) Record.Set(QStringLiteral("rootkey"), root);
        }
        // A null date_s becomes Today; a date already set is kept.
        if (Record.HasField(QStringLiteral("date_s")) &&
            Record.Get(QStringLiteral("date_s")).isNull())
            Record.Set(QStringLiteral("date_s"), Today);
        break;
    }
    case DIR_CUSTOMS_UNDER_MAIN: {
        // A filter such as " ROOTKEY= 105 " is trimmed, matched case-insensitively, and its rest
        // trimmed, so a new row without rootkey takes 105.
        const QString prefix = QStringLiteral("rootkey=");
        const QString filter = TableFilter.trimmed();
        if (Record.Get(QStringLiteral("rootkey")).isNull() &&
            filter.startsWith(prefix, Qt::CaseInsensitive)) {
            bool ok = false;
            const int root = filter.mid(prefix.size()).trimmed().toInt(&ok);
            if (ok && root > 0) Record.Set(QStringLiteral("rootkey"), root);
        }
        break;
    }
    default:
        break;
    }
}

QString DeleteQuestion(int Count) {
    // For more than one row, the singular ending is replaced by the plural plus the count in
    // parentheses, so Count 3 ends in "(3)". Count 0 or 1 keeps the singular text.
    QString text = GetLangText(QString::fromUtf8(kDeleteQuestion));
    if (Count > 1)
        text.replace(GetLangText(QStringLiteral("ую позицию|ну позицію")),
                     GetLangText(QStringLiteral("ые позиции|ні позиції")) + QStringLiteral(" (") +
                         QString::number(Count) + u')');
    return text;
}

bool ClientsInUse(TdmRemote& Remote, const QStringList& ClientIds) {
    // No ids means nothing uses them.
    if (ClientIds.isEmpty()) return false;
    // The ids go in as parameters; one that is no number cannot be checked.
    QVariantList ids;
    for (const QString& s : ClientIds) {
        bool ok = false;
        const qint64 id = s.trimmed().toLongLong(&ok);
        // A non-numeric id refuses the deletion rather than going into the query.
        if (!ok) return true;
        ids << id;
    }
    // One placeholder per id, e.g. "?,?,?" for three.
    const QString marks = QStringList(ids.size(), QStringLiteral("?")).join(u',');
    QSqlQuery q;
    if (!Remote.InitQuery(q, kCertAlias)) return true;
    // The statement takes the list in two places, so the ids are bound twice in the same order.
    if (!q.prepare(FormatText(QString::fromLatin1(kSqlClientsInUse), {marks, marks}))) return true;
    for (const QVariant& v : ids + ids)
        q.addBindValue(v);
    // Any failure to prepare or run the query counts as "in use", so the caller refuses the
    // deletion.
    if (!q.exec()) return true;
    // One returned row is enough to prove a use.
    return q.next();
}
