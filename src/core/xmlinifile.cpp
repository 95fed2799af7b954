/*
 * Stores INI-style settings in an XML file whose root element is named after the file or program,
 * with one child element per section and key elements below it. A key holds text, CDATA,
 * name=value child elements or indexed Item elements. The constructor parses the file into a
 * pugixml tree kept in memory; writes change the tree and call Changed, and the destructor calls
 * UpdateFile while FNeedSave is set. UpdateFile writes through QSaveFile only when the serialized
 * tree differs from the bytes last read or written. Section-level calls point FRoot at a section
 * through a TSectionScope for one key-level call and then restore it. A write failure is reported
 * once per file until a later write to that file succeeds.
 */
#include "xmlinifile.h"

#include "datadir.h"
#include "langtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <sstream>

namespace {

std::string utf8(const QString& s) {
    // toStdString encodes as UTF-8, the encoding pugixml is given on load and save.
    return s.toStdString();
}
QString fromUtf8(const char* s) {
    return QString::fromUtf8(s);
}

// Characters XML 1.0 cannot carry would make the whole file unreadable next time.
QString xmlSafe(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Drops C0 controls other than tab, newline and carriage return, as well as U+FFFE and
        // U+FFFF; for example, "a\x01b" is stored as "ab".
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

bool isBlank(const QString& s) {
    // Writers treat a value made only of whitespace as a request to delete the key.
    return s.trimmed().isEmpty();
}

// This state is shared by every TXmlIniFile in the process, and Lock guards both the reporter and
// the set.
struct TWriteReports {
    QMutex Lock;
    TSettingsWriteReporter Reporter;
    QSet<QString> Failing; // files whose failure has been told and not mended since
};
TWriteReports& writeReports() {
    static TWriteReports r;
    return r;
}

void writeFailed(const QString& file, const QString& reason) {
    TWriteReports& r = writeReports();
    // The reporter is copied under the lock and called after the lock is released, so it may call
    // back into this code without meeting a held lock.
    TSettingsWriteReporter reporter;
    {
        QMutexLocker lock(&r.Lock);
        // The absolute path is the key, so relative and absolute spellings of one file share one
        // entry.
        const QString key = QFileInfo(file).absoluteFilePath();
        // A failure already reported for this file stays silent.
        if (r.Failing.contains(key)) return;
        r.Failing.insert(key);
        reporter = r.Reporter;
    }
    const QString text =
        LangFormat(QString::fromUtf8(kSettingsNotSaved), {QDir::toNativeSeparators(file), reason});
    if (reporter)
        reporter(text);
    else
        qWarning("%s", qPrintable(text));
}

void writeSucceeded(const QString& file) {
    TWriteReports& r = writeReports();
    QMutexLocker lock(&r.Lock);
    // The isEmpty check spares the path lookup in the usual case where nothing is failing.
    if (!r.Failing.isEmpty()) r.Failing.remove(QFileInfo(file).absoluteFilePath());
}

// All text and CDATA children joined: a CDATA value holding "]]>" is saved as
// several CDATA nodes.
QString nodeText(pugi::xml_node node) {
    QString out;
    // Only direct children count; text inside nested elements is not included.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += fromUtf8(c.value());
    return out;
}

void removeChildren(pugi::xml_node node) {
    while (pugi::xml_node c = node.first_child())
        node.remove_child(c);
}

// Settings are a few levels deep; a file nested far deeper is no settings
// file (and writing it back indented would take space by the square of its depth).
constexpr int kMaxDepth = 32;

// Walks the subtree depth-first without recursion, counting levels below root, and answers true as
// soon as a node lies more than kMaxDepth levels down; for example, root/a/b reaches depth 2 and
// gives false.
bool tooDeep(const pugi::xml_node& root) {
    int depth = 0;
    pugi::xml_node n = root;
    while (n) {
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            if (++depth > kMaxDepth) return true;
            continue;
        }
        // Climbs until an ancestor has a next sibling; coming back to root means every node has
        // been visited.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == root) return false;
        }
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return false;
}

std::string serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    // The result uses a two-space indent in UTF-8 and is compared byte for byte with FSavedImage.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

} // namespace

