// The editor's goods against the certificate's goods area while they are
// typed: how many items would be left out of the print, for the status bar.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;
class TEditorPage;
class TGoodsFitCheck;

class TGoodsFitStatus : public QObject {
    Q_OBJECT
public:
    // Show gets the status text (empty when everything fits) after each change
    // of the goods, the open cell editor's text included.
    TGoodsFitStatus(TEditorPage* Editor, std::function<void(const QString&)> Show, QObject* Parent);
    ~TGoodsFitStatus() override;

    // Counts at once (a change is otherwise counted after a short pause).
    void CheckNow();
    int LeftOut() const { return FLeftOut; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Schedule();

    TEditorPage* FEditor;
    std::function<void(const QString&)> FShow;
    std::unique_ptr<TGoodsFitCheck> FCheck;
    QTimer FTimer;
    QPointer<QWidget> FCellEditor;
    int FLeftOut = 0;
};
