/*
 * Builds a zip package of one certificate and imports such packages into the certificate database.
 * Building writes the certificate XML, one XML per attached document and doclist.xml into a
 * temporary folder, and zips them only once every file, signatures included, exists; doclist.xml
 * names each member with its CRC and, when signed, its .p7s file. Importing first reads
 * doclist.xml, checks every member's name, CRC, signature and size limits, parses all XML and
 * stages page files, all before touching the database. Only then does it insert clients,
 * certificates, goods and documents in one transaction and move the staged pages into the images
 * folder. CheckImfxPackage runs the same reading and checks with fixed limits and without staging.
 */
#include "imfxpackage.h"

#include "catalog.h"
#include "certrepository.h"
#include "clientcodes.h"
#include "datacache.h"
#include "dmremote.h"
#include "docimages.h"
#include "formstore.h"
#include "imfxcertdef.h"
#include "langtext.h"
#include "safezip.h"
#include "xmlencoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <pugixml.hpp>
#include <sstream>

namespace {

// Second-precision stamp, matching the whole-second Moment it formats.
const char* const kStamp = "yyyyMMdd'T'HHmmss";

// A file waiting in the temporary folder to be zipped. Name is its name inside the archive, Path
// its file on disk, and Crc is computed from the bytes written; signature members keep 0 because
// the list gives them no CRC.
struct TMember {
    QString Name;
    QString Path;
    qint32 Crc = 0;
};

struct TFailure {
    QString Text;
};

// Blank values produce no element at all, so on import an absent element and an empty one mean the
// same. The untrimmed value is what gets written.
void AddText(pugi::xml_node Parent, const QString& Name, const QString& Value) {
    if (Value.trimmed().isEmpty()) return;
    Parent.append_child(Name.toUtf8().constData()).text().set(Value.toUtf8().constData());
}

void AddFields(pugi::xml_node Parent, const QList<QPair<QString, QString>>& Fields) {
    for (const auto& [tag, value] : Fields)
        AddText(Parent, tag, value);
}

// Raw format adds no indentation or line breaks. The CRC listed for a member is computed from
// exactly these bytes, which are also the bytes written to its file.
QByteArray XmlBytes(const pugi::xml_document& Doc) {
    std::ostringstream os;
    Doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string s = os.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

pugi::xml_node NewDocument(pugi::xml_document& Doc) {
    auto decl = Doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    return Doc.append_child("cor");
}

// A short write or failed flush counts as failure, so a partly written member never gets a CRC.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size() &&
           f.flush();
}

} // namespace

// ---- building --------------------------------------------------------------------

