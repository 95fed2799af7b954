// The list page's side of the main window: the certificates it shows, the
// status it gives, its order and position, and the commands on its records
// (new, open, copy, delete).
#pragma once

#include <QObject>

class QSqlDatabase;
class QStackedWidget;
class TCertListPage;
class TMainFrm;

class TListController : public QObject {
    Q_OBJECT
public:
    TListController(TMainFrm& Frm, QStackedWidget* Pages);

    TCertListPage* Page() const { return FPage; }
    // Reads the certificates of the open table; the first screen does not wait for the count.
    void Attach();
    void Detach();
    bool Attached() const { return FAttached; }
    // The list status, with the count in Format ("...: %d|...: %d").
    void ShowStatus(const char* Format);
    void ShowCount();
    void ApplyOrder();
    bool Locate(int CorId);
    int CurrentCorId() const;
    bool HasCerts() const;

    void NewCertificate();
    void OpenCurrent(bool Copy);
    void DeleteCurrent();
    // The report of the certificate's latest reply; without one the certificate opens.
    void OpenLatestReply(int CorId);

private:
    TMainFrm& F;
    TCertListPage* FPage = nullptr;
    bool FAttached = false;
    // The list status the status bar shows, for a count that comes later.
    const char* FStatusFormat = nullptr;
};
