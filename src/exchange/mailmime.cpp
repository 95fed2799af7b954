/*
 * Builds outgoing MIME messages and reads incoming ones with libetpan. When writing, non-ASCII
 * header text becomes encoded words in windows-1251, or UTF-8 when that fails. The text part is
 * sent as quoted-printable and each file as base64 under a random boundary. When reading, header
 * fields fill a listing entry, and a walk over a full message's part tree saves each named,
 * attachment or non-plain-text part as a file and gathers the plain-text parts into one text. All
 * charset conversion goes through one iconv helper.
 */
#include "mailmime.h"

#include <libetpan/libetpan.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <strings.h>

namespace {

// iconv in one call; false when a character has no place in the target.
bool convert(const char* to, const char* from, const QByteArray& in, QByteArray& out) {
    // The output buffer is four times the input plus 16 bytes and filled in a single call. Running
    // out of room, an invalid input sequence or an unknown charset therefore all return false,
    // never a partial result.
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return false;
    // dstLeft is the unused tail of the buffer, so cutting it leaves only the converted bytes.
    out.resize(out.size() - static_cast<qsizetype>(dstLeft));
    return true;
}

bool toCp1251(const QString& text, QByteArray& out) {
    return convert("WINDOWS-1251", "UTF-8", text.toUtf8(), out);
}

QString fromCharset(const QByteArray& bytes, QByteArray charset) {
    charset = charset.trimmed().toLower();
    // These three are read as UTF-8 directly. An unknown charset, or bytes that do not convert,
    // also fall back to UTF-8 instead of failing.
    if (charset.isEmpty() || charset == "utf-8" || charset == "us-ascii")
        return QString::fromUtf8(bytes);
    QByteArray out;
    if (convert("UTF-8", charset.constData(), bytes, out)) return QString::fromUtf8(out);
    return QString::fromUtf8(bytes);
}

bool isAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 126 || c.unicode() < 32) return false;
    return true;
}

bool validUtf8(const QByteArray& b) {
    QByteArray out;
    // Converting to UTF-16LE succeeds only when the bytes are valid UTF-8; the converted result is
    // thrown away.
    return convert("UTF-16LE", "UTF-8", b, out);
}

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    // Each line holds 76 Base64 characters and ends in CRLF; 114 input bytes give 152 characters,
    // written as two lines of 76.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray quotedPrintable(const QByteArray& data) {
    QByteArray out;
    int lineLen = 0;
    const auto put = [&](const QByteArray& piece) {
        // A piece that would carry the line past 75 characters goes after a soft line break, so an
        // encoded line with its trailing '=' stays within 76.
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += static_cast<int>(piece.size());
    };
    for (qsizetype i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // CR is dropped and LF is written as CRLF, so LF and CRLF input give the same output.
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\r\n";
            lineLen = 0;
            continue;
        }
        // A space is literal only when more text follows on the line. Before a line end it is
        // written as =20, so it is not lost as trailing space.
        const bool lineEnd = i + 1 == data.size() || data[i + 1] == '\n' || data[i + 1] == '\r';
        // '=' and every byte outside printable ASCII become '=' with two upper-case hex digits, so
        // a tab is =09.
        if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !lineEnd) ||
            (c == '.' && lineLen > 0))
            put(QByteArray(1, static_cast<char>(c)));
        else
            put(QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
    }
    return out;
}

QString oneLine(const QString& s) {
    QString t = s;
    // Turning CR and LF into spaces keeps any value on its own header line.
    t.replace(u'\r', u' ').replace(u'\n', u' ');
    return t;
}

// A quoted header parameter value of plain ASCII.
QByteArray quoted(const QString& s) {
    // Callers pass only text that isAscii accepted, so the Latin-1 conversion loses nothing; the
    // name a"b is written as "a\"b".
    QByteArray b = s.toLatin1();
    b.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + b + '"';
}

