/*
 * Reads an .xlsx file held in memory into a TWorkbook. ReadXlsxData opens the bytes as a ZIP
 * archive, and TReader reads its parts through one TPackage, whose running byte count holds every
 * read in the workbook to the member and total caps. Run finds the workbook part from the package
 * relationships, reads the date system, then styles and shared strings, and only then the
 * worksheets in order, because cells index into both lists. Sheet reading appends inline and
 * formula strings after the shared ones, reports progress, and stops at the first failure or
 * cancellation. Failures come back as text in the result; only std::bad_alloc is caught, and it
 * becomes TooLarge.
 */
#include "xlsxreader.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <zip.h>

namespace {

// ---- package access --------------------------------------------------------

struct TZip {
    // Owns the archive handle; zip_discard closes it without writing anything back, which fits a
    // read-only open.
    zip_t* Z = nullptr;
    ~TZip() {
        if (Z) zip_discard(Z);
    }
};

// One instance serves every read of a workbook, so FTotal is what makes the total cap apply to the
// whole package and not to one part.
class TPackage {
public:
    explicit TPackage(zip_t* z) : FZip(z) {}

    enum TRead { rdOk, rdMissing, rdTooLarge, rdDamaged };

    // Looks the member up case-insensitively and streams it in 64 KiB chunks. Detail is set only
    // for rdDamaged. After a failure partway through, Out may hold a partial member.
    TRead Read(const std::string& Name, std::string& Out, QString& Detail) {
        Out.clear();
        const zip_int64_t idx = zip_name_locate(FZip, Name.c_str(), ZIP_FL_NOCASE);
        if (idx < 0) return rdMissing;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, zip_uint64_t(idx), 0, &st) != 0) {
            Detail = QString::fromUtf8(zip_strerror(FZip));
            return rdDamaged;
        }
        // Refuses early on the declared size, so a member claiming 200 MiB is turned down before
        // any of it is inflated.
        if ((st.valid & ZIP_STAT_SIZE) && (st.size > zip_uint64_t(kMaxXlsxMemberSize) ||
                                           qint64(st.size) + FTotal > kMaxXlsxTotalSize))
            return rdTooLarge;
        zip_file_t* f = zip_fopen_index(FZip, zip_uint64_t(idx), 0);
        if (!f) {
            Detail = QString::fromUtf8(zip_strerror(FZip));
            return rdDamaged;
        }
        // Reserves only when the header gives a size; the loop below still enforces the caps
        // whatever the header says.
        if (st.valid & ZIP_STAT_SIZE) Out.reserve(std::size_t(st.size));
        char buf[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                Detail = QString::fromUtf8(zip_file_strerror(f));
                zip_fclose(f);
                return rdDamaged;
            }
            if (n == 0) break;
            // The header's size may lie: count what really comes out.
            FTotal += n;
            // Example: a header claiming 1 KB that inflates to 170 MiB is stopped here once Out
            // plus the chunk passes 160 MiB. FTotal already includes that chunk.
            if (qint64(Out.size()) + n > kMaxXlsxMemberSize || FTotal > kMaxXlsxTotalSize) {
                zip_fclose(f);
                return rdTooLarge;
            }
            Out.append(buf, std::size_t(n));
        }
        zip_fclose(f);
        return rdOk;
    }

private:
    zip_t* FZip;
    // Inflated bytes of every member read so far, including members later refused as too large.
    qint64 FTotal = 0;
};

// ---- XML helpers -------------------------------------------------------------

const char* LocalName(const char* n) {
    // "x:row" gives "row"; a name without a colon comes back whole.
    const char* c = std::strchr(n, ':');
    return c ? c + 1 : n;
}

// Compares without the prefix, so parts written with or without a namespace prefix match alike.
bool Is(const pugi::xml_node& n, const char* local) {
    return std::strcmp(LocalName(n.name()), local) == 0;
}

// Returns a null node when nothing matches; pugixml treats calls on a null node as empty, so
// chains like Child(Child(root, "numFmts"), "numFmt") just yield null.
pugi::xml_node Child(const pugi::xml_node& n, const char* local) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && Is(c, local)) return c;
    return {};
}

