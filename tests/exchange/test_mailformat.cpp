// Mail rules that need no server: address checks, port rules, dates, header
// encoding both ways, message building and part extraction, the mail store.
#include "mailaccount.h"
#include "maildirclient.h"
#include "mailmessage.h"
#include "mailmime.h"
#include "mailparams.h"
#include "testenv.h"

#include "langtext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper only returns from this helper, not from the calling test, which
// then goes on with the file missing or empty.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// Each row pairs an address with the verdict IsValidEmail must give: at least three characters
// after "@", no doubled or final dot, exactly one "@", a non-empty local part, no blanks or
// commas, and characters held to a code range that admits '^' but not '{' or Cyrillic letters.
TEST(MailAddress, ValidityTable) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"user@ab", false}, // two characters after "@"
        {"user@abc", true}, // three
        {"first.last-1_x@mail.gov.ua", true},
        {"user@mail..ua", false}, // two dots
        {"us..er@mail.ua", false},
        {"user@mail.ua.", false}, // final dot
        {"", false},
        {"   ", false},
        {"@mail.ua", false}, // empty local part
        {"user@@mail.ua", false},
        {"a@b@mail.ua", false},
        {"user mail@mail.ua", false}, // blank
        {"user@mail,ua", false},
        {"користувач@mail.ua", false}, // beyond 'z'
        {"user@ma{il.ua", false},      // '{' is 123
        {"user@ma^il.ua", true},       // codes 65..122 include '^'
    };
    // The streamed text names the failing row, since every row runs inside this one test.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
}