QByteArray contentTypeOf(const QString& file) {
    // Any name containing ".p7s", anywhere and in any case, is sent as octet-stream. Other types
    // come from the extension alone, with octet-stream for an unknown one.
    if (QFileInfo(file).fileName().contains(QStringLiteral(".p7s"), Qt::CaseInsensitive))
        return "application/octet-stream";
    const QMimeType t = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    return t.isValid() && !t.isDefault() ? t.name().toLatin1()
                                         : QByteArray("application/octet-stream");
}

// The file name parameters: plain ASCII as is; otherwise an encoded word for
// older readers and the RFC 2231 form.
QByteArray fileNameParams(const QString& name) {
    if (isAscii(name)) return "; filename=" + quoted(name);
    // The RFC 2231 value uses windows-1251 bytes when the name fits that charset, and UTF-8
    // otherwise.
    QByteArray cs = "windows-1251", bytes;
    if (!toCp1251(name, bytes)) {
        cs = "utf-8";
        bytes = name.toUtf8();
    }
    QByteArray ext = cs + "''";
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Letters, digits and the listed marks stay as they are; every other byte becomes %XX, so
        // a space is %20.
        if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c))
            ext += static_cast<char>(c);
        else
            ext += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    // The encoded words are joined by a space instead of a folded line break, because they sit
    // inside one quoted value.
    return "; filename=\"" + EncodeHeaderText(name).replace("\r\n ", " ") + "\"; filename*=" + ext;
}

QByteArray timeZoneOffset() {
    // An offset of -16200 seconds gives 270 minutes and is written "-0430". The sign is taken
    // before abs, so hours and minutes stay positive.
    const int secs = QDateTime::currentDateTime().offsetFromUtc();
    const int mins = std::abs(secs) / 60;
    return QByteArray(secs < 0 ? "-" : "+") + QByteArray::number(mins / 60).rightJustified(2, '0') +
           QByteArray::number(mins % 60).rightJustified(2, '0');
}

// ---- reading ----

QByteArray paramName(const char* n) {
    // A missing name becomes empty, and every name is lower-cased so that parameter matching
    // ignores case.
    return QByteArray(n ? n : "").toLower();
}

