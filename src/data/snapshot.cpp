#include "snapshot.h"

#include "snapshotfile.h"

#include <QFile>
#include <QFileInfo>


namespace data {

namespace {

std::string lengthBytes(int32_t v)
{
    std::string s(4, '\0');
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((u >> (8 * i)) & 0xFF);
    return s;
}

int32_t cumulativeLength(size_t total)
{
    if (total > size_t(INT32_MAX))
        throw std::length_error("Размер данных превышает 2 ГБ");
    return int32_t(total);
}

} // namespace

bool writeCumulativeBlocks(QIODevice &device, const std::vector<std::string> &states)
{
    size_t total = 0;
    for (size_t k = 0; k < states.size(); ++k) {
        total += states[k].size();
        const std::string len = lengthBytes(cumulativeLength(total));
        if (device.write(len.data(), 4) != 4)
            return false;
        // the block's data is every state up to this one
        for (size_t j = 0; j <= k; ++j)
            if (device.write(states[j].data(), qint64(states[j].size())) != qint64(states[j].size()))
                return false;
    }
    return true;
}

void readCumulativeBlocks(QIODevice &device, int count,
                          const std::function<void(int index, std::string &&state)> &take)
{
    size_t position = 0;
    for (int k = 0; k < count; ++k) {
        char len[4];
        if (device.read(len, 4) != 4)
            throw SnapshotReadError();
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

std::vector<std::string> readCumulativeBlocks(QIODevice &device, int count)
{
    std::vector<std::string> states;
    readCumulativeBlocks(device, count, [&](int, std::string &&state) { states.push_back(std::move(state)); });
    return states;
}

QString writeSnapshotFile(const QString &path, const std::vector<std::string> &states)
{
    const SaveResult result = saveSnapshotFile(path, states);
    return result.saved ? QString() : result.error;
}

} // namespace data
