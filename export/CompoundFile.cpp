/*
 * Builds the fixed front of a compound file holding a single stream: a header sector, the
 * allocation-table sectors, any table-extension sectors, and one directory sector. The stream's
 * own sectors follow directly after the directory, padded with trailingPadding() zero bytes to a
 * whole sector. The constructor settles the sector counts once, and prefix() lays out every
 * structure from those counts. Sector numbers count from the sector after the header, so sector s
 * starts at byte 512 * (s + 1).
 */
#include "export/CompoundFile.h"

#include <QtEndian>

#include <cstring>

namespace exporter::detail {

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr quint32 kHeaderDifatEntries = 109;
// Each sector holds 128 four-byte sector ids.
constexpr quint32 kIdsPerSector = CompoundFileLayout::kSectorSize / 4;

void put16(QByteArray& b, qsizetype at, quint16 v) {
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}

// Relies on the buffer being zero-filled, so the name's terminator and the unset fields stay zero.
void putEntry(QByteArray& b, qsizetype at, const QString& name, quint8 type, quint32 child,
              quint32 start, quint32 size) {
    // Names hold at most 31 UTF-16 units plus the terminator.
    const QString n = name.left(31);
    for (qsizetype i = 0; i < n.size(); ++i)
        put16(b, at + 2 * i, n.at(i).unicode());
    // The name length is in bytes and counts the terminator: "Root Entry" gives (10 + 1) * 2 = 22.
    put16(b, at + 64, quint16((n.size() + 1) * 2));
    b[at + 66] = char(type);
    b[at + 67] = 1; // black: a tree of one node
    put32(b, at + 68, kNoStream);
    put32(b, at + 72, kNoStream);
    put32(b, at + 76, child);
    put32(b, at + 116, start);
    put32(b, at + 120, size);
}

// Fills a directory slot that is never used, with no siblings and no child.
void putUnusedEntry(QByteArray& b, qsizetype at) {
    put32(b, at + 68, kNoStream);
    put32(b, at + 72, kNoStream);
    put32(b, at + 76, kNoStream);
}

} // namespace

CompoundFileLayout::CompoundFileLayout(quint64 streamSize)
    : m_streamSize(streamSize),
      m_streamSectors(quint32((streamSize + kSectorSize - 1) / kSectorSize)) {
    // The table must cover its own sectors too, so grow it until it does.
    for (;;) {
        // Each extension sector holds 127 ids plus a link to the next one, so this takes the
        // ceiling of the overflow past the header's 109 entries divided by 127.
        const quint32 difat =
            m_fatSectors > kHeaderDifatEntries
                ? (m_fatSectors - kHeaderDifatEntries + kIdsPerSector - 2) / (kIdsPerSector - 1)
                : 0;
        // The table must cover its own sectors, the extension sectors, the directory and the
        // stream. For a 1000-byte stream there are 2 stream sectors; a count of 0 gives a total of
        // 3 and grows to 1 sector, which then covers 1 + 0 + 1 + 2 = 4.
        const quint64 total = quint64(m_fatSectors) + difat + 1 + m_streamSectors;
        if (quint64(m_fatSectors) * kIdsPerSector >= total) {
            m_difatSectors = difat;
            break;
        }
        m_fatSectors = quint32((total + kIdsPerSector - 1) / kIdsPerSector);
    }
}

// This is the zero fill that completes the stream's last sector: for 1000 bytes, 2 * 512 - 1000 =
// 24.
quint32 CompoundFileLayout::trailingPadding() const {
    return quint32(quint64(m_streamSectors) * kSectorSize - m_streamSize);
}

QByteArray CompoundFileLayout::prefix(const QString& streamName) const {
    const quint32 directorySector = m_fatSectors + m_difatSectors;
    const quint32 firstStreamSector = directorySector + 1;
    // The size covers the header plus every sector up to and including the directory.
    const qsizetype size = qsizetype(kSectorSize) * (1 + directorySector + 1);
    QByteArray b(size, '\0');

    // Header.
    static const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), signature, sizeof signature);
    put16(b, 24, 0x003E); // minor version
    put16(b, 26, 0x0003); // major version: 512-byte sectors
    put16(b, 28, 0xFFFE); // little-endian
    put16(b, 30, 9);      // sector size 2^9
    put16(b, 32, 6);      // mini sector size 2^6
    put32(b, 44, m_fatSectors);
    put32(b, 48, directorySector);
    put32(b, 56, minimumStreamSize); // mini stream cut-off
    put32(b, 60, kEndOfChain);       // no mini allocation table
    // When extension sectors exist, the first one sits right after the table sectors.
    put32(b, 68, m_difatSectors > 0 ? m_fatSectors : kEndOfChain);
    put32(b, 72, m_difatSectors);
    // The table sectors are numbered 0 onward, so the header lists them by their own index.
    for (quint32 i = 0; i < kHeaderDifatEntries; ++i)
        put32(b, 76 + 4 * i, i < m_fatSectors ? i : kFreeSect);

    auto sectorOffset = [](quint32 sector) { return qsizetype(kSectorSize) * (sector + 1); };

    // Allocation table: its own sectors, the extension sectors, the directory's one
    // sector, then the stream as one chain.
    const qsizetype fat = sectorOffset(0);
    const quint32 fatEntries = m_fatSectors * kIdsPerSector;
    for (quint32 i = 0; i < fatEntries; ++i) {
        quint32 v = kFreeSect;
        if (i < m_fatSectors)
            v = kFatSect;
        else if (i < directorySector)
            v = kDifSect;
        else if (i == directorySector)
            v = kEndOfChain;
        else if (i < firstStreamSector + m_streamSectors)
            v = i + 1 < firstStreamSector + m_streamSectors ? i + 1 : kEndOfChain;
        put32(b, fat + 4 * qsizetype(i), v);
    }

    // Extension sectors list the table sectors the header has no room for.
    for (quint32 d = 0; d < m_difatSectors; ++d) {
        const qsizetype at = sectorOffset(m_fatSectors + d);
        for (quint32 k = 0; k < kIdsPerSector - 1; ++k) {
            // Slot k of extension sector d lists table sector 109 + d * 127 + k.
            const quint64 fatIndex = kHeaderDifatEntries + quint64(d) * (kIdsPerSector - 1) + k;
            put32(b, at + 4 * qsizetype(k),
                  fatIndex < m_fatSectors ? quint32(fatIndex) : kFreeSect);
        }
        // The last slot chains to the next extension sector.
        put32(b, at + 4 * qsizetype(kIdsPerSector - 1),
              d + 1 < m_difatSectors ? m_fatSectors + d + 1 : kEndOfChain);
    }

    // Directory: the root, the stream, two unused entries.
    const qsizetype dir = sectorOffset(directorySector);
    // The root's only child is entry 1, the stream. It has no mini stream, so its start is
    // end-of-chain and its size is 0.
    putEntry(b, dir, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    putEntry(b, dir + 128, streamName, 2, kNoStream, firstStreamSector, quint32(m_streamSize));
    putUnusedEntry(b, dir + 256);
    putUnusedEntry(b, dir + 384);
    return b;
}

} // namespace exporter::detail
