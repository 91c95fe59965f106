// faultek-data journal / history, and the check of both against the snapshot.

#include "data/changerecorder.h"
#include "data/history.h"
#include "data/journal.h"
#include "data/model.h"
#include "data/pgpending.h"
#include "data/snapshotfile.h"
#include "data/store.h"

#include "platform/db/blockfile.h"
#include "platform/db/packet.h"
#include "platform/db/table.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <charconv>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The cast comes before the shift because 4 << 30 does not fit a 32-bit int; the value is
// 4294967296 bytes. The log reader gets it as its limit, while a snapshot above it is treated as
// if it were not there.
constexpr uint64_t kMaxInput = uint64_t(4) << 30; // what the tool reads whole at most

// Qt turns the milliseconds since the epoch into local time here, so the same record can show
// another hour on a machine in another time zone.
std::string timeText(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")).toStdString();
}

// The number comes from a record and may lie past the known tables. Such a number is printed as it
// is instead of being used as an index, so a record with a strange table can still be shown.
std::string tableName(uint8_t table)
{
    const auto &names = data::tableNames();
    return table < names.size() ? names[table] : "таблица " + std::to_string(table);
}

// The snapshot's states beside a journal or history, when there is one that reads.
std::vector<std::string> statesBeside(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("faultek.bin"));
    QFileInfo info(path);
    // A missing, oversized, unopenable or unsplittable snapshot gives an empty list, not an error.
    // The snapshot only serves to find the columns here, and columnsFor has a second source for
    // them.
    if (!info.isFile() || uint64_t(info.size()) > kMaxInput)
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    try {
        return db::splitCumulativeBlocks(std::string_view(bytes.constData(), size_t(bytes.size())),
                                         data::tableNames().size());
    } catch (const std::exception &) {
        return {};
    }
}

// Each table's columns: the snapshot's beside, else the program's own.
std::vector<std::vector<db::FieldDef>> columnsFor(const QString &folder)
{
    std::vector<std::vector<db::FieldDef>> defs;
    const std::vector<std::string> states = statesBeside(folder);
    for (size_t k = 0; k < data::tableNames().size(); ++k) {
        // Position k in the result must stay the table number, so each pass adds exactly one
        // entry. When readPacket throws, nothing has been added yet, and control falls through to
        // the program's own definition for that table alone.
        if (k < states.size()) {
            try {
                defs.push_back(db::readPacket(states[k]).fields);
                continue;
            } catch (const std::exception &) {
            }
        }
        defs.push_back(data::storedDefinition(data::tableNames()[k]));
    }
    return defs;
}

// An edit prints old and new value, a deletion the old one, and other kinds the new one. A field
// edited from 5 to 7 gives "5 -> 7", or just "7" when the old value is not known.
void printVersion(const data::RowVersion &v)
{
    std::cout << "  " << tableName(v.table) << "  " << data::changeKindName(v.kind);
    if (v.key)
        std::cout << "  ключ " << *v.key;
    if (v.detail)
        std::cout << "  (строка, принадлежащая записи)";
    std::cout << "\n";
    for (const data::FieldChange &f : v.fields) {
        std::cout << "    " << f.field << ": ";
        if (v.kind == data::ChangeKind::Edit && f.beforeKnown)
            std::cout << (f.nullBefore ? std::string("(пусто)") : f.before.toStdString()) << " -> ";
        // A deletion has to read the before side, since that is where the removed value is kept;
        // the null flag is taken from the same side as the value.
        if (v.kind == data::ChangeKind::Delete)
            std::cout << (f.nullBefore ? std::string("(пусто)") : f.before.toStdString());
        else
            std::cout << (f.nullAfter ? std::string("(пусто)") : f.after.toStdString());
        std::cout << "\n";
    }
}

void printRecordHead(const data::ChangeRecord &r, uint64_t offset)
{
    std::cout << "№ " << r.seq << "  " << timeText(r.timeMs) << "  " << r.user.toStdString() << "@"
              << r.host.toStdString() << "  (смещение " << offset << ", изменений " << r.changes.size()
              << (r.continued ? ", действие продолжается в следующей записи" : "") << ")\n";
}

