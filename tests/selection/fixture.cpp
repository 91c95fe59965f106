/*
 * Builds a small register on disk and lets a real data module load it, so that tests work on data
 * that came through a snapshot file. A temporary module is filled with its event handlers off,
 * each of its data sets is turned into bytes, and the file is written into the test's own folder;
 * a second module is then opened on the same path. The query helpers read that second module's
 * data sets, so they see whatever filter is in force. The window variant adds an MDI area, which
 * must be gone before the module is.
 */
#include "fixture.h"

#include <data/snapshot.h>
#include <platform/db/dataset.h>
#include <platform/settings/formstorage.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QFile>

#include <algorithm>

namespace {

// Field names with their values; fields that are not named are not set by addRows().
struct Row {
    std::vector<std::pair<const char *, db::Value>> values;
};

db::Value text(const char *s)
{
    return db::Value::fromText(s);
}
db::Value num(int v)
{
    return db::Value::fromInt(v);
}
db::Value date(int y, int m, int d)
{
    return db::Value::fromDateTime(db::dayNumber(y, m, d), 0);
}

void addRows(db::DataSet &ds, const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        ds.append();
        for (const auto &[name, value] : row.values)
            ds.fieldByName(name).setValue(value);
        ds.post();
    }
}

// Rows go in without the posting rules: the keys are given here.
void quiet(db::DataSet &ds)
{
    // The handlers belong to the module and would run on every append and post below. With them
    // off nothing derives values either, so each row has to bring all it needs, including the
    // parameter names.
    ds.beforeInsert = ds.afterInsert = ds.onNewRecord = nullptr;
    ds.beforePost = ds.afterPost = ds.beforeEdit = nullptr;
    ds.onCalcFields = nullptr;
}

} // namespace

void RegisterFixture::SetUp()
{
    // A fatal failure here ends SetUp, and googletest then skips the test body.
    ASSERT_TRUE(m_dir.isValid());
    // This path does not depend on m_dir, so settings saved by one test would otherwise reach the
    // next and change its starting entries and match mode.
    QFile::remove(settings::FormStorage::iniFilePath());
    writeSnapshot();
    load();
}

void RegisterFixture::TearDown()
{
    // The module was built on m_dialogs and m_stored, so it goes first.
    m_dm.reset();
}

