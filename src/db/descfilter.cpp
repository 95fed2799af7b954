/*
 * Turns the text of an index filter into an SQL condition in two passes: a tokenizer, then a small
 * recursive-descent reader. ParseIndexFilter checks the length, strips the outer quotes and an
 * SQL-filter wrapper, and hands the rest to TFilterReader. Read tokenizes, then parses OR over AND
 * over NOT over single comparisons. Each rule emits new SQL text: field names come from Columns in
 * double quotes, texts are re-quoted and booleans are written per engine. The first error met is
 * kept and reported.
 */
#include "descfilter.h"

#include "table.h"

namespace {

// Longer input is refused before any reading.
constexpr int kMaxLength = 2000;
// Bounds the nesting of NOT and brackets, and so the recursion of Not and Or.
constexpr int kMaxDepth = 32;

// Removes one pair of enclosing single quotes and undoubles the inner ones: "'a = ''x'''" becomes
// "a = 'x'". Text without both quotes is only trimmed.
QString unquoteSingle(const QString& text) {
    const QString s = text.trimmed();
    if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\'')) {
        QString inner = s.mid(1, s.size() - 2);
        inner.replace(QStringLiteral("''"), QStringLiteral("'"));
        return inner.trimmed();
    }
    return s;
}

// Tokenize always appends End last, so Peek never runs past the list.
struct TToken {
    enum Kind { End, Name, QuotedName, String, Number, Op, Open, Close } kind = End;
    QString text;
};

class TFilterReader {
public:
    TFilterReader(const QString& text, const QStringList& columns, TEngine engine)
        : FText(text), FColumns(columns), FEngine(engine) {}

