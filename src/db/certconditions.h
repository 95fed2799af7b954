// Conditions on certificates for statements that select them, kept beside the
// certificate tables they name.
#pragma once

#include <QSqlDatabase>
#include <QString>

// A certificate with its parties in a statement: cert c, exporter e, consignee i.
inline const QString kCertWithParties =
    QStringLiteral("cert c LEFT JOIN cert_client e ON e.cor_cli_id = c.cor_cli1_id LEFT JOIN "
                   "cert_client i ON i.cor_cli_id = "
                   "c.cor_cli2_id");

// True for a certificate with an unfilled required field (a null value, as the
// stored check judges it), on kCertWithParties; worked out once per database.
QString UnfilledCertCondition(const QSqlDatabase& Db);