void RegisterFixture::writeSnapshot()
{
    // The temporary module gets its own dialogs and stored values, so nothing it does shows up in
    // the ones the tests inspect.
    ui::ScriptedDialogs dialogs;
    MemoryStoredValues stored;
    data::TDM maker(dialogs, stored, m_dir.filePath(QStringLiteral("faultek")));
    // The sets are created empty here instead of being loaded, as no snapshot exists yet.
    for (db::DataSet *ds : maker.dataSetsInComponentOrder()) {
        quiet(*ds);
        ds->createDataSet();
    }
    // In each lookup list key 1 is the "<нет>" row, and a failure without a value refers to it
    // rather than holding a null. Failure 4, for instance, has ISystem 1 and so shows "<нет>" as
    // its category.
    addRows(maker.cliReactor,
            {{{{"ID_Reactor", num(1)}, {"Name_Reactor", text("<нет>")}}},
             {{{"ID_Reactor", num(2)}, {"Name_Reactor", text("РБМК-1")}}},
             {{{"ID_Reactor", num(3)}, {"Name_Reactor", text("РБМК-2")}}},
             {{{"ID_Reactor", num(4)}, {"Name_Reactor", text("ВВЭР")}}}});
    addRows(maker.cliSystem,
            {{{{"ID_System", num(1)}, {"Name_System", text("<нет>")}}},
             {{{"ID_System", num(2)}, {"Name_System", text("КИП")}}},
             {{{"ID_System", num(3)}, {"Name_System", text("Электрика")}}}});
    addRows(maker.cliGroupNaimen,
            {{{{"ID_GroupNaimen", num(1)}, {"Name_GroupNaimen", text("<нет>")}}},
             {{{"ID_GroupNaimen", num(2)}, {"Name_GroupNaimen", text("Насосы")}}},
             {{{"ID_GroupNaimen", num(3)}, {"Name_GroupNaimen", text("Арматура")}}}});
    addRows(maker.cliNaimen,
            {{{{"ID_Naimen", num(1)}, {"Name_Naimen", text("<нет>")}, {"IGroupNaimen", num(1)}}},
             {{{"ID_Naimen", num(2)}, {"Name_Naimen", text("Насос ЦН")}, {"IGroupNaimen", num(2)}}},
             {{{"ID_Naimen", num(3)}, {"Name_Naimen", text("Насос 'Б'")}, {"IGroupNaimen", num(2)}}},
             {{{"ID_Naimen", num(4)}, {"Name_Naimen", text("Клапан")}, {"IGroupNaimen", num(3)}}}});
    addRows(maker.cliDocument,
            {{{{"ID_Document", num(1)}, {"Name_Document", text("<нет>")}, {"RegNumber", text("<нет>")}}},
             {{{"ID_Document", num(2)}, {"Name_Document", text("Приказ")}, {"RegNumber", text("12-А")}}}});
    addRows(maker.cliDimention,
            {{{{"ID_Dimention", num(1)}, {"Name_Dimention", text("<нет>")}}},
             {{{"ID_Dimention", num(2)}, {"Name_Dimention", text("C")}}},
             {{{"ID_Dimention", num(3)}, {"Name_Dimention", text("МПа")}}}});
    addRows(maker.cliParam,
            {{{{"ID_Param", num(1)}, {"Name_Param", text("<нет>")}, {"IDimention", num(1)}}},
             {{{"ID_Param", num(2)}, {"Name_Param", text("T")}, {"IDimention", num(2)}}},
             {{{"ID_Param", num(3)}, {"Name_Param", text("P")}, {"IDimention", num(3)}}}});
    // Takes keys, not names, so the numbers must exist in the lists above. Only failure 1 refers
    // to document 2 (12-А); the others get the "<нет>" document.
    auto failure = [](int id, db::Value when, int reactor, int system, int group, int naimen, const char *cause,
                      int count, const char *podpis) {
        return Row {{{"ID_Faultek", num(id)},
                     {"NDate", when},
                     {"IReactor", num(reactor)},
                     {"ISystem", num(system)},
                     {"IGroupNaimen", num(group)},
                     {"INaimen", num(naimen)},
                     {"ExectNaimen", text("<нет>")},
                     {"BriefCase", text(cause)},
                     {"NCount", num(count)},
                     {"Action", text("<нет>")},
                     {"IDocument", num(id == 1 ? 2 : 1)},
                     {"Podpis", text(podpis)}}};
    };
    // Reading failure 2: reactor 3 is РБМК-2, system 3 Электрика, group 2 Насосы, name 3 Насос
    // 'Б'. The causes of 1 and 3 differ only in the case of the first letter. Tests count on these
    // exact values, so a change here shifts their expected keys.
    addRows(maker.cliFaultek,
            {failure(1, date(2005, 2, 1), 2, 2, 2, 2, "износ", 1, "Иванов"),
             failure(2, date(2005, 6, 15), 3, 3, 2, 3, "д'Артаньян", 3, "Петров"),
             failure(3, date(2006, 1, 10), 2, 2, 3, 4, "Износ", 0, "Иванов"),
             failure(4, date(2006, 3, 20), 4, 1, 1, 1, "<нет>", 2, "Сидоров")});
    // the names are kept with the rows in the saved state, as a post computes them
    auto param = [](int id, int fault, int par, const char *value) {
        return Row {{{"ID_FaultekParVal", num(id)},
                     {"IFaultek", num(fault)},
                     {"IParam", num(par)},
                     {"Value", text(value)},
                     {"Param", text(par == 2 ? "T" : "P")},
                     {"Dimention", text(par == 2 ? "C" : "МПа")}}};
    };
    // Arguments are row, failure, parameter and value. The value 5 occurs under P in failure 1 and
    // under T in failure 2, which lets a test tell a match within one row from a match spread over
    // two.
    addRows(
        maker.cliFaultekParamValue,
        {param(1, 1, 2, "120"), param(2, 1, 3, "5"), param(3, 2, 2, "5"), param(4, 2, 3, "7"), param(5, 3, 2, "12")});

    std::vector<std::string> states;
    // The same ordered list is used for creating and for saving, so every set contributes one
    // state, including those given no rows.
    for (db::DataSet *ds : maker.dataSetsInComponentOrder())
        states.push_back(ds->saveToBytes());
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Data"))));
    // An empty string means the file was written; the folder has to exist before this call.
    ASSERT_EQ(data::writeSnapshotFile(m_dir.filePath(QStringLiteral("Data/faultek.bin")), states), QString());
}