    // A token list holding only End means blank input. Parsing must stop exactly at End, so
    // trailing tokens, as in "a = 1 b", are reported.
    bool Read(QString& sql, QString& error) {
        if (!Tokenize(error)) return false;
        if (FTokens.size() == 1) {
            error = QStringLiteral("empty condition");
            return false;
        }
        if (!Or(sql, 0)) return (error = FError), false;
        if (Peek().kind != TToken::End) {
            error = QStringLiteral("unexpected \"%1\"").arg(Peek().text);
            return false;
        }
        return true;
    }

private:
    bool Tokenize(QString& error) {
        qsizetype i = 0;
        const qsizetype n = FText.size();
        while (i < n) {
            const QChar c = FText.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c.isLetter() || c == u'_') {
                qsizetype j = i;
                while (j < n && (FText.at(j).isLetterOrNumber() || FText.at(j) == u'_'))
                    ++j;
                FTokens.append({TToken::Name, FText.mid(i, j - i)});
                i = j;
            } else if (c == u'"') {
                // A quoted name runs to the next double quote; there is no escape for a double
                // quote inside it.
                const qsizetype j = FText.indexOf(u'"', i + 1);
                if (j < 0) return (error = QStringLiteral("unclosed \"")), false;
                FTokens.append({TToken::QuotedName, FText.mid(i + 1, j - i - 1)});
                i = j + 1;
            } else if (c == u'\'') {
                QString s;
                qsizetype j = i + 1;
                // Two single quotes inside a text stand for one quote. A lone quote ends the text.
                for (;; ++j) {
                    if (j >= n) return (error = QStringLiteral("unclosed '")), false;
                    if (FText.at(j) == u'\'') {
                        if (j + 1 < n && FText.at(j + 1) == u'\'') {
                            s += u'\'';
                            ++j;
                            continue;
                        }
                        break;
                    }
                    // Control characters are refused inside texts.
                    if (FText.at(j).unicode() < 0x20)
                        return (error = QStringLiteral("control character in a text")), false;
                    s += FText.at(j);
                }
                FTokens.append({TToken::String, s});
                i = j + 1;
            } else if (c.isDigit() || (c == u'-' && i + 1 < n && FText.at(i + 1).isDigit())) {
                qsizetype j = i + 1;
                while (j < n && FText.at(j).isDigit())
                    ++j;
                if (j + 1 < n && FText.at(j) == u'.' && FText.at(j + 1).isDigit()) {
                    ++j;
                    while (j < n && FText.at(j).isDigit())
                        ++j;
                }
                // A number running straight into a letter, as in "12abc", is an error rather than
                // two tokens.
                if (j < n && (FText.at(j).isLetter() || FText.at(j) == u'_'))
                    return (error = QStringLiteral("bad number")), false;
                FTokens.append({TToken::Number, FText.mid(i, j - i)});
                i = j;
            } else if (c == u'(' || c == u')') {
                FTokens.append({c == u'(' ? TToken::Open : TToken::Close, QString(c)});
                ++i;
            } else {
                // Two-character operators are tried first, so "<=" is not read as "<" followed by
                // "=".
                static const char* const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
                bool found = false;
                for (const char* op : ops) {
                    const QLatin1String o(op);
                    if (FText.mid(i, o.size()) == o) {
                        FTokens.append({TToken::Op, QString(o)});
                        i += o.size();
                        found = true;
                        break;
                    }
                }
                if (!found) return (error = QStringLiteral("unexpected \"%1\"").arg(c)), false;
            }
        }
        FTokens.append({TToken::End, QString()});
        return true;
    }

    const TToken& Peek() const { return FTokens.at(FPos); }
    bool IsWord(const char* word) const {
        return Peek().kind == TToken::Name &&
               Peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    // Keeps only the first message, so the outer rules that also fail don't overwrite the precise
    // one.
    bool Fail(const QString& what) {
        if (FError.isEmpty()) FError = what;
        return false;
    }

    // Lowest precedence, so "a OR b AND c" groups as a OR (b AND c). Several terms are bracketed
    // together so the result keeps its grouping when placed inside an outer condition.
    bool Or(QString& out, int depth) {
        QStringList terms;
        QString t;
        if (!And(t, depth)) return false;
        terms << t;
        while (IsWord("OR")) {
            ++FPos;
            if (!And(t, depth)) return false;
            terms << t;
        }
        out = terms.size() == 1 ? terms.first() : u'(' + terms.join(QStringLiteral(" OR ")) + u')';
        return true;
    }

    // With columns A and B, "a = 'x' and not b is null" becomes ("A" = 'x' AND NOT ("B" IS NULL)).
    bool And(QString& out, int depth) {
        QStringList terms;
        QString t;
        if (!Not(t, depth)) return false;
        terms << t;
        while (IsWord("AND")) {
            ++FPos;
            if (!Not(t, depth)) return false;
            terms << t;
        }
        out = terms.size() == 1 ? terms.first() : u'(' + terms.join(QStringLiteral(" AND ")) + u')';
        return true;
    }

    // Depth grows only with NOT and with opening brackets, not with long chains of AND or OR.
    bool Not(QString& out, int depth) {
        if (depth > kMaxDepth) return Fail(QStringLiteral("too deeply nested"));
        if (IsWord("NOT")) {
            ++FPos;
            QString inner;
            if (!Not(inner, depth + 1)) return false;
            out = QStringLiteral("NOT (%1)").arg(inner);
            return true;
        }
        if (Peek().kind == TToken::Open) {
            ++FPos;
            if (!Or(out, depth + 1)) return false;
            if (Peek().kind != TToken::Close) return Fail(QStringLiteral("missing \")\""));
            ++FPos;
            return true;
        }
        return Comparison(out);
    }

    // Takes a bare or double-quoted name only when IsPlainIdentifier accepts it and it matches a
    // column, ignoring case. The output uses the column's own spelling, so "code" with column
    // "CODE" becomes "CODE" in double quotes.
    bool Column(QString& out) {
        const TToken& t = Peek();
        if (t.kind != TToken::Name && t.kind != TToken::QuotedName)
            return Fail(QStringLiteral("a field name expected at \"%1\"").arg(t.text));
        if (!IsPlainIdentifier(t.text))
            return Fail(QStringLiteral("\"%1\" is not a plain name").arg(t.text));
        for (const QString& c : FColumns)
            if (c.compare(t.text, Qt::CaseInsensitive) == 0) {
                out = u'"' + c + u'"';
                ++FPos;
                return true;
            }
        return Fail(QStringLiteral("no field %1").arg(t.text));
    }

    // Texts are re-escaped and re-quoted, and numbers are copied as read. TRUE and FALSE are
    // checked before fields, and anything else must be a field.
    bool Operand(QString& out) {
        const TToken& t = Peek();
        if (t.kind == TToken::String) {
            QString s = t.text;
            s.replace(u'\'', QStringLiteral("''"));
            out = u'\'' + s + u'\'';
        } else if (t.kind == TToken::Number) {
            out = t.text;
        } else if (IsWord("TRUE") || IsWord("FALSE")) {
            // PostgreSQL gets its boolean literals; any other engine gets 1 and 0.
            const bool on = IsWord("TRUE");
            out = FEngine == TEngine::PostgreSQL
                      ? (on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                      : (on ? QStringLiteral("1") : QStringLiteral("0"));
        } else {
            return Column(out);
        }
        ++FPos;
        return true;
    }

    // The left side must be a field. It is followed either by IS [NOT] NULL or by one operator and
    // an operand, and "!=" is written out as "<>".
    bool Comparison(QString& out) {
        QString left;
        if (!Column(left)) return false;
        if (IsWord("IS")) {
            ++FPos;
            bool negated = false;
            if (IsWord("NOT")) {
                negated = true;
                ++FPos;
            }
            if (!IsWord("NULL")) return Fail(QStringLiteral("NULL expected after IS"));
            ++FPos;
            out = left + (negated ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
            return true;
        }
        if (Peek().kind != TToken::Op)
            return Fail(QStringLiteral("a comparison expected after %1").arg(left));
        QString op = Peek().text;
        if (op == QLatin1String("!=")) op = QStringLiteral("<>");
        ++FPos;
        QString right;
        if (!Operand(right)) return false;
        out = left + u' ' + op + u' ' + right;
        return true;
    }

    QString FText;
    QStringList FColumns;
    TEngine FEngine;
    QList<TToken> FTokens;
    // Index of the next unread token in FTokens.
    qsizetype FPos = 0;
    // First parse error; Read copies it out when parsing fails.
    QString FError;
};

} // namespace

bool ParseIndexFilter(const QString& Value, const QStringList& Columns, TEngine Engine,
                      QString& Sql, QString& Error) {
    // Both outputs are cleared, so a failure never leaves SQL from an earlier call.
    Sql.clear();
    Error.clear();
    if (Value.size() > kMaxLength) {
        Error = QStringLiteral("too long");
        return false;
    }
    QString text = unquoteSingle(Value);
    // A wrapped filter keeps only the text between its first "(" and last ")".
    // "'TnxSqlFilter.Create(''a = 1'')'" gives TnxSqlFilter.Create('a = 1'), then 'a = 1', then a
    // = 1.
    if (text.toLower().contains(QLatin1String("tnxsql"))) {
        const qsizetype open = text.indexOf(u'(');
        const qsizetype close = text.lastIndexOf(u')');
        if (open < 0 || close <= open) {
            Error = QStringLiteral("no condition in brackets");
            return false;
        }
        text = unquoteSingle(text.mid(open + 1, close - open - 1));
    }
    TFilterReader reader(text, Columns, Engine);
    return reader.Read(Sql, Error);
}