// An attribute by local name; Prefixed asks for one with a namespace prefix (r:id).
pugi::xml_attribute Attr(const pugi::xml_node& n, const char* local, bool Prefixed = false) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        const char* ln = LocalName(name);
        // With Prefixed, ln != name demands a colon, so Attr(s, "id", true) matches "r:id" but not
        // a plain "id".
        if ((!Prefixed || ln != name) && std::strcmp(ln, local) == 0) return a;
    }
    return {};
}

// Relationship types are matched by their last segment, whatever namespace URL comes before it.
bool EndsWith(const char* s, const char* tail) {
    const std::size_t a = std::strlen(s), b = std::strlen(tail);
    return a >= b && std::strcmp(s + a - b, tail) == 0;
}

// Parses in place: the document points into Text's buffer, so Text must outlive Doc and stay
// unchanged. parse_ws_pcdata_single keeps a text node that is only whitespace, so a cell holding "
// " is kept.
bool ParseXml(pugi::xml_document& Doc, std::string& Text) {
    const pugi::xml_parse_result r = Doc.load_buffer_inplace(
        Text.data(), Text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
        pugi::encoding_auto);
    return bool(r);
}

// The folder of a part ("xl/" of "xl/workbook.xml").
std::string FolderOf(const std::string& Part) {
    // "xl/worksheets/sheet1.xml" gives "xl/worksheets/"; a part at the root gives "".
    const std::size_t slash = Part.rfind('/');
    return slash == std::string::npos ? std::string() : Part.substr(0, slash + 1);
}

// A relationship target as a part name; empty when it leaves the package.
std::string ResolveTarget(const std::string& Folder, const char* Target) {
    // A leading slash means a path from the package root; anything else is relative to Folder.
    std::string path = Target[0] == '/' ? std::string(Target + 1) : Folder + Target;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty and "." segments are dropped. Example: folder "xl/" and target "../docProps/a.xml"
    // give xl, then ".." pops it, leaving "docProps/a.xml". "../../a.xml" pops past the root and
    // returns "".
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string seg =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

struct TRel {
    std::string Type;
    std::string Target;
};

// Relationships of a part: id -> (type, resolved target).
std::map<std::string, TRel> ReadRels(TPackage& Pkg, const std::string& Part) {
    std::map<std::string, TRel> rels;
    const std::string folder = FolderOf(Part);
    // The rels part sits in a "_rels/" folder beside its part: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and an empty Part gives "_rels/.rels", the package's own
    // relationships.
    const std::string name = folder + "_rels/" + Part.substr(folder.size()) + ".rels";
    std::string text;
    QString detail;
    // A missing, oversized or unreadable rels part yields an empty map, not an error; callers then
    // fall back or find no parts.
    if (Pkg.Read(name, text, detail) != TPackage::rdOk) return rels;
    pugi::xml_document doc;
    if (!ParseXml(doc, text)) return rels;
    const pugi::xml_node root = doc.document_element();
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (!Is(r, "Relationship")) continue;
        // External targets and ones resolving outside the package are skipped; on a duplicate Id
        // the later entry replaces the earlier.
        if (std::strcmp(Attr(r, "TargetMode").as_string(), "External") == 0) continue;
        const std::string target = ResolveTarget(folder, Attr(r, "Target").as_string());
        if (!target.empty())
            rels[Attr(r, "Id").as_string()] = {Attr(r, "Type").as_string(), target};
    }
    return rels;
}

// The text of a string item: its "t", or its runs' "t"; phonetic runs left out.
void AppendItemText(const pugi::xml_node& Item, std::string& Out) {
    // Only direct "t" children and the "t" of "r" runs are taken, so phonetic and property
    // elements add nothing.
    for (pugi::xml_node c = Item.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (Is(c, "t"))
            Out += c.child_value();
        else if (Is(c, "r"))
            if (const pugi::xml_node t = Child(c, "t")) Out += t.child_value();
    }
}

QString ItemText(const std::string& Utf8) {
    // Escapes are decoded only when "_x" occurs at all.
    QString s = QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
    return s.contains(QLatin1String("_x")) ? DecodeXlsxEscapes(s) : s;
}

