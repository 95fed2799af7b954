// The shared data module: common settings of the installation and the
// localizer of Qt's own texts. Created first, destroyed last.
#pragma once

#include <QObject>
#include <QString>

class TLocalizer;

class TDirCommon : public QObject {
    Q_OBJECT
public:
    explicit TDirCommon(QObject* parent = nullptr);
    // Writes the common settings.
    ~TDirCommon() override;

    static TDirCommon* Instance();

    TLocalizer* Localizer() const { return FLocalizer; }
    QString ImfxFilesDir() const { return FImfxFilesDir; }
    void SetImfxFilesDir(const QString& dir) { FImfxFilesDir = dir; }
    int CurrentZoom() const { return FCurrentZoom; }
    void SetCurrentZoom(int zoom) { FCurrentZoom = zoom; }

    // The folder for electronic copies: Dir when it is an existing folder, else
    // "imfxfiles" in the current folder, created when missing; empty when that fails.
    static QString ResolveImfxFilesDir(const QString& Dir);

    // The stored folder for electronic copies as written, without a fallback
    // and without an instance (tools that must not write the settings back).
    static QString StoredImfxFilesDir();

    void ReadCommonSettings();
    void WriteCommonSettings();

private:
    TLocalizer* FLocalizer = nullptr;
    QString FImfxFilesDir;
    int FCurrentZoom = 100;
};
