/*
 * Builds and reads the zipped exchange packages of a stored certificate. BuildImfxPackage puts the
 * certificate, its up to two clients and its goods into one XML member and adds one member for
 * each attached document that has content. It then writes a document list naming every member with
 * its CRC, can sign all members into .p7s files, and zips everything from a temporary folder.
 * Importing goes the other way: the list and every certificate and attached document are parsed
 * and size-checked before the database is touched. All rows and page files are then written in one
 * transaction, and any failure rolls it back and removes the page files.
 */
#include "imfxpackage.h"

#include "catalog.h"
#include "clientcodes.h"
#include "datacache.h"
#include "dmremote.h"
#include "docimages.h"
#include "formsettings.h"
#include "imfxcertdef.h"
#include "langtext.h"
#include "safezip.h"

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

// Format of the CreationDate and the certificate's ModificationDate stamps in the document list;
// the quoted T is a literal letter between the date and the time.
const char* const kStamp = "yyyyMMdd'T'HHmmss";

// One archive member: its name inside the zip, the temporary file that holds it, and its CRC. The
// CRC is zero for signature files, whose CRC is never written.
struct TMember {
    QString Name;
    QString Path;
    qint32 Crc = 0;
};

// Thrown inside BuildImfxPackage to abandon the build; its text becomes the result's Error.
struct TFailure {
    QString Text;
};

// A blank or whitespace-only value produces no element at all, so an absent field and an empty
// field look the same in the XML.
void AddText(pugi::xml_node Parent, const QString& Name, const QString& Value) {
    if (Value.trimmed().isEmpty())
        return;
    Parent.append_child(Name.toUtf8().constData()).text().set(Value.toUtf8().constData());
}

void AddFields(pugi::xml_node Parent, const QList<QPair<QString, QString>>& Fields) {
    for (const auto& [tag, value] : Fields)
        AddText(Parent, tag, value);
}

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

// Returns only the first row. No row gives nullopt, while a failed query throws TFailure, which is
// why SelectOne is only called inside BuildImfxPackage's try block.
std::optional<QSqlRecord> SelectOne(const QSqlDatabase& Db, const QString& Sql, const QVariant& Key) {
    QSqlQuery q(Db);
    q.prepare(Sql);
    q.addBindValue(Key);
    if (!q.exec())
        throw TFailure{q.lastError().text()};
    if (!q.next())
        return std::nullopt;
    return q.record();
}

// Success needs the open, a write of every byte and a flush; a short write counts as a failure.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size() && f.flush();
}

} // namespace

// ---- building --------------------------------------------------------------------