// ---- name=value helpers ----------------------------------------------------

QString NameOf(const QString& Line) {
    // Splits at the first '=': "a=b=c" gives name "a" and value "b=c", and a line without '=' is
    // all name with an empty value.
    const qsizetype eq = Line.indexOf(u'=');
    return eq < 0 ? Line : Line.left(eq);
}

QString ValueOf(const QString& Line) {
    const qsizetype eq = Line.indexOf(u'=');
    return eq < 0 ? QString() : Line.mid(eq + 1);
}

QString ValueByName(const QStringList& Strings, const QString& Name) {
    // Names compare case-insensitively, and the first matching line wins.
    for (const QString& line : Strings)
        if (NameOf(line).compare(Name, Qt::CaseInsensitive) == 0) return ValueOf(line);
    return {};
}

// An empty Value removes the first matching line; any other value replaces that line, spelled with
// the given Name.
void SetValueByName(QStringList& Strings, const QString& Name, const QString& Value) {
    for (qsizetype i = 0; i < Strings.size(); ++i) {
        if (NameOf(Strings[i]).compare(Name, Qt::CaseInsensitive) == 0) {
            if (Value.isEmpty())
                Strings.removeAt(i);
            else
                Strings[i] = Name + u'=' + Value;
            return;
        }
    }
    // Without a match the line is appended, unless Value is empty.
    if (!Value.isEmpty()) Strings.append(Name + u'=' + Value);
}

// ---- TXmlIniFile -------------------------------------------------------------

TXmlIniFile::TXmlIniFile() : TXmlIniFile(DefaultFileName(), DefaultRootName()) {}

// An empty rootName takes the file's complete base name, for example "my.settings" from
// "my.settings.ini"; a name IsValidName rejects falls back to "pelmo".
TXmlIniFile::TXmlIniFile(const QString& fileName, const QString& rootName)
    : FFileName(fileName),
      FXmlDocName(rootName.isEmpty() ? QFileInfo(fileName).completeBaseName() : rootName) {
    if (!IsValidName(FXmlDocName)) FXmlDocName = QStringLiteral("pelmo");
    Load();
}

TXmlIniFile::~TXmlIniFile() {
    // Pending changes are written here, and a failure goes to the write reporter.
    if (FNeedSave) UpdateFile();
}

QString TXmlIniFile::DefaultFileName() {
    return DataDir() + u'/' + ProgramBaseName() + QStringLiteral(".ini");
}

QString TXmlIniFile::DefaultRootName() {
    return ProgramBaseName();
}

void TXmlIniFile::Load() {
    // Clears any earlier tree, so Load can also be used to read the file again.
    FXmlDoc.reset();
    FDocRoot = pugi::xml_node();
    QFile file(FFileName);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const pugi::xml_parse_result ok =
            FXmlDoc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
        const pugi::xml_node root = FXmlDoc.document_element();
        // Only a parsed file whose root matches FXmlDocName case-insensitively and is not too deep
        // is kept; anything else starts empty.
        if (ok && root && fromUtf8(root.name()).compare(FXmlDocName, Qt::CaseInsensitive) == 0 &&
            !tooDeep(root)) {
            FDocRoot = root;
            // The bytes as read: what the next write compares against.
            FSavedImage = bytes.toStdString();
        } else {
            FXmlDoc.reset(); // foreign or broken: replaced at the next write
        }
    }
    // A missing, unreadable or rejected file gets a fresh declaration and root, with nothing on
    // disk until the first write.
    if (!FDocRoot) {
        pugi::xml_node decl = FXmlDoc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        FDocRoot = FXmlDoc.append_child(utf8(FXmlDocName).c_str());
    }
    // FRoot starts at the root, so key-level calls outside any scope work on the root's children.
    FRoot = FDocRoot;
}

