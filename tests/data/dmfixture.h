#pragma once

#include "data/dm.h"
#include "data/model.h"
#include "data/newsnapshot.h"
#include "data/snapshot.h"
#include "data/snapshotfile.h"

#include "platform/db/blockfile.h"
#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <memory>
#include <unistd.h>

// A save hook that kills this process with SIGKILL just before the save's
// step number k (counted from 0), as a power cut would stop it there.
inline data::SaveStepHook killBeforeSaveStep(size_t k)
{
    auto steps = std::make_shared<size_t>(0);
    return [steps, k](data::SaveStep, const QString &) {
        if ((*steps)++ == k)
            ::kill(::getpid(), SIGKILL);
        return 0;
    };
}

class MemoryStore : public data::StoredValues {
public:
    QString read(const QString &name, const QString &defaultValue) override { return values.value(name, defaultValue); }
    void write(const QString &name, const QString &value) override { values[name] = value; }
    QMap<QString, QString> values;
};

inline db::Value T(const char *s)
{
    return db::Value::fromText(s);
}
inline db::Value I(int64_t v)
{
    return db::Value::fromInt(v);
}

// The fifteen table states, to be filled row by row before a start.
struct World {
    std::vector<data::StateBuilder> tables;
    World()
    {
        for (const std::string &name : data::tableNames())
            tables.emplace_back(name);
    }
    data::StateBuilder &operator[](std::string_view name)
    {
        const auto &names = data::tableNames();
        // The position of the name in tableNames() is the index into tables, so the name must be
        // listed there.
        return tables[size_t(std::find(names.begin(), names.end(), name) - names.begin())];
    }
    std::vector<std::string> states() const
    {
        std::vector<std::string> s;
        for (const auto &t : tables)
            s.push_back(t.bytes());
        return s;
    }
    // The seven null records plus a small register: two locations, two
    // categories with parameters, a group with two names, a document.
    static World small()
    {
        // Key 1 is the null record, so real entries start at 2. The key is not always the first
        // column: cliReactor has it before the name, cliSystem after it.
        World w;
        w["cliReactor"].addRow({I(1), T("<нет>")});
        w["cliReactor"].addRow({I(2), T("Реактор А")});
        w["cliReactor"].addRow({I(3), T("Реактор Б")});
        w["cliSystem"].addRow({T("<нет>"), I(1)});
        w["cliSystem"].addRow({T("Первый контур"), I(2)});
        w["cliSystem"].addRow({T("Вентиляция"), I(3)});
        w["cliGroupNaimen"].addRow({I(1), T("<нет>")});
        w["cliGroupNaimen"].addRow({I(2), T("Отказы арматуры")});
        w["cliGroupNaimen"].addRow({I(3), T("Отказы насосов")});
        w["cliDimention"].addRow({T("<нет>"), I(1)});
        w["cliDimention"].addRow({T("МПа"), I(2)});
        w["cliDimention"].addRow({T("°C"), I(3)});
        w["cliParam"].addRow({T("<нет>"), I(1), I(1)});
        w["cliParam"].addRow({T("Давление"), I(2), I(2)});
        w["cliParam"].addRow({T("Температура"), I(3), I(3)});
        // Columns are key, parameter, system and name: system 2 has parameters 2 and 3, system 3
        // has parameter 3 alone.
        w["cliSystemParam"].addRow({I(2), I(2), I(2), T("Давление")});
        w["cliSystemParam"].addRow({I(3), I(3), I(2), T("Температура")});
        w["cliSystemParam"].addRow({I(4), I(3), I(3), T("Температура")});
        w["cliNaimen"].addRow({T("<нет>"), I(1), I(1)});
        w["cliNaimen"].addRow({T("Течь по сальнику"), I(2), I(2)});
        w["cliNaimen"].addRow({T("Заедание штока"), I(3), I(2)});
        w["cliNaimen"].addRow({T("Вибрация насоса"), I(4), I(3)});
        w["cliDocument"].addRow({I(1), T("<нет>"), db::Value()});
        w["cliDocument"].addRow({I(2), T("Акт № 5"), T("ОБ-101")});
        return w;
    }
    // The small register with failures 1..3 at location 2, failure 4 at
    // location 3, and parameter values on failures 1, 2 and 4.
    static World fourFailures()
    {
        World w = small();
        // The day is id % 28 + 1, so failure 1 falls on 2 January 2020 and failure 4 on 5 January.
        w.failure(1, 2, 2, 2, 2, 2);
        w.failure(2, 2, 2, 2, 3, 2);
        w.failure(3, 2, 3, 3, 4, 1);
        w.failure(4, 3, 2, 3, 4, 2);
        w.value(1, 1, 2, "5");
        w.value(2, 1, 3, "100");
        w.value(3, 4, 2, "6");
        w.value(4, 4, 3, "200");
        w.value(5, 2, 3, "150");
        return w;
    }
    // failure: id, reactor, system, group, name, document
    void failure(int64_t id, int64_t reactor, int64_t system, int64_t group, int64_t name, int64_t document,
                 const char *action = "Замена")
    {
        (*this)["cliFaultek"].addRow({I(id), db::Value::fromDateTime(db::dayNumber(2020, 1, int(id % 28) + 1), 0),
                                      I(group), I(name), T("Уточнение"), T("Износ"), I(system), I(1), T(action),
                                      I(document), I(reactor), T("Иванов"), T("Объект"), I(id * 10)});
    }
    // parameter value: id, failure, parameter, value
    void value(int64_t id, int64_t failure, int64_t param, const char *value)
    {
        // Indexed by the parameter key, so param must be 0 to 3. The row carries its own copy of
        // name and unit, which must agree with small(): param 2 stores Давление and МПа.
        static const char *names[] = {"<нет>", "<нет>", "Давление", "Температура"};
        static const char *units[] = {"<нет>", "<нет>", "МПа", "°C"};
        (*this)["cliFaultekParamValue"].addRow(
            {I(id), I(failure), I(param), T(value), I(0), T(names[param]), T(units[param])});
    }
};

