#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace db {

// The snapshot container: a sequence of blocks, each a 4-byte little-endian
// signed length L(k) and then L(k) bytes. Blocks are cumulative: block k holds
// block k-1 followed by the k-th state.
std::string joinCumulativeBlocks(const std::vector<std::string> &states);

// Each state is the last L(k) - L(k-1) bytes of block k; the prefix is not
// compared. With expectedCount 0 every block up to the end is read. Throws
// PacketError when a block is short, negative or smaller than the previous one.
std::vector<std::string> splitCumulativeBlocks(std::string_view file, size_t expectedCount);

} // namespace db
