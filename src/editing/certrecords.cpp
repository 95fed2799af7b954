/*
 * Wraps TCertRepository's load, save and delete in the editor's content form. It also keeps the
 * language chosen for new certificates in a file-level string shared by every caller.
 */
#include "certrecords.h"

#include "dmremote.h"

namespace {

// Empty until SetCertLanguage is first called.
QString g_certLanguage;

} // namespace

QString CertLanguage() {
    return g_certLanguage;
}
void SetCertLanguage(const QString& Lang) {
    g_certLanguage = Lang;
}

void ClearEditor(TEditorContent& Content, const QDateTime& Now) {
    // Cleared first, so every field not set below ends up empty.
    Content.Clear();
    Content.SetValue(QStringLiteral("ed_cor_lang"), CertLanguage());
    Content.SetValue(QStringLiteral("ed_cor_orig_code"), QStringLiteral("UA"));
    Content.SetValue(QStringLiteral("ed_cor_orig_name"), QStringLiteral("UKRAINE"));
    // 2700 s is 45 minutes. At 23:30 the time becomes 00:15 and both dates fall on the next day;
    // seconds are dropped from the time.
    const QDateTime order = Now.addSecs(2700);
    Content.SetValue(QStringLiteral("col_date"), order.date());
    Content.SetValue(QStringLiteral("col_date_time"),
                     QTime(order.time().hour(), order.time().minute()));
    Content.SetValue(QStringLiteral("ed_cor_fill_date"), order.date());
}

bool LoadCertificate(TdmRemote& Remote, int CorId, TEditorContent& Content) {
    TCertificate cert;
    // Without its goods lines the next save would drop the stored ones: the load fails whole.
    if (!TCertRepository(Remote).Load(CorId, cert)) return false;
    ShowCertificate(cert, Content);
    return true;
}

bool LoadGoods(TdmRemote& Remote, int CorId, QList<TGoodsRow>& Rows) {
    return TCertRepository(Remote).LoadGoods(CorId, Rows);
}

TSaveResult SaveCertificate(TdmRemote& Remote, const TEditorContent& Content, int CorId) {
    // The fixed values below override whatever the content held for these fields, on new and
    // existing certificates alike.
    TCertificate cert = CertificateOfContent(Content);
    // What the editor saves is a working EUR.1 of Ukrainian origin.
    cert.Fields.SetValue(QStringLiteral("uid"), 1);
    cert.Fields.SetValue(QStringLiteral("cor_type"), 1);
    cert.Fields.SetValue(QStringLiteral("cor_status"), QStringLiteral("W"));
    cert.Fields.SetValue(QStringLiteral("cor_btw1_code"), QStringLiteral("UA"));
    cert.Fields.SetValue(QStringLiteral("cor_btw1_name"), QStringLiteral("UKRAINE"));
    return TCertRepository(Remote).Save(cert, CorId);
}

TDeleteOutcome DeleteCertificate(TdmRemote& Remote, int CorId, const std::function<bool()>& Confirm,
                                 QString* Error) {
    return TCertRepository(Remote).Delete(CorId, Confirm, Error);
}