// Trims ASCII whitespace and skips a leading '+', which from_chars does not accept. The whole rest
// must be consumed and the result finite. " +1.5e3 " gives 1500; "1,5", "inf" and an all-blank
// text give false.
bool ParseNumber(const char* s, double& v) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    const char* end = s + std::strlen(s);
    while (end > s && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    if (s == end) return false;
    if (*s == '+') ++s;
    const auto r = std::from_chars(s, end, v);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// Builds the workbook in FBook and hands it over from Run only when every part has been read.
class TReader {
public:
    TReader(TPackage& Pkg, const TReadProgress& Progress) : FPkg(Pkg), FProgress(Progress) {}

    TWorkbookResult Run();

private:
    // Returns false so a caller can write return Fail(...).
    bool Fail(const QString& Error) {
        FError = Error;
        return false;
    }
    bool FailRead(TPackage::TRead r, const std::string& Part, const QString& Detail) {
        if (r == TPackage::rdTooLarge) return Fail(WorkbookErrors::TooLarge());
        if (r == TPackage::rdMissing)
            return Fail(WorkbookErrors::Damaged(
                QStringLiteral("нет части %1|немає частини %1").arg(QString::fromStdString(Part))));
        return Fail(
            WorkbookErrors::Damaged(QString::fromStdString(Part) + QStringLiteral(": ") + Detail));
    }
    bool ReadSharedStrings(const std::string& Part);
    bool ReadStyles(const std::string& Part);
    bool ReadSheet(const std::string& Part, TWorksheet& Sheet, int Index, int Count);
    // A false answer from the callback marks cancellation; FError is left as it was, so a
    // cancelled read reports Cancelled rather than a message.
    bool Report(int Percent) {
        if (FProgress && !FProgress(Percent)) {
            FCancelled = true;
            return false;
        }
        return true;
    }

    TPackage& FPkg;
    // A reference: the callback must outlive the reader, as ReadXlsxData's argument does.
    const TReadProgress& FProgress;
    std::unique_ptr<TWorkbook> FBook = std::make_unique<TWorkbook>();
    // Entries that came from the shared strings part. Inline and formula strings are appended
    // after them, so an "s" index is checked against this count, not against Strings.size().
    std::size_t FSharedCount = 0;
    // Cells kept over all sheets, for the workbook-wide cap.
    std::size_t FCells = 0;
    QString FError;
    bool FCancelled = false;
};

// A missing shared strings part means there are none, not damage. The cap is checked before each
// push.
bool TReader::ReadSharedStrings(const std::string& Part) {
    std::string text;
    QString detail;
    const TPackage::TRead r = FPkg.Read(Part, text, detail);
    if (r == TPackage::rdMissing) return true;
    if (r != TPackage::rdOk) return FailRead(r, Part, detail);
    pugi::xml_document doc;
    if (!ParseXml(doc, text)) return Fail(WorkbookErrors::Damaged(QString::fromStdString(Part)));
    std::string item;
    for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
        if (!Is(si, "si")) continue;
        if (FBook->Strings.size() >= kMaxWorkbookStrings) return Fail(WorkbookErrors::TooLarge());
        item.clear();
        AppendItemText(si, item);
        FBook->Strings.push_back(ItemText(item));
    }
    FSharedCount = FBook->Strings.size();
    return true;
}

// Styles follow cellXfs order, which is what a cell's "s" indexes. A custom numFmt overrides the
// builtin code with the same id. A missing or unparsable styles part is tolerated here, unlike
// other parts.
bool TReader::ReadStyles(const std::string& Part) {
    auto& styles = FBook->Styles;
    std::string text;
    QString detail;
    const TPackage::TRead r = Part.empty() ? TPackage::rdMissing : FPkg.Read(Part, text, detail);
    if (r != TPackage::rdOk && r != TPackage::rdMissing) return FailRead(r, Part, detail);
    pugi::xml_document doc;
    if (r == TPackage::rdOk && ParseXml(doc, text)) {
        const pugi::xml_node root = doc.document_element();
        std::map<int, QString> custom;
        // Starts at the first numFmt and walks its siblings, skipping others; a numFmt without an
        // id is stored under -1.
        for (pugi::xml_node f = Child(Child(root, "numFmts"), "numFmt"); f; f = f.next_sibling())
            if (Is(f, "numFmt"))
                custom[Attr(f, "numFmtId").as_int(-1)] =
                    QString::fromUtf8(Attr(f, "formatCode").as_string());
        for (pugi::xml_node xf = Child(Child(root, "cellXfs"), "xf"); xf; xf = xf.next_sibling()) {
            if (!Is(xf, "xf")) continue;
            // At most 65536 styles are kept; any further xf entries are ignored.
            if (styles.size() >= 65536) break;
            const int id = Attr(xf, "numFmtId").as_int(0);
            const auto it = custom.find(id);
            TCellStyle s;
            s.FormatCode = it != custom.end() ? it->second : BuiltinFormatCode(id);
            s.IsDate = IsDateFormatCode(s.FormatCode);
            styles.push_back(s);
        }
    }
    // Makes sure style 0 exists, since cells with an out-of-range "s" fall back to it.
    if (styles.empty()) styles.push_back({QStringLiteral("General"), false});
    return true;
}

