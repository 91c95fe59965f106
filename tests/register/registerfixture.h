/*
 * Gives the register tests a small known set of data and starts the data module on it inside a
 * test frame. Register collects rows in memory, start() writes them as one snapshot file in a
 * temporary directory, and restart() opens a data module on that file and builds a frame around
 * it. A derived class adds its windows through registerWindows(), which runs at each restart
 * before the frame is shown. Dialogs, stored values and the directory outlive a restart, so a test
 * can start the program again on what the last run left.
 */
#pragma once

#include "common/testframe.h"
#include "register/windowhost.h"

#include "data/dm.h"
#include "data/model.h"
#include "data/newsnapshot.h"
#include "data/snapshot.h"
#include "platform/db/blockfile.h"
#include "platform/db/dataset.h"
#include "platform/settings/formstorage.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Keeps stored values in a map that belongs to the fixture, so they survive restart() but not the
// test. A name that was never written reads as the caller's default.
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
// The second argument stays 0, so calls for the same day give equal values; the register has two
// such pairs of dates.
inline db::Value D(int y, int m, int d)
{
    return db::Value::fromDateTime(db::dayNumber(y, m, d), 0);
}

// A small register: locations, categories with their parameters, two groups
// of names, a document, five failures with parameter values.
struct Register {
    // One builder for each name in data::tableNames(), in that order; add() finds a table by its
    // place there and states() writes them out in the same sequence.
    std::vector<data::StateBuilder> tables;
    Register()
    {
        // Tables that get no rows below have a builder too, so the snapshot holds a state for them
        // as well.
        for (const std::string &name : data::tableNames())
            tables.emplace_back(name);
        add("cliReactor", {I(1), T("<нет>")});
        add("cliReactor", {I(2), T("Блок 1")});
        add("cliReactor", {I(3), T("Блок 2")});
        // The column order differs between tables: the key comes first in cliReactor but after the
        // name here. Key 1 is the "<нет>" row in these lists.
        add("cliSystem", {T("<нет>"), I(1)});
        add("cliSystem", {T("Первый контур"), I(2)});
        add("cliSystem", {T("Вентиляция"), I(3)});
        add("cliGroupNaimen", {I(1), T("<нет>")});
        add("cliGroupNaimen", {I(2), T("Арматура")});
        add("cliGroupNaimen", {I(3), T("Насосы")});
        add("cliDimention", {T("<нет>"), I(1)});
        add("cliDimention", {T("МПа"), I(2)});
        add("cliParam", {T("<нет>"), I(1), I(1)});
        add("cliParam", {T("Давление"), I(2), I(2)});
        add("cliParam", {T("Температура"), I(3), I(1)});
        add("cliParam", {T("Расход"), I(4), I(1)});
        // The third number is the category: 2 has pressure and temperature, 3 has flow, and
        // category 1 is left without parameters.
        add("cliSystemParam", {I(2), I(2), I(2), T("Давление")});
        add("cliSystemParam", {I(3), I(3), I(2), T("Температура")});
        add("cliSystemParam", {I(4), I(4), I(3), T("Расход")});
        // The last number is the group, so group 2 has two names and group 3 has one.
        add("cliNaimen", {T("<нет>"), I(1), I(1)});
        add("cliNaimen", {T("Течь по сальнику"), I(2), I(2)});
        add("cliNaimen", {T("Заедание штока"), I(3), I(2)});
        add("cliNaimen", {T("Вибрация"), I(4), I(3)});
        add("cliDocument", {I(1), T("<нет>"), db::Value()});
        add("cliDocument", {I(2), T("Акт"), T("ОБ-101")});
        add("cliPodpis", {T("Иванов")});
    }
    // The table has to be one of data::tableNames(), and the values must stand in that table's
    // column order, since they are passed on without field names.
    void add(std::string_view table, std::vector<db::Value> row)
    {
        const auto &names = data::tableNames();
        tables[size_t(std::find(names.begin(), names.end(), table) - names.begin())].addRow(std::move(row));
    }
    // id, date, reactor, system, group, name
    void failure(int64_t id, db::Value date, int64_t reactor, int64_t system, int64_t group = 2, int64_t name = 2)
    {
        // The name has to belong to the group. The defaults 2 and 2 do; a caller that changes one
        // changes both, as failure 4 does with 3 and 4.
        add("cliFaultek",
            {I(id), date, I(group), I(name), T("Уточнение"), T("Износ"), I(system), I(1), T("Замена"), I(2), I(reactor),
             T("Иванов"), T("Объект"), I(0)});
    }
    void value(int64_t id, int64_t failure, int64_t param, const char *value)
    {
        add("cliFaultekParamValue", {I(id), I(failure), I(param), T(value), I(0), db::Value(), db::Value()});
    }
    // Five failures over two locations and three dates; three values for 2.
    static Register standard()
    {
        // Tests count on these numbers: keys 2 to 6 make 7 the next one, and failure 2 has three
        // values, 3 and 4 have one each, 5 and 6 none.
        Register r;
        r.failure(2, D(2020, 3, 1), 3, 2);
        r.failure(3, D(2021, 5, 1), 2, 2);
        r.failure(4, D(2020, 3, 1), 2, 3, 3, 4);
        r.failure(5, D(2021, 5, 1), 3, 2);
        r.failure(6, D(2019, 1, 9), 2, 2);
        r.value(2, 2, 2, "1,5");
        r.value(3, 2, 3, "300");
        r.value(4, 2, 4, "12");
        r.value(5, 3, 2, "2");
        r.value(6, 4, 4, "7");
        return r;
    }
    std::vector<std::string> states() const
    {
        std::vector<std::string> s;
        for (const auto &t : tables)
            s.push_back(t.bytes());
        return s;
    }
};

