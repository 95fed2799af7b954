/*
 * Maps the name=value pairs of section "main" to TMainParams and back through one table, kKeys.
 * Each entry names a key, a reader that parses and brings the stored text into range, and an
 * optional writer. Reading matches each pair to the first entry with the same name, ignoring case;
 * writing walks the table in order, which fixes the stored order. The signing library folder lives
 * in a section of its own and is read and written directly.
 */
#include "mainparams.h"

#include "langtext.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString kEdsSection = QStringLiteral("EdsSettings");
const QString kLibraryPath = QStringLiteral("LibraryPath");
// An empty value is never stored (it deletes the pair), so the native style needs a
// name of its own to survive a restart.
const QString kNativeSkin = QStringLiteral("Native");

// Blank or non-numeric text reads as 0, which each normaliser then maps into range: " 42 " reads
// 42, "abc" reads 0.
int number(const QString& value) {
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// 0, negatives and values above 0xFFFF read as 1058.
std::uint16_t language(int n) {
    return n > 0 && n <= 0xFFFF ? std::uint16_t(n) : LANG_UKRAINIAN;
}

// One key of the section: how a stored value is read and how it is written.
// A key without a writer is read only.
struct TKey {
    const char* Name;
    void (*Read)(TMainParams&, const QString&);
    QString (*Write)(const TMainParams&);
    // With OmitEmpty, a writer that returns empty leaves the key out instead of storing "Name=".
    bool OmitEmpty = false; // keys added later: not written while unset
};

// Stored numbers brought into the range of the control they feed.
int zoomPosition(int n) {
    // An unreadable value reads as 0 and so becomes 50.
    return std::clamp(n, 50, 150);
}
int printMode(int n) {
    return n >= 1 && n <= 3 ? n : 3;
}
int zoomItem(int n) {
    return n >= 0 && n <= 11 ? n : 0;
}
int pageCount(int n) {
    return n == 2 ? 2 : 1;
}
int cursorKind(int n) {
    return n == 2 ? 2 : 1;
}
int margin(int n) {
    return std::clamp(n, -100, 100);
}

// A table entry for the int member F: the stored text goes through number and then Norm, and is
// written back as a decimal.
template <int TMainParams::*F, int (*Norm)(int)> constexpr TKey Number(const char* name) {
    return {name, [](TMainParams& p, const QString& v) { p.*F = Norm(number(v)); },
            [](const TMainParams& p) { return QString::number(p.*F); }};
}
template <bool TMailParams::*F> constexpr TKey MailFlag(const char* name) {
    // Any nonzero number reads as true; written as "1" or "0".
    return {name, [](TMainParams& p, const QString& v) { p.Mail.*F = number(v) != 0; },
            [](const TMainParams& p) { return flag(p.Mail.*F); }};
}
template <QString TMailParams::*F> constexpr TKey MailText(const char* name) {
    return {name, [](TMainParams& p, const QString& v) { p.Mail.*F = v; },
            [](const TMainParams& p) { return p.Mail.*F; }};
}
template <QString TMailParams::*F> constexpr TKey MailOptionalText(const char* name) {
    return {name, [](TMainParams& p, const QString& v) { p.Mail.*F = v; },
            [](const TMainParams& p) { return p.Mail.*F; }, true};
}
template <QString TMailParams::*F, bool TMailParams::*Lost>
constexpr TKey MailSecret(const char* name) {
    return {
        name,
        [](TMainParams& p, const QString& v) { p.Mail.*F = UnprotectSecret(v, &(p.Mail.*Lost)); },
        [](const TMainParams& p) { return ProtectSecret(p.Mail.*F); }};
}

using M = TMailParams;
using P = TMainParams;

// In the order they are written.
const TKey kKeys[] = {
    {"Current_Language", [](P& p, const QString& v) { p.Language = language(number(v)); },
     [](const P& p) { return QString::number(p.Language); }},
    Number<&P::CurrentZoom, zoomPosition>("CurrentZoom"),
    Number<&P::PrintBlank, printMode>("PrintBlank"),
    Number<&P::ZoomPage, zoomItem>("zoompage"),
    Number<&P::Pages, pageCount>("pages"),
    {"grid", [](P& p, const QString& v) { p.Grid = number(v) == 1; },
     [](const P& p) { return flag(p.Grid); }},
    Number<&P::Cursor, cursorKind>("cursor"),
    Number<&P::MarginTop, margin>("margintop"),
    Number<&P::MarginRight, margin>("marginright"),
    Number<&P::MarginBot, margin>("marginbot"),
    Number<&P::MarginLeft, margin>("marginleft"),
    {"AppSkinName",
     [](P& p, const QString& v) {
         // "Native" in any case reads as the native style, the empty name; the writer turns empty
         // back into "Native".
         p.AppSkinName = v.compare(kNativeSkin, Qt::CaseInsensitive) == 0 ? QString() : v;
     },
     [](const P& p) { return p.AppSkinName.isEmpty() ? kNativeSkin : p.AppSkinName; }},
    MailFlag<&M::ReadFromPOP3>("ReadFromPOP3"),
    MailFlag<&M::ForceReadMail>("ForceReadMail"),
    MailFlag<&M::UseMail>("UseMail"),
    MailText<&M::DuaneCode>("DuaneCode"),
    MailText<&M::AddDuaneCode>("AddDuaneCode"),
    MailText<&M::POP3Port>("POP3Port"),
    MailText<&M::POP3Server>("POP3Server"),
    MailText<&M::POP3User>("POP3User"),
    MailSecret<&M::POP3Pswd, &M::POP3PswdLost>("POP3Password"),
    MailFlag<&M::Pop3SSL>("Pop3SSL"),
    MailFlag<&M::UseImap>("UseImap"),
    MailText<&M::SmtpPort>("SmtpPort"),
    MailText<&M::SmtpServer>("SmtpServer"),
    MailText<&M::SmtpMailAddr>("SmtpMailAddr"),
    MailText<&M::SmtpUser>("SmtpUser"),
    MailSecret<&M::SmtpPassword, &M::SmtpPasswordLost>("SmtpPassword"),
    MailFlag<&M::SmtpAuthenticate>("SmtpAuthenticate"),
    MailFlag<&M::SmtpSSL>("SmtpSSL"),
    MailFlag<&M::NotifyOnSuccess>("NotifyOnSuccess"),
    MailFlag<&M::RemoveOnSuccess>("RemoveOnSuccess"),
    MailFlag<&M::UseSoap>("UseSoap"),
    MailOptionalText<&M::MailCAFile>("MailCAFile"),
    MailOptionalText<&M::MaildirPath>("MaildirPath"),
    {"MailWatchMinutes",
     [](P& p, const QString& v) { p.Mail.WatchMinutes = std::clamp(number(v), 0, 1440); },
     [](const P& p) {
         // 0 writes empty, which OmitEmpty leaves out; on reading, values are clamped to 0..1440.
         return p.Mail.WatchMinutes > 0 ? QString::number(p.Mail.WatchMinutes) : QString();
     },
     true},
    {"MailTo", [](P& p, const QString& v) { p.Mail.MailTo = v; }, nullptr},
};

} // namespace