TImfxBuildResult BuildImfxPackage(TdmRemote& Remote, int CorId, const QString& FileName,
                                  bool Signed, const TImfxSigner& Signer,
                                  const TImfxProgress& Progress) {
    TImfxBuildResult r;
    const QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped so the stamps written into the list agree with r.Moment.
    r.Moment =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    try {
        QSqlDatabase db = Remote.GetDatabase(kCertAlias);
        if (!db.isValid() || CorId <= 0)
            throw TFailure{GetLangText("Нет сертификата|Немає сертифікату")};
        if (Signed && !Signer) throw TFailure{QStringLiteral("no signer")};
        TCertificate cert;
        QString error;
        // A missing certificate gives the "no certificate" text; any other load failure passes on
        // the repository's error.
        if (bool missing = false; !TCertRepository(Remote).Load(CorId, cert, &error, &missing))
            throw TFailure{missing ? GetLangText("Нет сертификата|Немає сертифікату") : error};
        // The folder and every member in it go away when tmp is destroyed, on every exit path.
        QTemporaryDir tmp;
        if (!tmp.isValid()) throw TFailure{tmp.errorString()};

        // The certificate.
        const auto certFields = TableFields(db, QStringLiteral("cert"));
        const auto clientFields = TableFields(db, QStringLiteral("cert_client"));
        const auto goodsFields = TableFields(db, QStringLiteral("cert_goods"));
        // The inner lambda keeps a reference to F, so it is only ever used within the same full
        // expression as the values it reads.
        auto valuesOf = [](const TFieldValues& F) {
            return [&F](const QString& Name) { return F.Value(Name); };
        };
        pugi::xml_document certDoc;
        pugi::xml_node root = NewDocument(certDoc);
        // cor_id is set on a copy, so the element carries the record's id while cert.Fields stays
        // unchanged.
        TFieldValues certValues = cert.Fields;
        certValues.SetValue(QStringLiteral("cor_id"), cert.Id);
        AddFields(root, WriteXmlFields(0, valuesOf(certValues), certFields));
        AddFields(root, WriteAddedFields(0, certValues, certFields));
        const TCertParty* parties[2] = {&cert.Exporter, &cert.Consignee};
        // The exporter is marked group 1 and the consignee group 3. A party whose Id is not
        // positive gets no element, so a certificate may have zero, one or two cor_client
        // elements.
        for (int i = 0; i < 2; ++i) {
            const TFieldValues& client = parties[i]->Fields;
            if (parties[i]->Id <= 0) continue;
            pugi::xml_node c = root.append_child("cor_client");
            AddText(c, QStringLiteral("cor_cli_gr"),
                    i == 0 ? QStringLiteral("1") : QStringLiteral("3"));
            AddText(c, QStringLiteral("cor_cli_uori"),
                    MakeEoriNumber(client.Text(QStringLiteral("cor_cli_cnt")),
                                   client.Text(QStringLiteral("cor_cli_code"))));
            AddFields(c, WriteXmlFields(1, valuesOf(client), clientFields));
            AddFields(c, WriteAddedFields(1, client, clientFields));
        }
        int n = 0;
        for (const TGoodsLine& line : cert.Goods) {
            pugi::xml_node g = root.append_child("cor_goods");
            // Goods lines are numbered from 1 in cert.Goods order.
            AddText(g, QStringLiteral("cor_g_num"), QString::number(++n));
            AddFields(
                g, WriteXmlFields(
                       2, [&line](const QString& Name) { return line.Value(Name); }, goodsFields));
            AddFields(g, WriteAddedFields(2, line.Extra, goodsFields));
        }
        std::vector<TMember> members;
        // Order matters for the list below: members[0] is the certificate, followed by one member
        // per entry in docEntries. Both are appended together at 450 and 451, so members[k + 1]
        // always belongs to docEntries[k].
        auto remember = [&](const QString& Name, const QByteArray& Bytes) {
            const QString path = tmp.filePath(Name);
            if (!WriteFile(path, Bytes))
                throw TFailure{QStringLiteral("%1: %2").arg(path, QFile(path).errorString())};
            members.push_back({Name, path, ImfxCrc32(Bytes)});
        };
        remember(QStringLiteral("cert%1.xml").arg(CorId), XmlBytes(certDoc));

        // The attached documents with their pages.
        TImfxImageDocuments docs;
        docs.SetDatabase(db);
        docs.SetZipFile(true);
        docs.SetCorID(CorId);
        struct TDocEntry {
            int Position;
            const TImfxImageDoc* Doc;
        };
        std::vector<TDocEntry> docEntries;
        // There is one step per document plus two more. With 3 documents, steps is 5: steps 1 to 3
        // are reported for the documents, 4 before zipping and 5 at the end.
        const int steps = docs.Count() + 2;
        for (int i = 0; i < docs.Count(); ++i) {
            TImfxImageDoc& doc = docs.At(i);
            doc.FZipper = true;
            const QByteArray stream = doc.GetStream();
            // A document with an empty stream gets neither a member nor a list entry. Numbering
            // still follows its position, so names can skip, such as doc1.xml and doc3.xml.
            if (!stream.isEmpty()) {
                remember(QStringLiteral("doc%1.xml").arg(i + 1), stream);
                docEntries.push_back({i + 1, &doc});
            }
            // A progress callback returning false aborts the build with the "interrupted" text.
            if (Progress && !Progress(i + 1, steps))
                throw TFailure{GetLangText("Прервано|Перервано")};
        }

        // The document list.
        pugi::xml_document listDoc;
        pugi::xml_node list = NewDocument(listDoc);
        list.append_attribute("version") = "3";
        if (cert.Exporter.Id > 0)
            AddFields(list, WriteXmlFields(3, valuesOf(cert.Exporter.Fields), clientFields));
        AddText(list, QStringLiteral("SenderProgName"), QStringLiteral("Pelmo"));
        AddText(list, QStringLiteral("SenderProgVer"), ImfxProgramVersion());
        const QString stamp = r.Moment.toString(QLatin1String(kStamp));
        AddText(list, QStringLiteral("CreationDate"), stamp);
        // The .p7s name follows the member's base name, so cert42.xml expects cert42.p7s. This is
        // the same rule used when signature members are added at 515.
        auto protection = [&](pugi::xml_node d, const QString& Member) {
            if (!Signed) return;
            pugi::xml_node p = d.append_child("Protection");
            AddText(p, QStringLiteral("MethodID"), QStringLiteral("1"));
            AddText(p, QStringLiteral("SelfSigned"), QStringLiteral("0"));
            AddText(p, QStringLiteral("SignFileName"),
                    QFileInfo(Member).completeBaseName() + QStringLiteral(".p7s"));
        };
        {
            pugi::xml_node d = list.append_child("Document");
            AddText(d, QStringLiteral("ID"), QStringLiteral("1"));
            AddText(d, QStringLiteral("DocCode"), QStringLiteral("86"));
            AddText(d, QStringLiteral("DocNumber"), QString::number(CorId));
            AddText(d, QStringLiteral("Description"), QStringLiteral("EUR.1"));
            AddText(d, QStringLiteral("ModificationDate"), stamp);
            AddText(d, QStringLiteral("FileName"), members[0].Name);
            // The CRC is printed as a signed 32-bit number, so a value with the high bit set shows
            // as negative; the importer reads it back through toLongLong.
            AddText(d, QStringLiteral("CRC"), QString::number(members[0].Crc));
            protection(d, members[0].Name);
        }
        for (size_t k = 0; k < docEntries.size(); ++k) {
            const TImfxImageDoc& doc = *docEntries[k].Doc;
            const TMember& m = members[k + 1];
            pugi::xml_node d = list.append_child("Document");
            AddText(d, QStringLiteral("ID"), QString::number(k + 1));
            // Attached documents point to the certificate entry through ParentID 1, which is how
            // the importer groups them.
            AddText(d, QStringLiteral("ParentID"), QStringLiteral("1"));
            AddText(d, QStringLiteral("DocCode"), QStringLiteral("43"));
            AddText(d, QStringLiteral("DocNumber"), doc.FDocNum);
            AddText(d, QStringLiteral("Description"), doc.FDocCode);
            if (doc.FDocDate.isValid())
                AddText(d, QStringLiteral("ModificationDate"),
                        doc.FDocDate.toString(QStringLiteral("yyyyMMdd")));
            AddText(d, QStringLiteral("FileName"), m.Name);
            AddText(d, QStringLiteral("CRC"), QString::number(m.Crc));
            protection(d, m.Name);
        }
        // The list is the last unsigned member, so it is signed along with the rest, giving
        // doclist.p7s, the name the importer checks the list against.
        remember(QStringLiteral("doclist.xml"), XmlBytes(listDoc));

        if (Signed) {
            QStringList files;
            for (const TMember& m : members)
                files << m.Path;
            QString signError;
            // The signer gets every unsigned member's path and is expected to leave a <base>.p7s
            // beside each one; the loop at 526 fails if one is missing.
            if (!Signer(files, QStringLiteral(".p7s"), &signError)) {
                r.Error = signError;
                return r; // the signer has had its say; nothing is written
            }
            // The count is fixed before push_back, so the loop never visits the signature entries
            // it appends.
            const size_t unsignedCount = members.size();
            for (size_t i = 0; i < unsignedCount; ++i) {
                const QString name =
                    QFileInfo(members[i].Name).completeBaseName() + QStringLiteral(".p7s");
                members.push_back({name, tmp.filePath(name), 0});
            }
        }
        if (Progress && !Progress(steps - 1, steps))
            throw TFailure{GetLangText("Прервано|Перервано")};

        // The archive replaces an older file only when it is complete.
        TZipWriter zip;
        if (!zip.Create(FileName)) throw TFailure{zip.ErrorText()};
        for (const TMember& m : members) {
            // A member file that is not there, such as a signature the signer did not produce,
            // aborts the build before the archive is closed.
            if (!QFileInfo::exists(m.Path))
                throw TFailure{QStringLiteral("%1: %2").arg(
                    m.Name, GetLangText("файл не найден|файл не знайдено"))};
            if (!zip.AddFile(m.Name, m.Path)) throw TFailure{zip.ErrorText()};
            // Members lists only names already added, and it is cleared again on failure.
            r.Members << m.Name;
        }
        if (!zip.Close()) throw TFailure{zip.ErrorText()};
        if (Progress) Progress(steps, steps);
        r.Ok = true;
    } catch (const TFailure& f) {
        r.Ok = false;
        r.Error = f.Text;
        r.Members.clear();
    } catch (const std::bad_alloc&) {
        r.Ok = false;
        r.Error = QStringLiteral("out of memory");
        r.Members.clear();
    }
    return r;
}

