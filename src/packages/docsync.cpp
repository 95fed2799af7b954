/*
 * Carries the attached-documents window's rows into the certificate's documents list. DocGridRows
 * builds the rows the window starts with. SyncAttachedDocuments matches each edited row to a
 * document by stored or temporary id, copies its header, and uses SyncPages to match its pages by
 * file name. Stored documents and pages that lose their row are marked by negating their ids,
 * while unstored ones are dropped outright. After a save, AllDocumentsStored looks for ids still
 * at 0, and ReloadKeepingUnstored reloads the list while carrying those rows over.
 */
#include "docsync.h"

#include <cstdlib>

QList<TDocGridRow> DocGridRows(const TImfxImageDocuments& List) {
    QList<TDocGridRow> rows;
    for (int i = 0; i < List.Count(); ++i) {
        const TImfxImageDoc& d = List.At(i);
        if (d.FDocID < 0) continue;
        TDocGridRow r;
        r.DocID = d.FDocID;
        // A stored document is matched back by DocID, so only a document with FDocID 0 needs its
        // temporary id.
        r.TempID = d.FDocID > 0 ? 0 : d.FTempID;
        r.DocCode = d.FDocCode;
        r.DocNum = d.FDocNum;
        r.DocDate = d.FDocDate;
        for (const TImfxPage& p : d.Pages)
            if (p.Object.FImageID >= 0) r.Files << p.FileName;
        rows << r;
    }
    return rows;
}

namespace {

// Pages of a document brought in line with the file names of its rows.
bool SyncPages(TImfxImageDoc& Doc, const QStringList& Files) {
    bool changed = false;
    // Blank names are skipped. What is left in this list after matching becomes new pages; for
    // example, pages a and b with rows b and c keep b, drop a and add c.
    QStringList left;
    for (const QString& f : Files)
        if (!f.trimmed().isEmpty()) left << f;
    // Pages still listed stay as they are; each name matches one page only.
    // Pages marked for deletion are not shown, so they match no row here.
    QList<bool> keep(Doc.Pages.size(), false);
    for (int i = 0; i < Doc.Pages.size(); ++i) {
        if (Doc.Pages[i].Object.FImageID < 0) continue;
        const int at = left.indexOf(Doc.Pages[i].FileName);
        if (at >= 0) {
            left.removeAt(at);
            keep[i] = true;
        }
    }
    // Runs backwards so that removeAt does not shift the pages still to visit; keep stays indexed
    // by the original positions.
    for (int i = int(Doc.Pages.size()) - 1; i >= 0; --i) {
        TImfxPage& p = Doc.Pages[i];
        if (keep[i] || p.Object.FImageID < 0) continue;
        // A stored page keeps its entry with a negated img_id so its row can still be found, while
        // an unstored page has nothing to keep.
        if (p.Object.FImageID > 0) {
            p.Object.FImageID = -p.Object.FImageID;
            p.Object.FModified = true;
        } else {
            Doc.Pages.removeAt(i);
        }
        changed = true;
    }
    // New names first reuse the rows of deleted pages, then become new pages.
    for (const QString& f : std::as_const(left)) {
        // Reviving a page marked for deletion gives it back its img_id under the new name, so the
        // stored row changes its file name instead of being deleted and added again.
        TImfxPage* reuse = nullptr;
        for (TImfxPage& p : Doc.Pages)
            if (p.Object.FImageID < 0) {
                reuse = &p;
                break;
            }
        if (reuse) {
            reuse->Object.FImageID = -reuse->Object.FImageID;
            reuse->FileName = f;
            reuse->Object.FModified = true;
        } else {
            Doc.AddPage(f, TDocObject());
        }
        changed = true;
    }
    return changed;
}

} // namespace

