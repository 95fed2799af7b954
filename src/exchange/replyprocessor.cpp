#include "replyprocessor.h"

#include "dmremote.h"
#include "edslibrary.h"
#include "langtext.h"
#include "mailaccount.h"
#include "maildirclient.h"
#include "mailmime.h"
#include "mailtransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <exception>

QStringList ReplySenders(const QStringList& CustomsAddresses, const TMailParams& Params) {
    QStringList out;
    for (const QString& a : CustomsAddresses + QStringList{Params.MailTo}) {
        const QString t = a.trimmed();
        if (!t.isEmpty() && !out.contains(t, Qt::CaseInsensitive)) out << t;
    }
    return out;
}

QDateTime MessageFileTime(const TEDSMailMessage& Message) {
    const QDateTime t =
        QDateTime::fromString(Message.DateTimeStr, QStringLiteral("yyyy.MM.dd hh:mm"));
    return t.isValid() ? t : QDateTime::currentDateTime();
}

QList<TEDSMailMessage> ReadReplyHeaders(const TMailParams& Params, const QStringList& Senders,
                                        const TMailProgress& Progress, QString& ErrorText) {
    if (!Params.ReadFromPOP3)
        return ReadMaildirHeaders(Params.MaildirPath, Senders, Progress, ErrorText);
    return ReadMailHeaders(IncomingAccount(Params), Params.UseImap, Senders, Progress, ErrorText);
}

TReplyProcessor::TReplyProcessor(const TMailParams& Params, TdmRemote* Remote)
    : FParams(Params), FRemote(Remote) {}

QString TReplyProcessor::ProcessExchangeFile(const QString& FileName, TEDSMailMessage* Message,
                                             bool DeleteAfter, bool NoJournal,
                                             THtmlProducer& Report, bool* Processed) {
    struct TLoadMark {
        bool& Flag;
        explicit TLoadMark(bool& f) : Flag(f) { Flag = true; }
        ~TLoadMark() { Flag = false; }
    } mark(FInLoadProgress);
    if (Processed) *Processed = false;
    QString error;
    Report.clear();
    if (FileName.isEmpty()) {
        error = GetLangText("Не найден присоединенный файл|Не знайдено приєднаний файл");
    } else if (!QFileInfo(FileName).isFile()) {
        error = QStringLiteral("Файл <%1> не ").arg(FileName) +
                GetLangText("извлечен из письма|отримано з повідомлення");
    } else {
        try {
            TReportOptions options;
            if (Message) {
                options.Sender =
                    Message->FromName.isEmpty() ? Message->FromAddr : Message->FromName;
                options.FileTime = MessageFileTime(*Message);
            }
            options.Journal = !NoJournal && Message;
            options.Opener =
                Opener ? Opener : [](const QString& Signed, const QString& Target, QString* Error) {
                    return EdsOpenSigned(Signed, Target, true, Error);
                };
            options.Countries = Countries;
            const TReportResult r = RenderExchangeFile(FileName, Report, options);
            if (options.Journal && r.Journal) {
                TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
                QString why;
                const bool written =
                    Journal ? Journal(*r.Journal, &why)
                            : remote && WriteExchangeJournal(remote->GetDatabase(kCertAlias),
                                                             *r.Journal, &why);
                if (written) {
                    if (Processed) *Processed = true;
                } else {
                    error = LangFormat(
                        "Файл %s не записан в журнал: %s|Файл %s не записано до журналу: %s",
                        {QFileInfo(FileName).fileName(), why});
                }
            }
        } catch (const std::exception& e) {
            error = LangFormat(
                "При обрабоке файла %s возникла ошибка %s|При обробці файлу %s виникла помилка %s",
                {FileName, QString::fromLocal8Bit(e.what())});
        }
    }
    if (!error.isEmpty() && Message)
        Message->Stream += QStringLiteral("<br>%1<br>").arg(error.toHtmlEscaped()).toUtf8();
    if (DeleteAfter && !FileName.isEmpty()) QFile::remove(FileName);
    return error;
}

bool TReplyProcessor::OpenMailMessage(TEDSMailMessage& M, QString& Html) {
    // A message fetched again starts with a clean error record.
    M.Stream.clear();
    M.ReadError = false;
    M.Attachment.clear();
    QTemporaryDir folder;
    QString text;
    QStringList files;
    if (!folder.isValid())
        text = GetLangText("Нет временной папки|Немає тимчасової теки");
    else if (FParams.ReadFromPOP3)
        files = ReadMailContent(IncomingAccount(FParams), FParams.UseImap, M.MessageID,
                                folder.path(), text);
    else
        files = ReadMaildirContent(FParams.MaildirPath, M.MessageID, folder.path(), text);
    if (files.isEmpty()) {
        const QString error = !text.isEmpty()
                                  ? text
                                  : GetLangText(" Ошибка получения содержимого сообщения| Помилка "
                                                "отримання вмісту повідомлення");
        M.Stream = error.toHtmlEscaped().toUtf8();
        M.ReadError = true;
        Html = QString::fromUtf8(M.Stream);
        return false;
    }
    // A name attached twice was saved once.
    files.removeDuplicates();
    bool processed = false;
    QString names;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        names += name + u',';
        THtmlProducer report;
        bool done = false;
        const QString error = ProcessExchangeFile(file, &M, true, false, report, &done);
        if (!error.isEmpty()) {
            M.ReadError = true;
            QFile::remove(file);
        } else {
            M.LoadMessage = report.Html();
            if (done) {
                FProcessed.Add(M.MessageID, M.FromAddr, name);
                processed = true;
            }
        }
    }
    names.chop(1);
    M.Attachment = names;
    Html = M.ReadError ? QString::fromUtf8(M.Stream) : M.LoadMessage;
    return processed;
}

QString TReplyProcessor::OpenJournalFile(const QString& FileName, const QByteArray& Bytes) {
    const QString name = SafeAttachmentName(FileName);
    QTemporaryDir folder;
    THtmlProducer report;
    QString error;
    if (name.isEmpty() || !folder.isValid()) {
        error = GetLangText("Не найден присоединенный файл|Не знайдено приєднаний файл");
    } else {
        const QString path = folder.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes) != Bytes.size())
            error = f.errorString();
        f.close();
        if (error.isEmpty()) error = ProcessExchangeFile(path, nullptr, true, true, report);
    }
    return error.isEmpty() ? report.Html() : error.toHtmlEscaped();
}
