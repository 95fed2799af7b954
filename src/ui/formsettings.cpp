/*
 * Saves and restores a window's placement, its search-box history, its ribbon look and a list of
 * name=value pairs, all under one settings section read and written through TXmlIniFile.
 * SaveFormSettings writes the placement as an encoded CDATA value and, unless PlacementOnly, the
 * find history, the ribbon properties and the private pairs merged with those already stored.
 * LoadFormSettings reads the same keys back, keeps the placement inside a work area and returns
 * the private pairs for the caller to parse. LoadMainParams and SaveMainParams apply this to the
 * main section and also read or write the signing library path through separate calls.
 */
#include "formsettings.h"

#include "xmlinifile.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QVariant>
#include <QWidget>

namespace {

const QString kPlacement = QStringLiteral("Placement");
const QString kPrivate = QStringLiteral("PrivateSettings");
const QString kFindHistory = QStringLiteral("FindHistory");

// Falls back to the primary screen when the window has none yet, and to a fixed 1024x768 rectangle
// when there is no screen at all, so the centring in LoadFormSettings always has an area to work
// with.
QRect workAreaOf(QWidget* form) {
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The search history of a window: a child named "FindCombo" holding its lines in
// a "LookupItems" string list, or a combo box whose items are the lines.
QObject* findCombo(QWidget* form) {
    return form->findChild<QObject*>(QStringLiteral("FindCombo"));
}

// A QStringList "LookupItems" property is used first; a plain QComboBox gives its item texts; any
// other object gives an empty list.
QStringList findHistory(QObject* combo) {
    const QVariant items = combo->property("LookupItems");
    if (items.metaType().id() == QMetaType::QStringList) return items.toStringList();
    QStringList lines;
    if (auto* box = qobject_cast<QComboBox*>(combo))
        for (int i = 0; i < box->count(); ++i)
            lines.append(box->itemText(i));
    return lines;
}

// Mirrors findHistory. For a combo box the typed text is read before clear() and set back
// afterwards, so reloading the items does not change what the user sees in the box.
void setFindHistory(QObject* combo, const QStringList& lines) {
    if (combo->property("LookupItems").metaType().id() == QMetaType::QStringList) {
        combo->setProperty("LookupItems", lines);
    } else if (auto* box = qobject_cast<QComboBox*>(combo)) {
        const QString current = box->currentText();
        box->clear();
        box->addItems(lines);
        box->setCurrentText(current);
    }
}

// The ribbon is recognised by its properties, not its class.
QObject* ribbonOf(QWidget* form) {
    // Both properties must exist because both are written on save and set on load; a child named
    // "Ribbon" lacking either is ignored.
    QObject* ribbon = form->findChild<QObject*>(QStringLiteral("Ribbon"));
    if (ribbon && ribbon->property("Style").isValid() &&
        ribbon->property("ShowTabGroups").isValid())
        return ribbon;
    return nullptr;
}

} // namespace

// A null Form writes nothing.
void SaveFormSettings(QWidget* Form, const QString& Section, const QStringList& PrivateList,
                      bool PlacementOnly) {
    if (!Form) return;
    TXmlIniFile ini;
    TWindowPlacement p;
    // normalGeometry is the restored rectangle of a maximized or minimized window; it is invalid
    // for a window never shown, so the current geometry is stored instead.
    QRect normal = Form->normalGeometry();
    if (!normal.isValid()) normal = Form->geometry();
    p.setNormalRect(normal);
    if (Form->isMaximized())
        p.showCmd = SW_SHOWMAXIMIZED;
    else if (Form->isMinimized())
        p.showCmd = SW_SHOWMINIMIZED;
    ini.WriteCDataSection(Section, kPlacement, EncodePlacement(p));
    if (!PlacementOnly) {
        if (QObject* combo = findCombo(Form))
            ini.WriteStrings(Section, kFindHistory, findHistory(combo));
        if (QObject* ribbon = ribbonOf(Form)) {
            ini.WriteInteger(Section, QStringLiteral("RibbonStyle"),
                             ribbon->property("Style").toInt());
            ini.WriteInteger(Section, QStringLiteral("RibbonTabs"),
                             ribbon->property("ShowTabGroups").toBool() ? 1 : 0);
        }
        // Pairs this version does not write (set by hand or by another
        // version) stay: writing the section replaces all of it.
        QStringList pairs = PrivateList;
        // Keys are compared case-insensitively on the text before the first '='. Example:
        // PrivateList "Zoom=100" with stored "zoom=90" and "Extra=1" writes "Zoom=100" and
        // "Extra=1"; stored lines without '=' are dropped.
        QSet<QString> written;
        for (const QString& pair : PrivateList)
            written.insert(pair.section(u'=', 0, 0).toLower());
        QStringList stored;
        ini.ReadSectionValues(Section, kPrivate, stored);
        for (const QString& pair : std::as_const(stored))
            if (pair.contains(u'=') && !written.contains(pair.section(u'=', 0, 0).toLower()))
                pairs << pair;
        ini.WriteSection(Section, kPrivate, pairs);
    }
}

QStringList LoadFormSettings(QWidget* Form, const QString& Section, bool DefaultRibbonTabs,
                             const QRect& WorkArea) {
    QStringList result;
    if (!Form) return result;
    TXmlIniFile ini;
    // The default empty rectangle is invalid, so the window's own screen is used unless a valid
    // area is passed.
    const QRect wa = WorkArea.isValid() ? WorkArea : workAreaOf(Form);
    TWindowPlacement p;
    std::uint32_t showCmd = SW_SHOWNORMAL;
    const QString text = ini.ReadCDataSection(Section, kPlacement);
    QRect bounds;
    // The show state is taken only from a value that decodes to a valid rectangle, and that
    // rectangle is moved into the work area before use.
    if (DecodePlacement(text, p) && p.normalRect().isValid()) {
        showCmd = p.showCmd;
        bounds = KeepInWorkArea(p.normalRect(), wa);
    } else {
        // First use or a damaged value: keep the size, centre in the work area.
        const QSize size = Form->size();
        // Example: work area 0,0 1920x1040 and a 630x470 window give x = 645, y = 285.
        bounds = QRect(wa.x() + (wa.width() - size.width()) / 2,
                       wa.y() + (wa.height() - size.height()) / 2, size.width(), size.height());
    }
    Form->setGeometry(bounds);
    // A stored minimized state is not restored: any value other than maximized opens the window in
    // its normal state.
    if (showCmd == SW_SHOWMAXIMIZED)
        Form->setWindowState((Form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else
        Form->setWindowState(Form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));

    if (QObject* combo = findCombo(Form)) {
        const QStringList history = ini.ReadSectionEx(Section, kFindHistory);
        // An empty stored history leaves the combo's existing items untouched.
        if (!history.isEmpty()) setFindHistory(combo, history);
    }
    if (QObject* ribbon = ribbonOf(Form)) {
        // Missing keys give style 1 and the tab groups from DefaultRibbonTabs.
        ribbon->setProperty("Style", ini.ReadInteger(Section, QStringLiteral("RibbonStyle"), 1));
        ribbon->setProperty("ShowTabGroups", ini.ReadInteger(Section, QStringLiteral("RibbonTabs"),
                                                             DefaultRibbonTabs ? 1 : 0) != 0);
    }
    ini.ReadSectionValues(Section, kPrivate, result);
    return result;
}

TMainParams LoadMainParams(QWidget* Form) {
    // The main window's ribbon tab groups default to shown.
    TMainParams p = MainParamsFromPairs(LoadFormSettings(Form, kMainSection, true));
    p.Mail.EDSPath = ReadEdsLibraryPath();
    return p;
}

void SaveMainParams(QWidget* Form, const TMainParams& Params) {
    SaveFormSettings(Form, kMainSection, MainParamsToPairs(Params), false);
    WriteEdsLibraryPath(Params.Mail.EDSPath);
}
