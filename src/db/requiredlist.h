// The required fields of a certificate without any window: the built-in list
// of keys and messages, and the check of a stored certificate made before an
// electronic copy is made or sent (by the editor and by the command line).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TdmRemote;

// One unfilled field: the message in the interface language and the control
// to jump to (empty: none).
struct TWarnLine {
    QString Text;
    QString Control;
    bool operator==(const TWarnLine& o) const { return Text == o.Text && Control == o.Control; }
};
using TWarnList = QList<TWarnLine>;

// The key of the goods lines in the list (the goods grid's name in the editor).
inline const QString kRequiredGoodsKey = QStringLiteral("GoodsGrid");

// (key, bilingual message) in stored order; empty when the resource is missing.
QList<QPair<QString, QString>> LoadRequiredFields();
// The message of Key in List; empty when it is not there.
QString RequiredFieldMessage(const QList<QPair<QString, QString>>& List, const QString& Key);
bool HasRequiredField(const QList<QPair<QString, QString>>& List, const QString& Key);

// The unfilled required fields of stored certificate CorId; false when there is no such
// certificate.
bool CollectStoredWarnings(TdmRemote& Remote, int CorId, TWarnList& Warn);
