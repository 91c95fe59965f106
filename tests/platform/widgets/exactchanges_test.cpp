// Random operations on a table seen through several datasets (the source,
// clones with filters, a range and a throwing filter handler, a detail of a
// master), each bound to a model. After every step each view must equal a
// fresh rebuild, and each model's rows must equal its view; a step that only
// adds, changes or removes rows must not reset any model.

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/errors.h>
#include <platform/widgets/grids/datasetmodel.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QTableView>

#include <functional>
#include <memory>
#include <random>
#include <exception>

using namespace db;
using widgets::DataSetModel;

namespace {

// Has a type of its own, unrelated to DataSetError in the catch clauses, so step() can tell a
// planned failure from an operation the dataset refused.
struct HandlerFailure : std::exception {
    const char *what() const noexcept override { return "сбой фильтра"; }
};

// Includes names that differ only in case and words with ё, so sorting by name meets near-equal
// keys. Callers draw with pick(10), which must match the length of this list.
const char *const kNames[] = {"Анна", "борис", "Борис", "Вера", "ёж", "Ёлка", "Жанна", "яков", "Юрий", "Зоя"};

// What a dataset was asked to show, so a fresh one can be built to compare.
struct Settings {
    std::string index;
    std::string filterText;
    bool filtered = false;
    bool handler = false;
    bool range = false;
    // Bounds for Grp, the first field of the index, so a range needs an index that starts with
    // Grp.
    int rangeLo = 0, rangeHi = 0;
    DataSource *master = nullptr;
};

// One dataset with everything watching it. Members are destroyed from the last to the first, so
// the view and the tester go before the model, and the model before its source and dataset. World
// keeps each Bound on the heap, so the pointer captured in bind() stays valid when the list grows.
struct Bound {
    std::string name;
    std::unique_ptr<DataSet> ds;
    Settings settings;
    std::unique_ptr<DataSource> src;
    std::unique_ptr<DataSetModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QTableView> view;
    int resets = 0;
    // every row as the views knew it after the last step: a row's change must
    // leave each of them on the record it showed, as a selection stays put
    std::vector<std::pair<QPersistentModelIndex, qlonglong>> marks;

    // Called once the dataset has its first settings, so that setting it up is not counted as
    // resets.
    void bind()
    {
        src = std::make_unique<DataSource>(ds.get());
        model = std::make_unique<DataSetModel>(src.get());
        // In fatal mode a model that breaks Qt's rules stops the whole program at the faulty
        // signal, not at the next check().
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        view = std::make_unique<QTableView>();
        view->setModel(model.get());
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
};

class World {
public:
    explicit World(unsigned seed)
        : m_rng(seed)
    {
        // Groups 1 to 4 match the pick(4) + 1 used for Grp, so a record given a group this way has
        // its master row.
        groups.setStoredDefinition({FieldDef {.name = "ID_Grp", .type = DataType::Int32}});
        groups.createDataSet();
        for (int g = 1; g <= 4; ++g) {
            groups.append();
            groups.fieldByName("ID_Grp").setAsInteger(g);
            groups.post();
        }
        groups.first();

        auto &main = add("main");
        main.ds->setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                                      FieldDef {.name = "Name", .type = DataType::String, .size = 20},
                                      FieldDef {.name = "Grp", .type = DataType::Int32}});
        main.ds->createDataSet();
        for (int i = 0; i < 25; ++i)
            post(*main.ds, true);
        main.ds->first();
        main.bind();

        auto &filtered = add("filtered");
        filtered.ds->cloneCursor(*main.ds, true);
        apply(filtered, {.index = "Name", .filterText = "Grp <> 2", .filtered = true});
        filtered.bind();

        auto &handled = add("handled");
        handled.ds->cloneCursor(*main.ds, true);
        // Shows groups 2 and 3, without the records whose ID is divisible by 3.
        apply(handled, {.index = "Grp;Name", .handler = true, .range = true, .rangeLo = 2, .rangeHi = 3});
        handled.bind();

        auto &detail = add("detail");
        detail.ds->cloneCursor(*main.ds, true);
        apply(detail, {.index = "Grp", .master = &groupSource});
        detail.bind();
    }