// Normalising drops an "smtp:" prefix in any letter case, even with a blank before the colon,
// trims both ends and folds a run of blanks into one.
TEST(MailAddress, NormaliseTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"smtp:customs@gov.ua", "customs@gov.ua"},
        {"SMTP:customs@gov.ua", "customs@gov.ua"},
        {"Smtp :customs@gov.ua", "customs@gov.ua"},
        {"  smtp:  customs@gov.ua  ", "customs@gov.ua"},
        {"a    b", "a b"},
        {"customs@gov.ua", "customs@gov.ua"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeMailAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Senders are normalised and compared without regard to case as whole addresses: a longer address
// that merely contains a listed one fails, and so do an empty sender and an empty list.
TEST(MailAddress, SenderFilterLooksAtTheAddressOnly) {
    const QStringList senders = {QStringLiteral("smtp: Customs@Gov.ua"),
                                 QStringLiteral("other@gov.ua")};
    EXPECT_TRUE(SenderMatches(QStringLiteral("customs@gov.ua"), senders));
    EXPECT_TRUE(SenderMatches(QStringLiteral("OTHER@GOV.UA"), senders));
    EXPECT_FALSE(SenderMatches(QStringLiteral("evilcustoms@gov.ua"), senders));
    EXPECT_FALSE(SenderMatches(QStringLiteral("customs@gov.ua.evil.test"), senders));
    EXPECT_FALSE(SenderMatches(QString(), senders));
    EXPECT_FALSE(SenderMatches(QStringLiteral("customs@gov.ua"), {}));
}

// With TLS off, an empty or non-numeric port falls back to the plain default (25, 110, 143). With
// TLS on, the plain default or an unusable port becomes the implicit-TLS port (465, 995, 993). For
// SMTP only 465 means implicit TLS, so 587 and 2525 stay STARTTLS; for POP3 and IMAP any port with
// TLS on is implicit, e.g. IMAP "143" with TLS keeps 143 but is implicit.
TEST(MailPorts, RulesTable) {
    const struct {
        char kind; // s smtp, p pop3, i imap
        const char* port;
        bool tls;
        int wantPort;
        bool wantImplicit;
    } cases[] = {
        {'s', "", false, 25, false},     {'s', "abc", false, 25, false},
        {'s', "25", true, 465, true},    {'s', "465", true, 465, true},
        {'s', "587", true, 587, false},  {'s', "2525", true, 2525, false},
        {'s', "587", false, 587, false}, {'s', "0", true, 465, true},
        {'p', "", false, 110, false},    {'p', "110", true, 995, true},
        {'p', "995", true, 995, true},   {'p', "1995", true, 1995, true},
        {'p', "x", true, 995, true},     {'i', "", false, 143, false},
        {'i', "", true, 993, true},      {'i', "143", true, 143, true},
        {'i', "993", true, 993, true},   {'i', "1143", false, 1143, false},
    };
    for (const auto& c : cases) {
        const QString port = QString::fromLatin1(c.port);
        // The nested conditional picks the builder by kind; the SMTP builder takes one more
        // boolean than the other two, always false here.
        const TMailAccount a = c.kind == 's'   ? SmtpAccount("h", port, "u", "p", c.tls, false, {})
                               : c.kind == 'p' ? Pop3Account("h", port, "u", "p", c.tls, {})
                                               : ImapAccount("h", port, "u", "p", c.tls, {});
        EXPECT_EQ(a.End.Port, c.wantPort) << c.kind << " " << c.port << " " << c.tls;
        EXPECT_EQ(a.End.Implicit, c.wantImplicit) << c.kind << " " << c.port << " " << c.tls;
        // The Tls flag itself passes through unchanged whatever port is chosen.
        EXPECT_EQ(a.End.Tls, c.tls);
    }
}

// Only a plain host label passes; non-ASCII letters, underscores, dots and the empty string are
// all refused.
TEST(MailPorts, GreetingNameTable) {
    EXPECT_TRUE(SmtpGreetingNameValid(QStringLiteral("ws-042")));
    EXPECT_FALSE(SmtpGreetingNameValid(QStringLiteral("бухгалтерія")));
    EXPECT_FALSE(SmtpGreetingNameValid(QStringLiteral("user_pc")));
    EXPECT_FALSE(SmtpGreetingNameValid(QStringLiteral("host.example.org")));
    EXPECT_FALSE(SmtpGreetingNameValid(QString()));
}

// A default message has no date, so FileTime is 0. Year-first strings with dots or dashes and
// day-first strings with seconds are accepted, and minute-only strings give second 0.
TEST(MailMessage, FileTimeTable) {
    TEDSMailMessage m;
    EXPECT_EQ(m.FileTime(), 0u);
    m.DateTimeStr = QStringLiteral("2024.03.15 10:42");
    EXPECT_EQ(m.FileTime(), DosDateTime(2024, 3, 15, 10, 42, 0));
    m.DateTimeStr = QStringLiteral("15.03.2024 10:42:31");
    EXPECT_EQ(m.FileTime(), DosDateTime(2024, 3, 15, 10, 42, 31));
    m.DateTimeStr = QStringLiteral("2024-03-15 23:59");
    EXPECT_EQ(m.FileTime(), DosDateTime(2024, 3, 15, 23, 59, 0));
    // The lower bound is taken two seconds before now, so a bad date, which falls back to the
    // current time, still passes if the clock moves on between here and the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const std::uint32_t lowest =
        DosDateTime(before.date().year(), before.date().month(), before.date().day(),
                    before.time().hour(), before.time().minute(), before.time().second());
    // The rows are an impossible month and day, a short day-first form, text, and a year before
    // 1980.
    for (const char* bad : {"2024.13.45 10:42", "1.3.2024", "nonsense", "1975.01.01 00:00"}) {
        m.DateTimeStr = QString::fromLatin1(bad);
        EXPECT_GE(m.FileTime(), lowest) << bad; // the current time
    }
    // Worked value: year 1980 leaves the year bits at 0, month 1 sets bit 21 and day 1 sets bit
    // 16. The date fields therefore sit in the upper 16 bits and the time fields in the lower 16.
    EXPECT_EQ(DosDateTime(1980, 1, 1, 0, 0, 0), (1u << 21) | (1u << 16));
}

// Each text must come back unchanged. Its encoded form must be pure 7-bit ASCII, folded into lines
// of at most 78 bytes. Text that windows-1251 cannot hold is written as UTF-8 words.
TEST(MailMime, HeaderWordsBothWays) {
    const QString texts[] = {
        QStringLiteral("Сертифікат EUR.1 № 15 — відповідь митниці"),
        QStringLiteral("cert_2024_000123.imfx"),
        QStringLiteral("Mixed текст with ASCII and кирилиця, довгий довгий довгий довгий довгий "
                       "довгий рядок заголовка"),
        QStringLiteral("中文 and ёЁ"), // outside windows-1251: UTF-8 words
    };
    for (const QString& t : texts) {
        const QByteArray enc = EncodeHeaderText(t);
        for (char c : enc)
            ASSERT_LT(static_cast<unsigned char>(c), 128) << "8-bit byte in header";
        for (const QByteArray& line : enc.split('\n'))
            EXPECT_LE(line.size(), 78);
        EXPECT_EQ(DecodeHeaderText(enc), t);
    }
    // Text that windows-1251 can hold is written as B-encoded words in that charset.
    EXPECT_TRUE(EncodeHeaderText(QStringLiteral("Тест")).startsWith("=?windows-1251?B?"));
    // A header value cannot start a header of its own.
    EXPECT_FALSE(EncodeHeaderText(QStringLiteral("x\r\nBcc: a@b.c")).contains('\n'));
    // Written by other programs: Q-words, UTF-8, words split across lines, raw 8-bit.
    EXPECT_EQ(DecodeHeaderText("=?utf-8?Q?=D0=A2=D0=B5=D1=81=D1=82?= ok"),
              QStringLiteral("Тест ok"));
    // The line fold and blank between two adjacent encoded words are dropped on decoding, as RFC
    // 2047 requires.
    EXPECT_EQ(DecodeHeaderText("=?windows-1251?B?0uXx8g==?=\r\n =?windows-1251?B?IDI=?="),
              QStringLiteral("Тест 2"));
    // Unencoded 8-bit header bytes decode to the same word whether they are spelled in UTF-8 here
    // or in windows-1251 on the next line.
    EXPECT_EQ(DecodeHeaderText(QStringLiteral("Тест").toUtf8()), QStringLiteral("Тест"));
    EXPECT_EQ(DecodeHeaderText(QByteArray("\xD2\xE5\xF1\xF2")), QStringLiteral("Тест"));
    // RFC 2231 extended values: the charset, an optional language between the two quotes, then
    // percent-escaped bytes in that charset.
    EXPECT_EQ(DecodeExtendedValue("windows-1251''%D2%E5%F1%F2.p7s"), QStringLiteral("Тест.p7s"));
    EXPECT_EQ(DecodeExtendedValue("utf-8'uk'%D0%A2.xml"), QStringLiteral("Т.xml"));
}

// The cleaned name keeps only the last path component for either slash style and drops control
// characters. Names made only of dots, slashes or blanks come out empty, so the result names a
// file directly inside the output folder.
TEST(MailMime, AttachmentNamesStayInsideTheFolder) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"cert.p7s", "cert.p7s"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.dll", "evil.dll"},
        {"..", ""},
        {"/", ""},
        {"dir/..", ""},
        {"a\x01\x1f"
         "b.xml",
         "ab.xml"},
        {"  ", ""},
        {"файл.p7s", "файл.p7s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeAttachmentName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Builds a message with one binary and one XML attachment and checks its outward form. It then
// parses the headers and extracts the parts to show both attachments come back byte for byte.
TEST(MailMime, BuiltMessageReadsBack) {
    QTemporaryDir dir;
    const QString p7s = dir.filePath(QStringLiteral("сертифікат 1.p7s"));
    QByteArray binary;
    // 7919 is odd, so i * 7919 mod 256 runs through every byte value in each 256 steps, including
    // zero and high bytes.
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>((i * 7919) % 256);
    writeFile(p7s, binary);
    const QString xml = dir.filePath(QStringLiteral("cert1.xml"));
    writeFile(xml, "<cert>Тест</cert>");

    TOutgoingMail mail;
    mail.FromName = QStringLiteral("Експортер «Тест»");
    mail.FromAddr = QStringLiteral("box@example.test");
    mail.To = QStringLiteral("customs@example.test");
    mail.Subject = QStringLiteral("Сертифікат № 1");
    mail.HasText = true;
    // The trailing blanks on the last line are expected to be gone once the text part is
    // extracted.
    mail.Text = QStringLiteral("тест PELMO SMTP-сервер host Порт 465\nдругий рядок  ");
    mail.Files = {p7s, xml};
    QString error;
    // An empty result means failure, with the reason left in error.
    const QByteArray raw = BuildMimeMessage(mail, error);
    ASSERT_FALSE(raw.isEmpty()) << error.toStdString();
    for (char c : raw)
        ASSERT_LT(static_cast<unsigned char>(c), 128) << "the message must be 7-bit";
    EXPECT_TRUE(raw.contains("charset=\"windows-1251\""));
    EXPECT_TRUE(raw.contains("Content-Type: application/octet-stream; name="));
    EXPECT_TRUE(raw.contains("filename*=windows-1251''"));
    EXPECT_TRUE(raw.contains("Subject: =?windows-1251?B?"));

    // The headers end at the first blank line; left(end + 2) keeps the CRLF of the last header but
    // not the empty line.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const TEDSMailMessage m = ParseMailHeaders(raw.left(end + 2));
    EXPECT_EQ(m.Subject, mail.Subject);
    EXPECT_EQ(m.FromName, mail.FromName);
    EXPECT_EQ(m.FromAddr, mail.FromAddr);
    EXPECT_EQ(m.MailTo, mail.To);
    EXPECT_FALSE(m.MessageID.isEmpty());
    EXPECT_EQ(m.DateTimeStr,
              QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm")));

    QTemporaryDir out;
    QString text;
    // Returns the saved attachment paths in message order and hands the text part back through
    // text.
    const QStringList files = ExtractMessageParts(raw, out.path(), text);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("сертифікат 1.p7s"));
    EXPECT_EQ(readFile(files[0]), binary);
    EXPECT_EQ(readFile(files[1]), QByteArray("<cert>Тест</cert>"));
    EXPECT_EQ(text, QStringLiteral("тест PELMO SMTP-сервер host Порт 465\nдругий рядок"));

    // A missing attachment fails the whole build, and error names the missing path.
    mail.Files = {dir.filePath(QStringLiteral("missing.p7s"))};
    EXPECT_TRUE(BuildMimeMessage(mail, error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("missing.p7s")));
}

// For a message written by another program, header parsing takes the display name and address from
// From and strips the angle brackets from Message-ID. It flattens a To list holding a group into
// bare addresses joined by commas, with no group name and no blanks.
TEST(MailMime, ForeignMessagePartsAndHostileNames) {
    // As another mail program writes it: RFC 2231 continuations, a Q-encoded
    // body, a name that tries to leave the folder, a nested message.
    const QByteArray raw =
        "From: =?utf-8?B?0JzQuNGC0L3QuNGG0Y8=?= <customs@gov.test>\r\n"
        "To: a@b.test, Group: c@d.test, e@f.test;\r\n"
        "Subject: =?koi8-u?B?8MXSxdem0svB?=\r\n"
        "Date: Fri, 15 Mar 2024 10:42:00 +0000\r\n"
        "Message-ID: <abc@gov.test>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: "
        "quoted-printable\r\n\r\n"
        "=D2=E5=EA=F1=F2   \r\n"
        "--b1\r\nContent-Type: application/xml\r\nContent-Disposition: attachment;\r\n"
        " filename*0*=utf-8''%D0%B2%D1%96%D0%B4; filename*1*=%D0%BF.xml\r\n\r\n<a/>\r\n"
        "--b1\r\nContent-Type: application/octet-stream; "
        "name=\"../../x.p7s\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAEC\r\n"
        "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"..\"\r\n\r\nzz\r\n"
        "--b1--\r\n";
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const TEDSMailMessage m = ParseMailHeaders(raw.left(end + 2));
    EXPECT_EQ(m.FromName, QStringLiteral("Митниця"));
    EXPECT_EQ(m.FromAddr, QStringLiteral("customs@gov.test"));
    EXPECT_EQ(m.Subject, QStringLiteral("Перевірка"));
    EXPECT_EQ(m.MessageID, QStringLiteral("abc@gov.test"));
    EXPECT_EQ(m.MailTo, QStringLiteral("a@b.test,c@d.test,e@f.test"));
    EXPECT_EQ(HeaderMessageId(raw.left(end + 2)), QStringLiteral("abc@gov.test"));

    QTemporaryDir parent;
    // The parts go into a subfolder of a temporary folder, so a file written through ".." would
    // show up in the parent, which the count of the parent's files checks.
    const QString out = parent.filePath(QStringLiteral("run"));
    QDir().mkpath(out);
    QString text;
    const QStringList files = ExtractMessageParts(raw, out, text);
    // Two files are expected: the RFC 2231 name joined from its numbered pieces, and the "../../"
    // name cut to its last part. The part named only ".." gets no file.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], QDir(out).filePath(QStringLiteral("відп.xml")));
    EXPECT_EQ(files[1], QDir(out).filePath(QStringLiteral("x.p7s")));
    EXPECT_EQ(readFile(files[1]), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::Files).size(), 0); // nothing outside the folder
    // The quoted-printable body loses its trailing blanks.
    EXPECT_EQ(text, QStringLiteral("Текст"));
}

// Builds a bare Maildir with cur, new and tmp, fills it with four messages and runs listing,
// reading and deleting against it.
TEST(MailStore, ListsUnreadOfTheSendersReadsAndDeletes) {
    QTemporaryDir root;
    const QString md = root.filePath(QStringLiteral("Maildir"));
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(md + u'/' + QLatin1String(sub));
    QString error;
    // The root holds only the Maildir folder, not cur, new and tmp itself, so the check fails
    // there and sets error.
    EXPECT_FALSE(TestMaildir(root.path(), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(TestMaildir(md, error));

    // Every fake message has the same Message-ID and one base64 attachment, so the store has to
    // tell messages apart by file name, without the ":2," flag suffix.
    const auto msg = [](const char* from, const char* subject) {
        return QByteArray("From: ") + from + "\r\nSubject: " + subject +
               "\r\nMessage-ID: <x@y>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
               "boundary=b\r\n\r\n"
               "--b\r\nContent-Type: application/octet-stream; "
               "name=r.p7s\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               "QUJD\r\n--b--\r\n";
    };
    writeFile(md + QStringLiteral("/new/1001.M1.host"), msg("customs@gov.test", "one"));
    // The S flag marks this one as seen, so it is left out; the next one is left out because its
    // address differs, even though its display name quotes a listed sender.
    writeFile(md + QStringLiteral("/cur/1002.M2.host:2,S"), msg("customs@gov.test", "seen"));
    writeFile(md + QStringLiteral("/cur/1003.M3.host:2,F"),
              msg("\"customs@gov.test\" <evil@x.test>", "name only"));
    writeFile(md + QStringLiteral("/cur/1004.M4.host:2,"),
              msg("Customs <CUSTOMS@gov.test>", "two"));

    int calls = 0;
    QList<std::pair<int, int>> progress;
    const QList<TEDSMailMessage> list = ReadMaildirHeaders(
        md, {QStringLiteral("customs@gov.test")},
        [&](int total, int index, bool&) {
            ++calls;
            progress.append({total, index});
        },
        error);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(list.size(), 2);
    QStringList subjects;
    for (const TEDSMailMessage& m : list)
        subjects << m.Subject;
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // A total of 3 counts the unseen messages before sender filtering (1001, 1003, 1004), and the
    // first call has index 1; the closing call (0, -1) marks the end.
    EXPECT_EQ(progress.first(), std::make_pair(3, 1));
    EXPECT_EQ(progress.last(), std::make_pair(0, -1));
    // Reading leaves the flags as they were.
    EXPECT_TRUE(QFile::exists(md + QStringLiteral("/new/1001.M1.host")));

    QTemporaryDir out;
    QString text;
    const QStringList files =
        ReadMaildirContent(md, QStringLiteral("1004.M4.host"), out.path(), text);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readFile(files[0]), QByteArray("ABC"));
    // A name with a leading "../" is passed in as it is; the test only requires that text comes
    // back non-empty.
    ReadMaildirContent(md, QStringLiteral("../1004.M4.host"), out.path(), text);
    EXPECT_FALSE(text.isEmpty());

    // Only names that exist count, so "nope" is skipped and the result is 1.
    EXPECT_EQ(DeleteMaildirMessages(md, {QStringLiteral("1001.M1.host"), QStringLiteral("nope")}),
              1);
    EXPECT_FALSE(QFile::exists(md + QStringLiteral("/new/1001.M1.host")));
    // The three files in cur stay; only the one in new was removed.
    EXPECT_EQ(QDir(md + QStringLiteral("/cur")).entryList(QDir::Files).size(), 3);
    // An empty sender list yields an empty list, and a null progress callback is accepted.
    EXPECT_TRUE(ReadMaildirHeaders(md, {}, nullptr, error).isEmpty());
}
