// The electronic copy of a certificate: a ZIP package (.imfx) of the
// certificate's XML, one XML per attached document with its pages, and the
// document list; in the signed form every member has its .p7s signature.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TdmRemote;

// Signs every file into a file of the same name with Ext ("…/x.xml" ->
// "…/x.p7s"); false stops the build (Error may stay empty when the signer
// has told the user itself).
using TImfxSigner =
    std::function<bool(const QStringList& Files, const QString& Ext, QString* Error)>;
// Progress of long work: done of total; false asks to stop.
using TImfxProgress = std::function<bool(int Done, int Total)>;

struct TImfxBuildResult {
    bool Ok = false;
    QDateTime Moment;    // when the build started
    QString Error;       // why it failed (empty after a signer that spoke for itself)
    QStringList Members; // member names in archive order
};

// Builds the package of certificate CorId into FileName (replaced only when
// the build succeeds). Signed needs Signer.
TImfxBuildResult BuildImfxPackage(TdmRemote& Remote, int CorId, const QString& FileName,
                                  bool Signed, const TImfxSigner& Signer = {},
                                  const TImfxProgress& Progress = {});

// The warning text of a failed build, in the interface language.
QString ImfxBuildErrorText(const QString& Error);

// What a signature of a member says about its bytes.
struct TImfxSignatureCheck {
    enum TState { Valid, Untrusted, Invalid };
    TState State = Invalid;
    QString Signer; // who signed (Valid, Untrusted)
    QString Reason; // why it does not hold (Invalid), in the interface language
};
// Checks a member's .p7s (the signature made over it, with the signed data
// inside) against the member's bytes. The exchange's verifier is passed in.
using TImfxVerifier =
    std::function<TImfxSignatureCheck(const QByteArray& Signature, const QByteArray& Content)>;

// What an import did, for the summary after it.
struct TImfxImportSummary {
    int Certificates = 0;
    int Documents = 0;
    int Pages = 0;            // page files written
    QStringList Cut;          // values cut to their field: which, how long
    QStringList Unreadable;   // values that could not be read (the field stays empty)
    QStringList SkippedPages; // pages not written and why
    QStringList Signatures;   // signed or not, checked or not, signers not trusted
};

struct TImfxImportResult {
    // > 0: the last certificate imported; 0 nothing imported; -1 the database work failed.
    int CorId = 0;
    int ClientsAdded = 0;
    // The number of the message to show (0, 1 or 2), -1 for none.
    int Message = -1;
    QString Detail; // why, in the interface language (or the engine's own words)
    TImfxImportSummary Summary;
};

struct TImfxImportOptions {
    // Where page images go; ImfxImagesFolder() when empty.
    QString ImagesFolder;
    qint64 MaxMemberBytes = 64ll << 20; // one attached-document member, unpacked
    qint64 MaxPageBytes = 64ll << 20;   // one page, decoded
    qint64 MaxXmlBytes = 16ll << 20;    // the document list, one certificate member
    qint64 MaxWriteBytes = 512ll << 20; // all pages one import writes
    qint64 MaxPackageBytes = 1ll << 30; // all that is unpacked
    // How long a database locked by another workstation is waited for.
    int LockWaitMs = 5000;
    // Checks the signatures of a signed package; without it they are not checked.
    TImfxVerifier Verifier;
    TImfxProgress Progress;
};

// Imports every certificate of a package in one transaction. Nothing stays
// in the database or the images folder when it fails.
TImfxImportResult ImportImfxPackage(TdmRemote& Remote, const QString& FileName,
                                    const TImfxImportOptions& Options = {});

// Reads and checks a package in memory without writing anything: -1 when it
// would be imported, else the number of the message an import would show.
int CheckImfxPackage(const QByteArray& Bytes, QString* Detail = nullptr);

// The import messages 0, 1 and 2 with the package's file name, in the interface language.
QString ImfxImportMessage(int No, const QString& FileName);
// The message of a failed import with its reason.
QString ImfxImportFailureText(const TImfxImportResult& Result, const QString& FileName);
// The summary of an import: what was written, cut, not read, skipped; the signatures.
QString ImfxImportSummaryText(const TImfxImportResult& Result);

// The folder of attached page images: the attached-documents window's
// setting, else the user's Pictures folder.
QString ImfxImagesFolder();

// A name in Folder that no file has yet: "name(1).ext", "name(2).ext" ...
QString UniqueFileName(const QString& Folder, const QString& Name);

// A page file name from a package fit to be written: a bare name of an image,
// a PDF or an office or text file; empty when it is not.
QString SafePageFileName(const QString& Name);