TImfxBuildResult BuildImfxPackage(TdmRemote& Remote, int CorId, const QString& FileName, bool Signed,
                                  const TImfxSigner& Signer, const TImfxProgress& Progress) {
    // The build moment is the current local time cut to whole seconds. It feeds the CreationDate
    // and ModificationDate stamps and is returned to the caller.
    TImfxBuildResult r;
    const QDateTime now = QDateTime::currentDateTime();
    r.Moment = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    try {
        QSqlDatabase db = Remote.GetDatabase(kCertAlias);
        // An invalid database or a non-positive id fails with the same text as a certificate that
        // is not found.
        if (!db.isValid() || CorId <= 0)
            throw TFailure{GetLangText("Нет сертификата|Немає сертифікату")};
        if (Signed && !Signer)
            throw TFailure{QStringLiteral("no signer")};
        const auto cert = SelectOne(db, QStringLiteral("SELECT * FROM cert WHERE cor_id = ?"), CorId);
        if (!cert)
            throw TFailure{GetLangText("Нет сертификата|Немає сертифікату")};
        // Every member is written here first. The temporary folder and its files are removed when
        // tmp goes out of scope, on success and on failure alike.
        QTemporaryDir tmp;
        if (!tmp.isValid())
            throw TFailure{tmp.errorString()};

        // The certificate.
        const auto certFields = TableFields(db, QStringLiteral("cert"));
        const auto clientFields = TableFields(db, QStringLiteral("cert_client"));
        const auto goodsFields = TableFields(db, QStringLiteral("cert_goods"));
        pugi::xml_document certDoc;
        pugi::xml_node root = NewDocument(certDoc);
        AddFields(root, WriteXmlFields(0, *cert, certFields));
        std::optional<QSqlRecord> exporter;
        // The first client key yields group 1 and becomes the exporter whose fields head the
        // document list; the second key yields group 3. A zero id or a missing row skips that
        // client without failing the build.
        const char* clientKeys[2] = {"cor_cli1_id", "cor_cli2_id"};
        for (int i = 0; i < 2; ++i) {
            const int id = cert->value(QLatin1String(clientKeys[i])).toInt();
            if (id <= 0)
                continue;
            const auto client = SelectOne(db, QStringLiteral("SELECT * FROM cert_client WHERE cor_cli_id = ?"), id);
            if (!client)
                continue;
            if (i == 0)
                exporter = client;
            pugi::xml_node c = root.append_child("cor_client");
            AddText(c, QStringLiteral("cor_cli_gr"), i == 0 ? QStringLiteral("1") : QStringLiteral("3"));
            // cor_cli_uori is built from the client's country and code columns rather than read
            // from a stored field.
            AddText(c, QStringLiteral("cor_cli_uori"),
                    MakeEoriNumber(client->value(QStringLiteral("cor_cli_cnt")).toString(),
                                   client->value(QStringLiteral("cor_cli_code")).toString()));
            AddFields(c, WriteXmlFields(1, *client, clientFields));
        }
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT * FROM cert_goods WHERE cor_id = ? ORDER BY cor_g_num"));
            q.addBindValue(CorId);
            if (!q.exec())
                throw TFailure{q.lastError().text()};
            // Goods are renumbered 1, 2, 3 in cor_g_num order, so gaps in the stored numbers do
            // not reach the package.
            int n = 0;
            while (q.next()) {
                pugi::xml_node g = root.append_child("cor_goods");
                AddText(g, QStringLiteral("cor_g_num"), QString::number(++n));
                AddFields(g, WriteXmlFields(2, q.record(), goodsFields));
            }
        }
        std::vector<TMember> members;
        // Writes a member to the temporary folder and records it. The certificate is remembered
        // first, so members[0] is always the certificate and the document members start at
        // members[1].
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
        // Progress counts the documents plus two steps: one call per document, one after signing
        // and a final one. Three documents give steps 5, with calls 1, 2, 3, 4 and 5. A false
        // return stops the build at every call except the final one.
        const int steps = docs.Count() + 2;
        for (int i = 0; i < docs.Count(); ++i) {
            TImfxImageDoc& doc = docs.At(i);
            doc.FZipper = true;
            const QByteArray stream = doc.GetStream();
            // A document with an empty stream gets no member and no list entry, but it still
            // advances the progress. docEntries and the document members stay aligned because both
            // are pushed only here, in the same order.
            if (!stream.isEmpty()) {
                remember(QStringLiteral("doc%1.xml").arg(i + 1), stream);
                docEntries.push_back({i + 1, &doc});
            }
            if (Progress && !Progress(i + 1, steps))
                throw TFailure{GetLangText("Прервано|Перервано")};
        }

        // The document list.
        pugi::xml_document listDoc;
        pugi::xml_node list = NewDocument(listDoc);
        list.append_attribute("version") = "3";
        if (exporter)
            AddFields(list, WriteXmlFields(3, *exporter, clientFields));
        AddText(list, QStringLiteral("SenderProgName"), QStringLiteral("Pelmo"));
        AddText(list, QStringLiteral("SenderProgVer"), ImfxProgramVersion());
        const QString stamp = r.Moment.toString(QLatin1String(kStamp));
        AddText(list, QStringLiteral("CreationDate"), stamp);
        // Only signed packages get a Protection element. It names the .p7s file later looked for
        // beside the member; for example, cert12.xml gives cert12.p7s.
        auto protection = [&](pugi::xml_node d, const QString& Member) {
            if (!Signed)
                return;
            pugi::xml_node p = d.append_child("Protection");
            AddText(p, QStringLiteral("MethodID"), QStringLiteral("1"));
            AddText(p, QStringLiteral("SelfSigned"), QStringLiteral("0"));
            AddText(p, QStringLiteral("SignFileName"), QFileInfo(Member).completeBaseName() + QStringLiteral(".p7s"));
        };
        {
            pugi::xml_node d = list.append_child("Document");
            AddText(d, QStringLiteral("ID"), QStringLiteral("1"));
            AddText(d, QStringLiteral("DocCode"), QStringLiteral("86"));
            AddText(d, QStringLiteral("DocNumber"), QString::number(CorId));
            AddText(d, QStringLiteral("Description"), QStringLiteral("EUR.1"));
            AddText(d, QStringLiteral("ModificationDate"), stamp);
            AddText(d, QStringLiteral("FileName"), members[0].Name);
            AddText(d, QStringLiteral("CRC"), QString::number(members[0].Crc));
            protection(d, members[0].Name);
        }
        // Attached documents point back to the certificate through ParentID 1, which is how
        // ReadDocumentList groups them on import.
        for (size_t k = 0; k < docEntries.size(); ++k) {
            const TImfxImageDoc& doc = *docEntries[k].Doc;
            const TMember& m = members[k + 1];
            pugi::xml_node d = list.append_child("Document");
            AddText(d, QStringLiteral("ID"), QString::number(k + 1));
            AddText(d, QStringLiteral("ParentID"), QStringLiteral("1"));
            AddText(d, QStringLiteral("DocCode"), QStringLiteral("43"));
            AddText(d, QStringLiteral("DocNumber"), doc.FDocNum);
            AddText(d, QStringLiteral("Description"), doc.FDocCode);
            if (doc.FDocDate.isValid())
                AddText(d, QStringLiteral("ModificationDate"), doc.FDocDate.toString(QStringLiteral("yyyyMMdd")));
            AddText(d, QStringLiteral("FileName"), m.Name);
            AddText(d, QStringLiteral("CRC"), QString::number(m.Crc));
            protection(d, m.Name);
        }
        // The document list is written last so that it can name every other member. It is itself
        // among the files handed to the signer.
        remember(QStringLiteral("doclist.xml"), XmlBytes(listDoc));

        if (Signed) {
            QStringList files;
            for (const TMember& m : members)
                files << m.Path;
            QString error;
            // The signer gets the temporary paths of all members, the list included. If it
            // refuses, the build returns at once with the signer's error, before any archive is
            // created and while Members is still empty.
            if (!Signer(files, QStringLiteral(".p7s"), &error)) {
                r.Error = error;
                return r; // the signer has had its say; nothing is written
            }
            // Signature members are added by name only. Their existence is checked while zipping,
            // so a signature the signer did not write fails the build with a file-not-found text.
            const size_t n = members.size();
            for (size_t i = 0; i < n; ++i) {
                const QString name = QFileInfo(members[i].Name).completeBaseName() + QStringLiteral(".p7s");
                members.push_back({name, tmp.filePath(name), 0});
            }
        }
        if (Progress && !Progress(steps - 1, steps))
            throw TFailure{GetLangText("Прервано|Перервано")};

        // The archive replaces an older file only when it is complete.
        TZipWriter zip;
        if (!zip.Create(FileName))
            throw TFailure{zip.ErrorText()};
        // Members enter the archive in order: the certificate, the attached documents, the list,
        // then the signatures. The result's Members list grows only here, and every failure path
        // leaves it empty.
        for (const TMember& m : members) {
            if (!QFileInfo::exists(m.Path))
                throw TFailure{QStringLiteral("%1: %2").arg(m.Name, GetLangText("файл не найден|файл не знайдено"))};
            if (!zip.AddFile(m.Name, m.Path))
                throw TFailure{zip.ErrorText()};
            r.Members << m.Name;
        }
        if (!zip.Close())
            throw TFailure{zip.ErrorText()};
        if (Progress)
            Progress(steps, steps);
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

QString ImfxBuildErrorText(const QString& Error) {
    return GetLangText("При создании электронной копии сертификата возникла ошибка:|"
                       "При створенні електронної копії сертифікату виникла помилка:") +
           QStringLiteral("\r\n") + Error;
}

// ---- importing -------------------------------------------------------------------

namespace {

// Message is the index of the text in ImfxImportMessage (0, 1 or 2); Detail is the technical
// reason returned alongside it.
struct TImportFailure {
    int Message;
    QString Detail;
};

// One certificate of the document list: its five-digit key from the ID element, its certificate
// member, and the members of its attached documents.
struct TCertEntry {
    QString Key;
    QString Member;
    QStringList Docs;
};

// Collects the direct element children as tag and text pairs in document order; text, comment and
// other non-element nodes are skipped.
QList<QPair<QString, QString>> Children(const pugi::xml_node& Node) {
    QList<QPair<QString, QString>> out;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.append({QString::fromUtf8(c.name()), QString::fromUtf8(c.text().get())});
    return out;
}

// Field values of a group from an element's children.
std::map<QString, QVariant> ReadXmlFields(int Group, const pugi::xml_node& Node,
                                          const std::vector<TFieldInfo>& Fields) {
    // A tag is kept only if it maps to a field of the group, has non-blank text, names a column
    // present in Fields and converts to a valid value. Everything else is dropped without an
    // error.
    std::map<QString, QVariant> values;
    for (const auto& [tag, text] : Children(Node)) {
        const QString field = XmlFieldOf(Group, tag);
        if (field.isEmpty() || text.trimmed().isEmpty())
            continue;
        const TFieldInfo* info = FindField(Fields, field);
        if (!info)
            continue;
        const QVariant v = XmlFieldValue(*info, text);
        if (v.isValid())
            values[info->name] = v;
    }
    return values;
}

// Column names and bind values both come from iterating the same ordered map, so each placeholder
// gets its own column's value. Every caller puts at least one value in the map, so the column list
// is never empty.
int InsertRow(QSqlDatabase& Db, const QString& Table, const std::map<QString, QVariant>& Values,
              const QString& IdField) {
    QStringList names, marks;
    for (const auto& [name, value] : Values) {
        names << QuoteSqlName(name);
        marks << QStringLiteral("?");
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Table, names.join(u','), marks.join(u','));
    // PostgreSQL returns the new id through RETURNING; other engines use the driver's last insert
    // id. An id of zero or less fails the import with message 2.
    const bool pg = EngineOf(Db) == TEngine::PostgreSQL;
    if (pg && !IdField.isEmpty())
        sql += QStringLiteral(" RETURNING ") + IdField;
    QSqlQuery q(Db);
    q.prepare(sql);
    for (const auto& [name, value] : Values)
        q.addBindValue(value);
    if (!q.exec())
        throw TImportFailure{2, q.lastError().text()};
    if (IdField.isEmpty())
        return 0;
    const int id = pg ? (q.next() ? q.value(0).toInt() : 0) : q.lastInsertId().toInt();
    if (id <= 0)
        throw TImportFailure{2, QStringLiteral("%1: no new id").arg(Table)};
    return id;
}

// Maps each reader status to a failure that carries the caller's message index. A missing member
// therefore counts as message 0 for the list and as message 2 for a certificate.
QByteArray ReadMember(TSafeZipReader& Zip, const QString& Name, int Message) {
    QByteArray bytes;
    switch (Zip.Read(Name, bytes)) {
    case TSafeZipReader::zsOk: return bytes;
    case TSafeZipReader::zsMissing: throw TImportFailure{Message, QStringLiteral("%1: missing").arg(Name)};
    case TSafeZipReader::zsTooLarge: throw TImportFailure{Message, QStringLiteral("%1: too large").arg(Name)};
    default: throw TImportFailure{Message, QStringLiteral("%1: %2").arg(Name, Zip.ErrorText())};
    }
}

// Fails both on a parse error and on a document that parses but has no root element.
void ParseXml(pugi::xml_document& Doc, const QByteArray& Bytes, const QString& Name, int Message) {
    const auto r = Doc.load_buffer(Bytes.constData(), size_t(Bytes.size()));
    if (!r || !Doc.document_element())
        throw TImportFailure{Message, QStringLiteral("%1: %2").arg(Name, QString::fromUtf8(r.description()))};
}

int IntOf(const pugi::xml_node& Node, const char* Name, bool* Ok = nullptr) {
    return QString::fromUtf8(Node.child(Name).text().get()).trimmed().toInt(Ok);
}

std::vector<TCertEntry> ReadDocumentList(TSafeZipReader& Zip) {
    pugi::xml_document list;
    ParseXml(list, ReadMember(Zip, QStringLiteral("doclist.xml"), 0), QStringLiteral("doclist.xml"), 0);
    std::vector<TCertEntry> certs;
    auto find = [&](const QString& Key) -> TCertEntry* {
        for (TCertEntry& c : certs)
            if (c.Key == Key)
                return &c;
        return nullptr;
    };
    // Only entries with DocCode 86 become certificates, and entries with 43 attach documents to
    // one; other codes have no effect. IDs are zero-padded to five digits, so ID 1 and ParentID 1
    // both give the key 00001 and match.
    for (pugi::xml_node d = list.document_element().child("Document"); d; d = d.next_sibling("Document")) {
        bool ok = false;
        const int code = IntOf(d, "DocCode", &ok);
        if (!ok)
            throw TImportFailure{0, QStringLiteral("DocCode is not a number")};
        const QString fileName = QString::fromUtf8(d.child("FileName").text().get()).trimmed();
        // Names in the list only ever name members; a name that is no bare file name is no package of ours.
        if (!fileName.isEmpty() && SafeMemberName(fileName).isEmpty())
            throw TImportFailure{0, QStringLiteral("unsafe member name %1").arg(fileName)};
        if (code == 86) {
            const QString key = QString::asprintf("%.5d", IntOf(d, "ID"));
            // A repeated certificate ID replaces the member of the earlier entry instead of adding
            // a second entry.
            if (TCertEntry* c = find(key))
                c->Member = fileName;
            else
                certs.push_back({key, fileName, {}});
        } else if (code == 43) {
            const QString key = QString::asprintf("%.5d", IntOf(d, "ParentID"));
            TCertEntry* c = find(key);
            // An attached document must follow its certificate in the list, because its key is
            // looked up only among the entries already seen.
            if (!c)
                throw TImportFailure{0, QStringLiteral("attached document before its certificate")};
            if (!fileName.isEmpty())
                c->Docs << fileName;
        }
    }
    // Certificates without a FileName are dropped; if none remain, the package counts as holding
    // no certificate.
    std::erase_if(certs, [](const TCertEntry& c) { return c.Member.isEmpty(); });
    if (certs.empty())
        throw TImportFailure{0, QStringLiteral("no certificate in the document list")};
    return certs;
}

} // namespace

// Accepts only bare member names that do not start with a dot and end in one of the listed image
// or PDF suffixes, compared without regard to case. Scan.PDF passes, while .hidden.png and
// notes.exe give an empty string.
QString SafePageFileName(const QString& Name) {
    const QString n = SafeMemberName(Name);
    if (n.isEmpty() || n.startsWith(u'.'))
        return {};
    static const QStringList kExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                            QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("tif"),
                                            QStringLiteral("tiff"), QStringLiteral("pdf")};
    return kExtensions.contains(QFileInfo(n).suffix().toLower()) ? n : QString();
}

