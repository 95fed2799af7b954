/*
 * Reads streams out of a compound file held wholly in memory. Open checks the header, gathers the
 * allocation table from the sector ids in the header and in any further id sectors, and reads
 * every directory entry. ReadStream then looks a name up and follows either the big-sector chain
 * or, for small streams, the mini chain inside the mini stream. The mini allocation table and the
 * mini stream are loaded on the first small read and kept. Each failure goes through Fail, which
 * stores the message that Error returns.
 */
#include "cfbfile.h"

#include <QtEndian>
#include <cstring>

namespace {

// Chain markers in the allocation tables; reaching the end marker stops a walk.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;

quint16 U16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 U32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
quint64 U64(const char* p) {
    return qFromLittleEndian<quint64>(p);
}

// The single error text, in the two-language form.
QString Damaged() {
    return QStringLiteral("структура файла|структура файлу");
}

} // namespace

// Sector ids count from the block after the header, so sector 0 starts one sector size in. With
// 512-byte sectors, sector 3 starts at byte 2048. Ids at or past FSectorCount give null.
const char* TCompoundFile::Sector(quint32 Id) const {
    if (Id >= FSectorCount) return nullptr;
    return FData.constData() + (qint64(Id) + 1) * (qint64(1) << FSectorShift);
}

// Follows Fat from Start to the end marker, collecting ids. An id outside the table or the file
// fails, and so does a chain longer than Limit; the limit is what keeps a cycle in the table from
// looping forever.
bool TCompoundFile::Chain(quint32 Start, const QVector<quint32>& Fat, QVector<quint32>& Out,
                          quint64 Limit) {
    Out.clear();
    quint32 id = Start;
    while (id != kEndOfChain) {
        if (id >= quint32(Fat.size()) || id >= FSectorCount || quint64(Out.size()) >= Limit)
            return Fail(Damaged());
        Out.push_back(id);
        id = Fat[int(id)];
    }
    return true;
}

bool TCompoundFile::Open(const QByteArray& Data) {
    static const char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // Data shorter than one 512-byte header, or with a wrong signature, is rejected before any
    // field is read.
    if (Data.size() < 512 || std::memcmp(Data.constData(), kMagic, 8) != 0) return Fail(Damaged());
    const char* h = Data.constData();
    if (U16(h + 0x1C) != 0xFFFE) return Fail(Damaged());
    FSectorShift = U16(h + 0x1E);
    FMiniShift = U16(h + 0x20);
    // Only 512- or 4096-byte sectors (shift 9 or 12) and 64-byte mini sectors (shift 6) are
    // accepted.
    if ((FSectorShift != 9 && FSectorShift != 12) || FMiniShift != 6) return Fail(Damaged());
    const qint64 sectorSize = qint64(1) << FSectorShift;
    FData = Data;
    // A last sector cut short reads as zeros.
    if (FData.size() % sectorSize)
        FData.append(QByteArray(int(sectorSize - FData.size() % sectorSize), '\0'));
    // The header's block is not a sector, hence the minus one: a 2048-byte file with 512-byte
    // sectors has 3 sectors.
    FSectorCount = quint32(FData.size() / sectorSize - 1);
    h = FData.constData();
    const quint32 fatSectors = U32(h + 0x2C);
    const quint32 dirStart = U32(h + 0x30);
    FMiniCutoff = U32(h + 0x38);
    FMiniFatStart = U32(h + 0x3C);
    FMiniFatCount = U32(h + 0x40);
    quint32 difat = U32(h + 0x44);
    const quint32 difatCount = U32(h + 0x48);
    // Table-sector and id-sector counts larger than the file's sector count are rejected before
    // any table is built.
    if (fatSectors > FSectorCount || difatCount > FSectorCount) return Fail(Damaged());
    // The allocation table's sectors: 109 in the header, the rest in a chain.
    QVector<quint32> fatIds;
    for (int i = 0; i < 109 && quint32(fatIds.size()) < fatSectors; ++i)
        fatIds.push_back(U32(h + 0x4C + 4 * i));
    // Each id sector holds ids in every slot but the last, which links to the next id sector. n
    // limits the walk to difatCount + 1 sectors, so a looping link ends in an error.
    const int perDifat = int(sectorSize / 4) - 1;
    for (quint32 n = 0; quint32(fatIds.size()) < fatSectors; ++n) {
        const char* s = Sector(difat);
        if (!s || n >= difatCount + 1) return Fail(Damaged());
        for (int i = 0; i < perDifat && quint32(fatIds.size()) < fatSectors; ++i)
            fatIds.push_back(U32(s + 4 * i));
        difat = U32(s + 4 * perDifat);
    }
    // The table is its sectors joined in order, and entry k gives the sector after sector k. With
    // 512-byte sectors, each table sector adds 128 entries.
    FFat.clear();
    FFat.reserve(int(fatSectors * (sectorSize / 4)));
    for (quint32 id : fatIds) {
        const char* s = Sector(id);
        if (!s) return Fail(Damaged());
        for (int i = 0; i < sectorSize / 4; ++i)
            FFat.push_back(U32(s + 4 * i));
    }
    // The directory.
    QVector<quint32> dir;
    // The directory chain is capped at the file's sector count.
    if (!Chain(dirStart, FFat, dir, FSectorCount)) return false;
    FEntries.clear();
    for (quint32 id : dir) {
        const char* s = Sector(id);
        // Each 128-byte entry holds a UTF-16 name, whose byte length is capped at 64 and which
        // also ends at the first zero character, then a type byte, a start sector and a size.
        for (int e = 0; e < sectorSize / 128; ++e) {
            const char* d = s + 128 * e;
            TEntry entry;
            const int len = qMin<int>(U16(d + 0x40), 64);
            for (int i = 0; i + 1 < len; i += 2) {
                const quint16 ch = U16(d + i);
                if (!ch) break;
                entry.Name += QChar(ch);
            }
            entry.Type = uchar(d[0x42]);
            entry.Start = U32(d + 0x74);
            // Files with 512-byte sectors keep only 32 bits of the size; the others use 64.
            entry.Size = FSectorShift == 9 ? U32(d + 0x78) : U64(d + 0x78);
            FEntries.push_back(entry);
        }
    }
    // The first entry must be of type 5, because its start and size are later read as the mini
    // stream's chain.
    if (FEntries.isEmpty() || FEntries[0].Type != 5) return Fail(Damaged());
    return true;
}

