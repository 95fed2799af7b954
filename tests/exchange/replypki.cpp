/*
 * Builds, once per process, a small PKI in a temporary directory with the openssl command line: a
 * CA, a signer certificate it issues, and a self-signed impostor with the signer's subject. Get
 * creates the instance and records Make's result in Ok. Sign writes each content to a numbered
 * file and signs it with cms, while Trust and ExchangeXml hand out the CA PEM and the signer's
 * SHA-256 pin. The free functions build reply XML and zipped reply packages, run a package through
 * TReplyProcessor as mail from customs, and journal a delivered mail send.
 */
#include "replypki.h"

#include "exchangejournal.h"
#include "exchangestate.h"
#include "mailparams.h"
#include "replyprocessor.h"
#include "safezip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

// Make runs only on the first call, through the initialiser of a second static. Later calls return
// the same instance even if Make failed, which is why callers check Ok.
TReplyPki& TReplyPki::Get() {
    static TReplyPki pki;
    static const bool made = pki.Ok = pki.Make();
    (void)made;
    return pki;
}

// Runs openssl in the PKI directory, so relative file names in Args resolve there. It waits up to
// 120 s and counts only a normal exit with code 0 as success. A failure becomes a non-fatal test
// failure that includes openssl's stderr.
bool TReplyPki::Run(const QStringList& Args) {
    QProcess p;
    p.setWorkingDirectory(FDir.path());
    p.start(QStringLiteral(PELMO_OPENSSL), Args);
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "openssl " << Args.join(u' ').toStdString() << ": "
                      << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
    return ok;
}

