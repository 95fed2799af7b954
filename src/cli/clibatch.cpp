/*
 * Turns a batch command's options into certificates and reports the outcome of each one.
 * TCliSelection::Read collects distinct --cert ids or the search options through CliReadSearch.
 * Resolve then reads the numbers of the given ids through BatchCertificates, or runs the search
 * through CliFindCerts on the connected database. CliCertFile names each output file, and
 * CliWriteWhole writes it through a hidden part file. TCliBatch::Run drives RunBatch and then
 * prints the notes and failures on stderr.
 */
#include "clibatch.h"

#include "dmremote.h"
#include "langtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// An empty text means no date was given: the result is true and Date is left as it was.
bool readDate(const QString& Text, QDate& Date) {
    if (Text.isEmpty()) return true;
    Date = QDate::fromString(Text, QStringLiteral("yyyy-MM-dd"));
    return Date.isValid();
}

// The text is encoded as UTF-8 with its newline added, and the bytes are written as they are.
void writeLine(std::FILE* Out, const QString& Text) {
    const QByteArray line = (Text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), Out);
}

} // namespace

QStringList CliSearchOptions() {
    return {QStringLiteral("--found"), QStringLiteral("--state"), QStringLiteral("--from"),
            QStringLiteral("--to")};
}

bool CliReadSearch(const TCliArgs& Args, TCliSearch& Out) {
    // Given is set when any of the four options appears, even one whose value is rejected below.
    for (const QString& option : CliSearchOptions())
        Out.Given = Out.Given || Args.Has(option);
    Out.Search.Text = Args.Value(QStringLiteral("--found"));
    // Each date goes into its own field. The first bad one is told and ends the reading.
    for (const char* option : {"--from", "--to"}) {
        const QString text = Args.Value(QLatin1String(option));
        if (!readDate(text, QLatin1String(option) == QLatin1String("--from") ? Out.Search.From
                                                                             : Out.Search.To)) {
            CliFail(LangFormat("%s: неверная дата \"%s\" (ожидается ГГГГ-ММ-ДД)|%s: невірна дата "
                               "\"%s\" (очікується "
                               "РРРР-ММ-ДД)",
                               {QLatin1String(option), text}));
            return false;
        }
    }
    if (Args.Has(QStringLiteral("--state"))) {
        const QString word = Args.Value(QStringLiteral("--state"));
        // An unknown word yields an empty optional; the message then lists every accepted word.
        Out.State = CertStateByWord(word);
        if (!Out.State) {
            CliFail(LangFormat("--state: неизвестное состояние \"%s\" (возможны: %s)|--state: "
                               "невідомий стан \"%s\" "
                               "(можливі: %s)",
                               {word, CertStateWords().join(QStringLiteral(", "))}));
            return false;
        }
    }
    return true;
}

bool CliFindCerts(const TCliSearch& Search, QList<TCertListRow>& Rows) {
    // The text filter is built first, and the state filter, when asked for, is joined to it with
    // And.
    QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
    TCertFilter filter;
    QString error;
    if (!CertSearchFilter(db, Search.Search, filter, &error)) {
        CliFail(LangFormat("поиск невозможен: %s|пошук неможливий: %s", {error}));
        return false;
    }
    if (Search.State) {
        TCertFilter byState;
        if (!CertStateFilter(db, *Search.State, byState, &error)) {
            CliFail(LangFormat("состояние не определено: %s|стан не визначено: %s", {error}));
            return false;
        }
        filter.And(byState);
    }
    const std::optional<QList<TCertListRow>> found = CertList::ReadPage(db, true, 0, -1, filter);
    // A failed read comes back with no value, and the database's last error is given as the
    // reason.
    if (!found) {
        CliFail(
            LangFormat("список не прочитан: %s|список не прочитано: %s", {db.lastError().text()}));
        return false;
    }
    Rows = *found;
    return true;
}

QStringList TCliSelection::Options() {
    return QStringList{QStringLiteral("--cert")} + CliSearchOptions();
}

// Ids must parse as integers of at least 1. Duplicates are dropped in first-seen order: "--cert 5
// --cert 3 --cert 5" gives [5, 3].
bool TCliSelection::Read(const TCliArgs& Args) {
    for (const QString& value : Args.Values(QStringLiteral("--cert"))) {
        bool ok = false;
        const int id = value.toInt(&ok);
        if (!ok || id < 1) return false;
        if (!FIds.contains(id)) FIds << id;
    }
    if (!CliReadSearch(Args, FSearch)) return false;
    // Exactly one way must be used. Ids with no search, or a search with no ids, is true; both, or
    // neither, is wrong usage.
    return FIds.isEmpty() != !FSearch.Given;
}

