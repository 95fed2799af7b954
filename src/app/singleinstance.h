// One running program per user session: a second start asks the first to come
// forward and ends without touching the database or the settings.
#pragma once

#include <QObject>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& Name = QStringLiteral("pelmo"));
    ~TSingleInstance() override;

    // True when this process is the only one; otherwise the running one has
    // been asked to show its window.
    bool Acquire();
    // The window brought forward when another start asks.
    void SetWindow(QWidget* Window) { FWindow = Window; }

Q_SIGNALS:
    void Activated();

private:
    QString FName;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    QWidget* FWindow = nullptr;
};