// Puts the localized heading first, then a line break, then the detail.
QString ImfxBuildErrorText(const QString& Error) {
    return GetLangText("При создании электронной копии сертификата возникла ошибка:|"
                       "При створенні електронної копії сертифікату виникла помилка:") +
           QStringLiteral("\r\n") + Error;
}

// ---- importing -------------------------------------------------------------------

namespace {

// Detail is a text for the user, "Russian|Ukrainian" or an engine's own words.
struct TImportFailure {
    // Index into ImfxImportMessage: 0 means the file holds no usable certificate copies, 1 means
    // write access to the database is locked, and 2 means writing the data failed.
    int Message;
    QString Detail;
};

// Formats a "Russian|Ukrainian" pattern with Args and throws, so callers may rely on it never
// returning.
[[noreturn]] void Refuse(int Message, const char* Format, const QVariantList& Args = {}) {
    throw TImportFailure{Message, LangFormat(QString::fromUtf8(Format), Args)};
}

// Key is the list's ID zero-padded to five digits; Docs holds the member names of its attached
// documents in list order.
struct TCertEntry {
    QString Key;
    QString Member;
    QStringList Docs;
};

struct TListedMember {
    QString Name;
    // HasCrc is false when the CRC element is missing or not a number; checkMember refuses such a
    // member.
    bool HasCrc = false;
    qint32 Crc = 0;
    QString Signature; // its .p7s, when the list names one
};

// Bytes are kept so the list's own signature can be checked against them later.
struct TDocumentList {
    QByteArray Bytes;
    std::vector<TCertEntry> Certs;
    std::vector<TListedMember> Members;
    bool Signed = false;
};

QList<QPair<QString, QString>> Children(const pugi::xml_node& Node) {
    QList<QPair<QString, QString>> out;
    // Only element children count, each with its first text node, so comments and processing
    // instructions are skipped.
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.append({QString::fromUtf8(c.name()), QString::fromUtf8(c.text().get())});
    return out;
}

// Field values of a group from an element's children; what is cut to its field
// or cannot be read is noted in the summary under Where.
std::map<QString, QVariant> ReadXmlFields(int Group, const pugi::xml_node& Node,
                                          const std::vector<TFieldInfo>& Fields,
                                          const QString& Where, TImfxImportSummary& Summary) {
    std::map<QString, QVariant> values;
    for (const auto& [tag, text] : Children(Node)) {
        // The tag is turned into its field, e.g. cor_place into cor_fill_place, and an address
        // element into cor_cli_adr alone.
        QString field = XmlFieldOf(Group, tag);
        // A field a descriptor added comes under its own name.
        if (field.isEmpty() && !ImfxGroupTable(Group).isEmpty() &&
            IsAddedField(ImfxGroupTable(Group), tag))
            field = tag;
        // Unknown tags, fields the table lacks and blank texts are skipped, so those fields stay
        // absent from the insert.
        if (field.isEmpty() || text.trimmed().isEmpty()) continue;
        const TFieldInfo* info = FindField(Fields, field);
        if (!info) continue;
        const QVariant v = XmlFieldValue(*info, text);
        // A valid but null value counts as unreadable and is still stored at 621, so the field is
        // written empty. Text kept in full but longer than the field is reported with its original
        // length; XmlFieldValue has already cut it.
        if (v.isValid() && v.isNull())
            Summary.Unreadable
                << QStringLiteral("%1, %2: «%3»").arg(Where, tag, text.trimmed().left(60));
        else if ((info->type == TFieldType::Text || info->type == TFieldType::Memo) &&
                 info->size > 0 && text.trimmed().size() > info->size)
            Summary.Cut << LangFormat(
                QStringLiteral(
                    "%s, %s: %d символов, сохранено %d|%s, %s: %d символів, збережено %d"),
                {Where, tag, int(text.trimmed().size()), info->size});
        if (v.isValid()) values[info->name] = v;
    }
    return values;
}

bool IsLockError(const QSqlError& E) {
    // The text test covers drivers that give no native code for a locked database.
    const QString code = E.nativeErrorCode();
    // SQLite busy or locked; PostgreSQL lock_not_available.
    return code == QLatin1String("5") || code == QLatin1String("6") ||
           code == QLatin1String("55P03") ||
           E.text().contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
}

// A step of the import's writing: a lock waited for too long is message 1.
template <class F> auto DbStep(F&& Step) {
    try {
        // Step's return value passes straight through. A database error becomes message 1 when it
        // is a lock and 2 otherwise, and any other runtime_error becomes message 2.
        return Step();
    } catch (const TCertDbError& e) {
        throw TImportFailure{IsLockError(e.Sql) ? 1 : 2, e.Sql.text()};
    } catch (const std::runtime_error& e) {
        throw TImportFailure{2, QString::fromStdString(e.what())};
    }
}

// The map is ordered, so values are set in field-name order.
TFieldValues FieldValues(const std::map<QString, QVariant>& Values) {
    TFieldValues f;
    for (const auto& [name, value] : Values)
        f.SetValue(name, value);
    return f;
}

QByteArray ReadMember(TSafeZipReader& Zip, const QString& Name, int Message, qint64 Limit) {
    QByteArray bytes;
    // Limits are in bytes and reported in whole MB, so 4 << 20 shows as "4". zsTooLarge comes from
    // the reader's own limits, set before opening.
    switch (Zip.Read(Name, bytes)) {
    case TSafeZipReader::zsOk:
        if (bytes.size() > Limit)
            Refuse(Message, "%s: больше %s МБ|%s: більше %s МБ",
                   {Name, QString::number(Limit >> 20)});
        return bytes;
    // Refuse never returns, so the cases do not fall through.
    case TSafeZipReader::zsMissing:
        Refuse(Message, "%s: нет в пакете|%s: немає в пакеті", {Name});
    case TSafeZipReader::zsTooLarge:
        Refuse(Message,
               "%s: распаковывается больше допустимого (%s МБ)|%s: розпаковується більше "
               "допустимого (%s МБ)",
               {Name, QString::number(Limit >> 20)});
    default:
        throw TImportFailure{Message, QStringLiteral("%1: %2").arg(Name, Zip.ErrorText())};
    }
}

// Elements cost a parser far more than their bytes: a member with more
// than this many is no package of ours.
bool TooManyElements(const QByteArray& Bytes, qsizetype Max) {
    // Counting '<' is cheap and overestimates elements, since closing tags and comments count too:
    // "<a><b/></a>" counts as 3. It runs before any parsing.
    return Bytes.count('<') > Max;
}

void ParseXml(pugi::xml_document& Doc, const QByteArray& Bytes, const QString& Name, int Message) {
    // This cap applies to the list and certificate XML; attached documents get 1,000,000 at 987.
    if (TooManyElements(Bytes, 2'000'000))
        Refuse(Message, "%s: слишком много элементов XML|%s: забагато елементів XML", {Name});
    // Decoded by what it declares: a windows-1251 member is read as such, not as damaged UTF-8.
    QByteArray utf8;
    QString error;
    if (!XmlToUtf8(Bytes, utf8, &error))
        throw TImportFailure{Message, QStringLiteral("%1: %2").arg(Name, error)};
    const auto r = Doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default,
                                   pugi::encoding_utf8);
    // A document that parses but has no root element is refused too.
    if (!r || !Doc.document_element())
        throw TImportFailure{
            Message, QStringLiteral("%1: %2").arg(Name, QString::fromUtf8(r.description()))};
}

