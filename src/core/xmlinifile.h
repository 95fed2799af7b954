// INI-style settings over one XML document: sections are children of the root,
// keys are children of a section. Plain, CDATA, name/value and string-list keys.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <pugixml.hpp>
#include <string>

class TXmlIniFile {
public:
    // The settings file of this installation: <data folder>/<program name>.ini,
    // root element named after the program file without its extension.
    TXmlIniFile();
    // An explicit file; the root name defaults to the file's base name.
    explicit TXmlIniFile(const QString& fileName, const QString& rootName = {});
    // Writes the document when something changed; a failure goes to the
    // settings-write reporter (below), since a destructor cannot answer.
    ~TXmlIniFile();
    TXmlIniFile(const TXmlIniFile&) = delete;
    TXmlIniFile& operator=(const TXmlIniFile&) = delete;

    static QString DefaultFileName();
    static QString DefaultRootName();

    QString FileName() const { return FFileName; }
    bool NeedSave() const { return FNeedSave; }
    // Writes now (atomically: a temporary file renamed over the old one).
    // A failure is also passed to the settings-write reporter.
    bool UpdateFile();
    // Why the last write failed; empty after a good one.
    QString LastError() const { return FLastError; }

    QString ReadString(const QString& Section, const QString& Indent, const QString& Default = {});
    int ReadInteger(const QString& Section, const QString& Indent, int Default = 0);
    void WriteString(const QString& Section, const QString& Indent, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Indent, int Value);

    QString ReadCDataSection(const QString& Section, const QString& Indent,
                             const QString& Default = {});
    void WriteCDataSection(const QString& Section, const QString& Indent, const QString& CData);

    // Name/value key: "name=value" lines, one child element per pair.
    void ReadSectionValues(const QString& Section, const QString& Indent, QStringList& Strings);
    void WriteSection(const QString& Section, const QString& Indent, const QStringList& Strings);
    // String-list key: one <Item Index="n"> per line.
    void WriteStrings(const QString& Section, const QString& Indent, const QStringList& Strings);
    // The text of every child of a key, each followed by a line break / as lines.
    QString ReadSection(const QString& Section, const QString& Indent);
    QStringList ReadSectionEx(const QString& Section, const QString& Indent);

    bool KeyExists(const QString& Section, const QString& Indent);
    void DeleteKey(const QString& Section, const QString& Indent);
    void DeleteSection(const QString& Section);
    bool SectionExists(const QString& Section);

    // Key-level forms: they act on the element FRoot points at, which is the root
    // unless a TSectionScope has moved it to a section.
    QString ReadStrKey(const QString& Indent, const QString& Default = {});
    QString ReadCDataKey(const QString& Indent, const QString& Default = {});
    void ReadKeyValues(const QString& Indent, QStringList& Strings);
    QStringList ReadKeySection(const QString& Indent);
    void WriteStrKey(const QString& Indent, const QString& Value);
    void WriteCDataKey(const QString& Indent, const QString& CData);
    void WriteKeySection(const QString& Indent, const QStringList& Strings);
    void WriteKeyStrings(const QString& Indent, const QStringList& Strings);

    // Points FRoot at a section for the lifetime of the scope and always restores it.
    // Without Create a missing section leaves the scope invalid and every key-level
    // read returns its default.
    class TSectionScope {
    public:
        TSectionScope(TXmlIniFile& ini, const QString& Section, bool Create);
        ~TSectionScope();
        TSectionScope(const TSectionScope&) = delete;
        TSectionScope& operator=(const TSectionScope&) = delete;
        bool IsValid() const { return FValid; }

    private:
        TXmlIniFile& FIni;
        pugi::xml_node FSaved;
        bool FValid = false;
    };

    // Names usable as element names; anything else is ignored like an empty name.
    static bool IsValidName(const QString& Name);

private:
    void Load();
    pugi::xml_node KeyNode(const QString& Indent) const;
    pugi::xml_node EnsureKey(const QString& Indent);
    void Changed() { FNeedSave = true; }

    QString FFileName;
    QString FXmlDocName;
    bool FNeedSave = false;
    pugi::xml_document FXmlDoc;
    pugi::xml_node FRoot;
    pugi::xml_node FDocRoot;
    std::string FSavedImage; // what the file holds now, to skip writes that change nothing
    QString FLastError;
};

// Settings are written from many places, most of them destructors that cannot
// answer; their failures meet here. The first failure to write a file is
// passed on, in the interface language, once: later failures of the same file
// are not, until a write of it has succeeded again. Without a reporter the
// text goes to the Qt log. The reporter may be called on any thread.
using TSettingsWriteReporter = std::function<void(const QString& Text)>;
void SetSettingsWriteReporter(TSettingsWriteReporter Reporter);

inline const char* const kSettingsNotSaved =
    "Не удалось сохранить настройки в файл %s: %s. Изменения настроек будут потеряны при выходе.|"
    "Не вдалося зберегти налаштування у файл %s: %s. Зміни налаштувань буде втрачено після виходу.";

// "name=value" list helpers (names compared without regard to case).
QString NameOf(const QString& Line);
QString ValueOf(const QString& Line);
QString ValueByName(const QStringList& Strings, const QString& Name);
// Sets a pair; an empty value removes it.
void SetValueByName(QStringList& Strings, const QString& Name, const QString& Value);