// The frame the windows live in, as the main window offers it.
class TestHost : public TestFrame {
public:
    explicit TestHost(ui::Dialogs &dialogs)
        : TestFrame(dialogs)
    {
        // A fixed size for the windows inside, so that checks on positions and widths do not hang
        // on the platform's default.
        setChildSize(QSize(900, 600));
        // the record form's button shows the command's caption
        action(frame::cmd::DoubleData)->setText(QStringLiteral("Дубликат"));
    }
};

// A data module started from a snapshot written by the test, in a frame.
class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before start(), so that a question asked while the data module starts already goes
        // to the script.
        ui::Application::setDialogs(&dialogs);
        // every test starts with nothing stored
        settings::FormStorage::openStore(settings::Store::Registry)->clear();
        settings::FormStorage::openStore(settings::Store::IniFile)->clear();
        start(Register::standard());
    }
    void TearDown() override
    {
        // Windows go first because they were given references to the data module, the dialogs and
        // the frame. The application's pointer to the dialogs is cleared last, before the member
        // it points to is destroyed.
        closeAll();
        host.reset();
        dm.reset();
        ui::Application::setDialogs(nullptr);
    }

    // Names a place beside the Data directory that start() fills; the fixture creates no program
    // file there.
    QString exePath() const { return m_dir.path() + QStringLiteral("/faultek.exe"); }

    void start(const Register &r)
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Data"));
        QFile f(m_dir.path() + QStringLiteral("/Data/faultek.bin"));
        // Truncating matters when a test calls start() a second time: a shorter snapshot must not
        // keep the tail of the longer one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const std::string bytes = db::joinCumulativeBlocks(r.states());
        f.write(bytes.data(), qint64(bytes.size()));
        // Closed before restart(), so the bytes are out of Qt's buffer when the data module opens
        // the file.
        f.close();
        restart();
    }
    // A new program: frame and data module, from the snapshot as it stands.
    void restart()
    {
        closeAll();
        host.reset();
        dm.reset();
        // The data module comes before the frame, since the window factories registered below use
        // both when they build a window.
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        ASSERT_TRUE(dm->DataModuleCreate());
        host = std::make_unique<TestHost>(dialogs);
        registerWindows();
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        // Tests depend on windows being activated and left, which means little until the frame
        // itself is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        dm->linkParamValuesToFailures();
    }
    virtual void registerWindows() { }

    void closeAll()
    {
        // There is no frame yet when SetUp() gets here through start().
        if (!host)
            return;
        host->mdi()->closeAllSubWindows();
        // Carries out the deletions the closed windows have posted while the frame and the data
        // module still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void settle()
    {
        QApplication::processEvents();
        // processEvents() does not carry out deferred deletions, so they are sent separately; a
        // closed window would otherwise live on into the next check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Reads by position and leaves the current row where it is; moving it would also move the data
    // sets and windows that follow it.
    static std::vector<std::string> column(db::DataSet &ds, const char *field)
    {
        std::vector<std::string> out;
        const db::Field &f = ds.fieldByName(field);
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            out.push_back(ds.valueAt(pos, f).toText());
        return out;
    }
    static std::vector<int64_t> keys(db::DataSet &ds, const char *field)
    {
        std::vector<int64_t> out;
        const db::Field &f = ds.fieldByName(field);
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            out.push_back(ds.valueAt(pos, f).toInt());
        return out;
    }

    ui::ScriptedDialogs dialogs;
    MemoryStore store;
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<TestHost> host;

private:
    // Declared last and therefore destroyed first; by then TearDown() has released the data module
    // that works in this directory.
    QTemporaryDir m_dir;
};
