/*
 * Small bridges between the library and its host program. It picks the interface language from an
 * application property, checks whether windows may be shown, and copies UTF-8 text into and out of
 * caller buffers. It also reports warnings either in a window or on standard error.
 */
#include "eutexts.h"

#include "langtext.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QVariant>
#include <cstdio>
#include <cstring>

void EuTakeHostLanguage() {
    std::uint16_t lang = LANG_UKRAINIAN;
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant v = app->property(kEuLanguageProperty);
        // Any other value, an invalid property, or no application at all leaves Ukrainian.
        if (v.isValid() && v.toInt() == LANG_RUSSIAN) lang = LANG_RUSSIAN;
    }
    SetCurrentLanguage(lang);
}

bool EuCanShowWindows() {
    // The cast yields null unless the instance is a QApplication, and widgets are also refused off
    // that application's thread.
    const QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

void EuWriteText(char* Buffer, int Size, const QString& Text) {
    if (!Buffer || Size < 0) return;
    QByteArray bytes = Text.toUtf8();
    // Example: Size 5 and "abcdé" (6 bytes): n starts at 5, a continuation byte of é, steps back
    // to 4, and the result is "abcd".
    if (bytes.size() > Size) {
        qsizetype n = Size;
        // Never end inside a multi-byte sequence: step back over continuation bytes.
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
        bytes.truncate(n);
    }
    std::memcpy(Buffer, bytes.constData(), size_t(bytes.size()));
    Buffer[bytes.size()] = '\0';
}

QString EuReadText(const char* Buffer, int Size) {
    if (!Buffer) return {};
    const void* end = std::memchr(Buffer, 0, size_t(Size) + 1);
    // Without a zero among the bytes searched, exactly Size bytes are taken.
    const qsizetype len = end ? static_cast<const char*>(end) - Buffer : Size;
    return QString::fromUtf8(Buffer, len);
}

void EuWarn(const QString& Text, bool Window) {
    if (!Window) {
        std::fprintf(stderr, "EUCustom: %s\n", Text.toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Warning,
                    GetLangText("Электронная цифровая подпись|Електронний цифровий підпис"), Text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("EUWarning"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
