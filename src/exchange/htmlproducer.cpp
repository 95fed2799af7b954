/*
 * Builds an HTML report as a list of lines. Open resets the list to a page head. Sections wrap
 * tables, and each opening call closes what is still open: BeginSection ends the previous section,
 * and EndSection and OpenTable close an open table. A caller can therefore start a new section or
 * table without closing the old one. HtmlFileBytes turns the joined text into file bytes that
 * declare UTF-8.
 */
#include "htmlproducer.h"

THtmlProducer::THtmlProducer(const QString& HexColor, const QString& BgColor)
    : FHexColor(HexColor), FBgColor(BgColor) {
    Open();
}

void THtmlProducer::Open() {
    // THtmlProducer is itself the QStringList, so clear() discards any earlier report. The flags
    // are reset with it so no closing tags from that report are added later.
    clear();
    FSectionOpen = FTableOpen = FDivider = false;
    append(QStringLiteral(
        "<html><head><meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"
        "<title></title></head><body>"));
}

// The divider is not written here but remembered; EndSection writes it after the section's closing
// tags.
void THtmlProducer::BeginSection(bool UseDivider) {
    EndSection();
    if (!FHexColor.isEmpty())
        append(QStringLiteral(
                   "<table width=\"100%\" border=\"0\" cellspacing=\"1\" bordercolor=\"%1\">")
                   .arg(FHexColor));
    else
        append(QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"1\">"));
    append(QStringLiteral("<tr><td>"));
    FSectionOpen = true;
    FDivider = UseDivider;
}

void THtmlProducer::EndSection() {
    CloseTable();
    // A second call writes nothing, because the flags are false by then.
    if (FSectionOpen) append(QStringLiteral("</td></tr></table>"));
    if (FDivider) InsDivider();
    FSectionOpen = FDivider = false;
}

void THtmlProducer::InsDivider() {
    append(QStringLiteral("<table><tr><td></td></tr></table>"));
}

// The first row holds empty cells whose percentages set the column widths; for example, {30, 70}
// gives a 30% column and a 70% column.
void THtmlProducer::OpenTable(const QList<int>& Widths, bool Border) {
    CloseTable();
    append(Border
               ? QStringLiteral(
                     "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>")
               : QStringLiteral("<table width=\"100%\"><tr>"));
    for (int w : Widths)
        append(QStringLiteral("<td width=\"%1%\"></td>").arg(w));
    append(QStringLiteral("</tr>"));
    FTableOpen = true;
}

void THtmlProducer::InsHeader(int Columns, const QString& Text) {
    const QString cell = FBgColor.isEmpty()
                             ? QStringLiteral("<td colspan=\"%1\" align=\"center\">").arg(Columns)
                             : QStringLiteral("<td colspan=\"%1\" align=\"center\" bgcolor=\"%2\">")
                                   .arg(Columns)
                                   .arg(FBgColor);
    // Text is appended as it is, unescaped.
    append(QStringLiteral("<tr>") + cell + Text + QStringLiteral("</td></tr>"));
}

void THtmlProducer::InsRow(const QStringList& Cells, bool Centred) {
    append(QStringLiteral("<tr valign=\"top\">"));
    for (const QString& c : Cells)
        append((Centred ? QStringLiteral("<td align=\"center\">") : QStringLiteral("<td>")) + c +
               QStringLiteral("</td>"));
    append(QStringLiteral("</tr>"));
}

void THtmlProducer::InsSingleRow(int Columns, const QString& Text) {
    append(QStringLiteral("<tr valign=\"top\">"));
    append(QStringLiteral("<td colspan=\"%1\">").arg(Columns) + Text +
           QStringLiteral("</td></tr>"));
}

void THtmlProducer::CloseTable() {
    // Only writes the closing tag when OpenTable left a table open, so calling it twice writes one
    // tag.
    if (FTableOpen) append(QStringLiteral("</table>"));
    FTableOpen = false;
}

void THtmlProducer::InsBanner(int Columns, const QString& Text) {
    append(QStringLiteral("<tr valign=\"top\">"));
    // The cell's colspan should equal the table's column count so the warning spans the whole
    // width.
    append(QStringLiteral("<td colspan=\"%1\" bgcolor=\"#CC0000\"><font color=\"#FFFFFF\"><b>")
               .arg(Columns) +
           Text + QStringLiteral("</b></font></td></tr>"));
}

// Only a charset declaration before "</head>", or anywhere when there is no head end, is replaced,
// so the same words in the report body are left alone. 20 is the length of "charset=windows-1251".
// The search ignores case, but the replacement is written in lower case.
QByteArray HtmlFileBytes(const QString& Html) {
    QString text = Html;
    const qsizetype head = text.indexOf(QStringLiteral("</head>"), 0, Qt::CaseInsensitive);
    const qsizetype at =
        text.indexOf(QStringLiteral("charset=windows-1251"), 0, Qt::CaseInsensitive);
    if (at >= 0 && (head < 0 || at < head)) text.replace(at, 20, QStringLiteral("charset=utf-8"));
    return text.toUtf8();
}