bool TReader::ReadSheet(const std::string& Part, TWorksheet& Sheet, int Index, int Count) {
    std::string text;
    QString detail;
    const TPackage::TRead r = FPkg.Read(Part, text, detail);
    if (r != TPackage::rdOk) return FailRead(r, Part, detail);
    // At least 1, so the progress division below never divides by zero.
    const double size = double(qMax<std::size_t>(1, text.size()));
    pugi::xml_document doc;
    if (!ParseXml(doc, text)) return Fail(WorkbookErrors::Damaged(QString::fromStdString(Part)));
    const pugi::xml_node data = Child(doc.document_element(), "sheetData");
    const std::uint32_t styleCount = std::uint32_t(FBook->Styles.size());
    // Starts at -1 so a first row without "r" becomes row 0; later rows without "r" follow the
    // previous row.
    int row = -1;
    int rowsSeen = 0;
    std::string item;
    for (pugi::xml_node rn = data.first_child(); rn; rn = rn.next_sibling()) {
        if (rn.type() != pugi::node_element || !Is(rn, "row")) continue;
        if (const pugi::xml_attribute ra = Attr(rn, "r")) {
            const long long v = ra.as_llong(0);
            // A missing default of 0 also fails here, so a row number that does not parse is
            // damage too.
            if (v < 1 || v > kMaxSheetRows)
                return Fail(WorkbookErrors::Damaged(QStringLiteral("строка %1|рядок %1").arg(v)));
            row = int(v - 1);
        } else {
            ++row;
        }
        if (row >= kMaxSheetRows) return Fail(WorkbookErrors::TooLarge());
        if (const pugi::xml_attribute h = Attr(rn, "hidden"); h && h.as_bool())
            Sheet.HiddenRows.push_back(row);
        // Every 1024th row: percent = 100 × (Index + byte offset / sheet size) / Count. Example:
        // sheet 1 of 4, halfway through, gives 100 × 1.5 / 4 = 37.
        if ((++rowsSeen & 1023) == 0 &&
            !Report(int(100.0 * (Index + double(rn.offset_debug()) / size) / Count)))
            return false;
        // Resets for each row; a cell without "r" takes the column after the previous cell.
        int col = -1;
        for (pugi::xml_node cn = rn.first_child(); cn; cn = cn.next_sibling()) {
            if (cn.type() != pugi::node_element || !Is(cn, "c")) continue;
            // The row from a cell's own reference is kept even if it differs from its row element.
            int cellRow = row;
            if (const pugi::xml_attribute ca = Attr(cn, "r")) {
                if (!ParseCellReference(ca.value(), col, cellRow))
                    return Fail(WorkbookErrors::Damaged(QString::fromUtf8(ca.value()).left(20)));
            } else {
                ++col;
            }
            if (col >= kMaxSheetColumns)
                return Fail(WorkbookErrors::Damaged(QStringLiteral("столбец|стовпець")));
            TXlsCell cell;
            cell.Row = cellRow;
            cell.Col = col;
            const unsigned style = Attr(cn, "s").as_uint(0);
            // An out-of-range style index falls back to style 0.
            cell.Style = style < styleCount ? style : 0;
            const char* t = Attr(cn, "t").as_string();
            const pugi::xml_node v = Child(cn, "v");
            if (std::strcmp(t, "inlineStr") == 0) {
                item.clear();
                if (const pugi::xml_node is = Child(cn, "is"))
                    AppendItemText(is, item);
                else if (v)
                    item = v.child_value();
                // Empty text means no cell is stored at all.
                if (item.empty()) continue;
                cell.Type = TCellType::Text;
                cell.Str = std::uint32_t(FBook->Strings.size());
                FBook->Strings.push_back(ItemText(item));
            } else if (!v) {
                continue; // formatting only
            } else if (std::strcmp(t, "s") == 0) {
                double idx = -1;
                // The index must be a whole, non-negative number below FSharedCount: "3" and "3.0"
                // pass, "3.5" or "-1" make the sheet damaged.
                if (!ParseNumber(v.child_value(), idx) || idx < 0 || idx >= double(FSharedCount) ||
                    idx != std::floor(idx))
                    return Fail(WorkbookErrors::Damaged(QStringLiteral("строки|рядки")));
                cell.Type = TCellType::Text;
                cell.Str = std::uint32_t(idx);
                // Cells pointing at an empty shared string are not stored.
                if (FBook->Strings[cell.Str].isEmpty()) continue;
            } else if (std::strcmp(t, "str") == 0 || std::strcmp(t, "e") == 0) {
                const char* s = v.child_value();
                if (!*s) continue;
                // "str" is a formula's cached text and "e" an error text; both go to the end of
                // Strings.
                cell.Type = *t == 'e' ? TCellType::Error : TCellType::Text;
                cell.Str = std::uint32_t(FBook->Strings.size());
                FBook->Strings.push_back(ItemText(s));
            } else if (std::strcmp(t, "b") == 0) {
                double b = 0;
                if (!ParseNumber(v.child_value(), b)) continue;
                cell.Type = TCellType::Boolean;
                // Any nonzero value becomes 1.
                cell.Number = b != 0 ? 1 : 0;
            } else if (std::strcmp(t, "d") == 0) {
                const QDateTime d = QDateTime::fromString(
                    QString::fromUtf8(v.child_value()).trimmed(), Qt::ISODate);
                if (!d.isValid()) continue;
                // ISO text becomes a serial in the workbook's date system, which Run has already
                // read from workbookPr.
                cell.Number = DateTimeToSerial(d, FBook->Date1904);
            } else {
                if (!ParseNumber(v.child_value(), cell.Number)) continue;
            }
            // The strings check is ">" because this cell's string may already have been pushed.
            if (FBook->Strings.size() > kMaxWorkbookStrings || ++FCells > kMaxWorkbookCells)
                return Fail(WorkbookErrors::TooLarge());
            Sheet.Cells.push_back(cell);
        }
    }
    // Runs once every cell of the sheet has been added.
    Sheet.Finish();
    return true;
}

