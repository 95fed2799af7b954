// Customs replies as customs would sign them, made at test time with the
// openssl command line: a customs CA with its signer, and a self-signed
// impostor whose name copies the signer's.
#pragma once

#include "replyverify.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

class TReplyPki {
public:
    // Makes the keys and certificates once per process; false (with a test
    // failure) when openssl fails.
    static TReplyPki& Get();

    bool Ok = false;
    QString CaPem;        // the anchor for exchange.xml
    QString SignerSha256; // the customs signer's pin

    // A DER CMS signature of Content: by the customs signer, or by the impostor;
    // carrying the content or detached from it.
    QByteArray Sign(const QByteArray& Content, bool Impostor = false, bool Detached = false);
    TReplyTrust Trust(bool Pinned = false) const;
    // An exchange.xml trusting the customs CA (and pinning its signer).
    QByteArray ExchangeXml(bool Pinned = false) const;

private:
    bool Make();
    bool Run(const QStringList& Args);
    QTemporaryDir FDir;
    int FCount = 0;
};

// A reply document (EdResponse / EdAction) naming certificate CorId, UTF-8.
QByteArray ReplyXml(int CorId, int ActionCode = 0);
// A reply package: doclist, the reply "r.xml" and, when Sign is set, its
// signature "r.xml.p7s" (Detached: the document stays the member itself).
QByteArray ReplyPackage(const QByteArray& Xml, bool Sign, bool Impostor = false,
                        bool Detached = false);

// A package journaled as sent by mail to in@customs.test and recorded as delivered.
bool JournalMailSend(const QSqlDatabase& Db, int CorId, QString* Error);

class TdmRemote;
// A reply package read as the mailbox reader reads it, customs trusted: reported
// and journaled with its verdict under FileName. True when taken as genuine.
bool ReceiveReply(TdmRemote& Remote, const QByteArray& Package, const QString& FileName,
                  const QString& ServerId);
