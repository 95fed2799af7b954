// The HTML of exchange reports, built line by line from fixed fragments.
// Values from outside are escaped by whoever inserts them (Escaped below);
// the fragments themselves are markup.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class THtmlProducer : public QStringList {
public:
    explicit THtmlProducer(const QString& HexColor = QStringLiteral("#808080"),
                           const QString& BgColor = QStringLiteral("#E2E2E2"));

    QString FHexColor;
    QString FBgColor;

    void Open();
    void BeginSection(bool UseDivider);
    void EndSection();
    void InsDivider();
    void OpenTable(const QList<int>& Widths, bool Border);
    // Text and cells are markup: escape what came from outside.
    void InsHeader(int Columns, const QString& Text);
    void InsRow(const QStringList& Cells, bool Centred = false);
    void InsSingleRow(int Columns, const QString& Text);
    void CloseTable();
    // A row in white on red across the table: a warning that must not be missed.
    void InsBanner(int Columns, const QString& Text);

    QString Html() const { return join(u'\n'); }

private:
    bool FSectionOpen = false;
    bool FTableOpen = false;
    bool FDivider = false;
};

// A report as the bytes of an HTML file: UTF-8, and the head says so (the
// report's own head names windows-1251 for the viewer, which gets text).
QByteArray HtmlFileBytes(const QString& Html);

// A text from outside as HTML text.
inline QString Escaped(const QString& Text) {
    return Text.toHtmlEscaped();
}
