/*
 * Reads the Excel 97-2003 record stream of an .xls workbook into a TWorkbook. ReadXlsData opens
 * the compound file and picks its Workbook stream. TXlsReader walks that stream with TRecords:
 * ReadGlobals reads the leading globals part (date mode, formats, XF styles, sheet list, shared
 * strings), then Run seeks to each listed sheet's offset for ReadSheet. TCursor joins a record
 * with its CONTINUE records so that strings can be read across them, and every cell goes through
 * AddCell or the LABELSST branch, which share the cell count FCells and the string table
 * FBook->Strings.
 */
#include "xlsreader.h"

#include "cfbfile.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

// Record type ids of the stream; records of any other type are passed over by the default
// branches.
enum : quint16 {
    rtFormula = 0x0006,
    rtEof = 0x000A,
    rtDateMode = 0x0022,
    rtFilePass = 0x002F,
    rtContinue = 0x003C,
    rtBoundSheet = 0x0085,
    rtMulRk = 0x00BD,
    rtRString = 0x00D6,
    rtXf = 0x00E0,
    rtSst = 0x00FC,
    rtLabelSst = 0x00FD,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtRow = 0x0208,
    rtRk = 0x027E,
    rtFormat = 0x041E,
    rtBof = 0x0809,
};

// Readers of little-endian fields at any pointer; the caller makes sure the bytes lie inside the
// record.
quint16 U16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 U32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
// The 64 bits are moved into a double by memcpy, so a NaN or infinity can come out; callers test
// std::isfinite where it matters.
double F64(const uchar* p) {
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Data points into the stream's own bytes, so a record stays valid only as long as the QByteArray
// it came from.
struct TRecord {
    quint16 Type = 0;
    const uchar* Data = nullptr;
    quint16 Size = 0;
};

// Walks the records of the stream from an offset.
class TRecords {
public:
    // Only the data pointer and size are kept, so the array must outlive this walker.
    explicit TRecords(const QByteArray& s)
        : FData(reinterpret_cast<const uchar*>(s.constData())), FSize(s.size()) {}
    void Seek(qint64 Pos) { FPos = Pos; }
    qint64 Pos() const { return FPos; }
    qint64 Size() const { return FSize; }
    // False at the end or on a record that runs past the stream.
    bool Next(TRecord& r, bool& Broken) {
        Broken = false;
        // Fewer than four bytes left cannot hold a header and count as a plain end, with Broken
        // false.
        if (FPos + 4 > FSize) return false;
        r.Type = U16(FData + FPos);
        r.Size = U16(FData + FPos + 2);
        // A header whose size runs past the end sets Broken, so callers can tell a damaged stream
        // from its end; the position stays at that header.
        if (FPos + 4 + r.Size > FSize) {
            Broken = true;
            return false;
        }
        r.Data = FData + FPos + 4;
        FPos += 4 + r.Size;
        return true;
    }
    // Reads the next record and puts the position back, so a caller can look for a CONTINUE
    // without consuming anything else.
    bool Peek(TRecord& r) {
        const qint64 save = FPos;
        bool broken;
        const bool ok = Next(r, broken);
        FPos = save;
        return ok;
    }

private:
    const uchar* FData;
    qint64 FSize;
    qint64 FPos = 0;
};

// Data of a record and its continuation records, read as one sequence; strings
// whose characters cross into a continuation start it with a new flags byte.
class TCursor {
public:
    // The segments are only pointed to; they must stay alive while the cursor is read.
    void Add(const uchar* p, std::size_t n) { FSegs.push_back({p, n}); }
    bool AtEnd() {
        // Exhausted and empty segments are passed lazily, only when more bytes are wanted.
        while (FSeg < FSegs.size() && FPos >= FSegs[FSeg].second) {
            ++FSeg;
            FPos = 0;
        }
        return FSeg >= FSegs.size();
    }
    // Reads n bytes across segment boundaries as one sequence, or skips them when out is null;
    // false when the data ends first, with the bytes taken so far already consumed.
    bool Bytes(uchar* out, std::size_t n) {
        while (n) {
            if (AtEnd()) return false;
            const std::size_t take = std::min(n, FSegs[FSeg].second - FPos);
            if (out) {
                std::memcpy(out, FSegs[FSeg].first + FPos, take);
                out += take;
            }
            FPos += take;
            n -= take;
        }
        return true;
    }
    bool U8(quint8& v) { return Bytes(&v, 1); }
    bool U16v(quint16& v) {
        uchar b[2];
        if (!Bytes(b, 2)) return false;
        v = U16(b);
        return true;
    }
    bool U32v(quint32& v) {
        uchar b[4];
        if (!Bytes(b, 4)) return false;
        v = U32(b);
        return true;
    }
    // A unicode string: length (16 or 8 bits), flags, optional run and
    // extension counts, the characters, then the runs and extension skipped.
    bool String(QString& out, bool LongLength = true) {
        out.clear();
        quint16 cch = 0;
        if (LongLength) {
            if (!U16v(cch)) return false;
        } else {
            quint8 c8;
            if (!U8(c8)) return false;
            cch = c8;
        }
        quint8 flags;
        if (!U8(flags)) return false;
        quint16 runs = 0;
        quint32 ext = 0;
        // The run count (flag 0x08) and extension size (flag 0x04) come before the characters, but
        // their data comes after them.
        if ((flags & 0x08) && !U16v(runs)) return false;
        if ((flags & 0x04) && !U32v(ext)) return false;
        // Flag bit 0x01 chooses two-byte characters; otherwise each byte is one Latin-1 code unit.
        bool high = flags & 0x01;
        out.reserve(cch);
        std::size_t left = cch;
        while (left) {
            if (FSeg >= FSegs.size()) return false;
            // Only the character part restarts with a flags byte at a boundary, also when the
            // header ends exactly at a segment's end; the header fields above cross boundaries
            // plainly through Bytes.
            if (FPos >= FSegs[FSeg].second) {
                // The characters go on in the next record, after a new flags byte.
                ++FSeg;
                FPos = 0;
                quint8 f;
                if (FSeg >= FSegs.size() || !U8(f)) return false;
                high = f & 0x01;
                continue;
            }
            const auto& seg = FSegs[FSeg];
            const std::size_t width = high ? 2 : 1;
            // avail counts whole characters left in this segment, e.g. 5 bytes at width 2 give 2
            // characters and leave one byte.
            const std::size_t avail = (seg.second - FPos) / width;
            if (avail == 0) return false; // half a character before the boundary
            const std::size_t take = std::min(left, avail);
            const uchar* p = seg.first + FPos;
            for (std::size_t i = 0; i < take; ++i)
                out += high ? QChar(U16(p + 2 * i)) : QChar(char16_t(p[i]));
            FPos += take * width;
            left -= take;
        }
        // Each formatting run takes four bytes; runs and extension may themselves go on into a
        // later segment.
        return Bytes(nullptr, std::size_t(runs) * 4) && Bytes(nullptr, ext);
    }

private:
    std::vector<std::pair<const uchar*, std::size_t>> FSegs;
    std::size_t FSeg = 0;
    std::size_t FPos = 0;
};

// The error text of an error code.
QString ErrorText(quint8 code) {
    // Maps the one-byte error codes of cells and formula results; any code not listed gives
    // "#N/A".
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

// Decodes a 32-bit RK number: with bit 1 set the upper 30 bits are a signed integer, otherwise
// they are the top of a double whose low 32 bits are zero; bit 0 then divides by 100. E.g. 0x0B
// has bit 1 set, 11 >> 2 = 2, and bit 0 set, giving 0.02.
double RkValue(quint32 rk) {
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

// Used once per stream: Run calls ReadGlobals, then ReadSheet for each kept sheet, all moving the
// one shared TRecords position.
class TXlsReader {
public:
    TXlsReader(const QByteArray& Stream, const TReadProgress& Progress)
        : FStream(Stream), FRecs(Stream), FProgress(Progress) {}
    TWorkbookResult Run();

private:
    // Keeps the message for Run to pass on and returns false, so a check can end with return
    // Fail(...).
    bool Fail(const QString& e) {
        FError = e;
        return false;
    }
    bool Broken() { return Fail(WorkbookErrors::Damaged(QStringLiteral("записи|записи"))); }
    bool ReadGlobals();
    bool ReadSst(const TRecord& First);
    bool ReadSheet(qint64 Offset, TWorksheet& Sheet, int Index, int Count);
    bool AddCell(TWorksheet& Sheet, int Row, int Col, quint16 Xf, TCellType Type, double Number,
                 const QString& Text);
    // A declined callback sets FCancelled, which Run reports with the error; with no callback
    // reading always goes on.
    bool Report(int Percent) {
        if (FProgress && !FProgress(Percent)) {
            FCancelled = true;
            return false;
        }
        return true;
    }

    // Held by reference: the stream and the progress callback must outlive the reader.
    const QByteArray& FStream;
    TRecords FRecs;
    const TReadProgress& FProgress;
    std::unique_ptr<TWorkbook> FBook = std::make_unique<TWorkbook>();
    // Number of strings that came from the SST; AddCell appends per-cell texts after them, so
    // LABELSST indexes are checked against this count rather than Strings.size().
    std::size_t FSharedCount = 0;
    // Cells of all sheets together, checked against kMaxWorkbookCells.
    std::size_t FCells = 0;
    struct TSheetRef {
        QString Name;
        bool Hidden;
        // Offset of the sheet's BOF from the start of the stream, as BOUNDSHEET gives it;
        // ReadSheet checks that it lies inside the stream.
        qint64 Offset;
    };
    std::vector<TSheetRef> FSheets;
    QString FError;
    bool FCancelled = false;
};

// Reads the shared string table from an SST record and the CONTINUE records right after it,
// leaving FRecs past the last of them.
bool TXlsReader::ReadSst(const TRecord& First) {
    TCursor cur;
    cur.Add(First.Data, First.Size);
    TRecord r;
    while (FRecs.Peek(r) && r.Type == rtContinue) {
        bool broken;
        // Peek has just succeeded, so this Next cannot fail.
        FRecs.Next(r, broken);
        cur.Add(r.Data, r.Size);
    }
    quint32 total, unique;
    // The total use count is read only to reach the unique count, which is how many strings
    // follow.
    if (!cur.U32v(total) || !cur.U32v(unique)) return Broken();
    if (unique > kMaxWorkbookStrings) return Fail(WorkbookErrors::TooLarge());
    FBook->Strings.reserve(unique);
    QString s;
    for (quint32 i = 0; i < unique; ++i) {
        if (!cur.String(s)) break; // fewer strings than announced: keep what is there
        FBook->Strings.push_back(s);
    }
    FSharedCount = FBook->Strings.size();
    return true;
}

// Reads the globals part from the start of the stream up to its EOF. It must open with a BOF of
// version 0x0600, and FILEPASS ends reading as encrypted; the styles are built only after the
// loop, once every FORMAT is known.
bool TXlsReader::ReadGlobals() {
    TRecord r;
    bool broken = false;
    if (!FRecs.Next(r, broken) || r.Type != rtBof || r.Size < 4)
        return Fail(WorkbookErrors::NotWorkbook());
    if (U16(r.Data) != 0x0600) return Fail(WorkbookErrors::OldFormat());
    std::map<int, QString> formats;
    std::vector<int> xfFormats;
    while (FRecs.Next(r, broken)) {
        if (r.Type == rtEof) break;
        switch (r.Type) {
        case rtFilePass:
            return Fail(WorkbookErrors::Encrypted());
        case rtDateMode:
            // A value of 1 selects the 1904 date system; a short record leaves the default.
            if (r.Size >= 2) FBook->Date1904 = U16(r.Data) == 1;
            break;
        case rtFormat: {
            if (r.Size < 2) return Broken();
            TCursor c;
            // The first two bytes are the format index, the rest a string with a 16-bit length; an
            // unreadable string leaves that index to the built-in codes.
            c.Add(r.Data + 2, r.Size - 2u);
            QString code;
            if (c.String(code)) formats[U16(r.Data)] = code;
            break;
        }
        case rtXf:
            if (r.Size < 4) return Broken();
            // Only the format index at offset 2 is kept, in record order, so the n-th XF becomes
            // style n; entries past 65536 could not be reached by a 16-bit style index.
            if (xfFormats.size() < 65536) xfFormats.push_back(U16(r.Data + 2));
            break;
        case rtBoundSheet: {
            if (r.Size < 8) return Broken();
            const quint32 offset = U32(r.Data);
            // The low two bits of byte 4 give visibility, and any nonzero state marks the sheet
            // hidden; byte 5 is the sheet kind, 0 for a worksheet.
            const quint8 state = r.Data[4] & 0x03;
            const quint8 kind = r.Data[5];
            TCursor c;
            c.Add(r.Data + 6, r.Size - 6u);
            QString name;
            // The name has an 8-bit length and is read before the kind is checked, so a damaged
            // name fails even for a sheet that is then dropped.
            if (!c.String(name, false)) return Broken();
            if (kind != 0) break; // chart, macro and module sheets hold no cells
            if (int(FSheets.size()) >= kMaxWorkbookSheets) return Fail(WorkbookErrors::TooLarge());
            FSheets.push_back({name, state != 0, qint64(offset)});
            break;
        }
        case rtSst:
            if (!ReadSst(r)) return false;
            break;
        default:
            break;
        }
    }
    // Set only when a record ran past the stream; a stream ending without EOF is accepted as it
    // is.
    if (broken) return Broken();
    for (int f : xfFormats) {
        const auto it = formats.find(f);
        TCellStyle s;
        // A FORMAT record overrides the built-in code of the same index.
        s.FormatCode = it != formats.end() ? it->second : BuiltinFormatCode(f);
        s.IsDate = IsDateFormatCode(s.FormatCode);
        FBook->Styles.push_back(s);
    }
    // Keeps style 0 valid, which AddCell and LABELSST fall back to for an out-of-range index.
    if (FBook->Styles.empty()) FBook->Styles.push_back({QStringLiteral("General"), false});
    return true;
}

// Appends one cell to Sheet; Text and Error cells get their text appended to the string table and
// refer to it by index. Fails on a column at or past kMaxSheetColumns, or when the cell or string
// limit is passed.
bool TXlsReader::AddCell(TWorksheet& Sheet, int Row, int Col, quint16 Xf, TCellType Type,
                         double Number, const QString& Text) {
    if (Col >= kMaxSheetColumns)
        return Fail(WorkbookErrors::Damaged(QStringLiteral("столбец|стовпець")));
    if (++FCells > kMaxWorkbookCells) return Fail(WorkbookErrors::TooLarge());
    TXlsCell c;
    c.Row = Row;
    c.Col = Col;
    c.Type = Type;
    // An XF index beyond the styles read falls back to style 0.
    c.Style = Xf < FBook->Styles.size() ? Xf : 0;
    c.Number = Number;
    if (Type == TCellType::Text || Type == TCellType::Error) {
        if (FBook->Strings.size() >= kMaxWorkbookStrings) return Fail(WorkbookErrors::TooLarge());
        c.Str = std::uint32_t(FBook->Strings.size());
        FBook->Strings.push_back(Text);
    }
    Sheet.Cells.push_back(c);
    return true;
}

// Reads one sheet from its BOF at Offset up to the EOF that matches it; Index and Count place its
// progress within the whole read. Sheet.Finish is called on every successful return.
bool TXlsReader::ReadSheet(qint64 Offset, TWorksheet& Sheet, int Index, int Count) {
    if (Offset < 0 || Offset >= FRecs.Size()) return Broken();
    FRecs.Seek(Offset);
    TRecord r;
    bool broken = false;
    if (!FRecs.Next(r, broken) || r.Type != rtBof || r.Size < 4) return Broken();
    // The BOF's second field gives the kind of substream; anything but 0x0010 yields an empty
    // finished sheet, not an error.
    if (U16(r.Data + 2) != 0x0010) { // not a worksheet after all
        Sheet.Finish();
        return true;
    }
    int depth = 0; // embedded charts bring their own BOF ... EOF
    int records = 0;
    // A formula whose text result follows in a STRING record.
    int pendingRow = -1, pendingCol = -1;
    quint16 pendingXf = 0;
    while (FRecs.Next(r, broken)) {
        // Reports every 16384 records, and the fraction uses the whole stream's size, not the
        // sheet's: with Index 1, Count 4 and 2000 of 10000 bytes read since Offset, 100 * (1 +
        // 0.2) / 4 gives 30.
        if ((++records & 0x3FFF) == 0 &&
            !Report(
                int(100.0 * (Index + double(FRecs.Pos() - Offset) / double(FRecs.Size())) / Count)))
            return false;
        if (r.Type == rtBof) {
            ++depth;
            continue;
        }
        if (r.Type == rtEof) {
            // Only the EOF met at depth zero closes this sheet; a nested BOF ... EOF pair brings
            // depth back to zero.
            if (depth-- == 0) break;
            continue;
        }
        // Records inside an embedded substream never reach the cell cases.
        if (depth > 0) continue;
        const uchar* d = r.Data;
        switch (r.Type) {
        case rtRow:
            // Height zero (fDyZero): a row the user hid.
            if (r.Size >= 16 && (U16(d + 12) & 0x0020) &&
                Sheet.HiddenRows.size() < std::size_t(kMaxSheetRows))
                Sheet.HiddenRows.push_back(U16(d));
            break;
        case rtNumber:
            if (r.Size < 14) return Broken();
            // A NaN or infinite number is dropped without an error.
            if (std::isfinite(F64(d + 6)) &&
                !AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Number, F64(d + 6), {}))
                return false;
            break;
        case rtRk:
            if (r.Size < 10) return Broken();
            if (!AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Number,
                         RkValue(U32(d + 6)), {}))
                return false;
            break;
        case rtMulRk: {
            if (r.Size < 12) return Broken();
            const int row = U16(d), first = U16(d + 2);
            // Each cell takes six bytes (XF and RK) between the four-byte row and first column and
            // a trailing two-byte last column; an 18-byte record gives (18 - 6) / 6 = 2 cells, in
            // columns first and first + 1.
            const int n = (r.Size - 6) / 6;
            for (int i = 0; i < n; ++i) {
                const uchar* p = d + 4 + 6 * i;
                if (!AddCell(Sheet, row, first + i, U16(p), TCellType::Number, RkValue(U32(p + 2)),
                             {}))
                    return false;
            }
            break;
        }
        case rtLabelSst: {
            if (r.Size < 10) return Broken();
            const quint32 idx = U32(d + 6);
            // The index must name an SST string; an empty shared string adds no cell.
            if (idx >= FSharedCount) return Broken();
            if (FBook->Strings[idx].isEmpty()) break;
            // Unlike AddCell, the cell refers to the shared string itself and adds nothing to the
            // table, so the cell limit and column check are done here by hand.
            if (++FCells > kMaxWorkbookCells) return Fail(WorkbookErrors::TooLarge());
            if (U16(d + 2) >= kMaxSheetColumns) return Broken();
            TXlsCell c;
            c.Row = U16(d);
            c.Col = U16(d + 2);
            c.Type = TCellType::Text;
            c.Style = U16(d + 4) < FBook->Styles.size() ? U16(d + 4) : 0;
            c.Str = idx;
            Sheet.Cells.push_back(c);
            break;
        }
        case rtLabel:
        case rtRString: {
            if (r.Size < 8) return Broken();
            TCursor c;
            c.Add(d + 6, r.Size - 6u);
            QString text;
            if (!c.String(text)) return Broken();
            // An empty text adds no cell, as with LABELSST.
            if (!text.isEmpty() &&
                !AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Text, 0, text))
                return false;
            break;
        }
        case rtBoolErr:
            if (r.Size < 8) return Broken();
            // Byte 7 tells an error, with its code in byte 6, from a boolean, with its value in
            // byte 6.
            if (d[7] ? !AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Error, 0,
                                ErrorText(d[6]))
                     : !AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Boolean,
                                d[6] ? 1 : 0, {}))
                return false;
            break;
        case rtFormula: {
            if (r.Size < 20) return Broken();
            const uchar* v = d + 6;
            // Every formula clears a pending string result, so a STRING record only fills in the
            // formula right before it.
            pendingRow = -1;
            // The cached result is a double unless its last two bytes are 0xFFFF; then byte 0
            // gives its kind and byte 2 the boolean or error value.
            if (U16(v + 6) != 0xFFFF) {
                if (std::isfinite(F64(v)) &&
                    !AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Number, F64(v), {}))
                    return false;
            } else if (v[0] == 0) {
                pendingRow = U16(d);
                pendingCol = U16(d + 2);
                pendingXf = U16(d + 4);
            } else if (v[0] == 1) {
                if (!AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Boolean,
                             v[2] ? 1 : 0, {}))
                    return false;
            } else if (v[0] == 2) {
                if (!AddCell(Sheet, U16(d), U16(d + 2), U16(d + 4), TCellType::Error, 0,
                             ErrorText(v[2])))
                    return false;
            } // 3: an empty text
            break;
        }
        case rtString: {
            // A STRING without a pending text formula is ignored.
            if (pendingRow < 0) break;
            TCursor c;
            c.Add(d, r.Size);
            TRecord next;
            // The result text may go on in CONTINUE records, joined as those of the SST are.
            while (FRecs.Peek(next) && next.Type == rtContinue) {
                FRecs.Next(next, broken);
                c.Add(next.Data, next.Size);
            }
            QString text;
            if (!c.String(text)) return Broken();
            if (!text.isEmpty() &&
                !AddCell(Sheet, pendingRow, pendingCol, pendingXf, TCellType::Text, 0, text))
                return false;
            pendingRow = -1;
            break;
        }
        default:
            break;
        }
    }
    // Only a record that ran past the stream is an error; a sheet whose stream simply ends is
    // finished as it is.
    if (broken) return Broken();
    Sheet.Finish();
    return true;
}

