/*
 * Holds the process-wide interface language and turns bilingual "first|second" texts and
 * printf-like formats into the text to show. GetLangText picks the half for the language.
 * FormatText walks the format once, taking arguments in order through nextArg for each conversion
 * and for each '*' width or precision. LangFormat chains the two.
 */
#include "langtext.h"

#include <QLocale>
#include <atomic>

namespace {
// Read on the main thread only; atomic so a worker reading it is still well-defined.
std::atomic<std::uint16_t> g_language{LANG_UKRAINIAN};

// Pads to width with fill, after s when left is set (the '-' flag), before it otherwise: "ab" at
// width 5 becomes "   ab". A width of -1, or one not above the length, leaves s as it is.
QString pad(QString s, int width, bool left, QChar fill = u' ') {
    if (width > s.size()) {
        const QString padding(width - s.size(), fill);
        s = left ? s + padding : padding + s;
    }
    return s;
}

// Zero-padding a signed number keeps the sign in front: "%.5d" of -42 is "-00042".
QString zeroPadInteger(const QString& digits, int precision) {
    const bool negative = digits.startsWith(u'-');
    QString body = negative ? digits.mid(1) : digits;
    // A precision of -1, or one not above the digit count, leaves the digits alone.
    if (precision > body.size()) body.prepend(QString(precision - body.size(), u'0'));
    return negative ? u'-' + body : body;
}
} // namespace

std::uint16_t GetCurrentLanguage() {
    return g_language.load(std::memory_order_relaxed);
}
void SetCurrentLanguage(std::uint16_t langId) {
    g_language.store(langId, std::memory_order_relaxed);
}
bool IsUkrainian() {
    return GetCurrentLanguage() == LANG_UKRAINIAN;
}

QString GetLangText(const QString& Text) {
    const qsizetype bar = Text.indexOf(u'|');
    QString field;
    if (!IsUkrainian()) {
        // Russian takes the part before the bar: "Да|Так" gives "Да". With "|Так" that part is
        // empty, so the whole text, bar included, is returned.
        field = bar < 0 ? Text : Text.left(bar);
    } else if (bar >= 0) {
        // Ukrainian takes the part between the first and second bar: "a|b|c" gives "b". Text with
        // no bar leaves field empty, so the whole text is returned.
        const qsizetype next = Text.indexOf(u'|', bar + 1);
        field = Text.mid(bar + 1, next < 0 ? -1 : next - bar - 1);
    }
    return field.isEmpty() ? Text : field;
}

QString GetLangText(const char* Text) {
    return GetLangText(QString::fromUtf8(Text));
}

QString FormatText(const QString& Format, const QVariantList& Args) {
    QString out;
    out.reserve(Format.size() + 16);
    qsizetype argIndex = 0;
    const qsizetype n = Format.size();
    // Each call takes the next argument; it returns false once Args run out, and the conversion
    // then drops its placeholder.
    auto nextArg = [&](QVariant& v) {
        if (argIndex >= Args.size()) return false;
        v = Args.at(argIndex++);
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        const qsizetype start = i;
        // "%%" writes one percent sign and takes no argument.
        if (i + 1 < n && Format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        ++i;
        bool left = false;
        if (i < n && Format.at(i) == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        QVariant v;
        if (i < n && Format.at(i) == u'*') {
            // A '*' takes an argument at once; when none is left the width is -1, no padding.
            width = nextArg(v) ? v.toInt() : -1;
            ++i;
        } else {
            while (i < n && Format.at(i).isDigit()) {
                // Digits build the width left to right: "%12s" reads 1, then 12.
                width = (width < 0 ? 0 : width * 10) + Format.at(i).digitValue();
                ++i;
            }
        }
        int precision = -1;
        if (i < n && Format.at(i) == u'.') {
            ++i;
            // A lone '.' means precision 0: "%.s" gives an empty string and "%.f" no decimals.
            precision = 0;
            if (i < n && Format.at(i) == u'*') {
                precision = nextArg(v) ? v.toInt() : 0;
                ++i;
            } else {
                while (i < n && Format.at(i).isDigit()) {
                    precision = precision * 10 + Format.at(i).digitValue();
                    ++i;
                }
            }
        }
        // A placeholder cut off by the end, as in "100%" or "%5", is copied as written.
        if (i >= n) { // a dangling '%' at the end
            out += Format.mid(start);
            break;
        }
        // The case of the letter is ignored, except that "%X" upper-cases the hex digits; "%S"
        // works as "%s".
        const char16_t conv = Format.at(i).toLower().unicode();
        const bool upper = Format.at(i).isUpper();
        QString piece;
        bool known = true;
        switch (conv) {
        case u's':
            // The placeholder is dropped with no text: "a%sb" with no arguments gives "ab".
            if (!nextArg(v)) continue;
            piece = v.toString();
            if (precision >= 0) piece.truncate(precision);
            break;
        case u'd':
        case u'u':
            if (!nextArg(v)) continue;
            // "%d" and "%u" both print through a signed 64-bit value.
            piece = zeroPadInteger(QString::number(v.toLongLong()), precision);
            break;
        case u'x':
            if (!nextArg(v)) continue;
            piece = zeroPadInteger(QString::number(v.toULongLong(), 16), precision);
            if (upper) piece = piece.toUpper();
            break;
        case u'f':
        case u'e':
        case u'g':
            if (!nextArg(v)) continue;
            // Precision defaults to 2: 3.14159 with "%f" gives "3.14", with "%.3e" it gives
            // "3.142e+00".
            piece = QString::number(v.toDouble(), char(conv), precision < 0 ? 2 : precision);
            break;
        case u'n':
        case u'm':
            // Number with thousands separators, as the user's locale writes it.
            if (!nextArg(v)) continue;
            // QLocale() is the default locale, so the separators depend on it: 1234.5 gives
            // "1,234.50" under an English default.
            piece = QLocale().toString(v.toDouble(), 'f', precision < 0 ? 2 : precision);
            break;
        default:
            known = false;
        }
        if (!known) {
            // An unknown conversion is copied with its flags, e.g. "%5q", and takes no argument,
            // though a '*' before it has already taken one.
            out += Format.mid(start, i - start + 1);
            continue;
        }
        // Width is applied after precision: "%6.2f" of 3.14159 gives "  3.14".
        out += pad(piece, width, left);
    }
    return out;
}

QString LangFormat(const QString& Format, const QVariantList& Args) {
    return FormatText(GetLangText(Format), Args);
}
