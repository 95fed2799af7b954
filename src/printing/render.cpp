/*
 * Turns a certificate held by TCertRenderer into QPicture pages. Open loads the certificate, the
 * field lists of its tables and the cert_types row of its type, and later calls open it lazily
 * when needed. MakePrintablePage reads a layout template from that row and runs every element
 * through DrawElement, which takes data texts from ComposeFieldText or fills goods areas through
 * DrawGoodsTable. The statement adds pages laid out by QTextDocument from an HTML text whose
 * placeholders FillPlaceholders fills. Errors go to FError through Fail; goods counts, overflow
 * marks and warnings build up in members that Open does not reset.
 */
#include "render.h"

#include "certrepository.h"
#include "dmremote.h"
#include "goodslayout.h"
#include "langtext.h"
#include "schema.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

// Two language versions joined by "|", the same form as every message this renderer stores in
// FError.
const char* const kGoodsOverflowText =
    "Суммарная высота сведений о товарах превышает высоту графы для описания товаров.\r\n"
    "Сведения о товарах, которые невозможно разместить в графе распечатаны не будут!|"
    "Сумарна висота відомостей про товари перевищує висоту графи для опису товарів.\r\n"
    "Відомості про товари, які неможливо розмістити в графі роздруковані не будуть!";

namespace {

bool IsBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

// Keeps plain line feeds only, so each CRLF stored in the data breaks the line once when QPainter
// draws it.
QString ForDrawing(QString s) {
    return s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

QFont DefaultSheetFont() {
    return QFont(QStringLiteral("Arial"), 10);
}

// Changes are applied in template order to a copy of the painter's current font, and the result
// stays in force for all later elements. Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out,
// and each missing bit clears its style. A size of 0 or less is ignored. The colour goes to the
// caller's Color, not to the painter.
void ApplyTemplateFont(QPainter& p, QColor& color, const std::vector<TFontChange>& changes) {
    if (changes.empty()) return;
    QFont f = p.font();
    for (const TFontChange& c : changes) {
        switch (c.kind) {
        case TFontChange::fcName:
            f.setFamily(c.name);
            break;
        case TFontChange::fcStyle:
            f.setBold(c.value & 1);
            f.setItalic(c.value & 2);
            f.setUnderline(c.value & 4);
            f.setStrikeOut(c.value & 8);
            break;
        case TFontChange::fcSize:
            if (c.value > 0) f.setPointSize(c.value);
            break;
        case TFontChange::fcColor:
            color = TemplateColor(c.value);
            break;
        }
    }
    p.setFont(f);
}

// Logical DPI of a QPicture, so millimetres turn into the same units the recorded pictures use.
double ReferencePpi() {
    QPicture probe;
    return probe.logicalDpiX();
}

// An unknown language gives an empty word, so "[from]" then joins nothing.
QString FromWord(const QString& CorLang) {
    static const QList<QPair<const char*, const char*>> words = {{"EN", " from "}, {"RU", " от "},
                                                                 {"UK", " від "},  {"FR", " "},
                                                                 {"IT", " da "},   {"DE", " vom "}};
    for (const auto& w : words)
        if (CorLang == QLatin1String(w.first)) return QString::fromUtf8(w.second);
    return {};
}

// Whitespace is collapsed first and empty entries are dropped: " a ; ;[sp]; b" gives "a", "[sp]",
// "b".
QStringList FieldTokens(const QString& dbfield) {
    QStringList out;
    for (const QString& t : dbfield.simplified().split(u';')) {
        const QString s = t.trimmed();
        if (!s.isEmpty()) out << s;
    }
    return out;
}

std::optional<QString>
ComposeTokens(const QStringList& Tokens, const QString& CorLang,
              const std::function<std::optional<QString>(const QString&)>& Field,
              QString* UnknownField) {
    // Working from the end lets each separator see whether anything non-blank follows it. For
    // "city;[comma];zip" with zip "01001" the tail grows "01001", ", 01001", "Kyiv, 01001". With a
    // blank zip the comma is dropped and the result is "Kyiv". A trailing separator is always
    // dropped.
    QString tail;
    for (qsizetype i = Tokens.size() - 1; i >= 0; --i) {
        const QString& t = Tokens[i];
        auto sep = [&tail](const QString& s) { tail = IsBlank(tail) ? QString() : s + tail; };
        if (t.compare(QLatin1String("[crlf]"), Qt::CaseInsensitive) == 0)
            sep(QStringLiteral("\r\n"));
        else if (t.compare(QLatin1String("[comma]"), Qt::CaseInsensitive) == 0)
            sep(QStringLiteral(", "));
        else if (t.compare(QLatin1String("[sp]"), Qt::CaseInsensitive) == 0)
            sep(QStringLiteral(" "));
        else if (t.compare(QLatin1String("[from]"), Qt::CaseInsensitive) == 0)
            sep(FromWord(CorLang));
        else {
            const std::optional<QString> v = Field(t);
            // Scanning backwards, the unknown field reported is the one nearest the end.
            if (!v) {
                if (UnknownField) *UnknownField = t;
                return std::nullopt;
            }
            tail = *v + tail;
        }
    }
    return tail;
}

// Only "cert->name" placeholders, with the prefix in any case, get a value. Any other placeholder,
// or a field giving nullopt, is removed. An "[=" with no closing "=]" ends the scan and stays in
// the text.
QString FillPlaceholders(const QString& Text,
                         const std::function<std::optional<QString>(const QString&)>& CertField) {
    QString s = Text;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = s.indexOf(QLatin1String("[="), pos);
        if (open < 0) break;
        const qsizetype close = s.indexOf(QLatin1String("=]"), open + 2);
        if (close < 0) break;
        const QString inner = s.mid(open + 2, close - open - 2);
        const qsizetype arrow = inner.indexOf(QLatin1String("->"));
        QString value;
        if (arrow >= 0 &&
            inner.left(arrow).trimmed().compare(QLatin1String("cert"), Qt::CaseInsensitive) == 0) {
            if (const std::optional<QString> v = CertField(inner.mid(arrow + 2).trimmed())) {
                // Stored texts are data, not markup: only our own line breaks stay HTML.
                value = v->toHtmlEscaped();
                // Escaping comes first, so the "<br>" inserted here stays markup.
                value.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
                value.replace(u'\n', QLatin1String("<br>"));
            }
        }
        s.replace(open, close + 2 - open, value);
        // Scanning resumes after the inserted value, so a value that contains "[=" is never
        // expanded.
        pos = open + value.size();
    }
    return s;
}

// A given Type wins. Otherwise the type comes from what the variant holds, and anything other than
// a date or number prints as text. A null value prints empty.
QString PrintValue(const QVariant& v, std::optional<TFieldType> Type) {
    if (v.isNull()) return {};
    const int id = v.metaType().id();
    const TFieldType type =
        Type                                                   ? *Type
        : id == QMetaType::QDate || id == QMetaType::QDateTime ? TFieldType::Date
        : id == QMetaType::Double || id == QMetaType::Float || id == QMetaType::Int ||
                id == QMetaType::LongLong || id == QMetaType::UInt || id == QMetaType::ULongLong
            ? TFieldType::Number
            : TFieldType::Text;
    switch (type) {
    case TFieldType::Date:
    case TFieldType::DateTime: {
        QDate d = v.toDate();
        if (!d.isValid()) d = v.toDateTime().date();
        // Last attempt: the first ten characters read as an ISO date, as in "2024-03-05T10:00"
        // giving 05.03.2024. If none works, the raw text is printed.
        if (!d.isValid()) d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : v.toString();
    }
    case TFieldType::Number: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Six decimals, then trailing zeros and a bare point are cut: 12.5 gives "12.5", 100 gives
        // "100", 0 gives "0".
        return ok ? QString::number(d, 'f', 6).remove(QRegularExpression(QStringLiteral("\\.?0+$")))
                  : v.toString();
    }
    default:
        return v.toString();
    }
}