// Prints a whole file; returns 1 when it holds a damaged record.
int printLog(const QString &path, data::LogKind kind)
{
    // The reader reports trouble in three ways. An error means that nothing can be shown and ends
    // the command, while a torn tail or a damaged record still leaves records to print.
    const data::LogRead r = data::readLogFile(path, kind, kMaxInput);
    if (!r.error.isEmpty())
        throw std::runtime_error("«" + path.toStdString() + "»: " + r.error.toStdString());
    // The columns are looked up in the log's own folder, so a journal copied away from its
    // snapshot is shown with the program's definitions.
    const auto defs = columnsFor(QFileInfo(path).absolutePath());
    if (kind == data::LogKind::Journal)
        std::cout << "Журнал изменений «" << path.toStdString() << "»: после снимка с SHA-256 "
                  << r.header.snapshotSha.toStdString() << ", начат " << timeText(r.header.createdMs)
                  << ", первый номер " << r.header.firstSeq << ", записей " << r.records.size() << "\n";
    else
        std::cout << "История изменений «" << path.toStdString() << "»: записей " << r.records.size() << "\n";
    // All records that were read are printed before any damage is reported, so the user sees what
    // can still be used.
    for (const data::LogRead::Item &item : r.records) {
        printRecordHead(item.record, item.offset);
        for (const data::RowVersion &v : data::recordVersions(item.record, defs))
            printVersion(v);
    }
    // A torn tail alone does not change the result: the function still returns 0. Only a damaged
    // record makes it 1, and the command's exit code follows.
    if (r.tornTail)
        std::cout << "Последняя запись оборвана (при запуске отбрасывается), с байта " << r.goodSize << "\n";
    if (r.damagedAt) {
        std::cerr << path.toStdString() << ": запись по смещению " << *r.damagedAt
                  << " повреждена: " << r.damage.toStdString() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// The command table in main.cpp demands exactly one argument, so args[0] exists.
int cmdJournal(const std::vector<std::string> &args)
{
    return printLog(QString::fromStdString(args[0]), data::LogKind::Journal);
}

// The changes a workstation of a shared register keeps for its server: those
// that wait, or (the ".rejected" file) those the server refused.
int cmdPending(const std::vector<std::string> &args)
{
    const QString path = QString::fromStdString(args[0]);
    const data::PendingJournal::Read r = data::PendingJournal::read(path);
    // A missing file has its own flag and ends the command, while r.error is held back until the
    // changes that were read have been printed.
    if (!r.exists)
        throw std::runtime_error("«" + args[0] + "»: файл не найден");
    // Unlike printLog, this takes the columns from the program's definitions only and does not
    // look for a snapshot in the file's folder.
    std::vector<std::vector<db::FieldDef>> defs;
    for (const std::string &name : data::tableNames())
        defs.push_back(data::storedDefinition(name));
    std::cout << "Изменения для сервера «" << path.toStdString() << "»: источник " << r.origin.toStdString()
              << ", изменений " << r.changes.size() << "\n";
    for (const data::PendingChange &c : r.changes) {
        // The offset is a constant 0 here, so the number in this heading does not tell where the
        // change lies in the file.
        printRecordHead(c.record, 0);
        for (const data::RowVersion &v : data::recordVersions(c.record, defs))
            printVersion(v);
    }
    if (r.tornTail)
        std::cout << "Последняя запись оборвана (при запуске отбрасывается), с байта " << r.goodSize << "\n";
    if (!r.error.isEmpty()) {
        std::cerr << path.toStdString() << ": " << r.error.toStdString() << "\n";
        return 1;
    }
    return 0;
}

int cmdHistory(const std::vector<std::string> &args)
{
    const QString folder = QString::fromStdString(args[0]);
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument("«" + args[0] + "» — не папка данных");
    data::FileStore files(folder);
    // With the folder alone the whole history is printed, and printLog decides the exit code. The
    // command table lets one to three arguments through, so the case of two has to be refused
    // below.
    if (args.size() == 1)
        return printLog(files.historyPath(), data::LogKind::History);
    if (args.size() != 3)
        throw std::invalid_argument("нужно: history FOLDER [TABLE KEY]");
    const auto &names = data::tableNames();
    uint8_t table = 0;
    bool found = false;
    // A table answers to its full name or to the name without its first three characters, in any
    // letter case: "cliFaultek", "faultek" and "FAULTEK" find the same one. The loop does not stop
    // at a match, so the last matching table would win.
    for (size_t k = 0; k < names.size(); ++k)
        if (QString::fromStdString(names[k]).compare(QString::fromStdString(args[1]), Qt::CaseInsensitive) == 0
            || QString::fromStdString(names[k]).mid(3).compare(QString::fromStdString(args[1]), Qt::CaseInsensitive)
                == 0) {
            table = uint8_t(k);
            found = true;
        }
    if (!found)
        throw std::invalid_argument("неизвестная таблица «" + args[1] + "»; например cliFaultek или Faultek");
    int64_t key = 0;
    const std::string &k = args[2];
    // The whole argument must be consumed. "12a" stops at the letter and is refused, as are an
    // empty text, a leading plus and a number too big for 64 bits; "-5" is accepted.
    const auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), key);
    if (ec != std::errc() || end != k.data() + k.size())
        throw std::invalid_argument("ключ «" + k + "» должен быть целым числом");
    // Without this check a folder with no history could not be told from a row that has no
    // versions, which is printed as a count of 0 and is not an error.
    if (!QFileInfo(files.historyPath()).isFile())
        throw std::runtime_error("в папке нет файла истории «faultek.history»");
    // The columns come from the snapshot in the same folder when it reads, so the values are named
    // as that data names them.
    const auto versions = data::rowVersions(files.historyOf(table, key), table, key, columnsFor(folder));
    std::cout << "История строки " << names[table] << " с ключом " << key << ": версий " << versions.size() << "\n";
    for (const data::RowVersion &v : versions) {
        std::cout << "№ " << v.seq << "  " << timeText(v.timeMs) << "  " << v.user.toStdString() << "@"
                  << v.host.toStdString() << "\n";
        printVersion(v);
    }
    return 0;
}