QString TextOf(const pugi::xml_node& Node, const char* Name) {
    // A missing child gives an empty string.
    return QString::fromUtf8(Node.child(Name).text().get()).trimmed();
}

int IntOf(const pugi::xml_node& Node, const char* Name, bool* Ok = nullptr) {
    // A missing or non-numeric value gives 0 and sets Ok to false.
    return TextOf(Node, Name).toInt(Ok);
}

TDocumentList ReadDocumentList(TSafeZipReader& Zip, qint64 MaxXmlBytes) {
    // Two members of one name: which one is meant cannot be told.
    {
        QStringList seen;
        // Names are compared case-insensitively, so "Doc1.xml" and "doc1.xml" in one archive
        // refuse the package.
        for (const QString& name : Zip.MemberNames()) {
            if (seen.contains(name, Qt::CaseInsensitive))
                Refuse(0,
                       "%s: два члена пакета с одним именем|%s: два члени пакета з однаковим ім'ям",
                       {name});
            seen << name;
        }
    }
    TDocumentList out;
    // The package must contain doclist.xml, at most MaxXmlBytes long.
    out.Bytes = ReadMember(Zip, QStringLiteral("doclist.xml"), 0, MaxXmlBytes);
    pugi::xml_document list;
    ParseXml(list, out.Bytes, QStringLiteral("doclist.xml"), 0);
    auto& certs = out.Certs;
    auto find = [&](const QString& Key) -> TCertEntry* {
        for (TCertEntry& c : certs)
            if (c.Key == Key) return &c;
        return nullptr;
    };
    QStringList listed;
    for (pugi::xml_node d = list.document_element().child("Document"); d;
         d = d.next_sibling("Document")) {
        bool ok = false;
        const int code = IntOf(d, "DocCode", &ok);
        // A non-numeric DocCode refuses the whole package, even on an entry that would be ignored.
        if (!ok) Refuse(0, "DocCode не является числом|DocCode не є числом");
        const QString fileName = TextOf(d, "FileName");
        // Names in the list only ever name members; a name that is no bare file name is no package
        // of ours.
        if (!fileName.isEmpty() && SafeMemberName(fileName).isEmpty())
            Refuse(0, "недопустимое имя члена пакета %s|неприпустиме ім'я члена пакета %s",
                   {fileName});
        const pugi::xml_node protection = d.child("Protection");
        const QString signature = TextOf(protection, "SignFileName");
        if (!signature.isEmpty() && SafeMemberName(signature).isEmpty())
            Refuse(0, "недопустимое имя члена пакета %s|неприпустиме ім'я члена пакета %s",
                   {signature});
        // A Protection element on any entry, whatever its code, marks the whole package as signed.
        if (protection) out.Signed = true;
        // Entries with other codes are only checked for names and protection, never read.
        if (code != 86 && code != 43) continue;
        if (!fileName.isEmpty()) {
            // A member read twice would be written twice: one listing each.
            for (const QString& n : {fileName, signature})
                if (!n.isEmpty() && listed.contains(n, Qt::CaseInsensitive))
                    Refuse(0,
                           "%s указан в списке документов дважды|%s зазначено у списку документів "
                           "двічі",
                           {n});
            listed << fileName;
            if (!signature.isEmpty()) listed << signature;
            TListedMember m;
            m.Name = fileName;
            // Reading through qint64 lets the negative numbers written at 483 come back exactly.
            m.Crc = qint32(TextOf(d, "CRC").toLongLong(&m.HasCrc));
            m.Signature = signature;
            out.Members.push_back(m);
        }
        if (code == 86) {
            // ID 1 becomes "00001", and a missing ID becomes "00000". A second certificate entry
            // with the same key replaces the first one's member and keeps its documents.
            const QString key = QString::asprintf("%.5d", IntOf(d, "ID"));
            if (TCertEntry* c = find(key))
                c->Member = fileName;
            else
                certs.push_back({key, fileName, {}});
        } else {
            const QString key = QString::asprintf("%.5d", IntOf(d, "ParentID"));
            TCertEntry* c = find(key);
            // An attached document must come after its certificate in the list, matched through
            // ParentID.
            if (!c)
                Refuse(0, "вложенный документ указан раньше своего сертификата|вкладений документ "
                          "зазначено раніше за свій сертифікат");
            if (!fileName.isEmpty()) c->Docs << fileName;
        }
    }
    // Certificate entries without a file name are dropped together with their documents.
    std::erase_if(certs, [](const TCertEntry& c) { return c.Member.isEmpty(); });
    if (certs.empty())
        Refuse(0, "в списке документов нет сертификата|у списку документів немає сертифіката");
    for (const QString& name : Zip.MemberNames())
        if (name.endsWith(QLatin1String(".p7s"), Qt::CaseInsensitive)) out.Signed = true;
    return out;
}

} // namespace

