/*
 * Keeps one Qt base translation installed for the interface language and replaces it when the
 * language changes. The destructor uninstalls it before the unique_ptr frees it.
 */
#include "localizer.h"

#include "langtext.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TLocalizer::TLocalizer(QObject* parent) : QObject(parent) {}

TLocalizer::~TLocalizer() {
    if (FTranslator) QCoreApplication::removeTranslator(FTranslator.get());
}

bool TLocalizer::SetLocale(std::uint16_t langId) {
    const bool ukrainian = langId == LANG_UKRAINIAN;
    // The same language, already installed, is not reloaded; after a failed load FTranslator is
    // null, so the next call tries again.
    if (FTranslator && FLocale == langId) return true;
    const QLocale locale(ukrainian ? QLocale::Ukrainian : QLocale::Russian,
                         ukrainian ? QLocale::Ukraine : QLocale::Russia);
    auto translator = std::make_unique<QTranslator>();
    const bool loaded = translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The old translator is removed before it is freed, so the application never keeps a pointer
    // to it. After a failed load none is installed, yet FLocale still records langId.
    if (FTranslator) QCoreApplication::removeTranslator(FTranslator.get());
    FTranslator.reset();
    if (loaded) {
        QCoreApplication::installTranslator(translator.get());
        FTranslator = std::move(translator);
    }
    FLocale = langId;
    return loaded;
}
