// The About box, which also serves as the start-up splash.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QTimer;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // Splash: closes after 2.5 s and, on its first tick, posts the list-attach
    // message to Target. Otherwise an About box that closes after 20 s.
    TfrmAbout(bool Splash, QObject* Target = nullptr, QWidget* parent = nullptr);
    int Execute();

    QLabel* lblVersion = nullptr;
    QLabel* lblUrl = nullptr;

    static QString VersionText();
    // Milliseconds counted by the timer so far.
    int Elapsed() const { return FElapsed; }
    static constexpr const char* kUrl = "https://pelmo.example.org";

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Tick();

    bool FSplash;
    QPointer<QObject> FTarget;
    QTimer* FTimer;
    int FElapsed = 0;
};
