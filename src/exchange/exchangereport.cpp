/*
 * Renders exchanged customs files as an HTML report: a zip package holding certificate XML
 * documents and customs replies, or a single reply that is either a signed .p7s or plain XML.
 * RenderExchangeFile opens the HTML and sends a zip to RenderPackageBytes, which takes the
 * documents from doclist.xml and receiver and date from envelope.xml. Each reply is checked with
 * VerifyMember and graded through Judge into the shared TReportResult before RenderCustomsReply
 * shows it. A reply that is not genuine gets a warning banner, and its certificate number is later
 * dropped. When asked, the function also prepares a journal entry for the received file, but does
 * not write it.
 */
#include "exchangereport.h"

#include "datacache.h"
#include "docimages.h"
#include "langtext.h"
#include "safezip.h"
#include "xmlencoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <pugixml.hpp>
#include <vector>

namespace {

// Text in the form "Russian|Ukrainian", handed to GetLangText to pick the interface language.
QString Lang(const char* Text) {
    return GetLangText(QString::fromUtf8(Text));
}

QString Child(const pugi::xml_node& Node, const char* Name) {
    return QString::fromUtf8(Node.child(Name).text().get()).trimmed();
}

// Decoded by what the document declares (customs write windows-1251).
bool Parse(pugi::xml_document& Doc, const QByteArray& Bytes) {
    QByteArray utf8;
    // Fails on empty input, on a failed conversion to UTF-8, or on a parse that yields no root
    // element, so callers can use document_element() directly afterwards.
    return !Bytes.isEmpty() && XmlToUtf8(Bytes, utf8) &&
           Doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default,
                           pugi::encoding_utf8) &&
           Doc.document_element();
}

// The verdict of one reply document: its own signature (a .p7s), else a
// signature member beside it ("r.xml.p7s" or "r.p7s", carrying the document
// or detached from it); none is no signature at all.
TVerifyResult VerifyMember(TSafeZipReader& Zip, const QString& Member, const QByteArray& Bytes,
                           const TReplyTrust& Trust) {
    // A .p7s member is itself the signed container, and its embedded content is verified.
    if (Member.endsWith(QStringLiteral(".p7s"), Qt::CaseInsensitive))
        return VerifySignedBytes(Bytes, Trust);
    // The base name keeps the member's folder, so "d/r.xml" looks for "d/r.xml.p7s" or "d/r.p7s",
    // while a member at the top level looks for "r.xml.p7s" or "r.p7s".
    const QString base =
        QFileInfo(Member).path() == QLatin1String(".")
            ? QFileInfo(Member).completeBaseName()
            : QFileInfo(Member).path() + u'/' + QFileInfo(Member).completeBaseName();
    for (const QString& name : Zip.MemberNames()) {
        if (name.compare(Member + QStringLiteral(".p7s"), Qt::CaseInsensitive) != 0 &&
            name.compare(base + QStringLiteral(".p7s"), Qt::CaseInsensitive) != 0)
            continue;
        QByteArray sig;
        // When the signature member cannot be read, the search stops and the document is treated
        // as unsigned.
        if (Zip.Read(name, sig) != TSafeZipReader::zsOk) break;
        return VerifySignedBytes(sig, Trust, &Bytes);
    }
    TVerifyResult r;
    r.State = TVerifyState::Invalid;
    r.Content = Bytes;
    r.Reason = GetLangText("документ не подписан|документ не підписано");
    return r;
}

// Whose signature, for the report and the journal.
QString SignerText(const TVerifyResult& V) {
    return V.Signer.Describe();
}

// Takes one reply document's verdict into the file's (the worst one, with its
// reason and signer); a verdict stored at receipt wins over one made now.
// The signer to name under a genuine document.
QString Judge(TReportResult& Res, const TReportOptions& O, TVerifyResult& V) {
    // The stored verdict replaces the state and the reason, and the stored signer is used, so a
    // report rendered again shows what was decided at receipt.
    if (O.Stored) {
        V.State = *O.Stored;
        V.Reason = O.StoredReason;
    }
    const QString signer = O.Stored ? O.StoredSigner : SignerText(V);
    // The first reply is always taken. After that a reply replaces the file's verdict only when
    // its state has a larger enum value.
    if (!Res.HasReply || int(V.State) > int(Res.Verify)) {
        Res.Verify = V.State;
        Res.Reason = V.Reason;
        Res.Signer = signer;
    }
    Res.HasReply = true;
    return signer;
}