// Inserts (1), (2), and so on before the last suffix until no file or dangling link of that name
// exists. With scan.jpg taken the result is scan(1).jpg, and archive.tar.gz becomes
// archive.tar(1).gz.
QString UniqueFileName(const QString& Folder, const QString& Name) {
    const QDir dir(Folder);
    QString candidate = dir.filePath(Name);
    const QFileInfo fi(Name);
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
    for (int i = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++i)
        candidate = dir.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(i).arg(ext));
    return candidate;
}

// The first non-blank images value of the two form sections wins, trimmed. When neither section
// has one, the user's pictures folder is used.
QString ImfxImagesFolder() {
    for (const char* section : {"frmcertdocuments0", "frmcertdocuments1"}) {
        const QString v = ReadPrivateValue(QLatin1String(section), QStringLiteral("images"));
        if (!v.trimmed().isEmpty())
            return v.trimmed();
    }
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString ImfxImportMessage(int No, const QString& FileName) {
    static const char* const kTexts[3] = {
        "Файл %s\r\nне содержит электронных копий сертификатов.|Файл %s\r\nне містить електронних копій сертифікатів.",
        "Заблокирован доступ в режиме записи к базе данных сертификатов.\r\nДанные из файла %s не внесены в базу данных.|"
        "Заблоковано доступ у режимі запису до бази даних сертифікатів.\r\nДані з файлу %s не внесені до бази даних.",
        "Ошибка записи данных из файла %s\r\nв базу данных сертификатов.|Помилка запису даних з файлу %s\r\nдо бази даних сертифікатів.",
    };
    // Out-of-range numbers are clamped, so -1 gives the first text and any number above 2 gives
    // the last.
    return LangFormat(QString::fromUtf8(kTexts[std::clamp(No, 0, 2)]), {FileName});
}

namespace {

// One parsed certificate: its member name, its owned XML document and its loaded attached
// documents, all kept until the import writes them.
struct TCertContent {
    QString Member;
    std::unique_ptr<pugi::xml_document> Xml;
    std::vector<std::unique_ptr<TImfxImageDoc>> Docs;
};

// Everything a package brings, read and checked before anything is written.
std::vector<TCertContent> ParseContent(TSafeZipReader& Zip, const TImfxImportOptions& Options) {
    // The page limits reuse the import's per-member and per-package limits. A certificate with
    // more than two cor_client elements is refused here, which lets the import map the first
    // client to cor_cli1_id and the second to cor_cli2_id.
    const std::vector<TCertEntry> certs = ReadDocumentList(Zip);
    TImfxReadLimits pageLimits;
    pageLimits.MaxPageBytes = Options.MaxMemberBytes;
    pageLimits.MaxTotalBytes = Options.MaxPackageBytes;
    std::vector<TCertContent> out;
    for (const TCertEntry& entry : certs) {
        TCertContent c;
        c.Member = entry.Member;
        c.Xml = std::make_unique<pugi::xml_document>();
        ParseXml(*c.Xml, ReadMember(Zip, entry.Member, 2), entry.Member, 2);
        int clients = 0;
        for (pugi::xml_node cl = c.Xml->document_element().child("cor_client"); cl; cl = cl.next_sibling("cor_client"))
            if (++clients > 2)
                throw TImportFailure{2, QStringLiteral("%1: more than two clients").arg(entry.Member)};
        for (const QString& member : entry.Docs) {
            auto doc = std::make_unique<TImfxImageDoc>();
            doc->LoadFromBuffer(ReadMember(Zip, member, 2), pageLimits); // parsed in place, not copied
            c.Docs.push_back(std::move(doc));
        }
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

// Returns -1 when the bytes open as a zip and parse completely within 16 MiB per member and 64 MiB
// in all. Otherwise it returns the failure's message index and sets Detail. Running out of memory
// gives 0 and leaves Detail untouched.
int CheckImfxPackage(const QByteArray& Bytes, QString* Detail) {
    try {
        TSafeZipReader zip;
        zip.SetLimits(16ll << 20, 64ll << 20);
        if (!zip.OpenBuffer(Bytes))
            throw TImportFailure{0, zip.ErrorText()};
        TImfxImportOptions options;
        options.MaxMemberBytes = 16ll << 20;
        options.MaxPackageBytes = 64ll << 20;
        ParseContent(zip, options);
        return -1;
    } catch (const TImportFailure& f) {
        if (Detail)
            *Detail = f.Detail;
        return f.Message;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// On success CorId is the id of the last certificate written. On failure CorId is -1 if the
// transaction had begun or message 2 applies, and 0 otherwise; ClientsAdded is reset to 0 in both
// cases.
TImfxImportResult ImportImfxPackage(TdmRemote& Remote, const QString& FileName, const TImfxImportOptions& Options) {
    TImfxImportResult r;
    QStringList written; // page files of this import, removed again on failure
    QSqlDatabase db;
    bool inTransaction = false;
    try {
        TSafeZipReader zip;
        zip.SetLimits(Options.MaxMemberBytes, Options.MaxPackageBytes);
        if (!zip.OpenFile(FileName))
            throw TImportFailure{0, zip.ErrorText()};
        std::vector<TCertContent> certs = ParseContent(zip, Options);

        // A database that cannot be opened or has no cert table gives message 1 with the remote's
        // last error.
        db = Remote.GetDatabase(kCertAlias);
        if (!db.isValid() || !db.isOpen() || !TableExists(db, QStringLiteral("cert")))
            throw TImportFailure{1, Remote.LastError()};
        const auto certFields = TableFields(db, QStringLiteral("cert"));
        const auto clientFields = TableFields(db, QStringLiteral("cert_client"));
        const auto goodsFields = TableFields(db, QStringLiteral("cert_goods"));
        if (!db.transaction())
            throw TImportFailure{1, db.lastError().text()};
        inTransaction = true;
        TDataCache countries(&Remote);
        QString imagesFolder;
        int step = 0;
        int steps = 0;
        // Counts one step for each certificate and one for each of its attached documents; two
        // certificates with three and zero documents give 5 steps.
        for (const TCertContent& c : certs)
            steps += 1 + int(c.Docs.size());

        for (TCertContent& entry : certs) {
            const pugi::xml_node root = entry.Xml->document_element();
            std::map<QString, QVariant> certValues = ReadXmlFields(0, root, certFields);
            const QDateTime now = QDateTime::currentDateTime();
            // Every imported certificate gets the current local time, cut to whole seconds, as
            // date_modify, overriding any value from the package.
            certValues[QStringLiteral("date_modify")] =
                QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));

            int clientNo = 0;
            for (pugi::xml_node cl = root.child("cor_client"); cl; cl = cl.next_sibling("cor_client")) {
                ++clientNo;
                // Clients are matched by a CRC of their XML children, and the existing client with
                // the lowest id is reused, so importing the same client twice adds only one row.
                const qint32 crc = XmlRecordCrc(Children(cl));
                int clientId = 0;
                {
                    QSqlQuery q(db);
                    q.prepare(QStringLiteral("SELECT cor_cli_id FROM cert_client WHERE crc = ? ORDER BY cor_cli_id"));
                    q.addBindValue(crc);
                    if (!q.exec())
                        throw TImportFailure{2, q.lastError().text()};
                    if (q.next())
                        clientId = q.value(0).toInt();
                }
                if (clientId == 0) {
                    std::map<QString, QVariant> values = ReadXmlFields(1, cl, clientFields);
                    values[QStringLiteral("crc")] = crc;
                    const QString cnt = QString::fromUtf8(cl.child("cor_cli_cnt").text().get()).trimmed();
                    // When the country code is found in the earth table, the English name is cut
                    // from the end of the address. For example, cnt FR with the name France turns
                    // "1 Main St France" into "1 Main St".
                    if (!cnt.isEmpty() && countries.FindKey(QStringLiteral("earth"), QStringLiteral("a2code"), cnt)) {
                        const QString name = countries.GetValuesByName(QStringLiteral("NAME_EN")).toString().trimmed();
                        QString adr = values.count(QStringLiteral("cor_cli_adr")) ? values[QStringLiteral("cor_cli_adr")].toString() : QString();
                        if (!name.isEmpty() && adr.endsWith(name, Qt::CaseInsensitive)) {
                            adr = adr.left(adr.size() - name.size()).trimmed();
                            values[QStringLiteral("cor_cli_adr")] = adr;
                        }
                        // The name is stored only when the table has a cor_cli_cnt_name column,
                        // because InsertRow names every map key as a column.
                        if (FindField(clientFields, QStringLiteral("cor_cli_cnt_name")))
                            values[QStringLiteral("cor_cli_cnt_name")] = name;
                    }
                    clientId = InsertRow(db, QStringLiteral("cert_client"), values, QStringLiteral("cor_cli_id"));
                    ++r.ClientsAdded;
                }
                // The certificate row is inserted only after the ids of both clients are known.
                certValues[clientNo == 1 ? QStringLiteral("cor_cli1_id") : QStringLiteral("cor_cli2_id")] = clientId;
            }
            const int corId = InsertRow(db, QStringLiteral("cert"), certValues, QStringLiteral("cor_id"));

            int goodsNo = 0;
            for (pugi::xml_node g = root.child("cor_goods"); g; g = g.next_sibling("cor_goods")) {
                std::map<QString, QVariant> values = ReadXmlFields(2, g, goodsFields);
                // Goods are numbered from 1 in XML order and tied to the new certificate,
                // overriding any cor_g_num or cor_id in the package.
                values[QStringLiteral("cor_g_num")] = ++goodsNo;
                values[QStringLiteral("cor_id")] = corId;
                InsertRow(db, QStringLiteral("cert_goods"), values, {});
            }
            // A false progress answer is a failure with message 2, so the whole import is rolled
            // back.
            if (Options.Progress && !Options.Progress(++step, steps))
                throw TImportFailure{2, QStringLiteral("stopped")};

            if (!entry.Docs.empty()) {
                // The images folder is resolved and created only once, at the first certificate
                // with attached documents; Options.ImagesFolder overrides the settings.
                if (imagesFolder.isEmpty()) {
                    imagesFolder = Options.ImagesFolder.isEmpty() ? ImfxImagesFolder() : Options.ImagesFolder;
                    if (!QDir().mkpath(imagesFolder))
                        throw TImportFailure{2, QStringLiteral("%1: cannot create the folder").arg(imagesFolder)};
                }
                TImfxImageDocuments docs;
                docs.SetDatabase(db);
                for (auto& doc : entry.Docs) {
                    QList<TImfxPage> pages;
                    for (TImfxPage& page : doc->Pages) {
                        // Pages are opened with the desktop's programs later: only images and PDF, only by a bare name.
                        const QString name = SafePageFileName(page.FileName);
                        // Pages with unsafe names or without content are left out of the stored
                        // document rather than failing the import.
                        if (name.isEmpty() || !page.Object.FStream)
                            continue;
                        const QString path = UniqueFileName(imagesFolder, name);
                        QFile f(path);
                        // NewOnly refuses a file that appeared after UniqueFileName checked, so an
                        // existing file is never overwritten. The path is recorded right after
                        // opening, so a partly written file is also removed on failure.
                        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                            throw TImportFailure{2, QStringLiteral("%1: %2").arg(path, f.errorString())};
                        written << path;
                        if (f.write(*page.Object.FStream) != page.Object.FStream->size() || !f.flush())
                            throw TImportFailure{2, QStringLiteral("%1: %2").arg(path, f.errorString())};
                        f.close();
                        // The page now points at the written file and its in-memory content is
                        // released. Only pages written this way replace the document's page list.
                        page.FileName = path;
                        page.Object.FStream.reset();
                        pages.append(page);
                    }
                    doc->Pages = pages;
                    docs.Add(std::move(doc));
                    if (Options.Progress && !Options.Progress(++step, steps))
                        throw TImportFailure{2, QStringLiteral("stopped")};
                }
                QString error;
                // A failure of UpdateCorID with the new certificate id fails the import with
                // message 2.
                if (!docs.UpdateCorID(corId, false, &error))
                    throw TImportFailure{2, error};
            }
            r.CorId = corId;
        }
        // A failed commit leaves inTransaction set, so the failure path below still rolls back.
        if (!db.commit())
            throw TImportFailure{2, db.lastError().text()};
        inTransaction = false;
        return r;
    } catch (const TImportFailure& f) {
        r.Message = f.Message;
        r.Detail = f.Detail;
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as a write error once the transaction has begun, and as a
        // package problem before that.
        r.Message = inTransaction ? 2 : 0;
        r.Detail = QStringLiteral("out of memory");
    }
    if (inTransaction) {
        db.rollback();
        r.CorId = -1;
    } else {
        r.CorId = r.Message == 2 ? -1 : 0;
    }
    r.ClientsAdded = 0;
    // The page files of this import are deleted after the rollback, because the rows that named
    // them are gone.
    for (const QString& path : written)
        QFile::remove(path);
    return r;
}
