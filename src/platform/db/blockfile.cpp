/*
 * Packs a list of states into cumulative blocks and takes them apart again. Joining repeats all
 * earlier bytes in each block, so the output grows with the square of the number of states;
 * splitting checks a block's length before it cuts out the new tail.
 */
#include "blockfile.h"

#include "errors.h"
#include "texts.h"

#include <cstdint>

namespace db {

std::string joinCumulativeBlocks(const std::vector<std::string> &states)
{
    std::string out, data;
    for (const std::string &s : states) {
        data += s;
        // A larger length would read back as negative.
        if (data.size() > 0x7FFFFFFF)
            throw PacketError(texts().snapshotBlockTooLarge);
        const uint32_t n = uint32_t(data.size());
        for (int i = 0; i < 4; ++i)
            out += char((n >> (8 * i)) & 0xFF);
        out += data;
    }
    return out;
}

std::vector<std::string> splitCumulativeBlocks(std::string_view file, size_t expectedCount)
{
    std::vector<std::string> states;
    size_t pos = 0;
    int64_t previous = 0;
    // The block being read is numbered from 1, and pos still points at its length, since it moves
    // only after the checks.
    auto fail = [&](const std::string &what) {
        throw PacketError(
            fillIn(texts().damagedSnapshot, std::to_string(states.size() + 1), what, std::to_string(pos)));
    };
    while (expectedCount == 0 ? pos < file.size() : states.size() < expectedCount) {
        if (file.size() - pos < 4)
            fail(texts().blockCutInLength);
        uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | uint8_t(file[pos + size_t(i)]);
        const int64_t len = int32_t(u);
        if (len < 0)
            fail(fillIn(texts().blockNegativeLength, std::to_string(len)));
        if (len < previous)
            fail(fillIn(texts().blockShorterThanPrevious, std::to_string(len), std::to_string(previous)));
        if (uint64_t(len) > file.size() - pos - 4)
            fail(fillIn(texts().blockCut, std::to_string(len), std::to_string(file.size() - pos - 4)));
        pos += 4;
        // With the states AB and C the lengths are 2 and 3, so the second block ABC gives its last
        // byte, C.
        states.emplace_back(file.substr(pos + size_t(previous), size_t(len - previous)));
        pos += size_t(len);
        previous = len;
    }
    return states;
}

} // namespace db
