/*
 * Walks a snapshot's cumulative blocks in two ways: one reads forward and hands out each table's
 * own bytes, the other seeks from length to length and records only where those bytes lie. Both
 * carry the previous block's length along, since it marks where the new state begins. Writing is
 * passed on to saveSnapshotFile.
 */
#include "snapshot.h"

#include "snapshotfile.h"

#include <QIODevice>

namespace data {

void readCumulativeBlocks(QIODevice &device, int count, const std::function<void(int index, std::string &&state)> &take)
{
    size_t position = 0;
    for (int k = 0; k < count; ++k) {
        char len[4];
        if (device.read(len, 4) != 4)
            throw SnapshotReadError();
        // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended into the
        // higher ones.
        const int32_t l = int32_t(uint32_t(uint8_t(len[0])) | uint32_t(uint8_t(len[1])) << 8
                                  | uint32_t(uint8_t(len[2])) << 16 | uint32_t(uint8_t(len[3])) << 24);
        if (l < 0 || size_t(l) < position)
            throw SnapshotReadError();
        // nothing is allocated for more than the file still holds
        if (!device.isSequential() && qint64(l) > device.size() - device.pos())
            throw SnapshotReadError();
        // Block k repeats the states before it; its own state is what follows
        // them, so the known part is skipped rather than read again.
        if (device.skip(qint64(position)) != qint64(position))
            throw SnapshotReadError();
        // Equal lengths mean an empty state, which is still handed on so that indexes match
        // tables.
        std::string state(size_t(l) - position, '\0');
        qint64 got = 0;
        while (got < qint64(state.size())) {
            const qint64 n = device.read(state.data() + got, qint64(state.size()) - got);
            if (n <= 0)
                throw SnapshotReadError();
            got += n;
        }
        position = size_t(l);
        take(k, std::move(state));
    }
}

void findCumulativeStates(QIODevice &device, int count, std::vector<StatePlace> &places)
{
    places.clear();
    size_t position = 0;
    qint64 at = device.pos();
    const qint64 size = device.size();
    for (int k = 0; k < count; ++k) {
        char len[4];
        if (!device.seek(at) || device.read(len, 4) != 4)
            throw SnapshotReadError();
        const int32_t l = int32_t(uint32_t(uint8_t(len[0])) | uint32_t(uint8_t(len[1])) << 8
                                  | uint32_t(uint8_t(len[2])) << 16 | uint32_t(uint8_t(len[3])) << 24);
        // State bytes are not read here, so only this comparison with the remaining size reveals a
        // cut block.
        if (l < 0 || size_t(l) < position || qint64(l) > size - at - 4)
            throw SnapshotReadError();
        // With lengths 3 and 8 from offset 0, the places are {4, 3} and {14, 5}.
        places.push_back({at + 4 + qint64(position), size_t(l) - position});
        at += 4 + qint64(l);
        position = size_t(l);
    }
    // Leaves the device just after the last block, where reading the blocks would.
    device.seek(at);
}

std::vector<std::string> readCumulativeBlocks(QIODevice &device, int count)
{
    std::vector<std::string> states;
    readCumulativeBlocks(device, count, [&](int, std::string &&state) { states.push_back(std::move(state)); });
    return states;
}

QString writeSnapshotFile(const QString &path, const std::vector<std::string> &states)
{
    const SaveResult result = saveSnapshotFile(path, states);
    // A saved result may still carry a warning in its error text; it counts as success here.
    return result.saved ? QString() : result.error;
}

} // namespace data