TWorkbookResult TReader::Run() {
    TWorkbookResult result;
    std::string text;
    QString detail;
    // The workbook part, by the package's relationship.
    std::string workbookPart;
    // Relationships come sorted by id, so if several are officeDocument the last by id wins.
    for (const auto& [id, rel] : ReadRels(FPkg, std::string()))
        if (EndsWith(rel.Type.c_str(), "/officeDocument")) workbookPart = rel.Target;
    if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
    TPackage::TRead r = FPkg.Read(workbookPart, text, detail);
    // No workbook part means the file is no workbook at all, which is reported apart from damage.
    if (r == TPackage::rdMissing) {
        result.Error = WorkbookErrors::NotWorkbook();
        return result;
    }
    if (r != TPackage::rdOk) {
        FailRead(r, workbookPart, detail);
        result.Error = FError;
        return result;
    }
    pugi::xml_document wb;
    if (!ParseXml(wb, text)) {
        result.Error = WorkbookErrors::Damaged(QString::fromStdString(workbookPart));
        return result;
    }
    const pugi::xml_node root = wb.document_element();
    // Read before any sheet, because "d" cells are converted with it.
    if (const pugi::xml_node pr = Child(root, "workbookPr"))
        FBook->Date1904 = Attr(pr, "date1904").as_bool(false);
    const auto rels = ReadRels(FPkg, workbookPart);
    std::string sharedPart, stylesPart;
    for (const auto& [id, rel] : rels) {
        if (EndsWith(rel.Type.c_str(), "/sharedStrings"))
            sharedPart = rel.Target;
        else if (EndsWith(rel.Type.c_str(), "/styles"))
            stylesPart = rel.Target;
    }
    // Styles must come first: ReadSheet takes the style count once, at its start. Shared strings
    // must precede sheets so that inline strings land after them.
    if (!ReadStyles(stylesPart) || (!sharedPart.empty() && !ReadSharedStrings(sharedPart))) {
        result.Error = FError;
        return result;
    }
    struct TSheetRef {
        QString Name;
        bool Hidden;
        std::string Part;
    };
    std::vector<TSheetRef> refs;
    for (pugi::xml_node s = Child(Child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
        if (!Is(s, "sheet")) continue;
        // Sheets are found through the prefixed "r:id"; a sheet whose relationship is missing or
        // is not a worksheet is skipped.
        const auto it = rels.find(Attr(s, "id", true).as_string());
        if (it == rels.end() || !EndsWith(it->second.Type.c_str(), "/worksheet"))
            continue; // chart and dialog sheets hold no cells
        if (int(refs.size()) >= kMaxWorkbookSheets) {
            result.Error = WorkbookErrors::TooLarge();
            return result;
        }
        // No state or "visible" means shown; any other state counts as hidden.
        const QString state = QString::fromUtf8(Attr(s, "state").as_string());
        refs.push_back({QString::fromUtf8(Attr(s, "name").as_string()),
                        !state.isEmpty() && state != QLatin1String("visible"), it->second.Target});
    }
    if (refs.empty()) {
        result.Error = WorkbookErrors::Damaged(QStringLiteral("нет листов|немає аркушів"));
        return result;
    }
    FBook->Sheets.resize(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        TWorksheet& sheet = FBook->Sheets[i];
        sheet.Name = refs[i].Name;
        sheet.Hidden = refs[i].Hidden;
        // Reports whole-sheet progress before each sheet; a refusal there also ends the read as
        // cancelled.
        if (!Report(int(100 * i / refs.size())) ||
            !ReadSheet(refs[i].Part, sheet, int(i), int(refs.size()))) {
            result.Error = FError;
            result.Cancelled = FCancelled;
            return result;
        }
    }
    // The answer is ignored: a cancel arriving after the last sheet does not discard the book.
    Report(100);
    result.Book = std::move(FBook);
    return result;
}

} // namespace