QString PrintText(const TTable& Table, const QString& Field) {
    const TFieldInfo* info = Table.FieldInfo(Field);
    return PrintValue(Table.Value(Field), info ? info->type : TFieldType::Text);
}

TCertRenderer::TCertRenderer(TdmRemote& Remote, int CorId) : FRemote(Remote), FCorId(CorId) {}

// Returns nothing; callers pair it with false through the comma operator.
void TCertRenderer::Fail(const QString& msg) {
    FError = msg;
}

QString TCertRenderer::FieldText(const QVariant& Value, const std::vector<TFieldInfo>& Fields,
                                 const QString& Field) {
    const TFieldInfo* info = FindField(Fields, Field);
    return PrintValue(Value, info ? info->type : TFieldType::Text);
}

// A missing certificate and a table that cannot be read give different messages. The field lists
// cached here type every value printed later.
bool TCertRenderer::Open() {
    FFound = false;
    FError.clear();
    QString error;
    bool missing = false;
    if (!TCertRepository(FRemote).Load(FCorId, FCert, &error, &missing))
        return Fail(missing
                        ? QStringLiteral("Сертификат %1 не найден|Сертифікат %1 не знайдено")
                              .arg(FCorId)
                        : QStringLiteral(
                              "Не открыта таблица сертификатов|Не відкрита таблиця сертифікатів")),
               false;
    const QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    FCertFields = TableFields(db, QStringLiteral("cert"));
    FClientFields = TableFields(db, QStringLiteral("cert_client"));
    FGoodsFields = TableFields(db, QStringLiteral("cert_goods"));
    // cert_types is reused if it is already open. Locate leaves it on the row of this
    // certificate's type, and the template and statement texts are read from that row.
    if (!FTypes.Active() &&
        !FRemote.OpenTable(FTypes, QStringLiteral("cert_types"), kCertAlias, QString(), true))
        return Fail(QStringLiteral("Не открыта таблица cert_types|Не відкрита таблиця cert_types")),
               false;
    if (!FTypes.Locate(QStringLiteral("cor_type"), FCert.Type()))
        return Fail(QStringLiteral(
                        "Нет шаблона для вида сертификата %1|Немає шаблону для виду сертифіката %1")
                        .arg(FCert.Type())),
               false;
    FFound = true;
    return true;
}

