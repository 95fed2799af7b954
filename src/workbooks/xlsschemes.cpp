/*
 * Keeps the list of named import schemes, the current one first, and stores it in the "xlsload"
 * section: the "pattern" key holds "sheme<id>=<name>" pairs, and each scheme's lines sit under its
 * own "sheme<id>" key. Save reorders and trims the list and returns the keys that fell off, which
 * WriteSchemes deletes before writing.
 */
#include "xlsschemes.h"

#include "xmlinifile.h"

#include <chrono>

QString TSchemeList::UndefinedText() {
    return QStringLiteral("не определена|не визаначена");
}

bool TSchemeList::IsUndefinedName(const QString& Name) {
    // Matches any part of the undefined text, so either half of its "|" pair counts, as does an
    // empty name.
    return Name.isEmpty() || UndefinedText().contains(Name);
}

QString TSchemeList::KeyOf(qint32 Id) {
    return QStringLiteral("sheme%1").arg(Id);
}

int TSchemeList::IndexOf(const QString& Name) const {
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TSchemeList::LoadPattern(const QStringList& Pairs) {
    Items.clear();
    for (const QString& pair : Pairs) {
        const QString name = NameOf(pair);
        bool ok = false;
        // The id is what follows the first five characters of the key, as "sheme42" gives 42; a
        // key without a number gives id 0.
        const int id = name.mid(5).toInt(&ok);
        Items.push_back({ok ? id : 0, ValueOf(pair)});
    }
}

QStringList TSchemeList::PatternLines() const {
    QStringList lines;
    for (const TScheme& s : Items)
        lines << QStringLiteral("sheme%1=%2").arg(s.Id).arg(s.Name);
    return lines;
}

TSchemeSave TSchemeList::Save(const QString& Name, bool AsNew, qint32 NewId) {
    TSchemeSave r;
    // An undefined name returns Saved false and changes nothing.
    if (IsUndefinedName(Name)) return r;
    auto used = [this](qint32 id) {
        for (const TScheme& s : Items)
            if (s.Id == id) return true;
        return false;
    };
    // Moves NewId past ids in use, e.g. to 7 when 5 and 6 are taken.
    while (used(NewId))
        ++NewId;
    r.Saved = true;
    r.ShownName = Name;
    if (Items.isEmpty()) {
        Items.push_back({NewId, Name});
        return r;
    }
    const bool listed = IndexOf(Name) >= 0;
    if (!listed || AsNew) {
        // Makes room for a new entry: the list is cut to kMaxSchemes - 1 from the end, and each
        // removed id is noted as a key to delete.
        while (Items.size() > kMaxSchemes - 1)
            r.DeletedKeys << KeyOf(Items.takeLast().Id);
    }
    QString name = Name;
    // A copy of a listed name takes the first free "base(n)", with base the text before any "(";
    // saving "A(1)" as new when it is listed tries "A(1)" and then takes "A(2)".
    if (AsNew && listed) {
        const int bracket = Name.indexOf(u'(');
        const QString base = bracket < 0 ? Name : Name.left(bracket);
        for (int n = 1;; ++n) {
            name = QStringLiteral("%1(%2)").arg(base).arg(n);
            if (IndexOf(name) < 0) break;
        }
    }
    const int at = IndexOf(name);
    // A listed name moves to the front; without AsNew an unlisted name renames the first scheme,
    // which keeps its id.
    if (at > 0) {
        Items.move(at, 0);
    } else if (at < 0) {
        if (AsNew)
            Items.insert(0, {NewId, name});
        else if (Items.isEmpty())
            Items.push_back({NewId, name});
        else
            Items[0].Name = name;
    }
    r.ShownName = name;
    return r;
}

bool TSchemeList::Delete(const QString& Name, qint32& Id) {
    const int at = IndexOf(Name);
    // The last remaining scheme is never removed.
    if (at < 0 || Items.size() <= 1) return false;
    Id = Items.takeAt(at).Id;
    return true;
}

namespace XlsLoadSettings {

QString Section() {
    return QStringLiteral("xlsload");
}

TSchemeList ReadSchemes(TXmlIniFile& Ini) {
    QStringList pairs;
    Ini.ReadSectionValues(Section(), QStringLiteral("pattern"), pairs);
    TSchemeList list;
    list.LoadPattern(pairs);
    return list;
}

QStringList ReadSchemeLines(TXmlIniFile& Ini, qint32 Id) {
    return Ini.ReadSectionEx(Section(), TSchemeList::KeyOf(Id));
}

void WriteSchemes(TXmlIniFile& Ini, const TSchemeList& List, const QStringList& DeletedKeys,
                  const TLoadXlsItems& Items) {
    for (const QString& key : DeletedKeys)
        Ini.DeleteKey(Section(), key);
    Ini.WriteSection(Section(), QStringLiteral("pattern"), List.PatternLines());
    if (List.Items.isEmpty()) return;
    QStringList lines;
    for (const TLoadXlsItem& item : Items)
        lines << SchemeLine(item);
    Ini.WriteStrings(Section(), TSchemeList::KeyOf(List.Items.first().Id), lines);
}

void DeleteScheme(TXmlIniFile& Ini, const TSchemeList& List, qint32 Id) {
    Ini.DeleteKey(Section(), TSchemeList::KeyOf(Id));
    // The list is written at once, so that a deleted scheme does not come back.
    Ini.WriteSection(Section(), QStringLiteral("pattern"), List.PatternLines());
}

} // namespace XlsLoadSettings

qint32 SchemeTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Keeps the low 32 bits of the milliseconds, so the id wraps and may be negative.
    return qint32(quint32(quint64(ms)));
}