bool TCliSelection::Resolve(QList<TBatchItem>& Out) const {
    Out.clear();
    if (!FSearch.Given) {
        QString error;
        if (BatchCertificates(TdmRemote::Instance()->GetDatabase(kCertAlias), FIds, Out, &error))
            return true;
        CliFail(LangFormat("список не прочитан: %s|список не прочитано: %s", {error}));
        return false;
    }
    QList<TCertListRow> rows;
    if (!CliFindCerts(FSearch, rows)) return false;
    // A search that finds nothing fails here, so a batch from a search never runs with no items.
    if (rows.isEmpty()) {
        CliFail(GetLangText("не найдено ни одного сертификата, ничего не сделано|"
                            "не знайдено жодного сертифіката, нічого не зроблено"));
        return false;
    }
    for (const TCertListRow& r : rows) {
        TBatchItem item;
        item.CorId = r.corId;
        // Trimmed so that the file name and the messages carry no surrounding blanks.
        item.Number = r.number.trimmed();
        Out << item;
    }
    return true;
}

// The checks run in order: missing or empty name, not a folder, not writable. Only the first
// reason that applies is given.
bool CliCheckOutDir(const QString& Dir) {
    const QFileInfo info(Dir);
    QString reason;
    if (Dir.isEmpty() || !info.exists())
        reason = LangFormat("папки %s нет|теки %s немає", {Dir});
    else if (!info.isDir())
        reason = LangFormat("%s не папка|%s не тека", {Dir});
    else if (!info.isWritable())
        reason = LangFormat("в папку %s нельзя записывать|до теки %s не можна записувати", {Dir});
    if (reason.isEmpty()) return true;
    CliFail(
        LangFormat("--out-dir: %s, ничего не сделано|--out-dir: %s, нічого не зроблено", {reason}));
    return false;
}

// Each run of characters other than letters and digits becomes one dash. Dashes at both ends are
// dropped, and at most 60 characters are kept. For id 12 and number " AB/12 34 " the name is
// "12_AB-12-34" plus Ext; a number made only of punctuation gives "12" plus Ext.
QString CliCertFile(const QString& Dir, const TBatchItem& Cert, const QString& Ext) {
    static const QRegularExpression other(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QString number = QString(Cert.Number).replace(other, QStringLiteral("-"));
    while (number.startsWith(u'-'))
        number.remove(0, 1);
    while (number.endsWith(u'-'))
        number.chop(1);
    QString name = QString::number(Cert.CorId);
    if (!number.isEmpty()) name += u'_' + number.left(60);
    return QDir(Dir).filePath(name + Ext);
}

bool CliWriteWhole(const QString& File, const std::function<bool(const QString&, QString&)>& Write,
                   QString& Error) {
    const QFileInfo info(File);
    // Hidden and named by the process, so a listing or another run never takes it.
    const QString part = info.dir().filePath(
        QStringLiteral(".%1.%2.part").arg(info.fileName()).arg(qint64(::getpid())));
    // A leftover part file of the same name is removed first, so Write starts from no file.
    QFile::remove(part);
    if (!Write(part, Error)) {
        QFile::remove(part);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(part).toStdString(),
                            QFile::encodeName(File).toStdString(), ec);
    // When the rename fails, the part file is removed and File keeps whatever it held before.
    if (ec) {
        QFile::remove(part);
        Error = LangFormat("файл %s не записан: %s|файл %s не записано: %s",
                           {File, QString::fromLocal8Bit(ec.message().c_str())});
        return false;
    }
    return true;
}

QString CliCertName(const TBatchItem& Cert) {
    return Cert.Number.isEmpty()
               ? LangFormat("сертификат %d|сертифікат %d", {Cert.CorId})
               : LangFormat("сертификат %d (%s)|сертифікат %d (%s)", {Cert.CorId, Cert.Number});
}

void TCliBatch::Done(const QString& Line) {
    writeLine(stdout, Line);
    // Flushed after each line, so every finished certificate shows at once even when stdout is a
    // pipe.
    std::fflush(stdout);
}

void TCliBatch::Note(const TBatchItem& Cert, const QString& Text) {
    // Simplified so that each note stays on one line of the summary.
    FNotes << CliCertName(Cert) + QStringLiteral(": ") + Text.simplified();
}

// Notes are printed before the failures. The status depends only on failures, so notes alone still
// give cliDone. With 3 items of which 1 failed, the summary says 1 of 3 not done, names that one
// with its reason, and returns cliFailed.
int TCliBatch::Run(const QList<TBatchItem>& Items, const TBatchStep& Step) {
    const TBatchReport report = RunBatch(Items, Step);
    if (!FNotes.isEmpty()) {
        CliFail(GetLangText("к сведению:|до відома:"));
        for (const QString& n : FNotes)
            writeLine(stderr, QStringLiteral("  ") + n);
    }
    const int failed = report.Count(TBatchOutcome::Failed);
    if (failed == 0) return cliDone;
    CliFail(LangFormat("не выполнено %d из %d:|не виконано %d з %d:",
                       {failed, int(report.Items.size())}));
    for (const TBatchItem& item : report.Items)
        if (item.Outcome == TBatchOutcome::Failed)
            writeLine(stderr, QStringLiteral("  ") + CliCertName(item) + QStringLiteral(": ") +
                                  item.Reason.simplified());
    return cliFailed;
}
