// The journal of packages exchanged with customs (table mail_files): one row
// per package sent or received, with its bytes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

struct TExchangeLogEntry {
    int Dir = 0; // 0 sent, 1 received
    int CorId = 0;
    QString FileName;    // without folder
    QString Description; // recipient address, "WEB-сервіс ДМСУ", the sender of a reply ...
    QDateTime Time;      // invalid: now
    int SentBy = 0;      // 1 e-mail, 2 web service; 0 for received files
    QByteArray Bytes;
};

// The journal message's text: "dir|cor_id|file|description|dos time|channel|".
QString ExchangeLogText(const TExchangeLogEntry& Entry);
// Reads that text (numbers that do not read give 0); false unless file name
// and description are both there.
bool ParseExchangeLogText(const QString& Text, TExchangeLogEntry& Entry);

// Writes a journal row. Times are kept in 2-second steps; a step already taken
// in this direction moves the row to the next free one, so no delivery is lost.
// False (with Error) when nothing was written; Stored receives the time used.
bool WriteExchangeJournal(QSqlDatabase Db, const TExchangeLogEntry& Entry, QString* Error = nullptr,
                          QDateTime* Stored = nullptr);

// The journal row of direction Dir stored at Time, with its bytes. False with
// Error when it cannot be read; Found false when there is no such row.
bool ReadExchangeJournal(QSqlDatabase Db, int Dir, const QDateTime& Time, TExchangeLogEntry& Entry,
                         bool& Found, QString* Error = nullptr);
