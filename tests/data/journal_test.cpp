// Every posted change is on the disk when its post returns: the journal is
// replayed at start, begun anew by the close, refused when damaged, and a
// failing disk fails the post instead of losing it.

#include "dmfixture.h"

#include "data/journal.h"
#include "data/snapshotfile.h"
#include "data/store.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <chrono>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every row of every table with all its columns (stored and computed) and
// the record version it shows: what a restart must give back exactly. The
// creation time of a stored filter row is left out only where two runs are
// compared.
std::string stateOf(data::TDM &dm, bool withTimes = true)
{
    std::string out;
    for (db::DataSet *ds : dm.dataSetsInComponentOrder()) {
        const std::shared_ptr<db::Table> t = ds->table();
        out += ds->name() + " " + std::to_string(t->aliveCount()) + "\n";
        std::vector<db::RowId> rows;
        for (db::RowId row = 0; row < t->rowSlots(); ++row)
            if (t->rowAlive(row))
                rows.push_back(row);
        // in the order a start numbers them
        std::sort(rows.begin(), rows.end(),
                  [&](db::RowId a, db::RowId b) { return t->currentRecord(a) < t->currentRecord(b); });
        for (db::RowId row : rows) {
            out += std::to_string(t->currentRecord(row)) + ":";
            for (size_t c = 0; c < t->columnCount(); ++c) {
                if (!withTimes && t->fieldDefs()[c].name == "CreateDate")
                    continue;
                // names and positions kept for display: a start computes them again
                // from the stored columns, shownOf compares what the grids show
                if (t->fieldDefs()[c].transient)
                    continue;
                const db::Value v = t->value(row, int(c));
                out += v.isNull() ? std::string("∅") : v.toText();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

// What the failure list shows, every column of every row (names computed
// from the reference tables on the way).
std::string shownOf(data::TDM &dm)
{
    std::string out;
    db::DataSet &f = dm.cliFaultek;
    for (int pos = 0; pos < f.recordCount(); ++pos) {
        for (const auto &field : f.fields())
            if (field->fieldName() != "RecN")
                out += f.valueAt(pos, *field).toText() + "|";
        out += "\n";
    }
    return out;
}

// Where two states part, for a failure one can read.
std::string firstDifference(const std::string &a, const std::string &b)
{
    const QStringList x = QString::fromStdString(a).split('\n'), y = QString::fromStdString(b).split('\n');
    QString out;
    int shown = 0;
    for (qsizetype i = 0; i < std::max(x.size(), y.size()) && shown < 8; ++i)
        if (x.value(i) != y.value(i)) {
            out += "line " + QString::number(i + 1) + ":\n  " + x.value(i) + "\n  " + y.value(i) + "\n";
            ++shown;
        }
    return out.toStdString();
}
#define EXPECT_SAME_STATE(a, b)                                                                                        \
    do {                                                                                                               \
        const std::string sa = (a), sb = (b);                                                                          \
        EXPECT_TRUE(sa == sb) << firstDifference(sa, sb);                                                              \
    } while (false)

std::string packetsOf(data::TDM &dm)
{
    std::string out;
    for (db::DataSet *ds : dm.dataSetsInComponentOrder())
        out += ds->saveToBytes();
    return out;
}

QByteArray digest(const std::string &s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex();
}

// Answers Yes to every question, as a user who confirms everything.
class YesDialogs : public ui::Dialogs {
public:
    std::optional<ui::SaveFileAnswer> saveFile(const ui::SaveFileQuestion &) override { return std::nullopt; }
    QStringList texts;

protected:
    ui::Button show(const ui::Box &box) override
    {
        texts.append(box.text);
        return box.buttons.testFlag(ui::Button::Yes) ? ui::Button::Yes : ui::Button::Ok;
    }
};

// The changes a user makes, one post (or one delete, or one close) a step,
// chosen by rng from what the tables hold, so that the same seed on the same
// data makes the same steps.
class Changes {
public:
    Changes(data::TDM &dm, std::mt19937 &rng)
        : m_dm(dm)
        , m_rng(rng)
    {
    }

    // A step a rule refuses changes nothing: what it left being edited is
    // cancelled, as a user would, so that the next steps go on.
    void step()
    {
        try {
            makeStep();
        } catch (...) {
            for (db::DataSet *ds : m_dm.dataSetsInComponentOrder())
                if (ds->isEditing())
                    ds->cancel();
            throw;
        }
    }
    static constexpr int kKinds = 20;
    bool closes = true; // whether a step may be a close (the snapshot saved, work going on)
    int last = -1; // the kind of the last step

private:
    void makeStep()
    {
        last = pick(kKinds);
        switch (last) {
        case 0:
        case 1:
        case 2:
        case 3: insertFailure(); break;
        case 4:
        case 5:
        case 6: insertValue(); break;
        case 7:
        case 8: editFailure(); break;
        case 9: editValue(); break;
        case 10: deleteFailure(); break;
        case 11: insertReference(); break;
        case 12: deleteReference(); break;
        case 13: insertFilterRow(); break;
        case 14: deleteFilterRow(); break;
        case 15: editReference(); break;
        case 16: deleteValue(); break;
        case 17:
        case 18: editFailure(); break;
        default: close(); break;
        }
    }
    int pick(int n) { return int(m_rng() % unsigned(n)); }
    bool gotoAny(db::DataSet &ds)
    {
        if (ds.recordCount() == 0)
            return false;
        ds.setRecNo(pick(ds.recordCount()) + 1);
        return true;
    }
    int64_t anyKey(db::DataSet &ds, const char *key)
    {
        db::DataSet all;
        all.cloneCursor(ds, true);
        if (all.recordCount() == 0)
            return 1;
        return all.valueAt(pick(all.recordCount()), all.fieldByName(key)).toInt();
    }
    void insertFailure()
    {
        db::DataSet &f = m_dm.cliFaultek;
        f.insert();
        f.fieldByName("IReactor").setAsInteger(anyKey(m_dm.cliReactor, "ID_Reactor"));
        f.fieldByName("ISystem").setAsInteger(anyKey(m_dm.cliSystem, "ID_System"));
        f.fieldByName("IDocument").setAsInteger(anyKey(m_dm.cliDocument, "ID_Document"));
        static const char *measures[] = {"Замена", "Ремонт", "Наладка", "Осмотр", "Замена уплотнения"};
        f.fieldByName("Action").setAsString(pick(4) == 0 ? "Мера " + std::to_string(pick(1000)) : measures[pick(5)]);
        f.fieldByName("NCount").setAsInteger(1 + pick(5));
        f.post();
    }
    void insertValue()
    {
        if (!gotoAny(m_dm.cliFaultek))
            return;
        db::DataSet &v = m_dm.cliFaultekParamValue;
        v.insert();
        v.fieldByName("IParam").setAsInteger(anyKey(m_dm.cliParam, "ID_Param"));
        v.fieldByName("Value").setAsString(std::to_string(pick(1000)) + "," + std::to_string(pick(10)));
        v.post();
    }
    void editFailure()
    {
        db::DataSet &f = m_dm.cliFaultek;
        if (!gotoAny(f))
            return;
        f.edit();
        switch (pick(3)) {
        case 0: f.fieldByName("NCount").setAsInteger(1 + pick(9)); break;
        case 1: f.fieldByName("IReactor").setAsInteger(anyKey(m_dm.cliReactor, "ID_Reactor")); break;
        default: f.fieldByName("Podpis").setAsString(pick(2) ? "Петров" : "Сидоров " + std::to_string(pick(50))); break;
        }
        f.post();
    }
    void editValue()
    {
        if (!gotoAny(m_dm.cliFaultek) || !gotoAny(m_dm.cliFaultekParamValue))
            return;
        db::DataSet &v = m_dm.cliFaultekParamValue;
        v.edit();
        v.fieldByName("Value").setAsString(std::to_string(pick(100)));
        v.post();
    }
    void deleteValue()
    {
        if (gotoAny(m_dm.cliFaultek) && gotoAny(m_dm.cliFaultekParamValue))
            m_dm.cliFaultekParamValue.deleteRecord();
    }
    void deleteFailure()
    {
        if (m_dm.cliFaultek.recordCount() > 3 && gotoAny(m_dm.cliFaultek))
            m_dm.cliFaultek.deleteRecord();
    }
    void insertReference()
    {
        switch (pick(3)) {
        case 0:
            m_dm.cliReactor.insert();
            m_dm.cliReactor.fieldByName("Name_Reactor").setAsString("Блок " + std::to_string(pick(10000)));
            m_dm.cliReactor.post();
            break;
        case 1:
            m_dm.cliDocument.insert();
            m_dm.cliDocument.fieldByName("Name_Document").setAsString("Акт " + std::to_string(pick(10000)));
            m_dm.cliDocument.post();
            break;
        default:
            m_dm.cliSystem.insert();
            m_dm.cliSystem.fieldByName("Name_System").setAsString("Система " + std::to_string(pick(10000)));
            m_dm.cliSystem.post();
            break;
        }
    }
    void editReference()
    {
        db::DataSet &r = m_dm.cliReactor;
        if (!gotoAny(r) || r.fieldByName("ID_Reactor").asInteger() == 1)
            return;
        r.edit();
        r.fieldByName("Name_Reactor").setAsString("Реактор " + std::to_string(pick(10000)));
        r.post();
    }
    // Through the guards: the failures pointing to it move to the null record,
    // a category's parameters go with it.
    void deleteReference()
    {
        db::DataSet &ds = pick(2) ? m_dm.cliReactor : m_dm.cliSystem;
        if (ds.recordCount() > 2 && gotoAny(ds))
            ds.deleteRecord();
    }
    void insertFilterRow()
    {
        db::DataSet &f = m_dm.cliFilters;
        f.insert();
        f.fieldByName("ColumnName").setAsString("Количество");
        static const char *criteria[] = {"=", ">", "<", "=*"};
        f.fieldByName("Criteria").setAsString(criteria[pick(4)]);
        f.fieldByName("Value").setAsString(std::to_string(pick(10)));
        f.post();
    }
    void deleteFilterRow()
    {
        if (gotoAny(m_dm.cliFilters))
            m_dm.cliFilters.deleteRecord();
    }
    void close()
    {
        if (closes)
            m_dm.saveSnapshot();
    }

    data::TDM &m_dm;
    std::mt19937 &m_rng;
};

int envCount(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

} // namespace

class JournalTest : public DmTest {
protected:
    QString journalPath() const { return dataDir() + QStringLiteral("faultek.journal"); }
    // The program's first start on a register saved by itself.
    void startSaved(const World &w)
    {
        dm.reset();
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), w.states()), QString());
        dialogs.clear();
        restart();
    }
    // A start whose data module must come up; questions answered Yes.
    std::unique_ptr<data::TDM> startWith(ui::Dialogs &answers)
    {
        dm.reset();
        auto m = std::make_unique<data::TDM>(answers, store, exePath());
        EXPECT_TRUE(m->DataModuleCreate());
        m->linkParamValuesToFailures();
        return m;
    }
    // A few changes of every kind through the rules.
    void changeEverything(ui::Dialogs &)
    {
        std::mt19937 rng(7);
        Changes changes(*dm, rng);
        changes.closes = false;
        for (int k = 0; k < 200; ++k) {
            try {
                changes.step();
            } catch (const std::exception &) {
                // refused by a rule: nothing changed
            }
        }
    }
};

// A kill (the data module gone without its close) loses nothing posted: the
// start gives back every table exactly, to its row ids, record versions and
// change log, so a later save writes what it would have written.
TEST_F(JournalTest, StartAfterAKillGivesBackEveryTableExactly)
{
    startSaved(World::fourFailures());
    YesDialogs yes;
    dm = startWith(yes);
    changeEverything(yes);
    const std::string state = stateOf(*dm);
    const std::string shown = shownOf(*dm);
    const std::string packets = packetsOf(*dm);
    const QStringList integrity = dm->checkIntegrity();
    EXPECT_GT(dm->cliFaultek.recordCount(), 20);
    dm.reset(); // killed: nothing saved
    yes.texts.clear();
    dm = startWith(yes);
    EXPECT_GT(dm->replayedActions(), 150);
    EXPECT_SAME_STATE(stateOf(*dm), state);
    EXPECT_SAME_STATE(shownOf(*dm), shown);
    EXPECT_EQ(packetsOf(*dm), packets);
    EXPECT_EQ(dm->checkIntegrity(), integrity);
    // a second kill replays the same journal again, plus what came since
    changeEverything(yes);
    const std::string second = stateOf(*dm);
    dm.reset();
    dm = startWith(yes);
    EXPECT_SAME_STATE(stateOf(*dm), second);
    // the close folds it into the snapshot and begins an empty journal
    ASSERT_TRUE(dm->saveSnapshot());
    EXPECT_EQ(QFileInfo(journalPath()).size(), qint64(data::kLogHeaderSize));
    dm.reset();
    yes.texts.clear();
    dm = startWith(yes);
    EXPECT_EQ(dm->replayedActions(), 0);
    EXPECT_SAME_STATE(stateOf(*dm), second);
    EXPECT_TRUE(yes.texts.isEmpty()) << yes.texts.join(" | ").toStdString();
}

// One action is one record with one write and one sync: a post, a delete with
// every row its guard changed; the lists' new texts follow in a second one.
TEST_F(JournalTest, OneActionIsOneWriteAndOneSync)
{
    startSaved(World::fourFailures());
    std::vector<data::SaveStep> steps;
    dm->setJournalHook([&](data::SaveStep s, const QString &) {
        steps.push_back(s);
        return 0;
    });
    struct Case {
        const char *name;
        std::function<void()> act;
        size_t writes;
    };
    const Case cases[] = {
        {"edit of a failure with texts new to the lists",
         [&] {
             ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
             dm->cliFaultek.edit();
             dm->cliFaultek.fieldByName("Action").setAsString("Новая мера");
             dm->cliFaultek.post();
         },
         2},
        {"edit of a failure with known texts",
         [&] {
             ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
             dm->cliFaultek.edit();
             dm->cliFaultek.fieldByName("NCount").setAsInteger(7);
             dm->cliFaultek.post();
         },
         1},
        {"delete of a location that four failures point to",
         [&] {
             dialogs.enqueue({ui::Button::Yes});
             ASSERT_TRUE(locate(dm->cliReactor, "ID_Reactor", 2));
             dm->cliReactor.deleteRecord();
         },
         1},
        {"new location",
         [&] {
             dialogs.answerYes();
             dm->cliReactor.insert();
             dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор В");
             dm->cliReactor.post();
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        const size_t before = data::readLogFile(journalPath(), data::LogKind::Journal).records.size();
        c.act();
        const size_t writes = size_t(std::count(steps.begin(), steps.end(), data::SaveStep::Write));
        const size_t syncs = size_t(std::count(steps.begin(), steps.end(), data::SaveStep::Sync));
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(syncs, c.writes);
        if (writes != c.writes) {
            const data::LogRead r = data::readLogFile(journalPath(), data::LogKind::Journal);
            for (const auto &item : r.records) {
                std::cout << "record " << item.record.seq << (item.record.continued ? " continued" : "") << ":";
                for (const auto &ch : item.record.changes)
                    std::cout << " " << int(ch.table) << "/" << int(ch.kind) << "/" << ch.key.value_or(-1);
                std::cout << "\n";
            }
        }
        EXPECT_EQ(data::readLogFile(journalPath(), data::LogKind::Journal).records.size(), before + c.writes);
    }
    const std::string state = stateOf(*dm);
    dm.reset();
    restart();
    EXPECT_SAME_STATE(stateOf(*dm), state);
    EXPECT_EQ(countWhere(dm->cliFaultek, "IReactor", 2), 0);
}

// A failing write or sync fails the post with its cause; the row stays in
// edit; nothing posted before is lost, and the same post goes through once
// the disk works again.
TEST_F(JournalTest, FailingWriteOrSyncFailsThePostWithItsCause)
{
    const std::pair<int, const char *> errors[] = {{EIO, "ошибка ввода-вывода"}, {ENOSPC, "нет места на диске"}};
    const data::SaveStep failing[] = {data::SaveStep::Write, data::SaveStep::Sync};
    for (const auto &[errnum, words] : errors) {
        for (data::SaveStep at : failing) {
            SCOPED_TRACE(std::string(words) + " at " + data::saveStepName(at));
            startSaved(World::fourFailures());
            // one change posted before the disk fails
            dialogs.answerYes();
            dm->cliReactor.insert();
            dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор до сбоя");
            dm->cliReactor.post();
            const std::string posted = stateOf(*dm);
            dm->setJournalHook([&, e = errnum](data::SaveStep s, const QString &) { return s == at ? e : 0; });

            struct Attempt {
                const char *name;
                db::DataSet *ds;
                std::function<void()> change;
                db::DataSetState state;
                const char *field; // holds text while the row waits
                const char *text = "Не записано";
            };
            const Attempt attempts[] = {
                {"new failure", &dm->cliFaultek,
                 [&] {
                     dialogs.answerYes();
                     dm->cliFaultek.insert();
                     dm->cliFaultek.fieldByName("Action").setAsString("Не записано");
                 },
                 db::DataSetState::Insert, "Action"},
                {"edited failure", &dm->cliFaultek,
                 [&] {
                     ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
                     dm->cliFaultek.edit();
                     dm->cliFaultek.fieldByName("Podpis").setAsString("Не записано");
                 },
                 db::DataSetState::Edit, "Podpis"},
                {"new parameter value of a failure", &dm->cliFaultekParamValue,
                 [&] {
                     ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 3));
                     dialogs.answerYes();
                     dm->cliFaultekParamValue.insert();
                     dm->cliFaultekParamValue.fieldByName("Value").setAsString("0,5 нет");
                 },
                 db::DataSetState::Insert, "Value", "0,5 нет"},
                {"edited location", &dm->cliReactor,
                 [&] {
                     ASSERT_TRUE(locate(dm->cliReactor, "ID_Reactor", 3));
                     dm->cliReactor.edit();
                     dm->cliReactor.fieldByName("Name_Reactor").setAsString("Не записано");
                 },
                 db::DataSetState::Edit, "Name_Reactor"},
            };
            for (const Attempt &a : attempts) {
                SCOPED_TRACE(a.name);
                a.change();
                try {
                    a.ds->post();
                    ADD_FAILURE() << "the post went through";
                } catch (const std::exception &e) {
                    const QString text = QString::fromUtf8(e.what());
                    EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << e.what();
                    EXPECT_TRUE(text.contains("faultek.journal")) << e.what();
                }
                EXPECT_EQ(a.ds->state(), a.state);
                EXPECT_EQ(a.ds->fieldByName(a.field).asString(), a.text);
                a.ds->cancel();
            }
            // a delete through a guard fails whole: the failures keep their location
            dialogs.enqueue({ui::Button::Yes});
            ASSERT_TRUE(locate(dm->cliReactor, "ID_Reactor", 3));
            EXPECT_ANY_THROW(dm->cliReactor.deleteRecord());
            EXPECT_TRUE(locate(dm->cliReactor, "ID_Reactor", 3));
            // killed now: what was posted is there, what failed is not
            const std::string inMemory = stateOf(*dm);
            dm.reset();
            restart();
            EXPECT_SAME_STATE(stateOf(*dm), posted);
            // an edit the disk refused is posted as it stands once the disk works
            dm->setJournalHook([&, e = errnum](data::SaveStep s, const QString &) { return s == at ? e : 0; });
            ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
            dm->cliFaultek.edit();
            dm->cliFaultek.fieldByName("NCount").setAsInteger(77);
            EXPECT_ANY_THROW(dm->cliFaultek.post());
            ASSERT_EQ(dm->cliFaultek.state(), db::DataSetState::Edit);
            dm->setJournalHook([](data::SaveStep, const QString &) { return 0; });
            dm->cliFaultek.post();
            const std::string retried = stateOf(*dm);
            dm.reset();
            restart();
            EXPECT_SAME_STATE(stateOf(*dm), retried);
            ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
            EXPECT_EQ(dm->cliFaultek.fieldByName("NCount").asInteger(), 77);
            // and once the disk works again, a post goes through
            dialogs.answerYes();
            dm->cliReactor.insert();
            dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор после сбоя");
            dm->cliReactor.post();
            const std::string after = stateOf(*dm);
            dm.reset();
            restart();
            EXPECT_SAME_STATE(stateOf(*dm), after);
            dialogs.clear();
            (void)inMemory;
        }
    }
}

// A write the system itself refuses (the file may not grow, as when the
// disk's quota is used up): the post fails with the cause in Russian, the row
// stays in edit, and once the file may grow the same post goes through; the
// start after it has every posted change once.
TEST_F(JournalTest, WriteRefusedByTheSystemFailsThePostAndLosesNothing)
{
    startSaved(World::fourFailures());
    dialogs.answerYes();
    dm->cliReactor.insert();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор до сбоя");
    dm->cliReactor.post();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QByteArray said;
        auto tell = [&](const QByteArray &line) { said += line + '\n'; };
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit before = limit;
        limit.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (locate(dm->cliReactor, "ID_Reactor", 3)) {
            dm->cliReactor.edit();
            dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор 3-Б");
            try {
                dm->cliReactor.post();
                tell("posted");
            } catch (const std::exception &e) {
                tell(e.what());
            }
            tell(dm->cliReactor.state() == db::DataSetState::Edit ? "in edit" : "not in edit");
            ::setrlimit(RLIMIT_FSIZE, &before);
            try {
                dm->cliReactor.post();
                tell("posted again");
            } catch (const std::exception &e) {
                tell(e.what());
            }
        }
        (void)!::write(fds[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray said;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QStringList lines = QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << said.toStdString();
    EXPECT_TRUE(lines[0].contains("файл слишком велик") && lines[0].contains("faultek.journal")) << said.toStdString();
    EXPECT_EQ(lines[1], "in edit");
    EXPECT_EQ(lines[2], "posted again");
    dm.reset();
    restart();
    EXPECT_TRUE(dm->cliReactor.locate("Name_Reactor", {T("Реактор до сбоя")}));
    EXPECT_TRUE(dm->cliReactor.locate("Name_Reactor", {T("Реактор 3-Б")}));
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 3), 1);
    EXPECT_TRUE(dm->checkIntegrity().isEmpty());
}

// The close killed before each of its steps (the snapshot's and the new
// journal's): the next start has every change once, never twice.
TEST_F(JournalTest, CloseKilledAtEveryStepKeepsEveryChangeOnce)
{
    auto changeAndCount = [&] {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор Новый");
        dm->cliReactor.post();
        ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
        dm->cliFaultek.edit();
        dm->cliFaultek.fieldByName("NCount").setAsInteger(dm->cliFaultek.fieldByName("NCount").asInteger() + 1);
        dm->cliFaultek.post();
    };
    // the steps of one close, counted in a child
    startSaved(World::fourFailures());
    changeAndCount();
    size_t total = 0;
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            size_t n = 0;
            dm->setSaveStepHook([&](data::SaveStep, const QString &) {
                ++n;
                return 0;
            });
            dm->saveSnapshot();
            (void)!::write(fds[1], &n, sizeof n);
            ::_exit(0);
        }
        ::close(fds[1]);
        ASSERT_EQ(::read(fds[0], &total, sizeof total), ssize_t(sizeof total));
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_GT(total, 20u);
    for (size_t k = 0; k <= total; ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k));
        startSaved(World::fourFailures());
        changeAndCount();
        const std::string expected = stateOf(*dm, false);
        dm.reset();
        const pid_t child = ::fork();
        if (child == 0) {
            YesDialogs yes;
            dm = startWith(yes);
            dm->setSaveStepHook(killBeforeSaveStep(k));
            dm->saveSnapshot();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(k < total, bool(WIFSIGNALED(status))) << status;
        YesDialogs yes; // the offer of a complete new file, if made
        dm = startWith(yes);
        EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 4), 1);
        ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
        EXPECT_SAME_STATE(stateOf(*dm, false), expected);
        EXPECT_TRUE(dm->checkIntegrity().isEmpty());
        // and work goes on from there
        changeAndCount();
        const std::string next = stateOf(*dm, false);
        dm.reset();
        dm = startWith(yes);
        EXPECT_SAME_STATE(stateOf(*dm, false), next);
    }
}