class DmTest : public ::testing::Test {
protected:
    QString exePath() const { return m_dir.path() + QStringLiteral("/faultek.exe"); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/Data/"); }
    QString snapshotPath() const { return dataDir() + QStringLiteral("faultek.bin"); }

    void writeSnapshot(const std::vector<std::string> &states) { writeBytes(db::joinCumulativeBlocks(states)); }
    // A snapshot written by hand, as another program would: the checksum of
    // the program's last save no longer belongs to it, and the changes
    // journaled after an earlier one (even of the same bytes) are gone with it.
    void writeBytes(const std::string &bytes)
    {
        QDir().mkpath(dataDir());
        QFile::remove(data::checksumPath(snapshotPath()));
        QFile::remove(dataDir() + QStringLiteral("faultek.journal"));
        QFile f(snapshotPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    QByteArray readSnapshot() const
    {
        QFile f(snapshotPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The snapshot a copy holds: its bytes, or what a compressed backup restores.
    static QByteArray restoredBytes(const QString &copy)
    {
        if (data::isCompressedCopy(copy)) {
            const data::UnpackedCopy u = data::unpackCopy(copy);
            std::vector<std::string> states;
            for (size_t k = 0; k < u.unpacked.count(); ++k)
                states.emplace_back(u.unpacked.state(k));
            return u.error.isEmpty() ? QByteArray::fromStdString(db::joinCumulativeBlocks(states)) : QByteArray();
        }
        QFile f(copy);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The compressed backups of the snapshot in place, newest first: their
    // checksums name the snapshot's digest. The first is the last save's.
    QStringList copiesOfSnapshot(const QStringList &names = {"faultek.bin.*-*.bak"}) const
    {
        auto line = [](const QString &sum, const QByteArray &key) {
            QFile f(sum);
            if (!f.open(QIODevice::ReadOnly))
                return QByteArray();
            for (const QByteArray &l : f.readAll().split('\n'))
                if (l.startsWith(key + ' '))
                    return l.mid(key.size() + 1);
            return QByteArray();
        };
        const QByteArray sha = line(data::checksumPath(snapshotPath()), "sha256");
        QStringList out;
        for (const QString &name : QDir(dataDir()).entryList(names, QDir::Files, QDir::Time))
            if (!sha.isEmpty() && line(data::checksumPath(dataDir() + name), "restored-sha256") == sha)
                out << dataDir() + name;
        return out;
    }
    QString copyOfSnapshot() const { return copiesOfSnapshot().value(0); }
    // Every backup of the snapshot in place gone, under any name: what is
    // left is the register before it.
    void removeCopiesOfSnapshot() const
    {
        for (const QString &copy : copiesOfSnapshot({"faultek.bin.*.bak", "faultek.bin.bak"})) {
            QFile::remove(copy);
            QFile::remove(data::checksumPath(copy));
        }
    }

    // A new data module over the file as it stands; the main window shown.
    void restart()
    {
        // The old module must be gone before the new one starts, because a second module on the
        // same folder is refused. The assignment below alone would build the new one while the old
        // still held the folder.
        dm.reset();
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        ASSERT_TRUE(dm->DataModuleCreate());
        dm->linkParamValuesToFailures();
    }
    void start(const World &world)
    {
        writeSnapshot(world.states());
        restart();
    }

    // Reads a column of every visible row, as text.
    static std::vector<std::string> column(db::DataSet &ds, const char *field)
    {
        std::vector<std::string> out;
        const db::Field &f = ds.fieldByName(field);
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            out.push_back(ds.valueAt(pos, f).toText());
        return out;
    }
    static bool locate(db::DataSet &ds, const char *field, int64_t key)
    {
        // A hit makes the row current; on cliFaultek this also changes which parameter values are
        // visible, as they are linked to the current failure.
        return ds.locate(field, {db::Value::fromInt(key)});
    }
    static std::string text(db::DataSet &ds, const char *field) { return ds.fieldByName(field).asString(); }
    static int64_t number(db::DataSet &ds, const char *field) { return ds.fieldByName(field).asInteger(); }
    // Counts rows over the whole table, whatever the view.
    static int countWhere(db::DataSet &ds, const char *field, int64_t key)
    {
        db::DataSet all;
        // Rows are read through a local clone that does not take over the view of ds, so filtered
        // or unlinked rows are counted too.
        all.cloneCursor(ds, true);
        int n = 0;
        const db::Field &f = all.fieldByName(field);
        for (int pos = 0; pos < all.recordCount(); ++pos)
            n += all.valueAt(pos, f).toInt() == key ? 1 : 0;
        return n;
    }
    static int allRows(db::DataSet &ds)
    {
        db::DataSet all;
        all.cloneCursor(ds, true);
        return all.recordCount();
    }

    QTemporaryDir m_dir;
    ui::ScriptedDialogs dialogs;
    MemoryStore store;
    // Declared last so that it is destroyed first, while the folder, dialogs and store it was
    // given still exist.
    std::unique_ptr<data::TDM> dm;
};
