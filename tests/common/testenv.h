// Shared set-up for tests: a private data folder and the language switch.
#pragma once

#include <QString>
#include <cstdint>

// The temporary data folder of this test process (PELMO_DATA_DIR points at it).
QString TestDataDir();
// Prepares the process: test mode for standard paths, a fresh data folder.
void InitTestEnvironment();

// Sets the interface language for a scope and restores the previous one.
class LanguageScope {
public:
    explicit LanguageScope(std::uint16_t lang);
    ~LanguageScope();

private:
    std::uint16_t FSaved;
};

// QTEST_MAIN that runs offscreen unless a platform is chosen, like the GoogleTest mains.
#define PELMO_QTEST_MAIN(TestObject)                                                               \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        InitTestEnvironment();                                                                     \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