// Entries of type 2, in directory order.
QStringList TCompoundFile::StreamNames() const {
    QStringList names;
    for (const TEntry& e : FEntries)
        if (e.Type == 2) names << e.Name;
    return names;
}

// Size must fit into the chain. 1000 bytes need at least two 512-byte sectors, and the copy stops
// after 488 bytes of the second one.
bool TCompoundFile::ReadChain(quint32 Start, quint64 Size, QByteArray& Out) {
    const qint64 sectorSize = qint64(1) << FSectorShift;
    QVector<quint32> ids;
    if (!Chain(Start, FFat, ids, FSectorCount)) return false;
    if (Size > quint64(ids.size()) * quint64(sectorSize)) return Fail(Damaged());
    Out.clear();
    Out.reserve(qsizetype(Size));
    for (quint32 id : ids) {
        const qint64 n = qMin<qint64>(sectorSize, qint64(Size) - Out.size());
        if (n <= 0) break;
        Out.append(Sector(id), n);
    }
    return true;
}

bool TCompoundFile::ReadMiniChain(quint32 Start, quint64 Size, QByteArray& Out) {
    // Loaded once: the mini table's chain, capped at its stated count plus one, and the mini
    // stream, which is the first entry's big-sector chain. FMiniLoaded is set only after both
    // reads succeed.
    if (!FMiniLoaded) {
        QVector<quint32> ids;
        if (!Chain(FMiniFatStart, FFat, ids, qMin<quint64>(FMiniFatCount + 1, FSectorCount)) ||
            !ReadChain(FEntries[0].Start, FEntries[0].Size, FMiniStream))
            return false;
        const qint64 sectorSize = qint64(1) << FSectorShift;
        FMiniFat.clear();
        for (quint32 id : ids) {
            const char* s = Sector(id);
            for (int i = 0; i < sectorSize / 4; ++i)
                FMiniFat.push_back(U32(s + 4 * i));
        }
        FMiniLoaded = true;
    }
    const qint64 miniSize = qint64(1) << FMiniShift;
    // Mini sector m is bytes m*64 onward in the mini stream. Both the ids and the chain length are
    // capped by the number of whole mini sectors it holds, so no read goes past its end.
    const quint64 miniCount = quint64(FMiniStream.size()) / quint64(miniSize);
    QVector<quint32> ids;
    quint32 id = Start;
    while (id != kEndOfChain) {
        if (id >= quint32(FMiniFat.size()) || id >= miniCount || quint64(ids.size()) >= miniCount)
            return Fail(Damaged());
        ids.push_back(id);
        id = FMiniFat[int(id)];
    }
    if (Size > quint64(ids.size()) * quint64(miniSize)) return Fail(Damaged());
    Out.clear();
    for (quint32 m : ids) {
        const qint64 n = qMin<qint64>(miniSize, qint64(Size) - Out.size());
        if (n <= 0) break;
        Out.append(FMiniStream.constData() + qint64(m) * miniSize, n);
    }
    return true;
}

// The first stream entry matching the name decides. A size below the header's cutoff is read from
// mini sectors, and a size larger than the whole file fails at once. When nothing matches, false
// is returned without setting Error.
bool TCompoundFile::ReadStream(const QString& Name, QByteArray& Out) {
    for (const TEntry& e : FEntries) {
        if (e.Type != 2 || e.Name.compare(Name, Qt::CaseInsensitive) != 0) continue;
        if (e.Size > quint64(FData.size())) return Fail(Damaged());
        if (e.Size < FMiniCutoff) return ReadMiniChain(e.Start, e.Size, Out);
        return ReadChain(e.Start, e.Size, Out);
    }
    Q_UNUSED(kFreeSector);
    return false;
}
