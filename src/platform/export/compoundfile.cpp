#include "compoundfile.h"

namespace exporting::detail {

namespace {

constexpr std::uint32_t freeSector = 0xFFFFFFFF, endOfChain = 0xFFFFFFFE, fatSector = 0xFFFFFFFD,
                        difatSector = 0xFFFFFFFC, noStream = 0xFFFFFFFF;
constexpr std::uint32_t entriesPerSector = sectorSize / 4; // 128
constexpr std::uint32_t headerDifat = 109; // FAT sector numbers the header itself holds

void put16(QByteArray &b, qsizetype at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray &b, qsizetype at, std::uint32_t v)
{
    put16(b, at, std::uint16_t(v & 0xFFFF));
    put16(b, at + 2, std::uint16_t(v >> 16));
}

// One 128-byte directory entry.
QByteArray entry(QStringView name, std::uint8_t type, std::uint32_t child, std::uint32_t start, std::uint64_t size)
{
    QByteArray e(128, '\0');
    const qsizetype chars = std::min<qsizetype>(name.size(), 31);
    for (qsizetype i = 0; i < chars; ++i)
        put16(e, 2 * i, name[i].unicode());
    put16(e, 64, std::uint16_t((chars + 1) * 2)); // bytes, the terminating zero included
    e[66] = char(type);
    e[67] = 1; // black: a tree of one node needs no balancing
    put32(e, 68, noStream);
    put32(e, 72, noStream);
    put32(e, 76, child);
    put32(e, 116, start);
    put32(e, 120, std::uint32_t(size));
    put32(e, 124, std::uint32_t(size >> 32));
    return e;
}

} // namespace

QByteArray writeCompoundTail(ByteSink &out, std::uint32_t usedSectors, const std::vector<SectorRun> &stream,
                             std::uint64_t streamSize, QStringView streamName)
{
    // One directory sector, then the FAT, then DIFAT sectors when the header's
    // 109 FAT sector numbers are not enough; each table covers itself too.
    const std::uint32_t directory = usedSectors;
    std::uint32_t fatCount = 1, difatCount = 0;
    for (;;) {
        const std::uint64_t total = std::uint64_t(usedSectors) + 1 + fatCount + difatCount;
        const std::uint32_t needFat = std::uint32_t((total + entriesPerSector - 1) / entriesPerSector);
        const std::uint32_t needDifat =
            needFat > headerDifat ? (needFat - headerDifat + entriesPerSector - 2) / (entriesPerSector - 1) : 0;
        if (needFat <= fatCount && needDifat <= difatCount)
            break;
        fatCount = std::max(fatCount, needFat);
        difatCount = std::max(difatCount, needDifat);
    }
    const std::uint32_t firstFat = directory + 1, firstDifat = firstFat + fatCount;

    // directory: the root storage and the one stream
    const std::uint32_t streamStart = stream.empty() ? endOfChain : stream.front().first;
    out.write(entry(u"Root Entry", 5, 1, endOfChain, 0));
    out.write(entry(streamName, 2, noStream, streamStart, streamSize));
    QByteArray unused(128, '\0');
    put32(unused, 68, noStream);
    put32(unused, 72, noStream);
    put32(unused, 76, noStream);
    out.write(unused);
    out.write(unused);

    // FAT: the stream's chain, then the markers of the tables' own sectors
    std::uint64_t written = 0;
    auto fat = [&](std::uint32_t next) {
        out.le32(next);
        ++written;
    };
    std::vector<std::uint32_t> next(usedSectors, freeSector);
    for (std::size_t r = 0; r < stream.size(); ++r) {
        const SectorRun &run = stream[r];
        for (std::uint32_t i = 0; i + 1 < run.count; ++i)
            next[run.first + i] = run.first + i + 1;
        if (run.count > 0) {
            std::uint32_t after = endOfChain;
            for (std::size_t s = r + 1; s < stream.size(); ++s)
                if (stream[s].count > 0) {
                    after = stream[s].first;
                    break;
                }
            next[run.first + run.count - 1] = after;
        }
    }
    for (std::uint32_t n : next)
        fat(n);
    fat(endOfChain); // the directory
    for (std::uint32_t i = 0; i < fatCount; ++i)
        fat(fatSector);
    for (std::uint32_t i = 0; i < difatCount; ++i)
        fat(difatSector);
    while (written % entriesPerSector)
        fat(freeSector);

    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector
    for (std::uint32_t d = 0; d < difatCount; ++d) {
        for (std::uint32_t i = 0; i < entriesPerSector - 1; ++i) {
            const std::uint64_t index = headerDifat + std::uint64_t(d) * (entriesPerSector - 1) + i;
            out.le32(index < fatCount ? firstFat + std::uint32_t(index) : freeSector);
        }
        out.le32(d + 1 < difatCount ? firstDifat + d + 1 : endOfChain);
    }

    QByteArray header(sectorSize, '\0');
    const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    for (int i = 0; i < 8; ++i)
        header[i] = signature[i];
    put16(header, 24, 0x003E); // minor version
    put16(header, 26, 0x0003); // major version 3: 512-byte sectors
    put16(header, 28, 0xFFFE); // little-endian
    put16(header, 30, 9); // sector size 2^9
    put16(header, 32, 6); // mini sector size 2^6
    put32(header, 44, fatCount);
    put32(header, 48, directory);
    put32(header, 56, 4096); // streams this long or longer live in ordinary sectors
    put32(header, 60, endOfChain);
    put32(header, 64, 0);
    put32(header, 68, difatCount ? firstDifat : endOfChain);
    put32(header, 72, difatCount);
    for (std::uint32_t i = 0; i < headerDifat; ++i)
        put32(header, 76 + 4 * qsizetype(i), i < fatCount ? firstFat + i : freeSector);
    return header;
}

} // namespace exporting::detail