// The program killed at random moments while it makes changes of every kind
// (and closes now and then): after each restart, every change whose post had
// returned is there and nothing else, and the integrity check passes.
// FAULTEK_CRASH_CHANGES and FAULTEK_CRASH_KILLS set the counts (10000 and 200
// for the full run).
TEST_F(JournalTest, KilledAtRandomMomentsLosesNoReturnedChange)
{
    const int wanted = envCount("FAULTEK_CRASH_CHANGES", 600);
    const int kills = envCount("FAULTEK_CRASH_KILLS", 12);
    startSaved(World::fourFailures());
    QByteArray lastState = digest(stateOf(*dm)); // as the next round starts
    dm.reset();
    std::mt19937 timing(12345);
    int done = 0, killed = 0, killedInClose = 0, inFlightKept = 0;
    std::map<int, int> madeOfKind; // steps that went through, by kind
    for (int round = 0; done < wanted || round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // the folder as the round starts, for a second run of the same steps
        const QString before = m_dir.path() + QStringLiteral("/round");
        QDir(before).removeRecursively();
        QDir().mkpath(before + "/Data");
        for (const QFileInfo &f : QDir(dataDir()).entryInfoList(QDir::Files)) {
            if (f.fileName().endsWith(".lock"))
                continue;
            // with their dates: a start compares them (a newer complete new file is offered)
            const QString copy = before + "/Data/" + f.fileName();
            QFile::copy(f.filePath(), copy);
            QFile c(copy);
            if (c.open(QIODevice::ReadWrite))
                c.setFileTime(f.lastModified(), QFileDevice::FileModificationTime);
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const unsigned seed = unsigned(round) * 7919u + 1u;
        const bool killThisRound = round < kills;
        // one round in five dies inside a close instead, before each of its
        // steps in turn (the save's and the new journal's)
        const bool inClose = killThisRound && round % 5 == 4;
        const size_t closeStep = size_t(round / 5) % 48;
        const int steps = killThisRound ? 1000000 : std::max(1, wanted - done);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            YesDialogs yes;
            auto m = std::make_unique<data::TDM>(yes, store, exePath());
            if (!m->DataModuleCreate())
                ::_exit(2);
            m->linkParamValuesToFailures();
            if (inClose)
                m->setSaveStepHook(killBeforeSaveStep(closeStep));
            std::mt19937 rng(seed);
            Changes changes(*m, rng);
            for (int k = 0; k <= steps; ++k) {
                bool refused = false;
                if (k > 0) {
                    try {
                        changes.step();
                    } catch (const std::exception &) {
                        refused = true; // a rule refused it: nothing changed, as for a user
                    }
                }
                // the kind of the step ("!" when refused) and the state after it
                const QByteArray line =
                    QByteArray::number(changes.last) + (refused ? "!" : "") + ' ' + digest(stateOf(*m)) + '\n';
                (void)!::write(fds[1], line.constData(), size_t(line.size()));
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        if (inClose) {
            ++killedInClose;
        } else if (killThisRound) {
            // somewhere in the first few hundred steps
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + timing() % 60000));
            ::kill(child, SIGKILL);
            ++killed;
        }
        QByteArray acks;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            acks.append(buf, n);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (inClose) {
            EXPECT_TRUE(WIFSIGNALED(status)) << "the close was not reached";
        }
        QList<QByteArray> digests = acks.split('\n');
        if (!digests.isEmpty() && !acks.endsWith('\n'))
            digests.removeLast(); // a line cut by the kill
        while (!digests.isEmpty() && digests.last().isEmpty())
            digests.removeLast();
        if (digests.isEmpty())
            digests.append("-1 " + lastState); // killed while it started: the start changes nothing
        QList<int> kinds;
        for (QByteArray &d : digests) {
            const QByteArray kind = d.left(d.indexOf(' '));
            kinds.append(kind.toInt());
            if (!kind.endsWith('!') && kinds.last() >= 0)
                ++madeOfKind[kinds.last()];
            d = d.mid(d.indexOf(' ') + 1);
        }
        const int returned = int(digests.size()) - 1; // steps whose post returned
        done += returned;

        YesDialogs yes;
        dm = startWith(yes);
        // the only question a start may ask here is the offer of a complete new file; it
        // may also say that a lock file left empty by the kill was replaced
        for (const QString &text : yes.texts)
            EXPECT_TRUE(text.contains("faultek.bin.new") || text.contains("faultek.lock")) << text.toStdString();
        const QByteArray now = digest(stateOf(*dm));
        const int firstReplayed = dm->replayedActions();
        const QStringList files = QDir(dataDir()).entryList(QDir::Files);
        if (now != digests.last()) {
            // the step under way when killed may have reached the disk whole: the
            // same steps again from the round's start, one more, must give it
            ASSERT_LT(returned, steps);
            dm.reset();
            const QString secondExe = before + QStringLiteral("/faultek.exe");
            YesDialogs again;
            MemoryStore values;
            auto m = std::make_unique<data::TDM>(again, values, secondExe);
            ASSERT_TRUE(m->DataModuleCreate());
            m->linkParamValuesToFailures();
            std::mt19937 rng(seed);
            Changes changes(*m, rng);
            for (int k = 0; k <= returned; ++k) {
                try {
                    changes.step();
                } catch (const std::exception &) {
                }
            }
            const std::string expected = stateOf(*m, false);
            m.reset();
            dm = startWith(yes);
            QStringList lastKinds;
            for (qsizetype i = std::max<qsizetype>(0, kinds.size() - 4); i < kinds.size(); ++i)
                lastKinds << QString::number(kinds[i]);
            SCOPED_TRACE("after " + std::to_string(returned) + " returned steps, the last of kinds "
                         + lastKinds.join(' ').toStdString()
                         + "; the start said: " + yes.texts.join(" | ").toStdString() + "; replayed "
                         + std::to_string(firstReplayed) + "; files " + files.join(' ').toStdString());
            EXPECT_SAME_STATE(stateOf(*dm, false), expected);
            ++inFlightKept;
        }
        EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
        lastState = digest(stateOf(*dm));
        dm.reset();
        if (HasFailure())
            break;
    }
    std::cout << "changes whose post returned: " << done << ", kills: " << killed + killedInClose
              << " (inside a close: " << killedInClose
              << "), kills after the step under way had reached the disk: " << inFlightKept << "\n";
    EXPECT_GE(done, wanted);
    // every kind of change was made, none of them always refused
    for (int kind = 0; kind < Changes::kKinds; ++kind)
        EXPECT_GT(madeOfKind[kind], 0) << "no step of kind " << kind << " went through";
}

