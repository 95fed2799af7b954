#include "testenv.h"

#include "langtext.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
QTemporaryDir& dataDir() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

// A folder of its own inside the temporary one: files the program keeps
// beside its data folder stay inside the test's folder too.
QString TestDataDir() {
    return dataDir().path() + QStringLiteral("/database");
}

void InitTestEnvironment() {
    QStandardPaths::setTestModeEnabled(true);
    QDir().mkpath(TestDataDir());
    qputenv("PELMO_DATA_DIR", TestDataDir().toUtf8());
}

LanguageScope::LanguageScope(std::uint16_t lang) : FSaved(GetCurrentLanguage()) {
    SetCurrentLanguage(lang);
}
LanguageScope::~LanguageScope() {
    SetCurrentLanguage(FSaved);
}
