// faultek-data new / demo: snapshot files made from the program's own tables.

#include "data/integrity.h"
#include "data/model.h"
#include "data/newsnapshot.h"
#include "data/snapshot.h"
#include "data/snapshotfile.h"

#include "platform/db/dataset.h"

#include "platform/db/packet.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <charconv>
#include <memory>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Creates the parent folder first, then writes the states. Either failure becomes a
// std::runtime_error, so callers that get past this call can report success.
void write(const std::string &file, const std::vector<std::string> &states)
{
    // the program's data folder may not exist yet on a fresh install
    const QString path = QString::fromStdString(file);
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath creates missing parent folders too and returns true when the folder already exists,
    // so overwriting in place passes.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Невозможно создать папку " + folder.toStdString());
    const QString error = data::writeSnapshotFile(path, states);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

} // namespace

// Loads the states into in-memory tables and runs the integrity check on them. Problems found are
// returned; the check's second list is appended to leftBehind, which is not cleared first.
std::vector<std::string> snapshotIntegrity(const std::vector<std::string> &states, std::vector<std::string> &leftBehind)
{
    const std::vector<std::string> &names = data::tableNames();
    std::vector<std::unique_ptr<db::DataSet>> tables;
    // States carry no names here: states[k] is loaded as names[k], so both lists must keep the
    // same order. The loop stops at the shorter one.
    for (size_t k = 0; k < states.size() && k < names.size(); ++k) {
        tables.push_back(std::make_unique<db::DataSet>(names[k]));
        tables.back()->loadFromBytes(states[k]);
    }
    QStringList left;
    const QStringList found = data::checkIntegrity(
        [&](std::string_view name) -> db::DataSet * {
            for (const auto &t : tables)
                if (t->name() == name)
                    return t.get();
            // A table with no state in the snapshot is reported to the check as null.
            return nullptr;
        },
        &left);
    for (const QString &line : left)
        leftBehind.push_back(line.toStdString());
    std::vector<std::string> out;
    for (const QString &line : found)
        out.push_back(line.toStdString());
    return out;
}

std::vector<std::string> snapshotChecksum(const std::string &file)
{
    const QString path = QString::fromStdString(file);
    // Only Differs yields a message. Every other verdict gives an empty list, so an empty result
    // does not prove that the checksum matched.
    if (data::checkChecksum(path) != data::ChecksumVerdict::Differs)
        return {};
    return {"содержимое не совпадает с контрольной суммой в «" + data::checksumPath(path).toStdString()
            + "», записанной при сохранении: файл повреждён"};
}

int cmdNewSnapshot(const std::vector<std::string> &args)
{
    write(args[0], data::newSnapshotStates());
    std::cout << args[0] << ": новый снимок, наборов данных 15, в справочниках нулевые записи «<нет>»\n";
    return 0;
}

int cmdDemoSnapshot(const std::vector<std::string> &args)
{
    int failures = 5000;
    // A lone FILE keeps the default of 5000; an option without its value is rejected here.
    if (args.size() == 2 || (args.size() == 3 && args[1] != "--failures"))
        throw std::invalid_argument("нужно: demo FILE [--failures N]");
    if (args.size() == 3) {
        const std::string &n = args[2];
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), failures);
        // The end test rejects trailing text: "12x" parses as 12 but stops at "x". Empty or
        // overflowing input sets ec.
        if (ec != std::errc() || end != n.data() + n.size() || failures < 0 || failures > 10000000)
            throw std::invalid_argument("число отказов «" + n + "» должно быть целым от 0 до 10000000");
    }
    const std::vector<std::string> states = data::demoSnapshotStates(failures);
    write(args[0], states);
    // The count is read from the packed state at index 8, so it depends on the table order.
    std::cout << args[0] << ": демонстрационный снимок, отказов " << failures << ", значений параметров "
              << db::binaryPacketRecordCount(states[8]) << "\n";
    return 0;
}
