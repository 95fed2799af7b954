// The named schemes of the import (at most ten, the current one first) and
// their keeping in the settings section "xlsload".
#pragma once

#include "loadxlsitem.h"

#include <QList>
#include <QString>
#include <QStringList>

class TXmlIniFile;

inline constexpr int kMaxSchemes = 10;

struct TScheme {
    qint32 Id = 0;
    QString Name;
    bool operator==(const TScheme&) const = default;
};

// What a save changed.
struct TSchemeSave {
    bool Saved = false;
    QString ShownName;       // the name the box shows afterwards
    QStringList DeletedKeys; // "sheme%d" keys of schemes that fell off the end
};

class TSchemeList {
public:
    QList<TScheme> Items;

    // The text shown without any scheme, and the names that are never saved.
    static QString UndefinedText();
    static bool IsUndefinedName(const QString& Name);
    static QString KeyOf(qint32 Id);

    // Names compare without regard to case, as in the scheme box.
    int IndexOf(const QString& Name) const;
    // From the "pattern" pairs "sheme<id>=<name>"; back to them.
    void LoadPattern(const QStringList& Pairs);
    QStringList PatternLines() const;
    // Saves Name (as a new scheme when AsNew) with NewId for a new entry; an id
    // already in use is moved on so that no two schemes share a key.
    TSchemeSave Save(const QString& Name, bool AsNew, qint32 NewId);
    // Removes Name when it is listed and not the only scheme; its id in Id.
    bool Delete(const QString& Name, qint32& Id);
    bool CanDelete() const { return Items.size() > 1; }
    bool CanSaveAs() const { return !Items.isEmpty(); }
};

// Settings of the import window's section.
namespace XlsLoadSettings {
QString Section();
TSchemeList ReadSchemes(TXmlIniFile& Ini);
QStringList ReadSchemeLines(TXmlIniFile& Ini, qint32 Id);
// Deletes the noted keys, writes "pattern" and the lines of the top scheme.
void WriteSchemes(TXmlIniFile& Ini, const TSchemeList& List, const QStringList& DeletedKeys,
                  const TLoadXlsItems& Items);
void DeleteScheme(TXmlIniFile& Ini, const TSchemeList& List, qint32 Id);
} // namespace XlsLoadSettings

// The millisecond tick count as a signed 32-bit number (the id of a new scheme).
qint32 SchemeTickCount();