    // Returns a number from 0 to n - 1. It needs n of at least 1, which is why callers test
    // isEmpty() before drawing a row. One seed repeats the same run, though the distribution may
    // differ between standard libraries.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Performs one random operation on one random view, then compares all of them. Operations 0 to
    // 4 change rows, 5 moves the master, 6 to 9 change a view's definition, and 10 and 11 just
    // move the cursor.
    void step(int n)
    {
        const int op = pick(12);
        Bound &b = *m_bound[size_t(pick(int(m_bound.size())))];
        DataSet &ds = *b.ds;
        bool rowsOnly = true; // the step only inserts, changes or removes rows
        if (pick(6) == 0) {
            m_throwAt = pick(8) + 1; // the handler fails on one of its next calls
            rowsOnly = false;
        }
        try {
            switch (op) {
            case 0:
            case 1:
                ds.checkBrowseMode();
                post(ds, op == 0);
                break;
            case 2:
                ds.checkBrowseMode();
                if (!ds.isEmpty()) {
                    ds.setRecNo(pick(ds.recordCount()) + 1);
                    ds.edit();
                    // Field and value are drawn separately, so a name can be sent to the integer
                    // Grp. If that raises DataSetError, the catch below takes it and the views are
                    // still compared.
                    ds.fieldByName(pick(2) ? "Name" : "Grp")
                        .setAsString(pick(2) ? kNames[pick(10)] : std::to_string(pick(4) + 1));
                    ds.post();
                }
                break;
            case 3:
                ds.checkBrowseMode();
                if (!ds.isEmpty()) {
                    ds.setRecNo(pick(ds.recordCount()) + 1);
                    ds.deleteRecord();
                }
                break;
            case 4: // an insert left pending while others change the rows
                // The insert stays open across steps, so other views can change rows around it. A
                // later draw of this operation on the same view posts or cancels it.
                if (!ds.isEditing()) {
                    if (pick(2))
                        ds.append();
                    else
                        ds.insert();
                    ds.fieldByName("ID").setAsInteger(++m_nextId);
                    ds.fieldByName("Name").setAsString(kNames[pick(10)]);
                } else if (pick(2)) {
                    ds.cancel();
                } else {
                    ds.post();
                }
                break;
            case 5:
                rowsOnly = false;
                // Moving the master gives the detail a different set of rows, so a reset is
                // allowed here.
                groups.setRecNo(pick(groups.recordCount()) + 1);
                break;
            case 6: {
                rowsOnly = false;
                Settings s = b.settings;
                s.filterText = pick(2) ? "Grp <> " + std::to_string(pick(4) + 1) : "Name >= 'Б'";
                s.filtered = pick(3) != 0;
                apply(b, s);
                break;
            }
            case 7: {
                rowsOnly = false;
                Settings s = b.settings;
                // A detail depends on its Grp index and takes its rows from the master, so it gets
                // no range.
                if (s.master)
                    break;
                s.range = pick(2) != 0;
                s.index = "Grp;Name";
                s.rangeLo = pick(4) + 1;
                // Covers one or two groups. Drawing 4 can give 4 to 5, where the upper bound lies
                // past the last group.
                s.rangeHi = s.rangeLo + pick(2);
                apply(b, s);
                break;
            }
            case 8: {
                rowsOnly = false;
                Settings s = b.settings;
                // Another order would no longer start with Grp, which a range relies on.
                if (s.master || s.range)
                    break;
                const char *orders[] = {"", "Name", "Grp;Name", "ID"};
                s.index = orders[pick(4)];
                apply(b, s);
                break;
            }
            case 9: { // a clone made again from another dataset
                rowsOnly = false;
                // The first dataset is the source of the clones and cannot be cloned from itself.
                if (&b == m_bound[0].get())
                    break;
                b.ds->cloneCursor(*m_bound[0]->ds, true);
                apply(b, b.settings);
                break;
            }
            default:
                ds.checkBrowseMode();
                if (!ds.isEmpty())
                    ds.setRecNo(pick(ds.recordCount()) + 1);
                break;
            }
        } catch (const HandlerFailure &) {
            rowsOnly = false; // that view was rebuilt
            // The repair below runs the filter handler again, so the planned failure must be off
            // first.
            m_throwAt = 0;
            // apply() stores the settings before using them, so b.settings already holds the new
            // ones. For operations 10 and 11 this merely applies the same settings again.
            if (op >= 6) // a definition change stopped half way: make it whole
                apply(b, b.settings);
        } catch (const DataSetError &) {
        }
        // check() builds fresh datasets that use the same handler. A countdown left over from this
        // step would throw there, outside the try block.
        m_throwAt = 0;
        check(n, b.name, op, rowsOnly);
    }

