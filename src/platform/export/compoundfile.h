#pragma once

// The container of an Excel 97-2003 workbook: a compound file (version 3,
// 512-byte sectors) holding one stream. The caller writes the stream's
// sectors first, in any physical order, then this appends the directory and
// the sector allocation tables and gives the header for the file's first 512
// bytes.

#include "bytesink.h"

#include <QByteArray>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace exporting::detail {

constexpr std::uint32_t sectorSize = 512;

// Physical sectors first..first+count-1, numbered from 0 (the sector after the header).
struct SectorRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// `out` stands at the end of `usedSectors` whole sectors after the header;
// `stream` lists the stream's sectors in logical order. The stream must be at
// least 4096 bytes long, so that it lives in ordinary sectors. Returns the header.
QByteArray writeCompoundTail(ByteSink &out, std::uint32_t usedSectors, const std::vector<SectorRun> &stream,
                             std::uint64_t streamSize, QStringView streamName);

} // namespace exporting::detail