QString TCertRenderer::ComposeFieldText(const QString& refid, const QString& dbfield,
                                        const QString& refkey, bool* Ok) {
    // Ok stays true on every early empty return: no tokens, an unknown table, a refkey without two
    // parts, or no matching row. Only a token naming no field sets Ok false and records an error.
    if (Ok) *Ok = true;
    const QString lang = FCert.Fields.Text(QStringLiteral("cor_lang"));
    const QStringList tokens = FieldTokens(dbfield);
    const QString id = refid.trimmed().toLower();
    if (tokens.isEmpty()) return {};
    // Where the tokens are read: the certificate, one of its parties, or a row
    // of another table the program knows, found by a field of the certificate.
    std::function<std::optional<QString>(const QString&)> field;
    QString tableName = QStringLiteral("cert");
    TTable other;
    if (id.isEmpty() || id == QLatin1String("cert")) {
        field = [this](const QString& f) -> std::optional<QString> {
            if (!FCert.Fields.Has(f)) return std::nullopt;
            return FieldText(FCert.Fields.Value(f), FCertFields, f);
        };
    } else {
        // refkey is "certificate field;key field", for example "cor_exp_id;cor_cli_id". The
        // certificate field's value is looked up in the key field of table refid.
        if (!IsPlainIdentifier(id) || !FindTableDef(id)) return {};
        const QStringList key = refkey.split(u';');
        if (key.size() < 2) return {};
        const QString certField = key[0].trimmed().toLower(), keyField = key[1].trimmed().toLower();
        if (!FCert.Fields.Has(certField)) return {};
        tableName = id;
        const TCertParty* party = nullptr;
        // Clients are read from the parties already loaded with the certificate, and only the
        // exporter or consignee matches. Any other id prints nothing.
        if (id == QLatin1String("cert_client") && keyField == QLatin1String("cor_cli_id")) {
            const int clientId = FCert.Fields.Value(certField).toInt();
            party = clientId > 0 && clientId == FCert.Exporter.Id    ? &FCert.Exporter
                    : clientId > 0 && clientId == FCert.Consignee.Id ? &FCert.Consignee
                                                                     : nullptr;
            if (!party) return {};
            field = [this, party](const QString& f) -> std::optional<QString> {
                if (!party->Fields.Has(f)) return std::nullopt;
                return FieldText(party->Fields.Value(f), FClientFields, f);
            };
        } else {
            // Only tables the program knows, opened through the table layer.
            if (!FRemote.OpenTable(other, id, kCertAlias, QString(), true) ||
                !other.HasField(keyField) ||
                !other.Locate(keyField, FCert.Fields.Value(certField).toInt()))
                return {};
            // Captures the local table by reference; this is only sound because ComposeTokens runs
            // before this function returns.
            field = [&other](const QString& f) -> std::optional<QString> {
                if (!other.HasField(f)) return std::nullopt;
                return PrintText(other, f);
            };
        }
    }
    QString unknown;
    const std::optional<QString> text = ComposeTokens(tokens, lang, field, &unknown);
    if (!text) {
        if (Ok) *Ok = false;
        Fail(QStringLiteral("Поле %1 не найдено в таблице %2|Поле %1 не знайдено в таблиці %2")
                 .arg(unknown, tableName));
        return {};
    }
    return *text;
}

