// Carries what the attached-documents window shows back into the certificate's
// documents list: rows matched by stored or temporary id, pages by file name.
#pragma once

#include "docimages.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// One document row of the window with the file names of its page rows.
struct TDocGridRow {
    int DocID = 0;  // stored doc_id; 0 for a document not stored yet
    int TempID = 0; // the list's temporary id of a document not stored yet
    QString DocCode;
    QString DocNum;
    QDate DocDate; // invalid: none
    QStringList Files;
};

// The rows the window starts with: every document not marked for deletion with
// its pages not marked for deletion, in list order.
QList<TDocGridRow> DocGridRows(const TImfxImageDocuments& List);

// Brings List in line with Rows (in grid order); new documents get temporary
// ids, which are written back into their rows. True when anything changed.
bool SyncAttachedDocuments(QList<TDocGridRow>& Rows, TImfxImageDocuments& List);

// True when every document and page of the list has its row after a save:
// a row the database refused leaves its id at 0.
bool AllDocumentsStored(const TImfxImageDocuments& List);
// Reads the list again after a save that left rows out, keeping the documents
// and pages that were not stored so that the next save tries them again.
void ReloadKeepingUnstored(TImfxImageDocuments& List);