// Rejects names that SafeMemberName empties and names starting with a dot. The suffix is compared
// in lower case against the list: "Scan.PDF" passes unchanged, while "x.exe", "a.pdf.exe" and
// names without a suffix are rejected.
QString SafePageFileName(const QString& Name) {
    const QString n = SafeMemberName(Name);
    if (n.isEmpty() || n.startsWith(u'.')) return {};
    // Pages are opened with the desktop's program for their kind: images, PDF
    // and the office and picture files a user may attach, nothing that runs.
    static const QStringList kExtensions = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("bmp"),  QStringLiteral("gif"),  QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("pdf"),  QStringLiteral("doc"),
        QStringLiteral("docx"), QStringLiteral("xls"),  QStringLiteral("xlsx"),
        QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("rtf"),
        QStringLiteral("txt"),  QStringLiteral("ico"),  QStringLiteral("emf"),
        QStringLiteral("wmf")};
    return kExtensions.contains(QFileInfo(n).suffix().toLower()) ? n : QString();
}

QString UniqueFileName(const QString& Folder, const QString& Name) {
    const QDir dir(Folder);
    QString candidate = dir.filePath(Name);
    const QFileInfo fi(Name);
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
    // With scan.pdf taken, the name tries scan(1).pdf, then scan(2).pdf, and so on. A dangling
    // symbolic link also counts as taken. For a.tar.gz the numbered form is a.tar(1).gz.
    for (int i = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++i)
        candidate = dir.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(i).arg(ext));
    return candidate;
}

