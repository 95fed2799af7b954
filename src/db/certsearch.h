// Finding certificates by what they say: number, exporter and consignee names
// and codes, goods descriptions, invoice numbers, as case-insensitive
// substrings in any script, within a range of dates. The text is indexed in a
// table of its own (cert_search), made on first use and kept current by
// triggers on cert, cert_goods and cert_client, so a certificate written by
// any writer is found; versions that do not know it ignore it.
#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlQuery;

// A condition on the certificate list, written on the alias c of cert, with
// its bound values in the order of its placeholders.
struct TCertFilter {
    QString Sql; // empty: every certificate
    QVariantList Binds;
    // Certificates known to pass when the condition was made (0: not known).
    int AtLeast = 0;

    bool IsEmpty() const { return Sql.isEmpty(); }
    void And(const TCertFilter& Other);
    // " WHERE ..." or nothing, for a statement on "cert c".
    QString Where() const;
    // " AND ..." or nothing, for a statement that has a WHERE of its own.
    QString AndWhere() const;
    // Adds the values in order (after the statement's own placeholders before it).
    void BindTo(QSqlQuery& Query) const;
};

struct TCertSearch {
    QString Text;   // words, each found somewhere in the certificate; empty: any
    QDate From, To; // the certificate's fill date; invalid: open
    bool IsEmpty() const { return Text.trimmed().isEmpty() && !From.isValid() && !To.isValid(); }
};

// The search table and its triggers, made and filled when missing or when a
// trigger is gone (a table rebuilt by a descriptor loses them). On PostgreSQL
// the pg_trgm index is added when the extension can be had; without it the
// search still works, slower. False with the engine's reason.
bool EnsureCertSearch(QSqlDatabase Db, QString* Error = nullptr);

// The look at the search index that tells a word with many matches (its one
// value: the words to match); such a search knows it finds at least that many.
QString ManyMatchesSql();

// The condition for Search (the search table made on first use).
bool CertSearchFilter(QSqlDatabase Db, const TCertSearch& Search, TCertFilter& Out,
                      QString* Error = nullptr);

// The certificates that satisfy Filter, in the list's order (newest fill date
// first unless told otherwise).
bool FilteredCertIds(QSqlDatabase Db, const TCertFilter& Filter, QList<int>& Ids,
                     bool NewestFirst = true, QString* Error = nullptr);

// "cert_id IN (...)" for a set of ids (none: nothing at all).
TCertFilter CertIdFilter(const QList<int>& Ids);