bool SyncAttachedDocuments(QList<TDocGridRow>& Rows, TImfxImageDocuments& List) {
    bool changed = false;
    // Cleared so that each document can be claimed by one row only; any document still unclaimed
    // at the end lost its row.
    for (int i = 0; i < List.Count(); ++i)
        List.At(i).FExists = false;
    // A certificate not stored yet has nothing stored to keep: every row is new.
    if (List.CorID() <= 0) List.Clear();
    for (TDocGridRow& row : Rows) {
        TImfxImageDoc* doc = nullptr;
        if (List.CorID() > 0 && row.DocID >= 1)
            doc = List.FindDocByID(row.DocID);
        else if (row.TempID > 0)
            doc = List.FindDocByTemp(row.TempID);
        if (doc && doc->FExists) doc = nullptr; // a row copied with its id is a document of its own
        if (doc) {
            // The header is always copied, but FModified is set only when a value really differs.
            if (!doc->FModified && (doc->FDocCode != row.DocCode || doc->FDocNum != row.DocNum ||
                                    doc->FDocDate != row.DocDate)) {
                doc->FModified = true;
                changed = true;
            }
            doc->FDocCode = row.DocCode;
            doc->FDocNum = row.DocNum;
            doc->FDocDate = row.DocDate;
            doc->FExists = true;
            changed = SyncPages(*doc, row.Files) || changed;
        } else {
            auto created = std::make_unique<TImfxImageDoc>(row.DocCode, row.DocNum, row.DocDate);
            created->FExists = true;
            // The new temporary id is written back into the row so that the next sync finds this
            // document by TempID.
            created->FTempID = List.GetMaxTempID() + 1;
            row.DocID = 0;
            row.TempID = created->FTempID;
            for (const QString& f : std::as_const(row.Files))
                if (!f.trimmed().isEmpty()) created->AddPage(f, TDocObject());
            List.Add(std::move(created));
            changed = true;
        }
    }
    // Runs backwards for RemoveAt. A stored document and its stored pages are negated, and its
    // unstored pages are removed.
    for (int i = List.Count() - 1; i >= 0; --i) {
        TImfxImageDoc& d = List.At(i);
        if (d.FExists || d.FDocID < 0) continue; // seen, or already marked for deletion
        if (d.FDocID == 0) {
            List.RemoveAt(i);
        } else {
            d.FDocID = -d.FDocID;
            for (int p = int(d.Pages.size()) - 1; p >= 0; --p) {
                TDocObject& o = d.Pages[p].Object;
                if (o.FImageID > 0)
                    o.FImageID = -o.FImageID;
                else if (o.FImageID == 0)
                    d.Pages.removeAt(p);
            }
        }
        changed = true;
    }
    return changed;
}

bool AllDocumentsStored(const TImfxImageDocuments& List) {
    for (int i = 0; i < List.Count(); ++i) {
        const TImfxImageDoc& d = List.At(i);
        // An id still at 0 after a save means its row was not written.
        if (d.FDocID == 0) return false;
        for (const TImfxPage& p : d.Pages)
            if (p.Object.FImageID == 0) return false;
    }
    return true;
}

void ReloadKeepingUnstored(TImfxImageDocuments& List) {
    std::vector<std::unique_ptr<TImfxImageDoc>> docs;
    QList<QPair<int, TImfxPage>> pages;
    for (int i = 0; i < List.Count(); ++i) {
        const TImfxImageDoc& d = List.At(i);
        // Documents marked for deletion are not carried over, and Load decides their fate.
        if (d.FDocID == 0) {
            docs.push_back(std::make_unique<TImfxImageDoc>(d));
            continue;
        }
        if (d.FDocID > 0)
            for (const TImfxPage& p : d.Pages)
                if (p.Object.FImageID == 0) pages.append({d.FDocID, p});
    }
    // Load replaces every document, so unstored items were copied out first.
    List.Load();
    for (const auto& [docId, page] : std::as_const(pages))
        if (TImfxImageDoc* d = List.FindDocByID(docId)) d->AddPage(page.FileName, page.Object);
    for (auto& d : docs) {
        // The copy gets a fresh temporary id, and its pages are reset to 0 so the next save writes
        // them all as new.
        d->FTempID = List.GetMaxTempID() + 1;
        for (TImfxPage& p : d->Pages)
            p.Object.FImageID = 0;
        List.Add(std::move(d));
    }
}