bool TXmlIniFile::UpdateFile() {
    // Matching the last image skips the write even after Changed; a loaded file whose bytes differ
    // from pugixml's output is written once, on the first update.
    const std::string image = serialize(FXmlDoc);
    if (image == FSavedImage) {
        FNeedSave = false;
        return true;
    }
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the old file in place.
    QSaveFile file(FFileName);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) ok = file.write(image.data(), qint64(image.size())) == qint64(image.size());
    if (ok) ok = file.commit();
    // On failure, FSavedImage and FNeedSave are left as they are, so a later UpdateFile or the
    // destructor tries again.
    if (!ok) {
        FLastError = file.errorString();
        writeFailed(FFileName, FLastError);
        return false;
    }
    FLastError.clear();
    writeSucceeded(FFileName);
    FSavedImage = image;
    FNeedSave = false;
    return true;
}

// An empty reporter makes failures go to qWarning instead.
void SetSettingsWriteReporter(TSettingsWriteReporter Reporter) {
    TWriteReports& r = writeReports();
    QMutexLocker lock(&r.Lock);
    r.Reporter = std::move(Reporter);
}

// Accepts a subset of XML names: a letter or '_' first, then letters, digits, '_', '-' or '.';
// isLetter takes any Unicode letter, so "Настройки" passes, while "1st" and "a b" fail.
bool TXmlIniFile::IsValidName(const QString& Name) {
    if (Name.isEmpty()) return false;
    const QChar first = Name.at(0);
    if (!first.isLetter() && first != u'_') return false;
    for (QChar c : Name)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.') return false;
    return true;
}

// ---- section scope -------------------------------------------------------------

TXmlIniFile::TSectionScope::TSectionScope(TXmlIniFile& ini, const QString& Section, bool Create)
    : FIni(ini), FSaved(ini.FRoot) {
    // An invalid name, or a missing section when Create is false, leaves FRoot null, so the
    // key-level call inside the scope finds and writes nothing.
    pugi::xml_node section;
    if (IsValidName(Section)) {
        const std::string name = utf8(Section);
        section = ini.FDocRoot.child(name.c_str());
        if (!section && Create) {
            section = ini.FDocRoot.append_child(name.c_str());
            ini.Changed();
        }
    }
    FValid = bool(section);
    ini.FRoot = section;
}

TXmlIniFile::TSectionScope::~TSectionScope() {
    // Restoring the saved root lets scopes nest and keeps FRoot from pointing at a section once
    // the call ends.
    FIni.FRoot = FSaved;
}

// ---- key level -----------------------------------------------------------------

pugi::xml_node TXmlIniFile::KeyNode(const QString& Indent) const {
    // Null FRoot or an invalid name gives an empty node, which every caller treats as a missing
    // key.
    if (!FRoot || !IsValidName(Indent)) return {};
    return FRoot.child(utf8(Indent).c_str());
}

pugi::xml_node TXmlIniFile::EnsureKey(const QString& Indent) {
    if (!FRoot || !IsValidName(Indent)) return {};
    const std::string name = utf8(Indent);
    pugi::xml_node key = FRoot.child(name.c_str());
    // Returns the first child with that name, adding one only when there is none.
    if (!key) key = FRoot.append_child(name.c_str());
    return key;
}

QString TXmlIniFile::ReadStrKey(const QString& Indent, const QString& Default) {
    const pugi::xml_node key = KeyNode(Indent);
    // A key that exists but has no text gives "", not Default.
    return key ? nodeText(key) : Default;
}

QString TXmlIniFile::ReadCDataKey(const QString& Indent, const QString& Default) {
    // nodeText joins both text and CDATA, so a CDATA key is read the same way as a text key.
    return ReadStrKey(Indent, Default);
}

void TXmlIniFile::ReadKeyValues(const QString& Indent, QStringList& Strings) {
    Strings.clear();
    const pugi::xml_node key = KeyNode(Indent);
    // When the key is missing the node is null and the loop does not run, so Strings stays empty.
    for (pugi::xml_node pair = key.first_child(); pair; pair = pair.next_sibling()) {
        if (pair.type() != pugi::node_element) continue;
        for (pugi::xml_node c = pair.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                Strings.append(fromUtf8(pair.name()) + u'=' + fromUtf8(c.value()));
                // Only the first text or CDATA node of each pair is taken, and an element with
                // neither adds no line.
                break;
            }
        }
    }
}