void RegisterFixture::load()
{
    m_dm = std::make_unique<data::TDM>(m_dialogs, m_stored, m_dir.filePath(QStringLiteral("faultek")));
    ASSERT_TRUE(m_dm->DataModuleCreate());
    // Ties the parameter rows to the current failure; visibleParamRows() relies on this link.
    m_dm->linkParamValuesToFailures();
    m_dm->cliFaultek.first();
}

void RegisterFixture::restart()
{
    // Saving comes first, and the old module is destroyed before the new one opens the same files.
    // If the save fails, the running module is kept.
    ASSERT_TRUE(m_dm->saveSnapshot());
    m_dm.reset();
    load();
}

std::vector<int> RegisterFixture::visibleFailures()
{
    db::DataSet &ds = m_dm->cliFaultek;
    std::vector<int> out;
    const db::Field &key = ds.fieldByName("ID_Faultek");
    // Reads by position instead of stepping through the set, so the helper makes no call to move
    // the cursor. Rows hidden by the filter are not counted.
    for (int pos = 0; pos < ds.recordCount(); ++pos)
        out.push_back(int(ds.valueAt(pos, key).toInt()));
    return out;
}

std::vector<int> RegisterFixture::visibleParamRows()
{
    db::DataSet &ds = m_dm->cliFaultekParamValue;
    std::vector<int> out;
    const db::Field &key = ds.fieldByName("ID_FaultekParVal");
    for (int pos = 0; pos < ds.recordCount(); ++pos)
        out.push_back(int(ds.valueAt(pos, key).toInt()));
    // Sorted so that the result does not depend on the order in which the set keeps its rows. Call
    // gotoFailure() first to choose whose rows are read.
    std::sort(out.begin(), out.end());
    return out;
}

bool RegisterFixture::gotoFailure(int id)
{
    return m_dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)});
}

void RegisterFixture::setCauses(const std::vector<std::pair<int, const char *>> &causes)
{
    // These edits go through the loaded module with its handlers in place, unlike the rows of the
    // snapshot. An unknown key stops the loop, and the cursor ends on the last failure changed.
    for (const auto &[id, cause] : causes) {
        ASSERT_TRUE(gotoFailure(id));
        m_dm->cliFaultek.edit();
        m_dm->cliFaultek.fieldByName("BriefCase").setAsString(cause);
        m_dm->cliFaultek.post();
    }
}

void WindowFixture::SetUp()
{
    RegisterFixture::SetUp();
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 700);
    m_area->show();
}

void WindowFixture::TearDown()
{
    // Windows still open in the area refer to the data module, so they are destroyed while it
    // still exists.
    m_area.reset();
    RegisterFixture::TearDown();
}

QMdiSubWindow *WindowFixture::addChild(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *frame = m_area->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    m_area->setActiveSubWindow(frame);
    return frame;
}

bool WindowFixture::closeChild(QMdiSubWindow *frame)
{
    // The guarded pointer turns null once the frame is really deleted. Closing only posts the
    // deletion, and no event loop runs in a test, so the posted deletions are carried out by hand.
    // The result is true only if the close was accepted and the frame is gone.
    QPointer<QMdiSubWindow> guard(frame);
    const bool closed = frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed && !guard;
}