// "name", "name*", "name*0", "name*0*", ... gathered into one decoded value.
QString gatherParam(const QList<QPair<QByteArray, QByteArray>>& params, const QByteArray& base) {
    QByteArray ext;
    bool extended = false;
    QList<QPair<int, QByteArray>> pieces;
    for (const auto& [name, value] : params) {
        // A single extended value, name*, wins over everything else and is decoded at once.
        if (name == base + "*") {
            return DecodeExtendedValue(value);
        }
        if (name.startsWith(base + "*")) {
            QByteArray rest = name.mid(base.size() + 1);
            const bool pct = rest.endsWith('*');
            if (pct) rest.chop(1);
            bool ok = false;
            const int n = rest.toInt(&ok);
            // Pieces whose index is not a number are ignored.
            if (!ok) continue;
            if (n == 0 && pct) extended = true;
            QByteArray v = value;
            if (pct && n > 0) { // later pieces carry no charset
                v = QByteArray::fromPercentEncoding(v);
                v = "\x01" + v; // marks an already decoded piece
            }
            pieces.append({n, v});
        }
    }
    if (!pieces.isEmpty()) {
        // Pieces are joined in index order, whatever order they arrived in. For
        // filename*0*=us-ascii''a%20b and filename*1=.txt, piece 0 gives charset us-ascii and the
        // bytes "a b", piece 1 adds ".txt", and the result is "a b.txt".
        std::sort(pieces.begin(), pieces.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        QByteArray charset;
        QByteArray raw;
        for (const auto& [n, v] : pieces) {
            if (n == 0 && extended) {
                const qsizetype q1 = v.indexOf('\'');
                const qsizetype q2 = q1 >= 0 ? v.indexOf('\'', q1 + 1) : -1;
                charset = q1 >= 0 ? v.left(q1) : QByteArray();
                raw += QByteArray::fromPercentEncoding(q2 >= 0 ? v.mid(q2 + 1) : v);
            } else {
                raw += v.startsWith('\x01') ? v.mid(1) : v;
            }
        }
        // Only a starred first piece declares a charset. Without one, the joined bytes are read as
        // header text, which decodes encoded words.
        return extended ? fromCharset(raw, charset) : DecodeHeaderText(raw);
    }
    // With no continuation pieces, the plain parameter is used.
    for (const auto& [name, value] : params)
        if (name == base) return DecodeHeaderText(value);
    return {};
}

// The state carried through one walk: the folder for saved files, the top-level text, the texts of
// nested parts, and the paths saved so far, which also keep two parts of one message from sharing
// a name.
struct TPartWalk {
    QString folder;
    QString body;
    bool bodySet = false;
    QStringList lines;
    QStringList files;
};

QByteArray decodedBody(mailmime_data* data) {
    // Only text data is decoded; any other kind of data, or a failed decode, gives an empty body.
    if (!data || data->dt_type != MAILMIME_DATA_TEXT) return {};
    const char* p = data->dt_data.dt_text.dt_data;
    const size_t len = data->dt_data.dt_text.dt_length;
    if (!data->dt_encoded) return QByteArray(p, static_cast<qsizetype>(len));
    size_t idx = 0;
    char* out = nullptr;
    size_t outLen = 0;
    // libetpan undoes the transfer encoding named by dt_encoding into a buffer that must be
    // released with mailmime_decoded_part_free.
    if (mailmime_part_parse(p, len, &idx, data->dt_encoding, &out, &outLen) != MAILIMF_NO_ERROR)
        return {};
    QByteArray b(out, static_cast<qsizetype>(outLen));
    mailmime_decoded_part_free(out);
    return b;
}

// Only trailing white space is removed; leading indentation is kept.
QString rtrim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

void walk(mailmime* mime, TPartWalk& w, bool top) {
    if (!mime) return;
    if (mime->mm_type == MAILMIME_MULTIPLE) {
        for (clistiter* it = clist_begin(mime->mm_data.mm_multipart.mm_mp_list); it;
             it = clist_next(it))
            walk(static_cast<mailmime*>(clist_content(it)), w, false);
        return;
    }
    if (mime->mm_type == MAILMIME_MESSAGE) {
        // An embedded message keeps its parent's top flag.
        walk(mime->mm_data.mm_message.mm_msg_mime, w, top);
        return;
    }
    QList<QPair<QByteArray, QByteArray>> dispParams, typeParams;
    bool attachment = false;
    if (mime->mm_mime_fields) {
        for (clistiter* it = clist_begin(mime->mm_mime_fields->fld_list); it; it = clist_next(it)) {
            auto* f = static_cast<mailmime_field*>(clist_content(it));
            if (f->fld_type != MAILMIME_FIELD_DISPOSITION || !f->fld_data.fld_disposition) continue;
            mailmime_disposition* d = f->fld_data.fld_disposition;
            // With several Content-Disposition fields the last one decides whether the part is an
            // attachment, while the parameters of all of them are collected.
            attachment =
                d->dsp_type && d->dsp_type->dsp_type == MAILMIME_DISPOSITION_TYPE_ATTACHMENT;
            for (clistiter* p = clist_begin(d->dsp_parms); p; p = clist_next(p)) {
                auto* parm = static_cast<mailmime_disposition_parm*>(clist_content(p));
                if (parm->pa_type == MAILMIME_DISPOSITION_PARM_FILENAME)
                    dispParams.append({"filename", QByteArray(parm->pa_data.pa_filename)});
                else if (parm->pa_type == MAILMIME_DISPOSITION_PARM_PARAMETER &&
                         parm->pa_data.pa_parameter)
                    dispParams.append({paramName(parm->pa_data.pa_parameter->pa_name),
                                       QByteArray(parm->pa_data.pa_parameter->pa_value)});
            }
        }
    }
    bool isText = true; // a part without a type is text/plain
    QByteArray charset;
    if (mailmime_content* ct = mime->mm_content_type) {
        // Only text/plain counts as text; text/html, for example, is handled as a file.
        isText = ct->ct_type && ct->ct_type->tp_type == MAILMIME_TYPE_DISCRETE_TYPE &&
                 ct->ct_type->tp_data.tp_discrete_type->dt_type == MAILMIME_DISCRETE_TYPE_TEXT &&
                 ct->ct_subtype && strcasecmp(ct->ct_subtype, "plain") == 0;
        for (clistiter* p = clist_begin(ct->ct_parameters); p; p = clist_next(p)) {
            auto* parm = static_cast<mailmime_parameter*>(clist_content(p));
            typeParams.append({paramName(parm->pa_name), QByteArray(parm->pa_value)});
            // When charset appears more than once, the last one wins.
            if (paramName(parm->pa_name) == "charset") charset = parm->pa_value;
        }
    }
    // The disposition's filename comes first, and the type's name second.
    QString name = gatherParam(dispParams, "filename");
    if (name.isEmpty()) name = gatherParam(typeParams, "name");
    const QByteArray body = decodedBody(mime->mm_data.mm_single);
    // A part becomes a file when it has a name, is marked as an attachment or is not plain text.
    // One that yields no usable name, such as an unnamed text/html part, is dropped entirely.
    if (!name.isEmpty() || attachment || !isText) {
        const QString safe = SafeAttachmentName(name);
        if (safe.isEmpty()) return;
        // A second attachment of the same name gets a name of its own: none is lost.
        QString path = QDir(w.folder).filePath(safe);
        // If a.xml already exists on disk or was saved earlier in this message, the next tries are
        // "a (2).xml", "a (3).xml" and so on; for a.tar.gz the number goes before "gz".
        for (int n = 2; w.files.contains(path) || QFileInfo::exists(path); ++n) {
            const QFileInfo f(safe);
            const QString suffix = f.suffix().isEmpty() ? QString() : u'.' + f.suffix();
            path = QDir(w.folder).filePath(
                QStringLiteral("%1 (%2)%3").arg(f.completeBaseName()).arg(n).arg(suffix));
        }
        QSaveFile out(path);
        // QSaveFile writes a temporary file and renames it on commit, so a failed or short write
        // leaves no file behind and the path is not recorded.
        if (out.open(QIODevice::WriteOnly) && out.write(body) == body.size() && out.commit())
            w.files << path;
        return;
    }
    QString text = fromCharset(body, charset);
    // Line ends become LF, and trailing white space is cut before the text is stored.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = rtrim(text);
    if (top) {
        w.body = text;
        w.bodySet = true;
    } else {
        w.lines << text;
    }
}

using TMimePtr = std::unique_ptr<mailmime, decltype(&mailmime_free)>;
using TFieldsPtr = std::unique_ptr<mailimf_fields, decltype(&mailimf_fields_free)>;

QString mailboxAddr(mailimf_mailbox* mb) {
    // A missing mailbox or address gives an empty string.
    return mb && mb->mb_addr_spec ? QString::fromUtf8(mb->mb_addr_spec) : QString();
}

} // namespace

