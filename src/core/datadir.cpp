/*
 * Works out where the program's data, its name and the user's files live. DataDir picks the
 * environment folder, a writable folder beside the program, or the per-user location. UserFilesDir
 * applies the same first two tests to choose between the data folder's parent and the user's
 * documents. ProgramBaseName is either set by hand or derived from the running file's name.
 */
#include "datadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString DataDir() {
    QString dir = qEnvironmentVariable("PELMO_DATA_DIR");
    if (dir.isEmpty()) {
        const QFileInfo portable(QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/database"));
        if (portable.isDir() && portable.isWritable())
            dir = portable.absoluteFilePath();
        else
            dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/database");
    }
    // A relative environment value is resolved against the current folder. The path is returned
    // whether or not mkpath succeeds.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    QDir().mkpath(dir);
    return dir;
}

namespace {
QString gProgramBaseName;
} // namespace

void SetProgramBaseName(const QString& Name) {
    gProgramBaseName = Name;
}

QString ProgramBaseName() {
    if (!gProgramBaseName.isEmpty()) return gProgramBaseName;
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.isEmpty()) name = QCoreApplication::applicationName();
    // Only the last extension goes: "pelmo.bin.exe" gives "pelmo.bin".
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a name that only begins with a dot, such as ".pelmo", whole.
    if (dot > 0) name.truncate(dot);
    return name.isEmpty() ? QStringLiteral("pelmo") : name;
}

QString UserFilesDir() {
    // A data folder chosen by hand or beside the program is a self-contained
    // installation: its files live next to it. Else the user's documents.
    const QFileInfo portable(QCoreApplication::applicationDirPath() + QStringLiteral("/database"));
    if (!qEnvironmentVariableIsEmpty("PELMO_DATA_DIR") ||
        (portable.isDir() && portable.isWritable()))
        return QFileInfo(DataDir()).absolutePath();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}