    // Compares each view with a fresh clone and each model with its view, then records the rows
    // for the next step. An ASSERT leaves only this function, so the caller has to look for the
    // failure itself.
    void check(int n, const std::string &who, int op, bool rowsOnly)
    {
        SCOPED_TRACE("step " + std::to_string(n) + " on " + who + ", operation " + std::to_string(op));
        for (auto &b : m_bound) {
            DataSet &ds = *b->ds;
            SCOPED_TRACE(b->name);
            // the view against one built from nothing
            DataSet fresh("fresh");
            fresh.cloneCursor(*m_bound[0]->ds, true);
            apply(fresh, b->settings);
            ASSERT_EQ(rows(ds), rows(fresh));
            // the model against the view, the record being inserted at its place
            const int insertRow = ds.state() == DataSetState::Insert ? ds.recNo() - 1 : -1;
            // A pending insert is not in recordCount() but has a row in the model. With 10 records
            // and recNo() 3, the model has 11 rows and row 2 is the insert.
            ASSERT_EQ(b->model->rowCount(), ds.recordCount() + (insertRow >= 0 ? 1 : 0));
            const int idColumn = b->model->columnOf(&ds.fieldByName("ID"));
            // r counts model rows and pos counts records. They part at the insert row, after which
            // r is one ahead.
            for (int r = 0, pos = 0; r < b->model->rowCount(); ++r) {
                const QVariant id = b->model->data(b->model->index(r, idColumn), DataSetModel::ValueRole);
                if (r == insertRow) {
                    ASSERT_TRUE(b->model->isInsertRow(r));
                    ASSERT_EQ(id.toLongLong(), ds.fieldByName("ID").asInteger());
                    continue;
                }
                ASSERT_EQ(b->model->recordPosition(r), pos);
                ASSERT_EQ(id.toLongLong(), ds.valueAt(pos, ds.fieldByName("ID")).toInt()) << "row " << r;
                ++pos;
            }
            if (rowsOnly) {
                ASSERT_EQ(b->resets, 0) << "a row's change reset the model";
                for (const auto &[index, id] : b->marks) {
                    // A persistent index turns invalid when its row is removed, so only rows that
                    // survived are compared.
                    if (index.isValid()) {
                        ASSERT_EQ(index.data(DataSetModel::ValueRole).toLongLong(), id) << "row " << index.row();
                    }
                }
            }
            // Cleared after permitted resets too, so they are not blamed on the next step.
            b->resets = 0;
            b->marks.clear();
            for (int r = 0; r < b->model->rowCount(); ++r) {
                const QModelIndex index = b->model->index(r, idColumn);
                b->marks.emplace_back(index, index.data(DataSetModel::ValueRole).toLongLong());
            }
        }
    }

private:
    Bound &add(std::string name)
    {
        m_bound.push_back(std::make_unique<Bound>());
        m_bound.back()->name = std::move(name);
        m_bound.back()->ds = std::make_unique<DataSet>(m_bound.back()->name);
        return *m_bound.back();
    }

    void apply(Bound &b, const Settings &s)
    {
        b.settings = s;
        apply(*b.ds, s);
    }

    // The order matters. The old master and range are removed before the index changes, and the
    // new range or master link comes after the index it works on.
    void apply(DataSet &ds, const Settings &s)
    {
        ds.setMasterSource(nullptr);
        ds.setMasterFields("");
        ds.cancelRange();
        ds.setIndexFieldNames(s.index);
        if (s.handler)
            ds.onFilterRecord = [this](DataSet &d, bool &accept) {
                // Counts down the handler's calls: 3 lets two pass and throws on the third. Zero
                // means no failure is planned.
                if (m_throwAt > 0 && --m_throwAt == 0)
                    throw HandlerFailure();
                // Depends on the ID alone, so a view and its fresh copy accept the same records.
                accept = d.fieldByName("ID").asInteger() % 3 != 0;
            };
        ds.setFilterText(s.filterText);
        ds.setFiltered(s.filtered || s.handler);
        if (s.range)
            ds.setRange({Value::fromInt(s.rangeLo)}, {Value::fromInt(s.rangeHi)});
        if (s.master) {
            ds.setMasterSource(s.master);
            ds.setMasterFields("ID_Grp");
        }
    }

    void post(DataSet &ds, bool append)
    {
        if (append)
            ds.append();
        else
            ds.insert();
        // The counter moves on even if the post fails, so an ID is never used twice.
        ds.fieldByName("ID").setAsInteger(++m_nextId);
        ds.fieldByName("Name").setAsString(kNames[pick(10)]);
        if (ds.fieldByName("Grp").isNull()) { // a detail's new row has its master's group
            ds.fieldByName("Grp").setAsInteger(pick(4) + 1);
        }
        ds.post();
    }

    // Collects row identities in view order, so the comparison catches a wrong order as well as a
    // missing or extra row.
    static std::vector<RowId> rows(DataSet &ds)
    {
        std::vector<RowId> out;
        for (int i = 0; i < ds.recordCount(); ++i)
            out.push_back(ds.rowAt(i));
        return out;
    }

    std::mt19937 m_rng;
    int m_nextId = 0;
    int m_throwAt = 0;

public:
    DataSet groups {"Groups"};
    DataSource groupSource {&groups};

private:
    // The first entry is the source dataset: the others and every fresh copy are cloned from it,
    // so it must stay at index 0.
    std::vector<std::unique_ptr<Bound>> m_bound;
};

} // namespace

// Runs 12 seeds of 300 steps, 3600 in all. The seed and step in a failure's trace tell which run
// to repeat.
TEST(ExactChanges, RandomOperationsKeepEveryViewAndModelExact)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        World w(seed);
        for (int n = 0; n < 300; ++n) {
            w.step(n);
            // Without this the loop would go on after a failed check and bury the first mismatch
            // under later ones.
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}
