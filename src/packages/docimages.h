// The documents attached to a certificate's application (kind code, number,
// date) with their scanned pages: files on disk referred to by full path. Kept
// in cert_docs and cert_img, carried in a package as one image-document XML
// per document.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One page of a document.
class TDocObject {
public:
    TDocObject() = default;
    explicit TDocObject(int ImageID) : FImageID(ImageID) {}

    // 0: not stored; > 0: its img_id; < 0: stored page marked for deletion.
    int FImageID = 0;
    // The stored page's file name changed.
    bool FModified = false;
    // The page's bytes, for pages read from a package only.
    std::optional<QByteArray> FStream;

    bool CanDelete() const { return FImageID < 0; }
    void SetCanDelete(bool Value);
};

struct TImfxPage {
    QString FileName; // full path of the page file
    TDocObject Object;
};

// Takes a page's bytes as soon as they are decoded (the import streams them to
// disk): may set the page's file name; false with Error refuses the document.
using TImfxPageSink = std::function<bool(TImfxPage& Page, const QByteArray& Bytes, QString& Error)>;

// Limits of what an image-document XML read from outside may hold.
struct TImfxReadLimits {
    qint64 MaxPageBytes = 64ll << 20;   // one decoded page
    qint64 MaxTotalBytes = 512ll << 20; // all pages of one document
    // When set, pages go here instead of into their page objects.
    TImfxPageSink Sink;
};

// One attached document: its header and its pages in order.
class TImfxImageDoc {
public:
    TImfxImageDoc() = default;
    TImfxImageDoc(const QString& ADocCode, const QString& ADocNum, const QDate& ADocDate);

    QList<TImfxPage> Pages;

    int FDocID = 0; // 0 not stored, > 0 doc_id, < 0 marked for deletion
    QString FDocCode;
    QString FDocNum;
    QDate FDocDate; // invalid: none
    int FTempID = 0;
    bool FExists = false;
    bool FModified = false;
    // Header values of copy-mode documents and of documents read from a package.
    bool FDocCopyMode = false;
    QString FDocGuid;
    int FDocType = 0;
    QString FStrPart;
    QString FUserCode;
    // Set while a package is being built: .bmp pages then travel zipped.
    bool FZipper = false;

    // Kind code, number and date "yyyymmdd" one after the other.
    QString AsDocument() const;
    int PageCount() const { return int(Pages.size()); }
    int IndexOfFile(const QString& FileName) const;
    void AddPage(const QString& FileName, const TDocObject& Object = {});

    // The image-document XML (windows-1251, pages in Base64) positioned at 0;
    // empty when no page file could be read completely.
    QByteArray GetStream() const;
    // Reads an image-document XML. Header values read before an error are kept,
    // the pages are then all dropped; Error (when given) tells what was wrong.
    // SinkRefused tells a document over a limit (or refused by the sink) from a damaged one.
    void LoadFromBuffer(QByteArray Bytes, const TImfxReadLimits& Limits = {},
                        QString* Error = nullptr, bool* SinkRefused = nullptr);
};

// All attached documents of one certificate.
class TImfxImageDocuments {
public:
    TImfxImageDocuments() = default;
    TImfxImageDocuments(const TImfxImageDocuments&) = delete;
    TImfxImageDocuments& operator=(const TImfxImageDocuments&) = delete;

    // The database of the certificates; the process-wide client's when not set.
    void SetDatabase(const QSqlDatabase& Db) { FDb = Db; }
    QSqlDatabase Database() const;

    int CorID() const { return FCorID; }
    // A different certificate loads its documents; 0 empties the list.
    void SetCorID(int ACorID);
    // Turns the list into an unsaved copy for a new certificate.
    void SetIsNew();
    // True when documents were read.
    bool Load();
    // Writes the list for CorID(); false when the tables could not be opened
    // or created (Error tells why). Failed rows are left out, the rest goes on.
    bool Save(QString* Error = nullptr);
    // Sets CorID without loading, saves, and loads again when ReLoad.
    bool UpdateCorID(int ACorID, bool ReLoad, QString* Error = nullptr);

    TImfxImageDoc* FindDocByID(int ADocID);
    TImfxImageDoc* FindDocByTemp(int ATempID);
    int GetMaxTempID() const;

    // Set by the package builder: every document taken out then zips .bmp pages.
    void SetZipFile(bool Value) { FZipFile = Value; }
    bool ZipFile() const { return FZipFile; }

    int Count() const { return int(FItems.size()); }
    TImfxImageDoc& At(int i) { return *FItems[size_t(i)]; }
    const TImfxImageDoc& At(int i) const { return *FItems[size_t(i)]; }
    void Clear() { FItems.clear(); }
    TImfxImageDoc& Add(std::unique_ptr<TImfxImageDoc> Doc);
    void RemoveAt(int i);

private:
    QSqlDatabase FDb;
    int FCorID = 0;
    bool FZipFile = false;
    std::vector<std::unique_ptr<TImfxImageDoc>> FItems;
};

// The list that follows the certificate shown in the editor, created on first use.
TImfxImageDocuments& DocImgList();
void FreeDocImgList();

// The documents text for the application box: "1. number від date p." lines.
struct TDocTextRow {
    QString Number;
    QString DateText; // as shown in the grid; empty when no date
};
QString DocumentsText(const QList<TDocTextRow>& Rows);
