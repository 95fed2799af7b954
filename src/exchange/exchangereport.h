// Reports of exchange files: a certificate's package (parties, goods,
// attached documents) or the customs replies, as HTML, and the certificate a
// reply belongs to.
#pragma once

#include "exchangejournal.h"
#include "htmlproducer.h"
#include "replyverify.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class TDataCache;

// Opens a signed file: writes its verified content to Target; false with the reason.
using TSignedOpener =
    std::function<bool(const QString& Signed, const QString& Target, QString* Error)>;

struct TUnwrapped {
    QByteArray Content;    // empty: nothing could be read
    bool Verified = false; // false: taken from the signed bytes without checking the signature
};

// The content of a signed file through the signing library, else the XML
// document found inside its bytes.
TUnwrapped UnwrapSignedFile(const QString& SignedFile, const TSignedOpener& Opener);

// "yyyymmdd[Thhmmss]", or a day-month-year date; invalid when neither reads.
QDateTime ParseExchangeDate(const QString& Text);

struct TReportOptions {
    QString Sender;       // who sent the file (a reply's mail sender)
    QDateTime FileTime;   // when it came; invalid: not journalled
    bool Journal = true;  // a journal row for a rendered file is wanted
    TSignedOpener Opener; // for single signed replies
    TDataCache* Countries =
        nullptr; // the reference cache for country names; none: names not looked up
    const TReplyTrust* Trust = nullptr; // the customs anchors; none: no reply is genuine
    // A verdict given at receipt (a journal row shown again): used instead of
    // checking now, so a decision does not turn red when its certificate expires.
    std::optional<TVerifyState> Stored;
    QString StoredSigner, StoredReason;
};

struct TReportResult {
    int Count = -1;          // documents rendered; -1 the file is no exchange file
    int CorId = 0;           // the certificate a reply names
    int ActionCode = 0;      // a decision's ActionCode (1..5); 0: none (a receipt, a package)
    bool Unverified = false; // a signed reply whose signature could not be checked
    bool HasReply = false;   // the file holds a customs reply document
    // The replies' verdict: the worst of them (Unchecked when there is no reply).
    TVerifyState Verify = TVerifyState::Unchecked;
    QString Signer; // who signed (described), when known
    QString Reason; // why the replies are not genuine
    // The reply documents all verified: a customs decision.
    bool Genuine() const { return HasReply && Verify == TVerifyState::Valid; }
    std::optional<TExchangeLogEntry> Journal; // the row to write for a received file
};

// "Подпись недействительна ... (%s)" with the reason, in the interface language.
QString UntrustedBannerText(const QString& Reason);

// Renders File into Report (cleared first).
TReportResult RenderExchangeFile(const QString& File, THtmlProducer& Report,
                                 const TReportOptions& Options = {});

// The pieces, for files already in memory.
// Result (when given) receives the replies' verdict.
int RenderPackageBytes(const QByteArray& Zip, THtmlProducer& Report, const TReportOptions& Options,
                       int* CorId, TReportResult* Result = nullptr);
// Banner: a warning row above the reply (empty: none); Signer: a row naming the signer.
bool RenderCustomsReply(const QByteArray& Xml, THtmlProducer& Report, int* CorId,
                        const QString& Banner = {}, const QString& Signer = {},
                        int* ActionCode = nullptr);
// The decision of an ActionCode in the interface language; empty outside 1..5.
QString CustomsDecisionText(int ActionCode);
