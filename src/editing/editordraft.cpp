/*
 * Saves and restores editor content as a small XML file. It holds a draft root with the
 * certificate id, one value element per stored control value and one goods element per row with a
 * cell per non-null column. WriteValue tags dates, times and doubles with a type attribute and
 * ReadValue converts them back; any other value round-trips as text. Loading fills a fresh draft
 * and hands it to the caller only after the whole file has parsed without error.
 */
#include "editordraft.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Values keep their type: a date stays a date, typed text stays text.
void WriteValue(QXmlStreamWriter& w, const char* Element, const QString& Key, const QVariant& v) {
    w.writeStartElement(QLatin1String(Element));
    w.writeAttribute(QStringLiteral("key"), Key);
    switch (v.typeId()) {
    case QMetaType::QDate:
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("date"));
        // Dates are written in ISO form, yyyy-MM-dd.
        w.writeCharacters(v.toDate().toString(Qt::ISODate));
        break;
    case QMetaType::QTime:
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("time"));
        // Times keep hours and minutes only, so seconds are lost on the way round.
        w.writeCharacters(v.toTime().toString(QStringLiteral("HH:mm")));
        break;
    case QMetaType::Double:
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("number"));
        // 17 significant digits let a double read back as exactly the same value.
        w.writeCharacters(QString::number(v.toDouble(), 'g', 17));
        break;
    default:
        // Every other type is written as its string form with no type attribute and reads back as
        // a string.
        w.writeCharacters(v.toString());
        break;
    }
    w.writeEndElement();
}

QVariant ReadValue(const QString& Type, const QString& Text) {
    if (Type == QLatin1String("date")) return QDate::fromString(Text, Qt::ISODate);
    if (Type == QLatin1String("time")) return QTime::fromString(Text, QStringLiteral("HH:mm"));
    if (Type == QLatin1String("number")) return Text.toDouble();
    return Text;
}

} // namespace

bool SaveEditorDraft(const QString& File, const TEditorDraft& Draft, QString* Error) {
    QSaveFile f(File);
    if (!f.open(QIODevice::WriteOnly)) {
        if (Error) *Error = f.errorString();
        return false;
    }
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("draft"));
    // cor_id is 0 for a new certificate.
    w.writeAttribute(QStringLiteral("cor_id"), QString::number(Draft.CorId));
    for (auto it = Draft.Content.Values().cbegin(); it != Draft.Content.Values().cend(); ++it)
        WriteValue(w, "value", it.key(), it.value());
    for (const TGoodsRow& row : Draft.Content.Goods) {
        w.writeStartElement(QStringLiteral("goods"));
        // Cells are keyed by column index and null cells are not written, so they come back null.
        for (int j = 0; j < kGoodsColumns; ++j)
            if (!row.Cells[size_t(j)].isNull())
                WriteValue(w, "cell", QString::number(j), row.Cells[size_t(j)]);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // A writer error or a failed commit leaves any earlier file at File unchanged, since QSaveFile
    // replaces it only on commit.
    if (w.hasError() || !f.commit()) {
        if (Error) *Error = f.errorString();
        return false;
    }
    return true;
}

bool LoadEditorDraft(const QString& File, TEditorDraft& Draft, QString* Error) {
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) {
        if (Error) *Error = f.errorString();
        return false;
    }
    TEditorDraft d;
    QXmlStreamReader r(&f);
    // The root must be draft; an empty file or another root element fails with a message.
    if (!r.readNextStartElement() || r.name() != QLatin1String("draft")) {
        if (Error) *Error = r.hasError() ? r.errorString() : QStringLiteral("not a draft");
        return false;
    }
    // A missing or non-numeric cor_id reads as 0, a new certificate.
    d.CorId = r.attributes().value(QStringLiteral("cor_id")).toInt();
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("value")) {
            const QString key = r.attributes().value(QStringLiteral("key")).toString();
            const QString type = r.attributes().value(QStringLiteral("type")).toString();
            const QVariant v = ReadValue(type, r.readElementText());
            // Keys that name no editor control are dropped.
            if (FindEditorControl(key)) d.Content.SetValue(key, v);
        } else if (r.name() == QLatin1String("goods")) {
            TGoodsRow row;
            // Children are read as cells until the goods element ends, whatever their element
            // name.
            while (r.readNextStartElement()) {
                const int j = r.attributes().value(QStringLiteral("key")).toInt();
                const QString type = r.attributes().value(QStringLiteral("type")).toString();
                const QVariant v = ReadValue(type, r.readElementText());
                // Cell indices outside 0..kGoodsColumns-1 are ignored.
                if (j >= 0 && j < kGoodsColumns) row.Cells[size_t(j)] = v;
            }
            d.Content.Goods << row;
        } else {
            // Unknown elements are skipped along with their children.
            r.skipCurrentElement();
        }
    }
    if (r.hasError()) {
        if (Error) *Error = r.errorString();
        return false;
    }
    // Draft is assigned only once everything has parsed, so a failed load leaves the caller's
    // draft as it was.
    Draft = d;
    return true;
}
