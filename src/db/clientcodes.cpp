/*
 * Builds an exporter's EORI number from its country and code, and checks an EDRPOU code's control
 * digit with a weighted sum modulo 11.
 */
#include "clientcodes.h"

#include <algorithm>

QString MakeEoriNumber(const QString& CountryCode, const QString& Code) {
    const QString code = Code.trimmed();
    if (CountryCode != QLatin1String("UA") || code.isEmpty())
        return QStringLiteral("000/0000/000000");
    QString s =
        QStringLiteral("UA") + (code.size() >= 11 ? code.left(11) : code.rightJustified(11, u'0'));
    // The first character after "UA" is replaced by a digit chosen from the second one. Code
    // "12345678" pads to "UA00012345678", and because s[3] is '0' the result is "UA10012345678".
    s[2] = s[3] == u'0' ? u'1' : u'0';
    return s;
}

bool IsValidEdrpou(const QString& Text) {
    QString s = Text;
    while (s.startsWith(u'0'))
        s.remove(0, 1);
    const int n = int(s.size());
    // Length is counted after leading zeros are stripped, and non-digits count toward it.
    if (n < 2 || n > 8) return n == 10;
    s = s.rightJustified(8, u'0');
    int d[8];
    for (int i = 0; i < 8; ++i) {
        if (!s[i].isDigit() || s[i].unicode() > '9') return false;
        d[i] = s[i].unicode() - '0';
    }
    int w[7] = {1, 2, 3, 4, 5, 6, 7};
    if (s[0] == u'3' || s[0] == u'4' || s[0] == u'5') {
        const int alt[7] = {7, 1, 2, 3, 4, 5, 6};
        std::copy(alt, alt + 7, w);
    }
    auto rest = [&] {
        int sum = 0;
        for (int i = 0; i < 7; ++i)
            sum += d[i] * w[i];
        return sum % 11;
    };
    // For "12345678" the weights 1 to 7 give a sum of 140 and a remainder of 8, which matches the
    // last digit, so the code passes.
    int r = rest();
    if (r == 10) {
        for (int& x : w)
            x += 2;
        r = rest();
        if (r == 10) r = 0;
    }
    return d[7] == r;
}
