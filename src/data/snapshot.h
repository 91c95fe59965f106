#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace data {

// The local snapshot is a sequence of cumulative blocks, one per table in
// component order: a 4-byte little-endian signed length L(k) and the saved
// states of tables 1..k, one after the other. So the last block holds every
// state, and a reader that keeps its read position from one block to the
// next gets each table's own state.

// The whole file in memory: db::joinCumulativeBlocks / db::splitCumulativeBlocks.

// Reads `count` blocks and gives back each state. Throws SnapshotReadError
// when a block is short, its length is negative or smaller than the
// previous one.
class SnapshotReadError : public std::exception {
public:
    const char *what() const noexcept override { return "snapshot block cannot be read"; }
};
std::vector<std::string> readCumulativeBlocks(QIODevice &device, int count);
// The same, handing each state to `take` as soon as it is read, so that only
// one state is held at a time.
void readCumulativeBlocks(QIODevice &device, int count,
                          const std::function<void(int index, std::string &&state)> &take);

// Where each state lies in a file of `count` blocks: its own part of its
// block, found from the lengths alone. Checks the blocks as
// readCumulativeBlocks does; at the first bad one, `places` holds the states
// before it and SnapshotReadError is thrown.
struct StatePlace {
    int64_t offset;
    size_t size;
};
void findCumulativeStates(QIODevice &device, int count, std::vector<StatePlace> &places);

// Writes a whole snapshot file durably (saveSnapshotFile). Returns an empty
// text when the new snapshot is in place, else the cause; the old file is
// then unchanged.
QString writeSnapshotFile(const QString &path, const std::vector<std::string> &states);

} // namespace data