// The language starts as the current one, so it survives a missing key; ApplySkin is set whenever
// any pair exists, even with no skin key.
TMainParams MainParamsFromPairs(const QStringList& Pairs) {
    TMainParams p;
    p.Language = GetCurrentLanguage();
    p.ApplySkin = !Pairs.isEmpty();
    for (const QString& line : Pairs) {
        // Names with no table entry are ignored; a repeated key is read again, so its last value
        // wins.
        const QString name = NameOf(line);
        for (const TKey& key : kKeys)
            if (name.compare(QLatin1String(key.Name), Qt::CaseInsensitive) == 0) {
                key.Read(p, ValueOf(line));
                break;
            }
    }
    return p;
}

QStringList MainParamsToPairs(const TMainParams& Params) {
    QStringList pairs;
    for (const TKey& key : kKeys)
        if (key.Write) {
            const QString value = key.Write(Params);
            // An empty MailCAFile is left out, while an empty SmtpServer is still written as
            // "SmtpServer=".
            if (!key.OmitEmpty || !value.isEmpty())
                pairs.append(QLatin1String(key.Name) + u'=' + value);
        }
    return pairs;
}

QString ReadEdsLibraryPath() {
    TXmlIniFile ini;
    return ini.ReadString(kEdsSection, kLibraryPath);
}

void WriteEdsLibraryPath(const QString& Dir) {
    TXmlIniFile ini;
    // An empty name or one that is not a folder removes the key, so a folder deleted since it was
    // chosen is dropped on the next write.
    if (!Dir.isEmpty() && QFileInfo(Dir).isDir())
        ini.WriteString(kEdsSection, kLibraryPath, Dir);
    else
        ini.DeleteKey(kEdsSection, kLibraryPath);
}
