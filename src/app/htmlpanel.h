// The panel that shows exchange reports. Reports come from outside: their
// links are never followed and their images never loaded, from the network
// or from files.
#pragma once

#include <QTextBrowser>

class THtmlPanel : public QTextBrowser {
    Q_OBJECT
public:
    explicit THtmlPanel(QWidget* Parent = nullptr);

    QVariant loadResource(int Type, const QUrl& Name) override;
    // Resources asked for so far (tests look at it).
    int ResourceRequests() const { return FRequests; }

private:
    int FRequests = 0;
};
