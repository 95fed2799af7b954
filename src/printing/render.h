// Turns a stored certificate into page images: the certificate sheet drawn from
// its layout template in one of three print modes, or the exporter's statement
// (its sheet followed by the pages of the statement text).
#pragma once

#include "catalog.h"
#include "certificate.h"
#include "printtemplate.h"
#include "table.h"

#include <QPicture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

class TdmRemote;

// Page images, in order. Each image's boundingRect() is its sheet in sheet
// pixels at ReferencePpi(); the images are values and are freed with the list.
using TPrintPages = std::vector<QPicture>;

// Print modes of the "Бланк" group.
enum TPrintMode { pmDataOnly = 1, pmBlankOnly = 2, pmDataOnBlank = 3 };
// Statement kinds: by destination country, EFTA, EU.
enum TStatementKind { skByCountry = 0, skEFTA = 1, skEU = 2 };

// Pixels per inch of the reference device (the screen) in which sheets are drawn.
double ReferencePpi();

// Paper and margins on which the statement text is laid out.
struct TStatementGeometry {
    double PaperWidthMM = 210;
    double PaperHeightMM = 297;
    int MarginTop = 10, MarginRight = 10, MarginBottom = 10, MarginLeft = 10;
};

// The font of a sheet before its template sets one.
QFont DefaultSheetFont();
// Applies an element's font changes to the current font (and text colour).
void ApplyTemplateFont(QPainter& p, QColor& Color, const std::vector<TFontChange>& Changes);

// "[from]" in a certificate language ("EN", "RU", "UK", "FR", "IT", "DE"); empty otherwise.
QString FromWord(const QString& CorLang);
// Splits a dbfield list into its tokens.
QStringList FieldTokens(const QString& dbfield);
// Builds a text from tokens, last to first: separators vanish before a blank
// tail. Field gives the text of a field, or nullopt for a field that does not
// exist (then the whole text fails and UnknownField names it).
std::optional<QString>
ComposeTokens(const QStringList& Tokens, const QString& CorLang,
              const std::function<std::optional<QString>(const QString&)>& Field,
              QString* UnknownField = nullptr);
// Fills "[=cert->field=]" placeholders of a statement text. Values are
// HTML-escaped; their line breaks become "<br>".
QString FillPlaceholders(const QString& Text,
                         const std::function<std::optional<QString>(const QString&)>& CertField);
// The text form of a field value as printed (dates dd.mm.yyyy).
QString PrintText(const TTable& Table, const QString& Field);
// The same for a value of known Type, or of the type it holds (an edited cell).
QString PrintValue(const QVariant& Value, std::optional<TFieldType> Type = std::nullopt);

class TCertRenderer {
public:
    // Renders certificate CorId of the database reached through Remote.
    // Message boxes (goods overflow, errors) get MsgParent as parent.
    TCertRenderer(TdmRemote& Remote, int CorId);

    // Opens the certificate and its cert_types row; false when either is missing.
    bool Open();
    bool IsOpen() const { return FTypes.Active() && FFound; }
    const TCertificate& Cert() const { return FCert; }
    TTable& CertTypes() { return FTypes; }

    // Draws one sheet from the certificate (Statement false) or statement
    // template and appends it to Pages. True when a sheet was added.
    bool MakePrintablePage(TPrintPages& Pages, int Mode, bool Statement);
    // The text of one data element; Ok false when a token names no field.
    QString ComposeFieldText(const QString& refid, const QString& dbfield, const QString& refkey,
                             bool* Ok = nullptr);
    // Fills the goods area of a type-7 element. False when a column names no field.
    bool DrawGoodsTable(QPainter& Canvas, const TElem& Elem);
    // Lays out the statement text of Kind and appends its pages.
    bool MakeStatementTextPages(TPrintPages& Pages, int Kind, const TStatementGeometry& Geometry);
    // The statement text chosen for Kind (before the placeholders are filled).
    QString StatementText(int Kind);

    // The last error as a bilingual text (empty when none).
    QString LastError() const { return FError; }
    // Warnings of the rendering (bilingual texts) for the caller to show: the
    // sheet was made, but not everything fitted.
    const QStringList& Warnings() const { return FWarnings; }
    // How many times the goods overflowed.
    int OverflowWarnings() const { return FOverflows; }
    // Goods items on the sheets drawn, and how many of them did not fit.
    int GoodsItems() const { return FGoodsItems; }
    int GoodsLeftOut() const { return FGoodsLeftOut; }
    // The numbers of the goods items left out, in order.
    const QList<int>& GoodsLeftOutNumbers() const { return FGoodsLeftOutNumbers; }
    // After an overflow: the last goods item that fitted, in sheet pixels
    // (empty when none fitted or nothing overflowed).
    QRect GoodsMark() const { return FGoodsMark; }

private:
    bool DrawElement(QPainter& p, const TElem& e, int Mode);
    void Fail(const QString& msg);

    TdmRemote& FRemote;
    int FCorId;
    // The print text of a stored value of Field in a table of these fields.
    static QString FieldText(const QVariant& Value, const std::vector<TFieldInfo>& Fields,
                             const QString& Field);

    TCertificate FCert;
    std::vector<TFieldInfo> FCertFields, FClientFields, FGoodsFields;
    TTable FTypes;
    bool FFound = false;
    QColor FTextColor = Qt::black;
    QString FError;
    int FOverflows = 0;
    int FGoodsItems = 0, FGoodsLeftOut = 0;
    QList<int> FGoodsLeftOutNumbers;
    QRect FGoodsMark;
    bool FStatement = false; // the sheet being drawn is the application's
    QStringList FWarnings;
};

// Rebuilds Pages with the certificate sheet in Mode. False (Pages empty) on failure.
bool BuildCertificatePages(TCertRenderer& R, TPrintPages& Pages, int Mode);
// Rebuilds Pages with the statement sheet and the statement text pages.
bool BuildStatementPages(TCertRenderer& R, TPrintPages& Pages, int Kind,
                         const TStatementGeometry& Geometry);

// Overflow warning of the goods area.
extern const char* const kGoodsOverflowText;