QByteArray EncodeHeaderText(const QString& Text) {
    const QString text = oneLine(Text);
    // Pure printable ASCII goes out unchanged, after CR and LF have become spaces.
    if (isAscii(text)) return text.toLatin1();
    QByteArray charset = "windows-1251";
    QList<QByteArray> chunks; // each fits one encoded word of at most 75 characters
    QByteArray all;
    if (toCp1251(text, all)) {
        // 42 windows-1251 bytes give 56 Base64 characters; with the 17 of "=?windows-1251?B?" and
        // the closing "?=", that is exactly 75.
        for (qsizetype i = 0; i < all.size(); i += 42)
            chunks << all.mid(i, 42);
    } else {
        charset = "utf-8";
        QByteArray cur;
        for (qsizetype i = 0; i < text.size();) { // never split a character
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QByteArray ch = text.mid(i, n).toUtf8();
            // 39 UTF-8 bytes give at most 52 Base64 characters, or 64 with "=?utf-8?B?" and "?="
            // around them. A surrogate pair is taken as one character, so its bytes stay in one
            // word.
            if (cur.size() + ch.size() > 39) {
                chunks << cur;
                cur.clear();
            }
            cur += ch;
            i += n;
        }
        if (!cur.isEmpty()) chunks << cur;
    }
    QByteArray out;
    for (const QByteArray& c : chunks) {
        // Each further word starts a folded line, made of CRLF and a space.
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?" + charset + "?B?" + c.toBase64() + "?=";
    }
    return out;
}

