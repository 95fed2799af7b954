// Qt's own texts (standard buttons, dialogs, context menus) in the interface language.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

class QTranslator;

class TLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TLocalizer(QObject* parent = nullptr);
    ~TLocalizer() override;

    // Installs qtbase_uk for 1058 and qtbase_ru for anything else; the
    // application then sends LanguageChange to every widget.
    bool SetLocale(std::uint16_t langId);
    std::uint16_t Locale() const { return FLocale; }

private:
    std::unique_ptr<QTranslator> FTranslator;
    std::uint16_t FLocale = 0;
};