// The trust of the options, none when not given.
const TReplyTrust& TrustOf(const TReportOptions& O) {
    // A function-local static, so the returned reference stays valid when the options carry no
    // trust.
    static const TReplyTrust none;
    return O.Trust ? *O.Trust : none;
}

// One doclist entry: Key is the 5-digit document id, Member the zip member of the document, and
// Attached the members of its attached image documents.
struct TEntry {
    QString Key;
    QString Member;
    QStringList Attached;
};

struct TAttachedDoc {
    QString Title;
    QStringList Pages;
};

// Two columns of 25 % and 75 %: title and value.
void Row(THtmlProducer& R, const char* Title, const QString& Value) {
    R.InsRow({Lang(Title), Escaped(Value)});
}

bool RenderCertificateXml(const QByteArray& Xml, THtmlProducer& R, const QString& Receiver,
                          const QString& Date, const std::vector<TAttachedDoc>& Attached,
                          TDataCache* Countries) {
    pugi::xml_document doc;
    if (!Parse(doc, Xml)) return false;
    const pugi::xml_node root = doc.document_element();
    const QList<int> widths{25, 75};
    // The receiver/date table is opened only when at least one of the two is known.
    if (!Receiver.isEmpty() || !Date.isEmpty()) {
        R.OpenTable(widths, true);
        if (!Receiver.isEmpty()) Row(R, "Получатель сообщения|Отримувач повідомлення", Receiver);
        if (!Date.isEmpty()) Row(R, "Дата и время формирования|Дата та час формування", Date);
    }
    for (pugi::xml_node c = root.child("cor_client"); c; c = c.next_sibling("cor_client")) {
        R.OpenTable(widths, true);
        const QString group = Child(c, "cor_cli_gr");
        // Groups 1 and 3 get fixed English headings. Other groups get rows without a heading.
        if (group == QLatin1String("1"))
            R.InsHeader(2, QStringLiteral("1. Exporter"));
        else if (group == QLatin1String("3"))
            R.InsHeader(2, QStringLiteral("3. Consignee"));
        Row(R, "Название|Назва", Child(c, "cor_cli_name"));
        const QString cnt = Child(c, "cor_cli_cnt");
        QString adr = Child(c, "cor_cli_adr");
        // When the two-letter country code is found in the "earth" table, its English name is cut
        // from the end of the address, with any letter case, and shown in a row of its own. For
        // example, an address "Main St 5, POLAND" with the name "Poland" gives "Main St 5," and a
        // "Poland" row.
        if (!cnt.isEmpty() && Countries &&
            Countries->FindKey(QStringLiteral("earth"), QStringLiteral("a2code"), cnt)) {
            const QString name =
                Countries->GetValuesByName(QStringLiteral("NAME_EN")).toString().trimmed();
            if (!name.isEmpty() && adr.endsWith(name, Qt::CaseInsensitive))
                adr = adr.left(adr.size() - name.size()).trimmed();
            Row(R, "Адрес|Адреса", adr);
            Row(R, "Страна|Країна", name);
        } else {
            Row(R, "Адрес|Адреса", adr);
        }
    }
    // The goods are counted first so that the header can show their number before the rows.
    int goods = 0;
    for (pugi::xml_node g = root.child("cor_goods"); g; g = g.next_sibling("cor_goods"))
        ++goods;
    if (goods > 0) {
        R.OpenTable(widths, true);
        R.InsHeader(2, FormatText(QStringLiteral("Товар%s (%d)"), {Lang("ы|и"), goods}));
        for (pugi::xml_node g = root.child("cor_goods"); g; g = g.next_sibling("cor_goods")) {
            Row(R, "Название|Назва", Child(g, "cor_g_name"));
            Row(R, "Количество|Кількість", Child(g, "cor_g_quant"));
            Row(R, "Единицы измерения|Одиниці виміру", Child(g, "cor_g_unit_name"));
            Row(R, "Инвойс №|Інвойс №", Child(g, "cor_g_inv_num"));
            const QDateTime d = ParseExchangeDate(Child(g, "cor_g_inv_date"));
            if (d.isValid())
                Row(R, "Дата инвойса|Дата інвойсу", d.toString(QStringLiteral("dd.MM.yyyy")));
            R.InsSingleRow(2, QStringLiteral("<br>"));
        }
    }
    if (!Attached.empty()) {
        R.OpenTable(widths, true);
        R.InsHeader(2, Lang("Приложенные документы|Прикладені документи"));
        for (const TAttachedDoc& d : Attached) {
            // A document with no pages gets one row with its title only. Otherwise the title is
            // shown only beside the first page.
            if (d.Pages.isEmpty()) {
                R.InsRow({Escaped(d.Title), QString()});
                continue;
            }
            for (int i = 0; i < d.Pages.size(); ++i)
                R.InsRow({i == 0 ? Escaped(d.Title) : QString(), Escaped(d.Pages[i])});
        }
    }
    return true;
}

} // namespace