// A start from the complete new file an interrupted save left, then a kill
// while the close writes its own new file over it: the changes of that
// session are still there (the start made the new file the snapshot first).
TEST_F(JournalTest, SessionFromAnInterruptedSavesNewFileSurvivesAKillInItsClose)
{
    startSaved(World::fourFailures());
    auto addLocation = [](data::TDM &m, const char *name) {
        m.cliReactor.insert();
        m.cliReactor.fieldByName("Name_Reactor").setAsString(name);
        m.cliReactor.post();
    };
    // a close killed once its new file is complete, before it is renamed into place
    auto killedClose = [&](const char *name, data::SaveStep at) {
        dm.reset();
        const pid_t child = ::fork();
        if (child == 0) {
            YesDialogs yes;
            auto m = std::make_unique<data::TDM>(yes, store, exePath());
            if (!m->DataModuleCreate())
                ::_exit(2);
            m->linkParamValuesToFailures();
            addLocation(*m, name);
            m->setSaveStepHook([at](data::SaveStep s, const QString &file) {
                // the first write of the new file, or the rename that would put it in place
                if (s == at && (at == data::SaveStep::Rename || file.endsWith(".new")))
                    ::kill(::getpid(), SIGKILL);
                return 0;
            });
            m->saveSnapshot();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status);
    };
    ASSERT_TRUE(killedClose("Первый", data::SaveStep::Rename));
    ASSERT_TRUE(QFileInfo::exists(snapshotPath() + ".new"));
    // the next session starts from that new file, then its close dies while writing its own
    ASSERT_TRUE(killedClose("Второй", data::SaveStep::Write));
    YesDialogs yes;
    dm = startWith(yes);
    EXPECT_TRUE(dm->cliReactor.locate("Name_Reactor", {T("Первый")}));
    EXPECT_TRUE(dm->cliReactor.locate("Name_Reactor", {T("Второй")})) << yes.texts.join(" | ").toStdString();
    EXPECT_TRUE(dm->checkIntegrity().isEmpty());
}

