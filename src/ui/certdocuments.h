// The attached-documents window: the documents of the certificate in the
// editor (kind code, number, date) with their page files, edited in memory and
// carried into the documents list when the window closes. It builds the text
// of the application's documents box and tells the main window about changes.
#pragma once

#include "docsync.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QToolButton;
class TdmRemote;

// What the picture dialog answered: the chosen files (none: cancelled), or a
// failure of the dialog itself.
struct TPictureChoice {
    QStringList Files;
    bool Failed = false;
};

class TfrmCertDocuments : public QWidget {
    Q_OBJECT
public:
    // AnswerWindow receives the window's messages (the main window); List is
    // the documents list edited (the editor's when null).
    TfrmCertDocuments(QObject* AnswerWindow, TImfxImageDocuments* List = nullptr,
                      QWidget* parent = nullptr);
    ~TfrmCertDocuments() override;

    static QString Section() { return QStringLiteral("frmcertdocuments0"); }

    // The picture dialog (title, start folder, filter; several files). Tests
    // replace it; an empty function restores the file dialog.
    using TFileChooser = std::function<TPictureChoice(
        QWidget* Parent, const QString& Title, const QString& Folder, const QString& Filter)>;
    static void SetFileChooser(TFileChooser Chooser);
    // The directory picker of the kind codes; tests replace it.
    using TPickerOpener = std::function<void(QObject* AnswerWindow, int DirId,
                                             const QString& SearchText, const QString& Filter)>;
    static void SetPickerOpener(TPickerOpener Opener);

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }
    void RestoreSettings();
    void SaveSettings() const;
    void SetZoom(int Zoom);
    int Zoom() const { return FZoom; }
    void ApplyLanguage();
    // The grids from the list; the first document focused.
    void FillGrids();

    // The commands.
    void btnNewClick();
    void btnDeleteClick();
    void btnNewByExampleClick();
    void btnAddImagesClick();
    void btnDelImagesClick();
    void btnCreateTextDescrClick();
    void btnViewClick();
    void btnHideCaptionClick();
    // Full size picture of the focused page.
    void ShowPageViewer();
    // The code cell's button: the kind directory, valid today.
    void PickCode(const QString& SearchText);

    // The rows as shown (pending edits posted, an unchanged new row dropped).
    QList<TDocGridRow> Rows();
    // The documents text for the application box.
    QString DocumentsTextOfRows();
    bool ManualMode() const { return FManualMode; }
    void SetManualMode(bool Manual);
    QString ImagesFolder() const { return FImagesFolder; }
    bool CaptionsHidden() const;
    // The page grid shows the pages of this document row.
    void FocusDocument(int Row);
    int FocusedDocument() const;
    QString PictureFilter() const;
    QString LastError() const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildWindow();
    QList<QStandardItem*> DocRow(const TDocGridRow& Row) const;
    QStandardItem* DocItem(int Row, int Column) const;
    QStringList FilesOf(int Row) const;
    void SetFilesOf(int Row, const QStringList& Files);
    void LoadPages();
    void StorePages();
    void AppendPages(const QStringList& Files);
    QList<QStandardItem*> PageRow(const QString& File, int Decimals) const;
    void UpdateFooter();
    void UpdatePreview();
    void CleanEmptyPages();
    void PostOrCancelEdit();
    bool RowIsEmpty(int Row) const;
    void DropUnchangedNewRow();
    TPictureChoice ChoosePictures();
    void ReplacePageFile(const QModelIndex& Index);
    void ShowStatus(const QString& Text);
    bool PageViewFocused() const;
    void ApplyAnswer(const QString& Xml);

    // The window's widgets, models, menus and commands, each with its name as object name.
    QToolBar* Bar = nullptr;
    QTableView* DocsView = nullptr;
    QTableView* ImagesView = nullptr;
    QStandardItemModel* DocsModel = nullptr;
    QStandardItemModel* PagesModel = nullptr;
    QLabel* lblFooter = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* Preview = nullptr;
    QToolButton* btnFullSize = nullptr;
    QMenu* DocsMenu = nullptr;
    QMenu* PagesMenu = nullptr;
    QAction* btnNew = nullptr;
    QAction* btnDelete = nullptr;
    QAction* btnNewByExample = nullptr;
    QAction* btnAddImages = nullptr;
    QAction* btnDelImages = nullptr;
    QAction* btnCreateTextDescr = nullptr;
    QAction* btnView = nullptr;
    QAction* btnHideCaption = nullptr;

    QPointer<QObject> FAnswerWindow;
    TImfxImageDocuments* FList = nullptr;
    TdmRemote* FRemote = nullptr;
    int FZoom = 100;
    double FBaseFont = 0;
    int FPagesOf = -1;      // the document row the page grid shows
    int FInsertingRow = -1; // a new document row nobody has changed yet
    int FPickRow = -1;      // the row whose code button asked the directory
    bool FManualMode = false;
    bool FLoadingPages = false;
    bool FClosed = false;
    QString FImagesFolder;
    QString FLastError;
    bool FPagesFocusedLast = false;
};

// Opens the window over Bounds (the editor's area) or brings the open one to
// the front; AnswerWindow gets WM_LISTCONTROL, WM_SETORDERDOCS and
// WM_DOCIMGCHANGED. Zoom is the main window's zoom in percent.
TfrmCertDocuments* OpenAttachedDocuments(QObject* AnswerWindow, int Zoom, const QRect& Bounds,
                                         TdmRemote* Remote = nullptr);
TfrmCertDocuments* CertDocumentsWindow();
// Closes the open window (its rows are carried into the list first).
void CloseCertDocuments();