QStringList TXmlIniFile::ReadKeySection(const QString& Indent) {
    QStringList lines;
    const pugi::xml_node key = KeyNode(Indent);
    for (pugi::xml_node c = key.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) lines.append(nodeText(c));
    return lines;
}

void TXmlIniFile::WriteStrKey(const QString& Indent, const QString& Value) {
    if (isBlank(Value)) {
        if (pugi::xml_node key = KeyNode(Indent)) {
            FRoot.remove_child(key);
            Changed();
        }
        return;
    }
    pugi::xml_node key = EnsureKey(Indent);
    if (!key) return;
    const QString safe = xmlSafe(Value);
    const pugi::xml_node only = key.first_child();
    // A single text node that already equals the value returns without Changed, so writing the
    // same value again marks nothing.
    if (only && !only.next_sibling() && only.type() == pugi::node_pcdata &&
        fromUtf8(only.value()) == safe)
        return;
    removeChildren(key);
    key.append_child(pugi::node_pcdata).set_value(utf8(safe).c_str());
    Changed();
}

void TXmlIniFile::WriteCDataKey(const QString& Indent, const QString& CData) {
    if (isBlank(CData)) {
        if (pugi::xml_node key = KeyNode(Indent)) {
            FRoot.remove_child(key);
            Changed();
        }
        return;
    }
    pugi::xml_node key = EnsureKey(Indent);
    if (!key) return;
    // Unlike WriteStrKey, this always replaces the content and marks the file changed.
    removeChildren(key);
    key.append_child(pugi::node_cdata).set_value(utf8(xmlSafe(CData)).c_str());
    Changed();
}

void TXmlIniFile::WriteKeySection(const QString& Indent, const QStringList& Strings) {
    if (Strings.isEmpty()) {
        if (pugi::xml_node key = KeyNode(Indent)) {
            FRoot.remove_child(key);
            Changed();
        }
        return;
    }
    pugi::xml_node key = EnsureKey(Indent);
    if (!key) return;
    removeChildren(key);
    for (const QString& line : Strings) {
        const QString name = NameOf(line);
        const QString value = ValueOf(line);
        // Lines with an empty value or an invalid name are skipped: {"a=1","b=","2x=3"} writes
        // only <a>1</a>, and if every line is skipped the key stays, empty.
        if (value.isEmpty() || !IsValidName(name)) continue;
        key.append_child(utf8(name).c_str())
            .append_child(pugi::node_pcdata)
            .set_value(utf8(xmlSafe(value)).c_str());
    }
    Changed();
}

void TXmlIniFile::WriteKeyStrings(const QString& Indent, const QStringList& Strings) {
    if (Strings.isEmpty()) {
        if (pugi::xml_node key = KeyNode(Indent)) {
            FRoot.remove_child(key);
            Changed();
        }
        return;
    }
    pugi::xml_node key = EnsureKey(Indent);
    if (!key) return;
    removeChildren(key);
    for (qsizetype i = 0; i < Strings.size(); ++i) {
        // Each string becomes <Item Index="i">, and an empty string keeps its Item with no text,
        // so every position survives.
        pugi::xml_node item = key.append_child("Item");
        item.append_attribute("Index") = utf8(QString::number(i)).c_str();
        if (!Strings[i].isEmpty())
            item.append_child(pugi::node_pcdata).set_value(utf8(xmlSafe(Strings[i])).c_str());
    }
    Changed();
}

// ---- section level -------------------------------------------------------------

QString TXmlIniFile::ReadString(const QString& Section, const QString& Indent,
                                const QString& Default) {
    // Create is false, so reads never add a section.
    TSectionScope scope(*this, Section, false);
    return ReadStrKey(Indent, Default);
}