QString DecodeHeaderText(const QByteArray& Raw) {
    if (Raw.isEmpty()) return {};
    // Undeclared 8-bit bytes are read as UTF-8 when the whole value is valid UTF-8, and as
    // windows-1251 otherwise; encoded words come out as UTF-8 either way.
    const char* fallback = validUtf8(Raw) ? "utf-8" : "windows-1251";
    size_t idx = 0;
    char* out = nullptr;
    if (mailmime_encoded_phrase_parse(fallback, Raw.constData(), static_cast<size_t>(Raw.size()),
                                      &idx, "utf-8", &out) != MAILIMF_NO_ERROR)
        return QString::fromUtf8(Raw).trimmed();
    const QString s = QString::fromUtf8(out);
    // The converted string was allocated by libetpan and is released with free.
    std::free(out);
    return s;
}

QString DecodeExtendedValue(const QByteArray& Raw) {
    const qsizetype q1 = Raw.indexOf('\'');
    const qsizetype q2 = q1 >= 0 ? Raw.indexOf('\'', q1 + 1) : -1;
    // Without charset'language' in front, the value is only percent-decoded and read as UTF-8.
    // With it, the language is ignored, so us-ascii'en'a%20b gives "a b".
    if (q2 < 0) return QString::fromUtf8(QByteArray::fromPercentEncoding(Raw));
    return fromCharset(QByteArray::fromPercentEncoding(Raw.mid(q2 + 1)), Raw.left(q1));
}