QString ImfxImagesFolder() {
    // The first non-blank "images" setting of the two sections wins; otherwise the user's pictures
    // folder is used.
    for (const char* section : {"frmcertdocuments0", "frmcertdocuments1"}) {
        const QString v = ReadPrivateValue(QLatin1String(section), QStringLiteral("images"));
        if (!v.trimmed().isEmpty()) return v.trimmed();
    }
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString ImfxImportMessage(int No, const QString& FileName) {
    static const char* const kTexts[3] = {
        "Файл %s\r\nне содержит электронных копий сертификатов.|Файл %s\r\nне містить електронних "
        "копій сертифікатів.",
        "Заблокирован доступ в режиме записи к базе данных сертификатов.\r\nДанные из файла %s не "
        "внесены в базу данных.|"
        "Заблоковано доступ у режимі запису до бази даних сертифікатів.\r\nДані з файлу %s не "
        "внесені до бази даних.",
        "Ошибка записи данных из файла %s\r\nв базу данных сертификатов.|Помилка запису даних з "
        "файлу %s\r\nдо бази даних сертифікатів.",
    };
    // Out-of-range numbers are clamped, so a negative one shows text 0 and anything above 2 shows
    // text 2.
    return LangFormat(QString::fromUtf8(kTexts[std::clamp(No, 0, 2)]), {FileName});
}

QString ImfxImportFailureText(const TImfxImportResult& Result, const QString& FileName) {
    // A negative Message, as on success, is shown as message 0.
    QString text = ImfxImportMessage(Result.Message < 0 ? 0 : Result.Message, FileName);
    if (!Result.Detail.isEmpty())
        text += QStringLiteral("\r\n") + GetLangText("Причина: |Причина: ") + Result.Detail;
    return text;
}

QString ImfxImportSummaryText(const TImfxImportResult& Result) {
    const TImfxImportSummary& s = Result.Summary;
    QStringList lines;
    lines << LangFormat(QStringLiteral("Сертификатов: %d, документов: %d, страниц записано: %d|"
                                       "Сертифікатів: %d, документів: %d, сторінок записано: %d"),
                        {s.Certificates, s.Documents, s.Pages});
    if (!s.Signatures.isEmpty()) lines << s.Signatures;
    auto section = [&](const char* Heading, const QStringList& Items) {
        if (Items.isEmpty()) return;
        lines << GetLangText(QString::fromUtf8(Heading));
        // Each section shows at most 30 items; with 45 items, the last line reads "and 15 more".
        for (const QString& i : Items.mid(0, 30))
            lines << QStringLiteral("  ") + i;
        if (Items.size() > 30)
            lines << LangFormat(QStringLiteral("  ... и ещё %d|  ... і ще %d"),
                                {int(Items.size() - 30)});
    };
    section("Значения обрезаны по длине поля:|Значення обрізано за довжиною поля:", s.Cut);
    section("Значения не прочитаны (поле осталось пустым):|Значення не прочитано (поле залишилося "
            "порожнім):",
            s.Unreadable);
    section("Страницы пропущены:|Сторінки пропущено:", s.SkippedPages);
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

struct TCertContent {
    // Member is the certificate's member name, used in summary and error texts.
    QString Member;
    // The parsed tree is held by pointer, so moving entries within the vector leaves it in place.
    // Each document in Docs is moved into the database's document set at 1200.
    std::unique_ptr<pugi::xml_document> Xml;
    std::vector<std::unique_ptr<TImfxImageDoc>> Docs;
};

// Where pages wait until the database has taken their documents: files in a
// hidden folder of the images folder, renamed into place afterwards.
struct TStaging {
    std::unique_ptr<QTemporaryDir> Dir;
    // Written is the running total of page bytes; Count names staged files 1, 2, 3 and so on.
    qint64 Written = 0;
    int Count = 0;
};

QString LimitText(qint64 Bytes) {
    // Whole MB rounded down: 64 << 20 gives "64".
    return QString::number(Bytes >> 20);
}

// Everything a package brings, read and checked before anything is written to
// the database; pages go to Staging as they are decoded (or are only counted
// without it).
std::vector<TCertContent> ParseContent(TSafeZipReader& Zip, const TImfxImportOptions& Options,
                                       TStaging* Staging, TImfxImportSummary& Summary) {
    // Everything that can refuse the package happens here, before the database is opened.
    const TDocumentList list = ReadDocumentList(Zip, Options.MaxXmlBytes);

    // Every listed member against its checksum, and its signature when it has one.
    QMap<QString, QByteArray> certBytes;
    // Total of certificate XML read so far, capped at four times MaxXmlBytes.
    qint64 held = 0;
    // Every member needs a listed CRC that matches its bytes. In a signed package it also needs a
    // listed signature. Without a Verifier the signature is never read. Invalid refuses the
    // package, while Untrusted only adds a warning to the summary.
    auto checkMember = [&](const TListedMember& m, const QByteArray& Bytes, int Message) {
        if (!m.HasCrc)
            Refuse(Message,
                   "%s: в списке документов нет контрольной суммы|%s: у списку документів немає "
                   "контрольної суми",
                   {m.Name});
        if (ImfxCrc32(Bytes) != m.Crc)
            Refuse(Message,
                   "%s: контрольная сумма не совпадает с содержимым|%s: контрольна сума не "
                   "збігається із вмістом",
                   {m.Name});
        if (!list.Signed) return;
        if (m.Signature.isEmpty())
            Refuse(Message,
                   "%s: пакет подписан, а этот член без подписи|%s: пакет підписано, а цей член "
                   "без підпису",
                   {m.Name});
        if (!Options.Verifier) return;
        const QByteArray signature =
            ReadMember(Zip, m.Signature, Message, Options.MaxXmlBytes + Options.MaxMemberBytes);
        const TImfxSignatureCheck c = Options.Verifier(signature, Bytes);
        if (c.State == TImfxSignatureCheck::Invalid)
            Refuse(Message,
                   "%s: подпись не соответствует содержимому (%s)|%s: підпис не відповідає вмісту "
                   "(%s)",
                   {m.Name, c.Reason});
        if (c.State == TImfxSignatureCheck::Untrusted)
            Summary.Signatures << LangFormat(
                QStringLiteral("Внимание: %s подписан %s, которому таможня не доверяет|"
                               "Увага: %s підписано %s, якому митниця не довіряє"),
                {m.Name, c.Signer});
    };
    if (list.Signed && Options.Verifier) {
        // The list itself is signed as a whole.
        const TListedMember self{QStringLiteral("doclist.xml"), true, ImfxCrc32(list.Bytes),
                                 QStringLiteral("doclist.p7s")};
        checkMember(self, list.Bytes, 0);
    }
    auto listed = [&](const QString& Name) -> const TListedMember& {
        for (const TListedMember& m : list.Members)
            if (m.Name.compare(Name, Qt::CaseInsensitive) == 0) return m;
        Refuse(0, "%s нет в списке документов|%s немає у списку документів", {Name});
    };

    TImfxReadLimits pageLimits;
    pageLimits.MaxPageBytes = Options.MaxPageBytes;
    pageLimits.MaxTotalBytes = Options.MaxWriteBytes;
    qint64 counted = 0;
    pageLimits.Sink = [&](TImfxPage& Page, const QByteArray& Bytes, QString& Error) {
        // Page bytes are counted against MaxWriteBytes even without staging, so a check-only run
        // refuses the same oversized packages.
        qint64& total = Staging ? Staging->Written : counted;
        total += Bytes.size();
        if (total > Options.MaxWriteBytes) {
            Error = LangFormat(QStringLiteral("страницы пакета больше допустимых %s МБ|сторінки "
                                              "пакета більші за допустимі %s МБ"),
                               {LimitText(Options.MaxWriteBytes)});
            return false;
        }
        if (!Staging) return true;
        // NewOnly refuses to reuse an existing file name in the staging folder.
        const QString path = Staging->Dir->filePath(QString::number(++Staging->Count));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(Bytes) != Bytes.size() ||
            !f.flush()) {
            Error = QStringLiteral("%1: %2").arg(path, f.errorString());
            return false;
        }
        // The name from the package and the staged file; a name never holds a line break.
        Page.Object.FStream.reset();
        Page.FileName = Page.FileName + u'\n' + path;
        return true;
    };

    std::vector<TCertContent> out;
    for (const TCertEntry& entry : list.Certs) {
        TCertContent c;
        c.Member = entry.Member;
        c.Xml = std::make_unique<pugi::xml_document>();
        const QByteArray bytes = ReadMember(Zip, entry.Member, 2, Options.MaxXmlBytes);
        checkMember(listed(entry.Member), bytes, 0);
        held += bytes.size();
        // With MaxXmlBytes at 4 MB, the certificates of one package may total 16 MB.
        if (held > Options.MaxXmlBytes * 4)
            Refuse(0,
                   "сертификаты пакета больше допустимых %s МБ|сертифікати пакета більші за "
                   "допустимі %s МБ",
                   {LimitText(Options.MaxXmlBytes * 4)});
        ParseXml(*c.Xml, bytes, entry.Member, 2);
        int clients = 0;
        for (pugi::xml_node cl = c.Xml->document_element().child("cor_client"); cl;
             cl = cl.next_sibling("cor_client"))
            if (++clients > 2)
                Refuse(2, "%s: больше двух клиентов|%s: більше двох клієнтів", {entry.Member});
        for (const QString& member : entry.Docs) {
            auto doc = std::make_unique<TImfxImageDoc>();
            QByteArray docBytes = ReadMember(Zip, member, 2, Options.MaxMemberBytes);
            checkMember(listed(member), docBytes, 0);
            if (TooManyElements(docBytes, 1'000'000))
                Refuse(0, "%s: слишком много элементов XML|%s: забагато елементів XML", {member});
            QString error;
            bool sinkRefused = false;
            doc->LoadFromBuffer(std::move(docBytes), pageLimits, &error,
                                &sinkRefused); // parsed in place, not copied
            // When the sink refuses, because of the size limit or a failed staging write, the
            // whole package is refused. Other load errors only lose that document's pages; the
            // document itself is kept and the loss is noted.
            if (sinkRefused) throw TImportFailure{0, QStringLiteral("%1: %2").arg(member, error)};
            if (!error.isEmpty())
                Summary.SkippedPages << LangFormat(
                    QStringLiteral("%s: все страницы (%s)|%s: усі сторінки (%s)"), {member, error});
            c.Docs.push_back(std::move(doc));
        }
        out.push_back(std::move(c));
    }
    // "Signatures checked" is put before any warnings about untrusted signers.
    if (list.Signed && !Options.Verifier)
        Summary.Signatures << GetLangText(
            "Пакет подписан; подписи не проверялись|Пакет підписано; підписи не перевірялися");
    else if (list.Signed)
        Summary.Signatures.prepend(
            GetLangText("Подписи пакета проверены|Підписи пакета перевірено"));
    else
        Summary.Signatures << GetLangText("Пакет не подписан|Пакет не підписано");
    return out;
}

} // namespace