bool TReplyPki::Make() {
    QFile cnf(FDir.filePath(QStringLiteral("pki.cnf")));
    if (!cnf.open(QIODevice::WriteOnly)) return false;
    // Two extension sections are defined: v3_ca for the CA, and v3_signer for end-entity
    // certificates with signature and non-repudiation usage. Setting prompt = no with a
    // placeholder dn lets -subj supply the real names.
    cnf.write(
        "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
        "[v3_ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = hash\n"
        "[v3_signer]\nbasicConstraints = CA:FALSE\nkeyUsage = "
        "critical,digitalSignature,nonRepudiation\n"
        "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
    cnf.close();
    // Making RSA keys was most of a test's time: the keys are kept with the tests, the
    // certificates over them are made every run.
    for (const char* who : {"ca", "signer", "rogue"}) {
        // Copies reply-ca.key, reply-signer.key and reply-rogue.key. QFile::copy does not
        // overwrite an existing target, and any failed copy ends Make.
        const QString to = FDir.filePath(QString::fromLatin1(who) + QStringLiteral(".key"));
        if (!QFile::copy(QStringLiteral(PELMO_TEST_KEYS "/reply-%1.key").arg(QLatin1String(who)),
                         to))
            return false;
    }
    // The signer and the impostor share this exact subject, so only the issuer and the key tell
    // them apart.
    const QString subject =
        QStringLiteral("/CN=Митниця/O=Державна митна служба/organizationIdentifier=43115923");
    // The order matters, and the first failure stops the chain: the CA, then the signer's request,
    // its issue by the CA, the impostor, and finally a DER copy of the signer certificate used for
    // the pin.
    if (!Run({"req", "-x509", "-config", "pki.cnf", "-extensions", "v3_ca", "-utf8", "-key",
              "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=Test Customs CA"}) ||
        !Run({"req", "-new", "-config", "pki.cnf", "-utf8", "-key", "signer.key", "-out",
              "signer.csr", "-subj", subject}) ||
        !Run({"x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
              "-CAcreateserial", "-days", "30", "-extfile", "pki.cnf", "-extensions", "v3_signer",
              "-out", "signer.pem"}) ||
        // The impostor: the same name, issued by itself.
        !Run({"req", "-x509", "-config", "pki.cnf", "-extensions", "v3_signer", "-utf8", "-key",
              "rogue.key", "-out", "rogue.pem", "-days", "30", "-subj", subject}) ||
        !Run({"x509", "-in", "signer.pem", "-outform", "DER", "-out", "signer.der"}))
        return false;
    QFile ca(FDir.filePath(QStringLiteral("ca.pem"))),
        der(FDir.filePath(QStringLiteral("signer.der")));
    if (!ca.open(QIODevice::ReadOnly) || !der.open(QIODevice::ReadOnly)) return false;
    CaPem = QString::fromLatin1(ca.readAll());
    // The pin is the lowercase hex SHA-256 of the signer certificate's DER bytes.
    SignerSha256 = QString::fromLatin1(
        QCryptographicHash::hash(der.readAll(), QCryptographicHash::Sha256).toHex());
    return true;
}

QByteArray TReplyPki::Sign(const QByteArray& Content, bool Impostor, bool Detached) {
    // Each call takes a new number, so earlier signatures are never overwritten: the first call
    // uses 1.in and 1.p7s. An empty result means some step failed.
    const QString n = QString::number(++FCount);
    QFile in(FDir.filePath(n + QStringLiteral(".in")));
    if (!in.open(QIODevice::WriteOnly) || in.write(Content) != Content.size()) return {};
    in.close();
    const QString who = Impostor ? QStringLiteral("rogue") : QStringLiteral("signer");
    QStringList args{"cms",     "-sign",      "-binary", "-outform",   "DER",  "-in",     n + ".in",
                     "-signer", who + ".pem", "-inkey",  who + ".key", "-out", n + ".p7s"};
    // -nodetach embeds Content in the signature; without it the signature is detached and carries
    // no content.
    if (!Detached) args << QStringLiteral("-nodetach");
    if (!Run(args)) return {};
    QFile out(FDir.filePath(n + QStringLiteral(".p7s")));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

// Pinned adds the signer's pin to the CA anchor; unpinned, only the CA is carried.
TReplyTrust TReplyPki::Trust(bool Pinned) const {
    TReplyTrust t;
    t.CaPem << CaPem.toLatin1();
    if (Pinned) t.SignerPins << SignerSha256;
    return t;
}

QByteArray TReplyPki::ExchangeXml(bool Pinned) const {
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exchange>\n  <trust>\n    <ca>\n" +
                   CaPem.toLatin1() + "    </ca>\n";
    // The CA PEM goes into <ca> as it is; Pinned adds a signer element carrying the hex pin.
    if (Pinned) x += "    <signer sha256=\"" + SignerSha256.toLatin1() + "\"/>\n";
    return x + "  </trust>\n</exchange>\n";
}

QByteArray ReplyXml(int CorId, int ActionCode) {
    // The MessageID ends with CorId padded to six digits, so CorId 42 ends in -000042.
    const QByteArray id = "20261214153012-" + QByteArray::number(CorId).rightJustified(6, '0');
    // A positive ActionCode gives an EdAction carrying that code; zero or a negative value gives a
    // plain EdResponse.
    if (ActionCode > 0)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EdAction><ActionCode>" +
               QByteArray::number(ActionCode) + "</ActionCode><MessageID>" + id +
               "</MessageID><OrgName>Митниця</OrgName></EdAction>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EdResponse><MessageID>" + id +
           "</MessageID></EdResponse>";
}

QByteArray ReplyPackage(const QByteArray& Xml, bool Sign, bool Impostor, bool Detached) {
    TZipWriter w;
    EXPECT_TRUE(w.CreateInMemory());
    // The doclist names exactly one document, r.xml, which is the member added next.
    w.AddBytes(QStringLiteral("doclist.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor "
               "version=\"3\"><Document><ID>1</ID><DocCode>62"
               "</DocCode><FileName>r.xml</FileName></Document></cor>");
    w.AddBytes(QStringLiteral("r.xml"), Xml);
    // The signature member is named after the document with .p7s added; if Sign fails, that member
    // is empty.
    if (Sign)
        w.AddBytes(QStringLiteral("r.xml.p7s"), TReplyPki::Get().Sign(Xml, Impostor, Detached));
    QByteArray out;
    EXPECT_TRUE(w.Close(&out));
    return out;
}

bool ReceiveReply(TdmRemote& Remote, const QByteArray& Package, const QString& FileName,
                  const QString& ServerId) {
    QTemporaryDir dir;
    QFile f(dir.filePath(FileName));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(Package) == Package.size());
    f.close();
    TReplyProcessor p(TMailParams{}, &Remote);
    p.Trust = TReplyPki::Get().Trust();
    TEDSMailMessage m;
    m.FromAddr = QStringLiteral("customs@customs.test");
    m.ServerId = ServerId;
    THtmlProducer report;
    bool processed = false;
    const QString error = p.ProcessExchangeFile(f.fileName(), &m, false, false, report, &processed);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return processed;
}

// Journals an entry with direction 0 from user 1 and records it as Delivered at the time the
// journal stored. The outcome is recorded only if the journal write succeeded.
bool JournalMailSend(const QSqlDatabase& Db, int CorId, QString* Error) {
    TExchangeLogEntry e;
    e.Dir = 0;
    e.CorId = CorId;
    e.FileName = QStringLiteral("cert%1.imfx").arg(CorId);
    e.Description = QStringLiteral("in@customs.test");
    e.SentBy = 1;
    e.Bytes = "PK package";
    QDateTime stored;
    return WriteExchangeJournal(Db, e, Error, &stored) &&
           RecordSendOutcome(Db, CorId, e.FileName, e.Description, TSendState::Delivered, stored,
                             "ab", "", Error);
}
