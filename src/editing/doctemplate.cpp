/*
 * Prepares stored HTML templates for the print editor. ClearAutoFields walks the tags with a
 * regular expression, not a parser, and empties every element whose class list includes "auto",
 * keeping the element's tags. LoadDocTemplate runs this over the UTF-8 template and loads the
 * result as HTML. KeepTemplateFont then makes the first explicit body font the document default
 * and formats the unformatted trailing white space. ReadDocMask fetches the template bytes from
 * the doc_mask table through the remote client.
 */
#include "doctemplate.h"

#include "dmremote.h"
#include "table.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <tuple>

namespace {

// Finds the first class attribute, with a double-quoted, single-quoted or bare value, and splits
// it on white space. class='box auto' matches; class="autofill" does not. The (?:^|\s) guard stops
// data-class from matching.
bool hasAutoClass(const QString& Attributes) {
    static const QRegularExpression classRe(
        QStringLiteral(R"re((?:^|\s)class\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>/]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = classRe.match(Attributes);
    if (!m.hasMatch()) return false;
    QString value = m.captured(1);
    if (value.isEmpty()) value = m.captured(2);
    if (value.isEmpty()) value = m.captured(3);
    return value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .contains(QStringLiteral("auto"));
}

// Void elements never get an end tag, so they are never pushed on the stack of opened elements.
bool isVoidElement(const QString& Name) {
    static const QSet<QString> names{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};
    return names.contains(Name);
}

// Elements whose end tag may be left out: a sibling's start tag closes them.
bool closedBySibling(const QString& Name) {
    static const QSet<QString> names{"td", "th", "tr", "li", "p", "option", "dt", "dd"};
    return names.contains(Name);
}

} // namespace

QString ClearAutoFields(const QString& Html) {
    // A match is either a comment or a start or end tag. Group 1 is the slash, group 2 the name
    // and group 3 the attributes, which may hold > inside quotes without ending the tag.
    static const QRegularExpression tagRe(
        QStringLiteral(
            R"re(<!--.*?-->|<(/?)([A-Za-z][A-Za-z0-9]*)((?:[^>"']|"[^"]*"|'[^']*')*)>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    QString out;
    out.reserve(Html.size());
    qsizetype pos = 0;
    QString skipped;    // the auto element being emptied
    QStringList opened; // elements opened inside it
    auto it = tagRe.globalMatch(Html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text between tags is copied only outside an auto element; inside one it is dropped.
        if (skipped.isEmpty()) out += QStringView(Html).mid(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const QString tag = m.captured(0);
        if (m.captured(2).isEmpty()) { // a comment
            if (skipped.isEmpty()) out += tag;
            continue;
        }
        const QString name = m.captured(2).toLower();
        const bool closing = !m.captured(1).isEmpty();
        const QString attributes = m.captured(3);
        // Self-closing or void tags have no end tag to match, so they never enter the stack.
        const bool selfClosing = attributes.trimmed().endsWith(u'/') || isVoidElement(name);
        if (!skipped.isEmpty()) {
            if (closing) {
                // An end tag for the innermost element opened inside the field only pops it.
                if (!opened.isEmpty() && opened.last() == name) {
                    opened.removeLast();
                    continue;
                }
                // An end tag for an element opened further out inside the field pops down to it,
                // so inner elements left unclosed end with it. For example, </ul> with [ul, li]
                // opened empties the stack.
                if (name != skipped && opened.contains(name)) {
                    while (opened.last() != name)
                        opened.removeLast();
                    opened.removeLast();
                    continue;
                }
                // Its own end tag, or the parent's: the emptied part ends here.
                skipped.clear();
                opened.clear();
                // The end tag is written out, so the emptied element stays closed in the output.
                out += tag;
                continue;
            }
            // A start tag like the auto element's own, met directly inside it, ends a field whose
            // end tag was left out. Given <td class=auto>x<td>y, output goes on from the second
            // <td> and gives <td class=auto><td>y.
            if (name == skipped && opened.isEmpty() && closedBySibling(name)) {
                skipped.clear();
            } else {
                // Any other start tag inside the field is recorded so its end tag can be matched,
                // and is dropped.
                if (!selfClosing) opened << name;
                continue;
            }
        }
        out += tag;
        // A kept start tag of class auto starts a new emptied region; auto elements nested inside
        // it are already being skipped.
        if (!closing && !selfClosing && hasAutoClass(attributes)) {
            skipped = name;
            opened.clear();
        }
    }
    // Text after the last tag is kept only when no auto element is still open.
    if (skipped.isEmpty()) out += QStringView(Html).mid(pos);
    return out;
}

void LoadDocTemplate(QTextDocument& Doc, const QByteArray& Template) {
    // An empty template clears the document rather than loading empty HTML.
    if (Template.isEmpty()) {
        Doc.clear();
        return;
    }
    Doc.setHtml(ClearAutoFields(QString::fromUtf8(Template)));
    KeepTemplateFont(Doc);
}

void KeepTemplateFont(QTextDocument& Doc) {
    // The body's font becomes the document's: text typed where the template
    // set none (an emptied field, a new line) looks like the rest.
    QFont base = Doc.defaultFont();
    bool found = false;
    // The first fragment with explicit font families wins; its point size is taken only when it is
    // set.
    for (QTextBlock b = Doc.begin(); b.isValid() && !found; b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            const QStringList families = cf.fontFamilies().toStringList();
            if (families.isEmpty()) continue;
            base.setFamilies(families);
            if (cf.fontPointSize() > 0) base.setPointSizeF(cf.fontPointSize());
            found = true;
            break;
        }
    // With no explicit font anywhere, the default font and the fragments are left untouched.
    if (!found) return;
    Doc.setDefaultFont(base);
    // The importer leaves the white space after a block's last element without
    // a format; text typed at the end of that block would take the default
    // font instead of the text it follows.
    // Collected first: changing a format joins fragments under the iterator.
    QList<std::tuple<int, int, QTextCharFormat>> fixes;
    // For each block, the last fragment with an explicit family or size is remembered.
    // White-space-only fragments after it that carry neither get its format.
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        QTextCharFormat previous;
        bool hasPrevious = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.fontFamilies().toStringList().isEmpty() ||
                cf.hasProperty(QTextFormat::FontPointSize)) {
                previous = cf;
                hasPrevious = true;
                continue;
            }
            if (hasPrevious && f.text().trimmed().isEmpty())
                fixes.append({f.position(), f.length(), previous});
        }
    }
    QTextCursor c(&Doc);
    // The fixes are applied after the scan, by position and length, so fragments merging under the
    // cursor cannot disturb the iteration.
    for (const auto& [position, length, format] : fixes) {
        c.setPosition(position);
        c.setPosition(position + length, QTextCursor::KeepAnchor);
        c.setCharFormat(format);
    }
}

bool ReadDocMask(int Id, QByteArray& File, QString* Error, TdmRemote* Remote) {
    // File and Error are cleared first, so every failure path leaves them empty unless the open
    // fails.
    File.clear();
    if (Error) Error->clear();
    // A null Remote means the process-wide client.
    TdmRemote* remote = Remote ? Remote : TdmRemote::Instance();
    TTable docMask;
    // The table is keyed on id, which is what FindKey looks up below.
    if (!remote->OpenTable(docMask, QStringLiteral("doc_mask"), kCertAlias, QStringLiteral("id"),
                           true)) {
        if (Error) *Error = docMask.LastError();
        return false;
    }
    // A missing "file" field or record returns false with Error still empty.
    if (!docMask.HasField(QStringLiteral("file")) || !docMask.FindKey({Id})) return false;
    File = docMask.Value(QStringLiteral("file")).toByteArray();
    return true;
}
