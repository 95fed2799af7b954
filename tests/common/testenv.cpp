#include "testenv.h"

#include "langtext.h"

#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
QTemporaryDir& dataDir() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

QString TestDataDir() { return dataDir().path(); }

void InitTestEnvironment() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("PELMO_DATA_DIR", dataDir().path().toUtf8());
}

LanguageScope::LanguageScope(std::uint16_t lang) : FSaved(GetCurrentLanguage()) {
    SetCurrentLanguage(lang);
}
LanguageScope::~LanguageScope() { SetCurrentLanguage(FSaved); }