bool TCertRenderer::DrawGoodsTable(QPainter& Canvas, const TElem& Elem) {
    const QString table = Elem.goodsRefid.trimmed().toLower();
    const QString lang = FCert.Fields.Text(QStringLiteral("cor_lang"));
    const QStringList fields = GoodsFieldsOf(Elem);
    std::vector<TGoodsRecord> records;
    // Item numbers are kept beside the records so the numbers of items left out can be reported.
    QList<int> numbers; // each item's own number, else its place
    if (table == QLatin1String("cert_goods")) {
        for (const TGoodsLine& line : FCert.Goods) {
            TGoodsRecord rec;
            // Only goods fields known to the cert_goods field list are filled. The
            // certificate-link field takes the certificate's id instead of the line's value.
            for (const QString& f : fields)
                if (FindField(FGoodsFields, f))
                    rec.insert(f, FieldText(f.compare(QLatin1String(kGoodsCertField),
                                                      Qt::CaseInsensitive) == 0
                                                ? QVariant(FCert.Id)
                                                : line.Value(f),
                                            FGoodsFields, f));
            records.push_back(rec);
            numbers << (line.Num > 0 ? line.Num : int(records.size()));
        }
    } else {
        TTable goods;
        if (!IsPlainIdentifier(table) || !FindTableDef(table) ||
            !FRemote.OpenTable(goods, table, kCertAlias, Elem.tabindex, true))
            return true; // nothing drawn
        // Limits the rows to this certificate's goods by the first index field.
        goods.SetRange({FCert.Id});
        const QString num = QStringLiteral("cor_g_num");
        for (bool ok = goods.First(); ok && !goods.Eof(); ok = goods.Next()) {
            TGoodsRecord rec;
            for (const QString& f : fields)
                if (goods.HasField(f)) rec.insert(f, PrintText(goods, f));
            records.push_back(rec);
            numbers << (goods.HasField(num) ? goods.AsInteger(num) : int(records.size()));
        }
    }
    QString unknown;
    const std::optional<TGoodsLayout> layout = LayoutGoods(Canvas, Elem, lang, records, &unknown);
    if (!layout) {
        Fail(QStringLiteral("Поле %1 не найдено в таблице %2|Поле %1 не знайдено в таблиці %2")
                 .arg(unknown, table));
        return false;
    }
    // Laying out changes the painter's font while measuring. The font as it stands after layout is
    // restored after drawing, so later elements keep it.
    const QFont after = Canvas.font(); // the last column measured stays in force
    for (const TGoodsCell& c : layout->cells) {
        Canvas.setFont(c.font);
        Canvas.setPen(FTextColor);
        Canvas.drawText(c.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip,
                        c.text);
    }
    // The application's sheet keeps its goods open unless its template asks.
    if (!layout->closing.empty() && (!FStatement || Elem.closing.given)) {
        Canvas.setPen(QPen(Qt::black, Elem.closing.penwidth));
        for (const QLine& l : layout->closing)
            Canvas.drawLine(l);
    }
    Canvas.setFont(after);
    // Totals add up over every sheet drawn by this renderer. Items after the fitted ones add their
    // numbers, in order.
    FGoodsItems += layout->items;
    FGoodsLeftOut += layout->LeftOut();
    FGoodsLeftOutNumbers << numbers.mid(layout->fitted);
    if (layout->overflow) {
        FGoodsMark = layout->lastFitted;
        // Reported once per sheet by whoever asked for it.
        if (FOverflows++ == 0) FWarnings << QString::fromUtf8(kGoodsOverflowText);
    }
    return true;
}

