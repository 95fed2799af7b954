/*
 * Checks only the shape of an e-mail address; nothing is looked up.
 */
#include "mailparams.h"

#include <QStringList>

namespace {

bool allowedPart(const QString& part) {
    for (QChar c : part) {
        const char16_t u = c.unicode();
        // 65..122 runs from 'A' to 'z', so the characters between 'Z' and 'a', such as '_', pass
        // too.
        if (!(u == u'-' || u == u'.' || (u >= u'0' && u <= u'9') || (u >= 65 && u <= 122)))
            return false;
    }
    return !part.contains(QStringLiteral(".."));
}

} // namespace

bool IsValidEmail(const QString& Text) {
    if (Text.trimmed().isEmpty() || Text.endsWith(u'.')) return false;
    const QStringList parts = Text.split(u'@');
    if (parts.size() != 2) return false;
    const QString& local = parts[0];
    const QString& domain = parts[1];
    // "a@bc" fails: the domain needs at least three characters.
    return !local.trimmed().isEmpty() && domain.size() > 2 && allowedPart(local) &&
           allowedPart(domain);
}
