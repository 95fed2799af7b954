/*
 * Maps the program's skin names to Qt looks: a named skin uses the Fusion style with a palette
 * built here, and the empty name returns to the style the program started with and that style's
 * own palette.
 */
#include "skins.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

QStringList SkinNames() {
    return {QStringLiteral("Office2010Silver"), QStringLiteral("Office2010Blue"),
            QStringLiteral("Office2010Black"), QString()};
}

QPalette SkinPalette(const QString& name) {
    QPalette p;
    // Only this skin also sets tooltip, placeholder and disabled colours; the light skins leave
    // those roles at the defaults of a new QPalette.
    if (name == QLatin1String("Office2010Black")) {
        p.setColor(QPalette::Window, QColor(0x3a, 0x3d, 0x41));
        p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Base, QColor(0x2b, 0x2d, 0x30));
        p.setColor(QPalette::AlternateBase, QColor(0x35, 0x38, 0x3c));
        p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Button, QColor(0x45, 0x49, 0x4e));
        p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xc6));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(0x45, 0x49, 0x4e));
        p.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        return p;
    }
    // Any name other than the black one gets a light palette; Blue picks its own shades, and every
    // other name, unknown ones included, gets the silver values.
    const bool blue = name == QLatin1String("Office2010Blue");
    p.setColor(QPalette::Window, blue ? QColor(0xdf, 0xe9, 0xf5) : QColor(0xe9, 0xec, 0xf0));
    p.setColor(QPalette::WindowText, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, blue ? QColor(0xee, 0xf4, 0xfb) : QColor(0xf3, 0xf4, 0xf6));
    p.setColor(QPalette::Text, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Button, blue ? QColor(0xe4, 0xee, 0xf9) : QColor(0xf1, 0xf2, 0xf4));
    p.setColor(QPalette::ButtonText, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Highlight, blue ? QColor(0x2a, 0x6f, 0xd6) : QColor(0x5a, 0x7f, 0xb0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

namespace {
// A new style object makes every widget measure itself again: only when it changes.
void useStyle(const QString& Name) {
    if (Name.isEmpty()) return;
    const QStyle* current = QApplication::style();
    // The current style's name is compared case-insensitively with the requested one.
    if (current && current->name().compare(Name, Qt::CaseInsensitive) == 0) return;
    // An unknown name makes create return null, and the current style stays.
    if (QStyle* style = QStyleFactory::create(Name)) QApplication::setStyle(style);
}
} // namespace

void ApplyAppSkin(const QString& Name, const QString& NativeStyle) {
    if (Name.isEmpty()) {
        useStyle(NativeStyle);
        // The native style's standard palette replaces any skin palette set before.
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    // Every named skin uses Fusion, which draws with the application palette set next.
    useStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(SkinPalette(Name));
}