// Returns false only when a text or goods column names an unknown field. Skipped elements and
// unknown types return true.
bool TCertRenderer::DrawElement(QPainter& p, const TElem& e, int Mode) {
    if (!e.printable) return true;
    // Data-only mode skips blank-form elements, and blank-only mode skips data elements.
    if ((Mode == pmDataOnly && e.isblank) || (Mode == pmBlankOnly && !e.isblank)) return true;
    const QRect box = e.Box();
    switch (e.element) {
    case 2:
        // Type 2 is drawn like type 1 but never in blank-only mode, even when marked blank.
        if (Mode == pmBlankOnly) return true;
        [[fallthrough]];
    case 1: {
        bool ok = true;
        const QString s = ComposeFieldText(e.refid, e.dbfield, e.refkey, &ok);
        if (!ok) return false;
        p.setPen(FTextColor);
        p.drawText(box, e.tf, ForDrawing(s));
        return true;
    }
    case 3:
        p.setPen(FTextColor);
        p.drawText(box, e.tf, ForDrawing(e.caption));
        return true;
    case 4:
        p.setPen(QPen(Qt::black, e.penwidth));
        // A vertical line runs down by Height; otherwise it runs right by Width.
        p.drawLine(QPoint(e.Left, e.Top),
                   e.vertical ? QPoint(e.Left, e.Top + e.Height) : QPoint(e.Left + e.Width, e.Top));
        return true;
    case 5:
        p.setPen(QPen(Qt::black, e.penwidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        return true;
    case 7:
        return DrawGoodsTable(p, e);
    case 8: {
        bool ok = true;
        const QString s = ComposeFieldText(e.refid, e.dbfield, e.refkey, &ok);
        if (!ok) return false;
        p.setPen(FTextColor);
        // A zero-size box with TextDontClip anchors one line at the top-left point, whatever its
        // width.
        p.drawText(QRect(e.Left, e.Top, 0, 0),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, s);
        return true;
    }
    default:
        return true;
    }
}

bool TCertRenderer::MakePrintablePage(TPrintPages& Pages, int Mode, bool Statement) {
    // Uses the open certificate if there is one; otherwise opens it first.
    if (!IsOpen() && !Open()) return false;
    const QString xml = FTypes.AsString(Statement ? QStringLiteral("statement_mask")
                                                  : QStringLiteral("print_mask"));
    TLayoutTemplate t;
    QString err;
    if (!ReadLayoutTemplate(xml, ReferencePpi(), t, &err)) {
        Fail(err);
        return false;
    }
    // Set before drawing, because DrawGoodsTable uses it to decide on the closing lines.
    FStatement = Statement;
    QPicture pic;
    QPainter p(&pic);
    p.setFont(DefaultSheetFont());
    // Each sheet starts from the default font and black. Font changes are applied for every
    // element, even those not drawn, because later elements inherit them.
    FTextColor = Qt::black;
    for (const TElem& e : t.elems) {
        ApplyTemplateFont(p, FTextColor, e.fonts);
        if (!DrawElement(p, e, Mode)) {
            // The painter is ended before returning so the picture is finished, but no page is
            // appended.
            p.end();
            return false;
        }
    }
    p.end();
    // The bounding rectangle gives each page its sheet size in pixels.
    pic.setBoundingRect(QRect(QPoint(0, 0), t.sheet));
    Pages.push_back(pic);
    return true;
}

QString TCertRenderer::StatementText(int Kind) {
    if (!IsOpen() && !Open()) return {};
    const QString text = QStringLiteral("statement_text"), eu = QStringLiteral("statement_eu");
    if (Kind == skEFTA) return FTypes.AsString(text);
    if (Kind == skEU) return FTypes.AsString(eu);
    const QString dest = FCert.Fields.Text(QStringLiteral("cor_dest_code")).trimmed();
    static const QStringList efta = {QStringLiteral("EF"), QStringLiteral("IS"),
                                     QStringLiteral("NO"), QStringLiteral("CH"),
                                     QStringLiteral("LI")};
    // Destinations in this list, or a cert_types table without a statement_eu field, get
    // statement_text. All others get the EU text.
    if (efta.contains(dest) || !FTypes.HasField(eu)) return FTypes.AsString(text);
    return FTypes.AsString(eu);
}

bool TCertRenderer::MakeStatementTextPages(TPrintPages& Pages, int Kind,
                                           const TStatementGeometry& g) {
    if (!IsOpen() && !Open()) return false;
    const QString html =
        FillPlaceholders(StatementText(Kind), [this](const QString& f) -> std::optional<QString> {
            const QVariant v = FCert.Fields.Value(f);
            if (v.isNull()) return std::nullopt;
            return FieldText(v, FCertFields, f);
        });
    const double ppi = ReferencePpi();
    // Printable area in pixels: A4 with 10 mm margins is 190 by 277 mm, which at 96 ppi is 718 by
    // 1047.
    const int w = MmToPx(g.PaperWidthMM - g.MarginLeft - g.MarginRight, ppi);
    const int h = MmToPx(g.PaperHeightMM - g.MarginTop - g.MarginBottom, ppi);
    if (w <= 0 || h <= 0) {
        Fail(QStringLiteral("Поля страницы больше бумаги|Поля сторінки більші за папір"));
        return false;
    }
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 10));
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setPageSize(QSizeF(w, h));
    const int count = doc.pageCount();
    int added = 0;
    for (int i = 0; i < count; ++i) {
        QPicture pic;
        QPainter p(&pic);
        // Page i shows the band from i*h to (i+1)*h. The painter is shifted up by that much and
        // drawing is clipped to the band.
        p.translate(0, -i * h);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, i * h, w, h);
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&p, ctx);
        p.end();
        pic.setBoundingRect(QRect(0, 0, w, h));
        Pages.push_back(pic);
        ++added;
    }
    // False when the text gave no pages.
    return added > 0;
}

bool BuildCertificatePages(TCertRenderer& R, TPrintPages& Pages, int Mode) {
    Pages.clear();
    // Pages is emptied first, so after a failure it holds nothing.
    return R.MakePrintablePage(Pages, Mode, false);
}

bool BuildStatementPages(TCertRenderer& R, TPrintPages& Pages, int Kind,
                         const TStatementGeometry& Geometry) {
    Pages.clear();
    // The text pages are made only if the sheet was made. If the text then fails, Pages still
    // holds the sheet.
    return R.MakePrintablePage(Pages, pmDataOnBlank, true) &&
           R.MakeStatementTextPages(Pages, Kind, Geometry);
}