// Rows are named after each save as a start from that snapshot numbers them,
// also for a table left unchanged between two saves of one session: the
// changes posted after the second save replay onto the same rows.
TEST_F(JournalTest, RowsNamedAfterEverySaveOfASession)
{
    startSaved(World::fourFailures());
    auto bump = [&](db::DataSet &ds, const char *key, int64_t id, const char *field) {
        ASSERT_TRUE(locate(ds, key, id));
        ds.edit();
        ds.fieldByName(field).setAsInteger(ds.fieldByName(field).asInteger() + 1);
        ds.post();
    };
    auto rename = [&](int64_t id, const char *name) {
        ASSERT_TRUE(locate(dm->cliReactor, "ID_Reactor", id));
        dm->cliReactor.edit();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString(name);
        dm->cliReactor.post();
    };
    // the locations change before the first save only, the failures before both
    rename(2, "Реактор 2-А");
    bump(dm->cliFaultek, "ID_Faultek", 1, "NCount");
    ASSERT_TRUE(dm->saveSnapshot());
    bump(dm->cliFaultek, "ID_Faultek", 3, "NCount");
    ASSERT_TRUE(dm->saveSnapshot());
    // after the second save, both
    rename(3, "Реактор 3-Б");
    rename(2, "Реактор 2-В");
    bump(dm->cliFaultek, "ID_Faultek", 1, "NCount");
    const std::string state = stateOf(*dm);
    dm.reset();
    restart();
    EXPECT_EQ(dm->replayedActions(), 3);
    EXPECT_SAME_STATE(stateOf(*dm), state);
    EXPECT_TRUE(dm->checkIntegrity().isEmpty());
}