QByteArray BuildMimeMessage(const TOutgoingMail& Mail, QString& Error) {
    // The boundary starts with "=_", which cannot occur in the body: quoted-printable writes '='
    // only before hex digits or a line break, and Base64 pads with '=' only at the end of its last
    // line.
    const QByteArray boundary = "=_pelmo_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString fromAddr = oneLine(Mail.FromAddr).trimmed();
    const QString domain = fromAddr.section(u'@', 1).trimmed();
    QByteArray h;
    // The C locale keeps day and month names in English, whatever the user's locale.
    h += "Date: " +
         QLocale::c()
             .toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss "))
             .toLatin1() +
         timeZoneOffset() + "\r\n";
    const QString fromName = Mail.FromName.isEmpty() ? fromAddr : Mail.FromName;
    h += "From: " + (isAscii(fromName) ? quoted(fromName) : EncodeHeaderText(fromName)) + " <" +
         fromAddr.toUtf8() + ">\r\n";
    h += "To: <" + oneLine(Mail.To).trimmed().toUtf8() + ">\r\n";
    h += "Subject: " + EncodeHeaderText(Mail.Subject) + "\r\n";
    // The Message-ID's domain is the sender's address after the first '@', up to any second one;
    // an empty or non-ASCII domain is replaced by a fixed local name.
    h += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@" +
         (domain.isEmpty() || !isAscii(domain) ? QByteArray("pelmo.local") : domain.toLatin1()) +
         ">\r\n";
    h += "MIME-Version: 1.0\r\n";

    const auto textPart = [&]() {
        QByteArray body;
        QByteArray cs = "windows-1251";
        if (!toCp1251(Mail.Text, body)) {
            cs = "utf-8";
            body = Mail.Text.toUtf8();
        }
        return "Content-Type: text/plain; charset=\"" + cs +
               "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(body) +
               "\r\n";
    };
    // Without files, the text part's own headers follow the message headers directly and the
    // message is a single part.
    if (Mail.Files.isEmpty()) {
        return h + textPart();
    }
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    // This preamble is shown only by readers that do not understand MIME.
    h += "This is a multi-part message in MIME format.\r\n";
    // When HasText is false, the multipart holds files only.
    if (Mail.HasText) h += "--" + boundary + "\r\n" + textPart();
    for (const QString& file : Mail.Files) {
        QFile f(file);
        // One unreadable file fails the whole message: the result is empty and the reason is in
        // Error.
        if (!f.open(QIODevice::ReadOnly)) {
            Error = QStringLiteral("%1: %2").arg(file, f.errorString());
            return {};
        }
        const QByteArray data = f.readAll();
        const QString name = oneLine(QFileInfo(file).fileName());
        const QByteArray type = contentTypeOf(file);
        const QByteArray nameParam =
            isAscii(name) ? quoted(name) : '"' + EncodeHeaderText(name).replace("\r\n ", " ") + '"';
        h += "--" + boundary + "\r\n";
        h += "Content-Type: " + type + "; name=" + nameParam + "\r\n";
        h += "Content-Transfer-Encoding: base64\r\n";
        h += "Content-Disposition: attachment" + fileNameParams(name) + "\r\n\r\n";
        h += base64Lines(data);
    }
    // The closing boundary ends with "--".
    h += "--" + boundary + "--\r\n";
    return h;
}

QString HeaderMessageId(const QByteArray& Header) {
    size_t idx = 0;
    mailimf_fields* raw = nullptr;
    // A header that does not parse gives an empty id; otherwise the result is the value of the
    // first Message-ID field.
    if (mailimf_fields_parse(Header.constData(), static_cast<size_t>(Header.size()), &idx, &raw) !=
        MAILIMF_NO_ERROR)
        return {};
    TFieldsPtr fields(raw, mailimf_fields_free);
    for (clistiter* it = clist_begin(fields->fld_list); it; it = clist_next(it)) {
        auto* f = static_cast<mailimf_field*>(clist_content(it));
        if (f->fld_type == MAILIMF_FIELD_MESSAGE_ID && f->fld_data.fld_message_id)
            return QString::fromUtf8(f->fld_data.fld_message_id->mid_value);
    }
    return {};
}