// Sheets keep the order of their BOUNDSHEET records; on a failure or a cancel the result carries
// the error and no book.
TWorkbookResult TXlsReader::Run() {
    TWorkbookResult result;
    if (!ReadGlobals()) {
        result.Error = FError;
        return result;
    }
    if (FSheets.empty()) {
        result.Error = WorkbookErrors::Damaged(QStringLiteral("нет листов|немає аркушів"));
        return result;
    }
    FBook->Sheets.resize(FSheets.size());
    for (std::size_t i = 0; i < FSheets.size(); ++i) {
        FBook->Sheets[i].Name = FSheets[i].Name;
        FBook->Sheets[i].Hidden = FSheets[i].Hidden;
        // Progress is reported before each sheet and inside ReadSheet; a cancel from either ends
        // the read with Cancelled set.
        if (!Report(int(100 * i / FSheets.size())) ||
            !ReadSheet(FSheets[i].Offset, FBook->Sheets[i], int(i), int(FSheets.size()))) {
            result.Error = FError;
            result.Cancelled = FCancelled;
            return result;
        }
    }
    // The answer to the final report is not checked; the book is already complete.
    Report(100);
    result.Book = std::move(FBook);
    return result;
}

} // namespace

// Errors of the compound file, and a bad_alloc anywhere in reading, come back as results, not
// exceptions.
TWorkbookResult ReadXlsData(const QByteArray& Data, const TReadProgress& Progress) {
    try {
        TCompoundFile cfb;
        if (!cfb.Open(Data)) return {nullptr, WorkbookErrors::Damaged(cfb.Error())};
        QByteArray stream;
        const QStringList names = cfb.StreamNames();
        // A Workbook stream is looked for first; a Book stream alone means an older Excel format,
        // and an EncryptedPackage stream an encrypted package.
        if (names.contains(QStringLiteral("Workbook"), Qt::CaseInsensitive)) {
            if (!cfb.ReadStream(QStringLiteral("Workbook"), stream))
                return {nullptr, WorkbookErrors::Damaged(cfb.Error())};
        } else if (names.contains(QStringLiteral("Book"), Qt::CaseInsensitive)) {
            return {nullptr, WorkbookErrors::OldFormat()};
        } else if (names.contains(QStringLiteral("EncryptedPackage"), Qt::CaseInsensitive)) {
            return {nullptr, WorkbookErrors::Encrypted()}; // a password-protected .xlsx
        } else {
            return {nullptr, WorkbookErrors::NotWorkbook()};
        }
        TXlsReader reader(stream, Progress);
        return reader.Run();
    } catch (const std::bad_alloc&) {
        return {nullptr, WorkbookErrors::TooLarge()};
    }
}