int TXmlIniFile::ReadInteger(const QString& Section, const QString& Indent, int Default) {
    bool ok = false;
    // The text is trimmed and then parsed: " 42 " gives 42, while "4x" or a missing key gives
    // Default.
    const int value = ReadString(Section, Indent).trimmed().toInt(&ok);
    return ok ? value : Default;
}

void TXmlIniFile::WriteString(const QString& Section, const QString& Indent, const QString& Value) {
    // A blank value deletes the key instead, without creating the section.
    if (isBlank(Value)) {
        DeleteKey(Section, Indent);
        return;
    }
    // The name is checked before the scope, so an invalid key never creates an empty section.
    if (!IsValidName(Indent)) return;
    TSectionScope scope(*this, Section, true);
    WriteStrKey(Indent, Value);
}

void TXmlIniFile::WriteInteger(const QString& Section, const QString& Indent, int Value) {
    WriteString(Section, Indent, QString::number(Value));
}

QString TXmlIniFile::ReadCDataSection(const QString& Section, const QString& Indent,
                                      const QString& Default) {
    TSectionScope scope(*this, Section, false);
    return ReadCDataKey(Indent, Default);
}

void TXmlIniFile::WriteCDataSection(const QString& Section, const QString& Indent,
                                    const QString& CData) {
    if (isBlank(CData)) {
        DeleteKey(Section, Indent);
        return;
    }
    if (!IsValidName(Indent)) return;
    // The scope is made with Create true, so a missing section is added before the key is written.
    TSectionScope scope(*this, Section, true);
    WriteCDataKey(Indent, CData);
}

void TXmlIniFile::ReadSectionValues(const QString& Section, const QString& Indent,
                                    QStringList& Strings) {
    TSectionScope scope(*this, Section, false);
    ReadKeyValues(Indent, Strings);
}

void TXmlIniFile::WriteSection(const QString& Section, const QString& Indent,
                               const QStringList& Strings) {
    // An empty list deletes the key rather than leaving an empty element.
    if (Strings.isEmpty()) {
        DeleteKey(Section, Indent);
        return;
    }
    if (!IsValidName(Indent)) return;
    TSectionScope scope(*this, Section, true);
    WriteKeySection(Indent, Strings);
}

void TXmlIniFile::WriteStrings(const QString& Section, const QString& Indent,
                               const QStringList& Strings) {
    if (Strings.isEmpty()) {
        DeleteKey(Section, Indent);
        return;
    }
    if (!IsValidName(Indent)) return;
    // The scope is made with Create true, so a missing section is added before the items are
    // written.
    TSectionScope scope(*this, Section, true);
    WriteKeyStrings(Indent, Strings);
}

QString TXmlIniFile::ReadSection(const QString& Section, const QString& Indent) {
    QString text;
    // Every line, the last one included, ends in '\n'.
    for (const QString& line : ReadSectionEx(Section, Indent))
        text += line + u'\n';
    return text;
}

QStringList TXmlIniFile::ReadSectionEx(const QString& Section, const QString& Indent) {
    TSectionScope scope(*this, Section, false);
    return ReadKeySection(Indent);
}

bool TXmlIniFile::KeyExists(const QString& Section, const QString& Indent) {
    TSectionScope scope(*this, Section, false);
    return bool(KeyNode(Indent));
}

void TXmlIniFile::DeleteKey(const QString& Section, const QString& Indent) {
    // Create is false, so deleting from a missing section changes nothing.
    TSectionScope scope(*this, Section, false);
    if (pugi::xml_node key = KeyNode(Indent)) {
        FRoot.remove_child(key);
        Changed();
    }
}

void TXmlIniFile::DeleteSection(const QString& Section) {
    if (!IsValidName(Section)) return;
    // Works on FDocRoot directly, whatever scope is active.
    if (pugi::xml_node section = FDocRoot.child(utf8(Section).c_str())) {
        FDocRoot.remove_child(section);
        Changed();
    }
}

bool TXmlIniFile::SectionExists(const QString& Section) {
    // A section counts as existing even when it has no keys.
    return IsValidName(Section) && FDocRoot.child(utf8(Section).c_str());
}