// The journal and the history beside a snapshot, checked with it: problems
// (the start would refuse or lose something) and notes (in order, but worth knowing).
void checkJournalAndHistory(const std::string &snapshot, const std::vector<std::string> &states,
                            std::vector<std::string> &problems, std::vector<std::string> &notes)
{
    // The caller must pass an empty list of problems and states that all read as packets. The loop
    // below takes any entry in problems as a sign that a record has failed.
    const QString folder = QFileInfo(QString::fromStdString(snapshot)).absolutePath();
    data::FileStore files(folder);
    // Filled from the journal and compared with the history at the end. It stays empty when there
    // is no journal, when it cannot be read or when it belongs to another snapshot, and then no
    // records are reported as lacking in the history.
    std::set<uint64_t> journaled;
    if (QFileInfo::exists(files.journalPath())) {
        const data::LogRead j = data::readLogFile(files.journalPath(), data::LogKind::Journal, kMaxInput);
        const std::string name = "журнал «" + files.journalPath().toStdString() + "»";
        if (!j.error.isEmpty()) {
            // The header names the checksum of the snapshot that the journal continues. With any
            // other snapshot its changes would be tried on the wrong rows, so they are not tried
            // at all.
            problems.push_back(name + ": " + j.error.toStdString());
        } else if (j.header.snapshotSha != data::fileChecksum(QString::fromStdString(snapshot))) {
            notes.push_back(name + " относится к другому снимку: при запуске он не применяется и откладывается");
        } else {
            // applied to the snapshot's tables as the start applies it
            std::vector<std::unique_ptr<db::Table>> tables;
            // The trial runs on tables built in memory, in the order of the states, so that a
            // change's table number can serve as the index. The files stay as they were.
            for (const std::string &s : states) {
                tables.push_back(std::make_unique<db::Table>());
                tables.back()->loadBinary(s);
            }
            size_t applied = 0;
            for (const data::LogRead::Item &item : j.records) {
                journaled.insert(item.record.seq);
                for (const data::ChangeEntry &c : item.record.changes) {
                    std::string old;
                    // The bounds test runs first, so a table number past the states yields a
                    // message and never an index. An empty text from applyChange means success.
                    const QString why = c.table < tables.size()
                        ? data::applyChange(*tables[c.table], data::keyColumnOf(*tables[c.table]), c, false, old)
                        : QStringLiteral("нет такой таблицы");
                    if (!why.isEmpty()) {
                        problems.push_back(name + ": запись № " + std::to_string(item.record.seq) + " (смещение "
                                           + std::to_string(item.offset) + ") не применяется: " + tableName(c.table)
                                           + ": " + why.toStdString());
                        break;
                    }
                }
                // The inner break leaves only the changes of one record. This one ends the replay,
                // since later records build on the rows that the failed one should have left, and
                // their errors would only be consequences.
                if (!problems.empty())
                    break;
                ++applied;
            }
            if (j.damagedAt)
                problems.push_back(name + ": запись по смещению " + std::to_string(*j.damagedAt)
                                   + " повреждена: " + j.damage.toStdString());
            if (j.tornTail)
                notes.push_back(name + ": последняя запись оборвана и при запуске будет отброшена");

            // A damaged record reported just above also suppresses this note, so it appears only
            // when the journal has no problem. A journal with no records gives no note.
            if (problems.empty() && applied > 0)
                notes.push_back(name + ": изменений после снимка " + std::to_string(applied) + ", все применяются");
        }
    }
    if (QFileInfo::exists(files.historyPath())) {
        const data::LogRead h = data::readLogFile(files.historyPath(), data::LogKind::History, kMaxInput);
        const std::string name = "история «" + files.historyPath().toStdString() + "»";
        // Without readable records there is nothing to compare the index or the journal with, so
        // both later checks are left out.
        if (!h.error.isEmpty()) {
            problems.push_back(name + ": " + h.error.toStdString());
            return;
        }
        if (h.damagedAt)
            problems.push_back(name + ": запись по смещению " + std::to_string(*h.damagedAt)
                               + " повреждена: " + h.damage.toStdString());
        // the index names exactly the records' rows, in order
        std::vector<data::HistoryIndexEntry> expected;
        // A record can give several index entries. They are gathered in file order because the
        // index is compared by position.
        for (const data::LogRead::Item &item : h.records)
            for (const data::HistoryIndexEntry &e : data::indexEntriesOf(item.record, item.offset))
                expected.push_back(e);
        QFile index(files.indexPath());
        if (index.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = index.readAll();
            // Whole entries only: a cut-off entry at the end is dropped by the division and counts
            // as not yet written.
            const size_t count = size_t(bytes.size()) / data::kIndexEntrySize;
            size_t bad = 0;
            for (size_t k = 0; k < count && k < expected.size(); ++k) {
                const data::HistoryIndexEntry e = data::decodeIndexEntry(bytes.constData() + k * data::kIndexEntrySize);
                if (e.table != expected[k].table || e.key != expected[k].key || e.offset != expected[k].offset)
                    ++bad;
            }
            // Wrong entries and surplus ones are added up: with 10 expected, 12 present and 1 of
            // the first 10 different, the message says 1 + 2 = 3. An index that is merely short,
            // say 8 right entries of 10, gives a note about the 2 that lag behind.
            if (bad > 0 || count > expected.size())
                problems.push_back("указатель истории «" + files.indexPath().toStdString()
                                   + "» не совпадает с историей (записей "
                                   + std::to_string(bad + (count > expected.size() ? count - expected.size() : 0))
                                   + "); он строится заново при запуске, если его удалить");
            else if (count < expected.size())
                notes.push_back("указатель истории отстаёт на " + std::to_string(expected.size() - count)
                                + " записей; запуск их добавит");
        } else {
            // An index that exists but cannot be opened ends up here as well.
            notes.push_back("указателя истории нет; запуск построит его заново");
        }
        std::set<uint64_t> inHistory;
        for (const data::LogRead::Item &item : h.records)
            inHistory.insert(item.record.seq);
        size_t missing = 0;
        // With journal numbers 5, 6, 7 and a history holding 5 and 6, one is missing. That is a
        // note and not a problem, so it does not change the exit code.
        for (uint64_t seq : journaled)
            missing += inHistory.count(seq) ? 0 : 1;
        if (missing > 0)
            notes.push_back(name + ": нет " + std::to_string(missing) + " записей журнала; запуск их добавит");
    }
}
