#include "snapshot.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
    const QString newPath = path + QStringLiteral(".new");
    const QString backupPath = path + QStringLiteral(".bak");
    QFile file(newPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Невозможно создать файл \"%1\". %2").arg(newPath, file.errorString());
    bool ok = false;
    try {
        ok = writeCumulativeBlocks(file, states) && file.flush();
    } catch (const std::length_error &e) {
        file.close();
        file.remove();
        return QString::fromUtf8(e.what());
    }
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(file.handle()) == 0;
#endif
    const QString writeError = file.errorString();
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        QFile::remove(newPath);
        return QStringLiteral("Ошибка записи в файл \"%1\". %2").arg(newPath, writeError);
    }
    namespace fs = std::filesystem;
    const fs::path target(path.toStdString()), fresh(newPath.toStdString()), backup(backupPath.toStdString());
    std::error_code ec;
    const bool hadOld = fs::exists(target, ec);
    if (hadOld) {
        fs::rename(target, backup, ec);
        if (ec) {
            QFile::remove(newPath);
            return QStringLiteral("Невозможно переименовать файл \"%1\". %2")
                .arg(path, QString::fromStdString(ec.message()));
        }
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        const QString message = QStringLiteral("Невозможно переименовать файл \"%1\". %2")
                                    .arg(newPath, QString::fromStdString(ec.message()));
        std::error_code ignored;
        if (hadOld)
            fs::rename(backup, target, ignored);
        fs::remove(fresh, ignored);
        return message;
    }
    return {};
}

} // namespace data