QDateTime ParseExchangeDate(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.isEmpty()) return {};
    // The locale's date separator: the first character of its short format that is no letter.
    QChar sep = u'.';
    for (QChar c : QLocale::system().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter()) {
            sep = c;
            break;
        }
    // Text without exactly two separators is first tried as compact "yyyyMMdd" with an optional
    // "Thhmmss" after the 'T'. An invalid time part leaves midnight.
    if (t.count(sep) != 2) {
        const QDate d(t.mid(0, 4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
        if (d.isValid()) {
            QTime tm(0, 0);
            const qsizetype at = t.indexOf(u'T');
            if (at >= 0) {
                const QTime x(t.mid(at + 1, 2).toInt(), t.mid(at + 3, 2).toInt(),
                              t.mid(at + 5, 2).toInt());
                if (x.isValid()) tm = x;
            }
            return QDateTime(d, tm);
        }
    }
    // Day, month and year in any separators, the part before the first blank.
    const QString part = t.section(u' ', 0, 0);
    QList<int> n;
    QString digits;
    // The loop runs one step past the end to flush the last run of digits. A part equal to zero
    // stops the collection, so that date reads as invalid.
    for (qsizetype i = 0; i <= part.size() && n.size() < 3; ++i) {
        if (i < part.size() && part[i].isDigit()) {
            digits += part[i];
            continue;
        }
        if (!digits.isEmpty()) {
            const int v = digits.toInt();
            digits.clear();
            if (v == 0) break;
            n << v;
        }
    }
    if (n.size() < 3) return {};
    int day = n[0], month = n[1], year = n[2];
    // Two digits: up to 50 in this century, the rest in the last one.
    auto fullYear = [](int y) { return y <= 50 ? 2000 + y : y < 100 ? 1900 + y : y; };
    QDate d(fullYear(year), month, day);
    // When day-first fails, the first part is tried as the year, which reads year-month-day text.
    if (!d.isValid()) d = QDate(fullYear(day), month, year);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

TUnwrapped UnwrapSignedFile(const QString& SignedFile, const TSignedOpener& Opener) {
    TUnwrapped out;
    QFile in(SignedFile);
    // Files that cannot be opened or are larger than 64 MiB give an empty, unverified result.
    if (!in.open(QIODevice::ReadOnly) || in.size() > (64ll << 20)) return out;
    const QByteArray bytes = in.readAll();
    if (Opener) {
        // The opener works on files, so the bytes are copied into a temporary folder and the
        // opener writes "<base>.xml" beside the copy. Content read back from that file counts as
        // verified.
        QTemporaryDir tmp;
        if (tmp.isValid()) {
            const QString copy = tmp.filePath(QFileInfo(SignedFile).fileName());
            const QString target =
                tmp.filePath(QFileInfo(SignedFile).completeBaseName() + QStringLiteral(".xml"));
            QFile c(copy);
            QString error;
            if (c.open(QIODevice::WriteOnly) && c.write(bytes) == bytes.size()) {
                c.close();
                if (Opener(copy, target, &error)) {
                    QFile t(target);
                    if (t.open(QIODevice::ReadOnly)) {
                        out.Content = t.readAll();
                        out.Verified = true;
                        return out;
                    }
                }
            }
        }
    }
    // The XML inside the signed bytes, read without checking the signature.
    const qsizetype start = bytes.indexOf("<?xml");
    if (start < 0) return out;
    const qsizetype declEnd = bytes.indexOf("1251\"?>", start);
    if (declEnd < 0) return out;
    const qsizetype open = bytes.indexOf('<', declEnd + 7);
    if (open < 0) return out;
    qsizetype nameEnd = open + 1;
    while (nameEnd < bytes.size() && !QChar(bytes[nameEnd]).isSpace() && bytes[nameEnd] != '>' &&
           bytes[nameEnd] != '/')
        ++nameEnd;
    const QByteArray close = "</" + bytes.mid(open + 1, nameEnd - open - 1) + ">";
    const qsizetype end = bytes.indexOf(close, nameEnd);
    if (end < 0) return out;
    out.Content = bytes.mid(start, end + close.size() - start);
    return out;
}

namespace {
const char* const kDecisions[5] = {
    "Документ прийнят в БД таможни|Документ прийнято до БД митниці",
    "Отказ во внесении в БД таможни|Відмова у внесенні до БД  митниці",
    "Дoкумент оформлен|Дoкумент оформлено",
    "Отказ в оформлении|Відмова в оформленні",
    "Запрос[сообщение] таможенного органа|Запит[повідомлення] митного органу",
};
} // namespace

// Codes 1 to 5 select the texts in order. Any other code gives an empty string.
QString CustomsDecisionText(int ActionCode) {
    return ActionCode >= 1 && ActionCode <= 5 ? Lang(kDecisions[ActionCode - 1]) : QString();
}

bool RenderCustomsReply(const QByteArray& Xml, THtmlProducer& R, int* CorId, const QString& Banner,
                        const QString& Signer, int* ActionCode) {
    pugi::xml_document doc;
    // An unreadable document still shows the banner, so a warning is not lost when nothing else
    // can be shown.
    if (!Parse(doc, Xml)) {
        if (!Banner.isEmpty()) {
            R.OpenTable({25, 75}, true);
            R.InsBanner(2, Banner);
        }
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    R.OpenTable({25, 75}, true);
    if (!Banner.isEmpty()) R.InsBanner(2, Banner);
    const QString name = QString::fromUtf8(root.name());
    if (name == QLatin1String("EdResponse")) {
        R.InsHeader(2,
                    Lang("Подтверждение получения сообщения|Підтвердження отримання повідомлення"));
    } else if (name == QLatin1String("EdAction")) {
        R.InsHeader(2, Lang("Протокол обрaботки электронного документа|Протокол обробки "
                            "електронного документа"));
        bool ok = false;
        const int code = Child(root, "ActionCode").toInt(&ok);
        if (ok && code >= 1 && code <= 5) {
            R.InsRow({Lang("Pешения таможенного органа|Pішення митного органу"),
                      CustomsDecisionText(code)});
            if (ActionCode) *ActionCode = code;
        }
    }
    const QString id = Child(root, "MessageID");
    if (!id.isEmpty()) {
        Row(R, "Идентификатор сообщения|Ідентифікатор повідомлення", id);
        // A MessageID laid out as EnvelopeMessageId makes it, 21 characters with '-' at index 14,
        // gives the six digits after the dash: "...-000042" yields 42.
        if (CorId && id.size() == 21 && id[14] == u'-') *CorId = id.mid(15, 6).toInt();
    }
    Row(R, "Пользователь|Користувач", Child(root, "UserName"));
    if (!Child(root, "Sender").isEmpty())
        Row(R, "Адресат сообщения|Адресат повідомлення", Child(root, "Sender"));
    if (!Child(root, "FileName").isEmpty()) Row(R, "Вложение|Вкладення", Child(root, "FileName"));
    const QDateTime date = ParseExchangeDate(Child(root, "ActionDate"));
    if (date.isValid())
        Row(R, "Дата и время формирования|Дата та час формування",
            date.toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss")));
    Row(R, "Отправитель|Відправник", Child(root, "OrgCode"));
    Row(R, "Название отправитель|Назва відправника", Child(root, "OrgName"));
    if (!Signer.isEmpty()) R.InsRow({Lang("Подпись|Підпис"), Signer});
    return true;
}

QString UntrustedBannerText(const QString& Reason) {
    return LangFormat(
        "Подпись недействительна или подписант не является доверенным: документ может быть "
        "не от таможни (%s)|Підпис недійсний або підписувач не є довіреним: документ може "
        "бути не від митниці (%s)",
        {Reason});
}

int RenderPackageBytes(const QByteArray& Zip, THtmlProducer& R, const TReportOptions& Options,
                       int* CorId, TReportResult* Result) {
    TSafeZipReader zip;
    zip.SetLimits(64ll << 20, 512ll << 20);
    // Invalid zip data returns -1, the same value as a package with nothing to show.
    if (!zip.OpenBuffer(Zip)) return -1;
    QString receiver, date;
    std::vector<TEntry> entries;
    auto entry = [&](const QString& Key) -> TEntry& {
        for (TEntry& e : entries)
            if (e.Key == Key) return e;
        entries.push_back({Key, {}, {}});
        return entries.back();
    };
    bool sawList = false, sawEnvelope = false;
    for (const QString& member : zip.MemberNames()) {
        // Only doclist.xml and envelope.xml, in any letter case, are read here. The scan stops
        // once both have been parsed.
        if (sawList && sawEnvelope) break;
        const QString lower = member.toLower();
        if (lower != QLatin1String("doclist.xml") && lower != QLatin1String("envelope.xml"))
            continue;
        QByteArray bytes;
        pugi::xml_document doc;
        if (zip.Read(member, bytes) != TSafeZipReader::zsOk || !Parse(doc, bytes)) continue;
        const pugi::xml_node root = doc.document_element();
        if (lower == QLatin1String("envelope.xml")) {
            sawEnvelope = true;
            receiver = Child(root, "Receiver");
            const QDateTime d = ParseExchangeDate(Child(root, "CreationDate"));
            if (d.isValid()) date = d.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            continue;
        }
        sawList = true;
        for (pugi::xml_node d = root.child("Document"); d; d = d.next_sibling("Document")) {
            const int code = Child(d, "DocCode").toInt();
            const QString file = Child(d, "FileName");
            // The ids are zero-padded to five digits so that "42" and "00042" give the same key.
            // Code 43 documents attach to their ParentID's entry. Codes 61 and 62 share the key
            // "32767", so the last such member listed is the one reply shown.
            if (code == 86)
                entry(QString::asprintf("%.5d", Child(d, "ID").toInt())).Member = file;
            else if (code == 43)
                entry(QString::asprintf("%.5d", Child(d, "ParentID").toInt())).Attached << file;
            else if (code == 61 || code == 62)
                entry(QStringLiteral("32767")).Member = file;
        }
    }
    // Entries that got attachments but no document of their own are dropped.
    std::erase_if(entries, [](const TEntry& e) { return e.Member.isEmpty(); });
    if (entries.empty()) return -1;
    TDataCache* countries = Options.Countries ? Options.Countries : TDataCache::Instance();
    int count = 0;
    for (const TEntry& e : entries) {
        QByteArray bytes;
        // A member that cannot be read is skipped without counting, so the result can be 0 even
        // though entries existed.
        if (zip.Read(e.Member, bytes) != TSafeZipReader::zsOk) continue;
        if (e.Key == QLatin1String("32767")) {
            TVerifyResult v = VerifyMember(zip, e.Member, bytes, TrustOf(Options));
            TReportResult local;
            // Without a caller's result, the verdict still goes through Judge into a local result,
            // which only decides the banner and the signer here.
            TReportResult& res = Result ? *Result : local;
            const QString signer = Judge(res, Options, v);
            const bool genuine = v.State == TVerifyState::Valid;
            int id = 0;
            // What is shown is what was signed.
            const QByteArray shown = v.Content.isEmpty() ? bytes : v.Content;
            count +=
                RenderCustomsReply(shown, R, &id,
                                   genuine ? QString() : Escaped(UntrustedBannerText(v.Reason)),
                                   genuine ? Escaped(signer) : QString(), &res.ActionCode)
                    ? 1
                    : 0;
            if (CorId && id) *CorId = id;
            continue;
        }
        std::vector<TAttachedDoc> attached;
        for (const QString& m : e.Attached) {
            QByteArray docBytes;
            TAttachedDoc a;
            if (zip.Read(m, docBytes) == TSafeZipReader::zsOk) {
                TImfxImageDoc doc;
                doc.LoadFromBuffer(docBytes);
                a.Title = doc.FDocNum;
                for (const TImfxPage& p : doc.Pages)
                    a.Pages << p.FileName;
            }
            attached.push_back(a);
        }
        count += RenderCertificateXml(bytes, R, receiver, date, attached, countries) ? 1 : 0;
    }
    return count;
}

TReportResult RenderExchangeFile(const QString& File, THtmlProducer& R,
                                 const TReportOptions& Options) {
    TReportResult res;
    R.Open();
    R.BeginSection(true);
    R.OpenTable({40, 60}, false);
    QFile f(File);
    QByteArray bytes;
    // Files larger than 512 MiB or unreadable files leave bytes empty, and the file then falls
    // through to the unsupported-format message.
    if (f.open(QIODevice::ReadOnly) && f.size() <= (512ll << 20)) bytes = f.readAll();
    const QString suffix = QFileInfo(File).suffix().toLower();
    // "PK" is the zip signature, so content decides over the extension here.
    if (bytes.startsWith("PK")) {
        res.Count = RenderPackageBytes(bytes, R, Options, &res.CorId, &res);
    } else if (suffix == QLatin1String("p7s") || suffix == QLatin1String("xml")) {
        // A single reply document, signed or not; shown is what was signed.
        TVerifyResult v;
        if (suffix == QLatin1String("p7s")) {
            v = VerifySignedBytes(bytes, TrustOf(Options));
            // The signature could not be read here, so the content comes from UnwrapSignedFile and
            // the result is marked unverified.
            if (v.Content.isEmpty()) {
                // Not readable here: the library's unwrapping, or the XML inside, only to show it.
                const TUnwrapped u = UnwrapSignedFile(File, Options.Opener);
                v.Content = u.Content;
                res.Unverified = true;
            }
        } else {
            v.State = TVerifyState::Invalid;
            v.Content = bytes;
            v.Reason = GetLangText("документ не подписан|документ не підписано");
        }
        // A single reply goes through the same Judge and banner rules as a reply inside a package.
        // A parse failure gives -1, not 0.
        const QString signer = Judge(res, Options, v);
        const bool genuine = v.State == TVerifyState::Valid;
        res.Count = RenderCustomsReply(v.Content, R, &res.CorId,
                                       genuine ? QString() : Escaped(UntrustedBannerText(v.Reason)),
                                       genuine ? Escaped(signer) : QString(), &res.ActionCode)
                        ? 1
                        : -1;
    }
    // A reply that is not genuine names no certificate: it decides nothing.
    if (res.HasReply && res.Verify != TVerifyState::Valid) res.CorId = 0;
    // 0 means a readable package with nothing shown. -1 means the file was not understood, and a
    // .cer file is then described as a certificate.
    if (res.Count < 1) {
        R.OpenTable({40, 60}, false);
        if (res.Count == 0)
            R.InsSingleRow(2, Lang("Файл не содержит документов для отображения|Файл не містить "
                                   "документів для відображення"));
        else if (suffix == QLatin1String("cer"))
            R.InsSingleRow(2, Lang("Сертификат открытого ключа.|Сертифікат відкритого ключа."));
        else
            R.InsSingleRow(2, Lang("Формат файла не поддерживается модулем импорта данных|"
                                   "Фомат файлу не підтримується модулем імпорту даних"));
    }
    R.EndSection();
    R.append(QStringLiteral("</body></html>"));
    // Only a file that rendered something and has a file time, bytes and a sender gets a journal
    // entry. It is marked received, with SentBy left at 0, and holds the CorId after the
    // genuineness check. It is returned for the caller to write.
    if (Options.Journal && res.Count > 0 && Options.FileTime.isValid() && !bytes.isEmpty() &&
        !Options.Sender.isEmpty()) {
        TExchangeLogEntry e;
        e.Dir = 1;
        e.CorId = res.CorId;
        e.FileName = QFileInfo(File).fileName();
        e.Description = Options.Sender;
        e.Time = Options.FileTime;
        e.Bytes = bytes;
        res.Journal = e;
    }
    return res;
}