TEDSMailMessage ParseMailHeaders(const QByteArray& Header) {
    TEDSMailMessage m;
    size_t idx = 0;
    mailimf_fields* raw = nullptr;
    if (mailimf_fields_parse(Header.constData(), static_cast<size_t>(Header.size()), &idx, &raw) !=
        MAILIMF_NO_ERROR)
        return m;
    TFieldsPtr fields(raw, mailimf_fields_free);
    QStringList to;
    for (clistiter* it = clist_begin(fields->fld_list); it; it = clist_next(it)) {
        auto* f = static_cast<mailimf_field*>(clist_content(it));
        switch (f->fld_type) {
        case MAILIMF_FIELD_FROM:
            if (f->fld_data.fld_from && f->fld_data.fld_from->frm_mb_list) {
                // Only the first mailbox of From is kept.
                clistiter* first = clist_begin(f->fld_data.fld_from->frm_mb_list->mb_list);
                if (first) {
                    auto* mb = static_cast<mailimf_mailbox*>(clist_content(first));
                    m.FromAddr = mailboxAddr(mb);
                    m.FromName =
                        mb->mb_display_name ? DecodeHeaderText(mb->mb_display_name) : QString();
                }
            }
            break;
        case MAILIMF_FIELD_SUBJECT:
            if (f->fld_data.fld_subject)
                m.Subject = DecodeHeaderText(f->fld_data.fld_subject->sbj_value);
            break;
        case MAILIMF_FIELD_MESSAGE_ID:
            if (f->fld_data.fld_message_id)
                m.MessageID = QString::fromUtf8(f->fld_data.fld_message_id->mid_value);
            break;
        case MAILIMF_FIELD_ORIG_DATE:
            if (f->fld_data.fld_orig_date && f->fld_data.fld_orig_date->dt_date_time) {
                const mailimf_date_time* d = f->fld_data.fld_orig_date->dt_date_time;
                const int zone = d->dt_zone; // +hhmm as a number
                // dt_zone holds +hhmm as a number, so -0430 is -430. Integer division keeps the
                // sign on both parts: (-4 * 60 - 30) * 60 = -16200 seconds.
                const int offset = (zone / 100 * 60 + zone % 100) * 60;
                const QDateTime t(QDate(d->dt_year, d->dt_month, d->dt_day),
                                  QTime(d->dt_hour, d->dt_min, d->dt_sec), QTimeZone(offset));
                // An invalid date, or one before 1900, leaves DateTimeStr empty. Any other date is
                // written in local time in the layout FileTime reads.
                if (t.isValid() && t.date().year() > 1899)
                    m.DateTimeStr = t.toLocalTime().toString(QStringLiteral("yyyy.MM.dd hh:mm"));
            }
            break;
        case MAILIMF_FIELD_TO:
            if (f->fld_data.fld_to && f->fld_data.fld_to->to_addr_list) {
                for (clistiter* a = clist_begin(f->fld_data.fld_to->to_addr_list->ad_list); a;
                     a = clist_next(a)) {
                    auto* addr = static_cast<mailimf_address*>(clist_content(a));
                    // Group members are flattened into the same list as plain recipients.
                    if (addr->ad_type == MAILIMF_ADDRESS_MAILBOX)
                        to << mailboxAddr(addr->ad_data.ad_mailbox);
                    else if (addr->ad_data.ad_group && addr->ad_data.ad_group->grp_mb_list)
                        for (clistiter* g =
                                 clist_begin(addr->ad_data.ad_group->grp_mb_list->mb_list);
                             g; g = clist_next(g))
                            to << mailboxAddr(static_cast<mailimf_mailbox*>(clist_content(g)));
                }
            }
            break;
        default:
            break;
        }
    }
    // Recipients are joined with commas and no space.
    m.MailTo = to.join(u',');
    return m;
}

QString SafeAttachmentName(const QString& Name) {
    QString n = Name;
    // Everything up to the last '/' or '\' is cut, so "../../x.xml" becomes "x.xml".
    n = n.mid(std::max(n.lastIndexOf(u'/'), n.lastIndexOf(u'\\')) + 1);
    QString clean;
    for (QChar c : n)
        if (c.unicode() >= 32 && c != u':' && c.unicode() != 127) clean += c;
    clean = clean.trimmed();
    // An empty result, "." or ".." gives an empty name, which the walk takes as "do not save".
    if (clean.isEmpty() || clean == QStringLiteral(".") || clean == QStringLiteral("..")) return {};
    return clean;
}

QStringList ExtractMessageParts(const QByteArray& Message, const QString& Folder, QString& Text) {
    Text.clear();
    size_t idx = 0;
    mailmime* raw = nullptr;
    if (mailmime_parse(Message.constData(), static_cast<size_t>(Message.size()), &idx, &raw) !=
        MAILIMF_NO_ERROR)
        return {};
    TMimePtr mime(raw, mailmime_free);
    TPartWalk w;
    w.folder = Folder;
    walk(mime.get(), w, true);
    QStringList all;
    // The top-level text comes first, then the texts of nested parts in tree order, joined with
    // newlines and trimmed at the end.
    if (w.bodySet && !w.body.isEmpty()) all << w.body;
    all << w.lines;
    Text = rtrim(all.join(u'\n'));
    return w.files;
}