// Allows '$' before the letters and before the digits, one to three letters in either case and one
// to seven digits, with nothing after. Example: "$AB$12" gives c = 1 × 26 + 2 = 28, so Col 27 and
// Row 11.
bool ParseCellReference(const char* Ref, int& Col, int& Row) {
    const char* p = Ref;
    long long c = 0;
    int letters = 0;
    while (*p == '$')
        ++p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        // The low five bits of a letter are its place in the alphabet in both cases, 'A' and 'a'
        // both giving 1.
        c = c * 26 + ((*p & 0x1F));
        if (++letters > 3) return false;
        ++p;
    }
    while (*p == '$')
        ++p;
    long long r = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (++digits > 7) return false;
        ++p;
    }
    if (*p || letters == 0 || digits == 0 || c < 1 || c > kMaxSheetColumns || r < 1 ||
        r > kMaxSheetRows)
        return false;
    Col = int(c - 1);
    Row = int(r - 1);
    return true;
}

QString DecodeXlsxEscapes(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Needs seven characters "_xHHHH_" in range; a code that does not read as hex is copied as
        // plain text.
        if (Text[i] == u'_' && i + 6 < Text.size() && Text[i + 1] == u'x' && Text[i + 6] == u'_') {
            bool ok = false;
            const uint code = Text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += Text[i];
    }
    return out;
}

// Wraps Data without copying or freeing it, so Data must outlive the archive; it does, since
// everything is read within this call.
TWorkbookResult ReadXlsxData(const QByteArray& Data, const TReadProgress& Progress) {
    try {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src =
            zip_source_buffer_create(Data.constData(), zip_uint64_t(Data.size()), 0, &err);
        if (!src) {
            zip_error_fini(&err);
            return {nullptr, WorkbookErrors::NotWorkbook()};
        }
        TZip zip;
        zip.Z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
        if (!zip.Z) {
            const QString detail = QString::fromUtf8(zip_error_strerror(&err));
            // An archive that failed to open does not take the source, so it is freed here; once
            // opened, the archive owns it and TZip releases both.
            zip_source_free(src);
            zip_error_fini(&err);
            return {nullptr, WorkbookErrors::Damaged(detail)};
        }
        zip_error_fini(&err);
        TPackage pkg(zip.Z);
        TReader reader(pkg, Progress);
        return reader.Run();
    } catch (const std::bad_alloc&) {
        return {nullptr, WorkbookErrors::TooLarge()};
    }
}
