// A post completes everywhere or changes nothing: an observer that fails
// after the row is stored is reported once, with the dataset back in browse
// state, and never makes a second post store the row again.

#include <platform/db/dataset.h>
#include <platform/db/errors.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace db;

namespace {

// A source with two rows and a clone whose filter can be made to fail. The filter captures this,
// so a People must not be copied or moved once built.
struct People {
    DataSet ds {"People"};
    DataSet clone {"Clone"};
    bool throwing = false;
    int filterCalls = 0;

    People()
    {
        ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                                FieldDef {.name = "Name", .type = DataType::String, .size = 20}});
        ds.createDataSet();
        add(1, "Анна");
        add(2, "Борис");
        clone.cloneCursor(ds, true);
        clone.onFilterRecord = [this](DataSet &, bool &accept) {
            ++filterCalls;
            if (throwing) {
                // The flag is cleared before the throw, so the next filter call accepts its row.
                // Without that, rebuilding the clone's view would fail again and the later record
                // counts could not be checked.
                throwing = false; // once
                throw std::runtime_error("сбой фильтра");
            }
            accept = true;
        };
        clone.setFiltered(true);
    }
    void add(int id, const char *name)
    {
        ds.append();
        ds.fieldByName("ID").setAsInteger(id);
        ds.fieldByName("Name").setAsString(name);
        ds.post();
    }
};

} // namespace

TEST(SafePost, FailingCloneFilterDoesNotLeaveTheDataSetInInsertState)
{
    People p;
    p.ds.append();
    p.ds.fieldByName("ID").setAsInteger(3);
    p.ds.fieldByName("Name").setAsString("Вера");
    // Armed only after the fields are filled, so that the failure comes from the filter call made
    // during the post.
    p.throwing = true;
    EXPECT_THROW(p.ds.post(), std::runtime_error) << "the clone's error is reported";
    EXPECT_EQ(p.ds.state(), DataSetState::Browse) << "the row is stored: the post is complete";
    EXPECT_EQ(p.ds.table()->aliveCount(), 3u);
    // what the user would do next: post again
    p.ds.checkBrowseMode();
    // After a complete post the state is Browse and this branch is skipped. Were the dataset still
    // inserting, a second post here could store the row twice and make the count 4.
    if (p.ds.isEditing())
        p.ds.post();
    EXPECT_EQ(p.ds.table()->aliveCount(), 3u) << "no second row";
    EXPECT_EQ(p.ds.recordCount(), 3);
    EXPECT_EQ(p.ds.fieldByName("ID").asInteger(), 3) << "the new row is current";
    EXPECT_EQ(p.clone.recordCount(), 3) << "the failing view is rebuilt";
}

TEST(SafePost, FailingCloneFilterOnAnEditKeepsTheEditStored)
{
    People p;
    p.ds.first();
    p.ds.edit();
    p.ds.fieldByName("Name").setAsString("Алла");
    p.throwing = true;
    EXPECT_THROW(p.ds.post(), std::runtime_error);
    EXPECT_EQ(p.ds.state(), DataSetState::Browse);
    EXPECT_EQ(p.ds.fieldByName("Name").asString(), "Алла");
    // An edit adds no row, so the clone still has two; finding ID 1 there then shows that its view
    // reads the new name.
    EXPECT_EQ(p.clone.recordCount(), 2);
    ASSERT_TRUE(p.clone.locate("ID", {Value::fromInt(1)}));
    EXPECT_EQ(p.clone.fieldByName("Name").asString(), "Алла");
}

TEST(SafePost, EveryObserverRunsAndTheErrorIsReportedOnce)
{
    People p;
    DataSet second("Second");
    // This clone has no filter and is attached after the failing one, so its count of 3 shows that
    // the failure did not stop the remaining observers.
    second.cloneCursor(p.ds, true);
    DataSource src(&p.ds);
    int afterFailure = 0, listenerErrors = 0;
    // While this is false both listeners ignore events, so the one sent for the append neither
    // throws nor is counted.
    bool armed = false;
    src.addListener([&](DataEvent e, Field *) {
        if (armed && e == DataEvent::DataSetChanged) {
            ++listenerErrors;
            throw std::runtime_error("сбой элемента");
        }
    });
    // Registered after the throwing listener on the same source, so it is reached only if that
    // listener's exception does not end the round.
    src.addListener([&](DataEvent e, Field *) {
        if (armed && e == DataEvent::DataSetChanged)
            ++afterFailure;
    });
    bool afterPost = false;
    p.ds.afterPost = [&](DataSet &) { afterPost = true; };
    p.ds.append();
    p.ds.fieldByName("ID").setAsInteger(3);
    p.throwing = true;
    armed = true;
    int thrown = 0;
    try {
        p.ds.post();
    } catch (const std::runtime_error &e) {
        ++thrown;
        // Two failures happen in this post, the clone's filter and then the first listener. Only
        // the filter's text may come out.
        EXPECT_STREQ(e.what(), "сбой фильтра") << "the first failure is the one reported";
        EXPECT_EQ(p.ds.state(), DataSetState::Browse) << "reported once the dataset is in browse state";
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_TRUE(afterPost);
    EXPECT_EQ(second.recordCount(), 3) << "an observer after the failing one still ran";
    // A count of 1 also shows that the post sent this source a single DataSetChanged.
    EXPECT_EQ(listenerErrors, 1);
    EXPECT_EQ(afterFailure, 1) << "a listener after the failing one still ran";
}

TEST(SafePost, RefusedRowChangesNothing)
{
    People p;
    p.ds.append();
    p.ds.fieldByName("ID").setAsInteger(3);
    p.ds.fieldByName("Name").setAsString("Вера");
    // The handler runs before anything is stored, so its Abort leaves the table at two rows and
    // the typed values in the pending record.
    p.ds.beforePost = [](DataSet &) { throw Abort(); };
    EXPECT_THROW(p.ds.post(), Abort);
    EXPECT_EQ(p.ds.state(), DataSetState::Insert) << "nothing stored: still inserting";
    EXPECT_EQ(p.ds.table()->aliveCount(), 2u);
    EXPECT_EQ(p.ds.fieldByName("Name").asString(), "Вера");
    // With the handler gone, the same pending record can be posted without filling it again, and
    // the count goes from 2 to 3.
    p.ds.beforePost = nullptr;
    p.ds.post();
    EXPECT_EQ(p.ds.table()->aliveCount(), 3u);
}