// Returns -1 when the package would import; otherwise returns its message number and fills Detail.
// Pages are only counted, never written. Running out of memory gives message 0 with no detail.
int CheckImfxPackage(const QByteArray& Bytes, QString* Detail) {
    try {
        TSafeZipReader zip;
        // Members are limited to 16 MB and the whole package to 64 MB.
        zip.SetLimits(16ll << 20, 64ll << 20);
        if (!zip.OpenBuffer(Bytes)) throw TImportFailure{0, zip.ErrorText()};
        TImfxImportOptions options;
        options.MaxMemberBytes = 16ll << 20;
        options.MaxPageBytes = 16ll << 20;
        options.MaxXmlBytes = 4ll << 20;
        options.MaxPackageBytes = 64ll << 20;
        options.MaxWriteBytes = 64ll << 20;
        TImfxImportSummary summary;
        ParseContent(zip, options, nullptr, summary);
        return -1;
    } catch (const TImportFailure& f) {
        if (Detail) *Detail = f.Detail;
        return f.Message;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

TImfxImportResult ImportImfxPackage(TdmRemote& Remote, const QString& FileName,
                                    const TImfxImportOptions& Options) {
    TImfxImportResult r;
    QStringList written; // page files of this import, removed again on failure
    QSqlDatabase db;
    bool inTransaction = false;
    TStaging staging;
    int busyTimeout = -1; // the connection's own wait, given back at the end
    // busy_timeout belongs to the connection, not the transaction, so the saved value is set back
    // after commit or rollback. It is only saved for SQLite, since PostgreSQL's SET LOCAL ends
    // with the transaction.
    auto restoreBusyTimeout = [&] {
        if (busyTimeout >= 0) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout));
        }
    };
    try {
        TSafeZipReader zip;
        zip.SetLimits(Options.MaxMemberBytes, Options.MaxPackageBytes);
        if (!zip.OpenFile(FileName)) throw TImportFailure{0, zip.ErrorText()};
        // Pages are written while the package is read: the images folder first.
        const QString imagesFolder =
            Options.ImagesFolder.isEmpty() ? ImfxImagesFolder() : Options.ImagesFolder;
        auto stage = [&]() -> TStaging* {
            if (!staging.Dir) {
                if (!QDir().mkpath(imagesFolder))
                    Refuse(2, "%s: не удалось создать папку|%s: не вдалося створити теку",
                           {imagesFolder});
                // The staging folder is hidden inside the images folder, so renaming a page into
                // place stays within one folder tree. If the import fails, it is removed with
                // whatever is still in it when staging is destroyed.
                staging.Dir = std::make_unique<QTemporaryDir>(
                    QDir(imagesFolder).filePath(QStringLiteral(".pelmo-import-XXXXXX")));
                if (!staging.Dir->isValid())
                    throw TImportFailure{
                        2, QStringLiteral("%1: %2").arg(imagesFolder, staging.Dir->errorString())};
            }
            return &staging;
        };
        // Failures up to here leave the database untouched and give message 0 or 2.
        std::vector<TCertContent> certs = ParseContent(zip, Options, stage(), r.Summary);

        db = Remote.GetDatabase(kCertAlias);
        // A database without the cert table gives message 1.
        if (!db.isValid() || !db.isOpen() || !TableExists(db, QStringLiteral("cert")))
            throw TImportFailure{1, Remote.LastError()};
        const auto certFields = TableFields(db, QStringLiteral("cert"));
        const auto clientFields = TableFields(db, QStringLiteral("cert_client"));
        const auto goodsFields = TableFields(db, QStringLiteral("cert_goods"));
        if (!db.transaction()) throw TImportFailure{1, db.lastError().text()};
        inTransaction = true;
        // Another workstation's lock is waited for a few seconds, then message 1.
        if (EngineOf(db) == TEngine::PostgreSQL) {
            QSqlQuery q(db);
            // PostgreSQL treats a lock_timeout of 0 as waiting forever, so at least 1 ms is used.
            // SQLite's busy_timeout of 0 means no wait.
            q.exec(QStringLiteral("SET LOCAL lock_timeout = '%1ms'")
                       .arg(std::max(1, Options.LockWaitMs)));
            DbStep([&] {
                LockCertTablesForInsert(db);
                return 0;
            });
        } else {
            QSqlQuery q(db);
            // The connection's current wait is saved so restoreBusyTimeout can put it back.
            if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
                busyTimeout = q.value(0).toInt();
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(std::max(0, Options.LockWaitMs)));
        }
        TDataCache countries(&Remote);
        int step = 0;
        int steps = 0;
        // One step per certificate plus one per attached document.
        for (const TCertContent& c : certs)
            steps += 1 + int(c.Docs.size());

        for (TCertContent& entry : certs) {
            const pugi::xml_node root = entry.Xml->document_element();
            std::map<QString, QVariant> certValues =
                ReadXmlFields(0, root, certFields, entry.Member, r.Summary);
            const QDateTime now = QDateTime::currentDateTime();
            // date_modify is always set to the import time, whole seconds, overriding any value
            // from the package.
            certValues[QStringLiteral("date_modify")] = QDateTime(
                now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));

            int clientNo = 0;
            for (pugi::xml_node cl = root.child("cor_client"); cl;
                 cl = cl.next_sibling("cor_client")) {
                ++clientNo;
                // Clients are identified by the CRC of their group-1 texts. The lookup runs on the
                // same connection, so a client inserted for an earlier certificate of this package
                // is found and reused.
                const qint32 crc = XmlRecordCrc(Children(cl));
                int clientId = DbStep([&] { return FindClientByCrc(db, crc); });
                if (clientId == 0) {
                    std::map<QString, QVariant> values = ReadXmlFields(
                        1, cl, clientFields,
                        QStringLiteral("%1, cor_client %2").arg(entry.Member).arg(clientNo),
                        r.Summary);
                    // The CRC is stored with a new client so later imports find it.
                    values[QStringLiteral("crc")] = crc;
                    const QString cnt =
                        QString::fromUtf8(cl.child("cor_cli_cnt").text().get()).trimmed();
                    if (!cnt.isEmpty() &&
                        countries.FindKey(QStringLiteral("earth"), QStringLiteral("a2code"), cnt)) {
                        const QString name = countries.GetValuesByName(QStringLiteral("NAME_EN"))
                                                 .toString()
                                                 .trimmed();
                        QString adr = values.count(QStringLiteral("cor_cli_adr"))
                                          ? values[QStringLiteral("cor_cli_adr")].toString()
                                          : QString();
                        // This undoes the join made on export: "Main St 1\r\nGermany", with
                        // Germany as the country's name, becomes "Main St 1".
                        if (!name.isEmpty() && adr.endsWith(name, Qt::CaseInsensitive)) {
                            adr = adr.left(adr.size() - name.size()).trimmed();
                            values[QStringLiteral("cor_cli_adr")] = adr;
                        }
                        // The country name is stored only when the table has the field, and it may
                        // be empty.
                        if (FindField(clientFields, QStringLiteral("cor_cli_cnt_name")))
                            values[QStringLiteral("cor_cli_cnt_name")] = name;
                    }
                    clientId = DbStep([&] { return InsertClientRecord(db, FieldValues(values)); });
                    ++r.ClientsAdded;
                }
                // The first client element goes to cor_cli1_id and the second to cor_cli2_id, in
                // document order; the cor_cli_gr marker is not read.
                certValues[clientNo == 1 ? QStringLiteral("cor_cli1_id")
                                         : QStringLiteral("cor_cli2_id")] = clientId;
            }
            // The certificate is inserted after its clients so their ids are already in
            // certValues.
            const int corId = DbStep([&] { return InsertCertRecord(db, FieldValues(certValues)); });
            ++r.Summary.Certificates;

            QList<TGoodsLine> lines;
            for (pugi::xml_node g = root.child("cor_goods"); g; g = g.next_sibling("cor_goods")) {
                // Lines are numbered by position only for summary texts; cor_g_num is not among
                // the goods items, so it is not read as a field.
                const std::map<QString, QVariant> values = ReadXmlFields(
                    2, g, goodsFields,
                    QStringLiteral("%1, cor_goods %2").arg(entry.Member).arg(lines.size() + 1),
                    r.Summary);
                TGoodsLine line;
                for (const auto& [field, value] : values)
                    line.SetValue(field, value);
                lines << line;
            }
            DbStep([&] {
                StoreGoods(db, corId, false, lines);
                return 0;
            });
            // Aborting here gives message 2, and the transaction is rolled back.
            if (Options.Progress && !Options.Progress(++step, steps))
                throw TImportFailure{2, GetLangText("Прервано|Перервано")};

            if (!entry.Docs.empty()) {
                TImfxImageDocuments docs;
                docs.SetDatabase(db);
                for (auto& doc : entry.Docs) {
                    QList<TImfxPage> pages;
                    for (TImfxPage& page : doc->Pages) {
                        // The text before the line break is the name from the package, and the
                        // text after it is the staged path set by the sink. A page without a
                        // staged path is skipped.
                        const QString original = page.FileName.section(u'\n', 0, 0);
                        const QString staged = page.FileName.section(u'\n', 1);
                        // Pages are opened with the desktop's programs later: only known kinds,
                        // only by a bare name.
                        const QString name = SafePageFileName(original);
                        if (name.isEmpty() || staged.isEmpty()) {
                            r.Summary.SkippedPages << LangFormat(
                                QStringLiteral("«%s»: такие файлы не принимаются|«%s»: такі файли "
                                               "не приймаються"),
                                {original.left(100)});
                            continue;
                        }
                        // An existing file is never overwritten; a numbered name is taken instead.
                        const QString path = UniqueFileName(imagesFolder, name);
                        if (!QFile::rename(staged, path))
                            throw TImportFailure{
                                2,
                                QStringLiteral("%1: %2").arg(
                                    path, GetLangText("не удалось записать|не вдалося записати"))};
                        // Files already moved out of staging are deleted again if the import
                        // fails.
                        written << path;
                        // Opened, never run: no execute bit whatever the umask.
                        QFile::setPermissions(path,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
                        // The page now refers to its final file and carries no content of its own.
                        page.FileName = path;
                        page.Object = TDocObject();
                        pages.append(page);
                        ++r.Summary.Pages;
                    }
                    // Only accepted pages stay with the document.
                    doc->Pages = pages;
                    docs.Add(std::move(doc));
                    ++r.Summary.Documents;
                    if (Options.Progress && !Options.Progress(++step, steps))
                        throw TImportFailure{2, GetLangText("Прервано|Перервано")};
                }
                QString error;
                if (!docs.UpdateCorID(corId, false, &error)) throw TImportFailure{2, error};
            }
            // With several certificates, CorId ends as the id of the last one inserted.
            r.CorId = corId;
        }
        if (!db.commit())
            throw TImportFailure{IsLockError(db.lastError()) ? 1 : 2, db.lastError().text()};
        inTransaction = false;
        restoreBusyTimeout();
        return r;
    } catch (const TImportFailure& f) {
        r.Message = f.Message;
        r.Detail = f.Detail;
    } catch (const std::bad_alloc&) {
        // Running out of memory after the transaction began counts as a write error, and before it
        // as an unreadable package.
        r.Message = inTransaction ? 2 : 0;
        r.Detail = GetLangText("недостаточно памяти|недостатньо пам'яті");
    }
    if (inTransaction) {
        db.rollback();
        restoreBusyTimeout();
        r.CorId = -1;
    } else {
        // Failures before the transaction give CorId -1 for message 2 and 0 otherwise; after it
        // began, CorId is always -1.
        r.CorId = r.Message == 2 ? -1 : 0;
    }
    // A failed import reports no partial counts, since nothing was kept.
    r.ClientsAdded = 0;
    r.Summary = {};
    for (const QString& path : written)
        QFile::remove(path);
    return r;
}
