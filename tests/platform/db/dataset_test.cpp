/*
 * Checks the in-memory data set and the text layer under it, from Russian collation and
 * Windows-1251 values to orders, filters, links, clones and saved packets. Most data set tests
 * fill a fresh set with the same five people through fillPeople(), change it and compare the IDs
 * that ids() reads from the current view. Refused operations are expected to throw DataSetError,
 * or Abort when a handler stops them, and to leave the set as it was. The large tests draw their
 * data from generators with fixed seeds, so a failure repeats on the next run.
 */
#include <platform/db/collation.h>
#include <platform/db/cp1251.h>
#include <platform/db/dataset.h>
#include <platform/db/errors.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <fstream>
#include <sstream>

using namespace db;

namespace {

// Name holds at most 20 characters; the tests that expect a refusal use 21.
std::vector<FieldDef> peopleDefs()
{
    FieldDef id {.name = "ID", .type = DataType::Int32};
    FieldDef name {.name = "Name", .type = DataType::String, .size = 20};
    FieldDef grp {.name = "Grp", .type = DataType::Int32};
    return {id, name, grp};
}

// Leaves the set browsing with the new row current. Under an order the posted row moves to its
// sorted place, so it need not be the last.
void addRow(DataSet &ds, int id, const std::string &name, int grp)
{
    ds.append();
    ds.fieldByName("ID").setAsInteger(id);
    ds.fieldByName("Name").setAsString(name);
    ds.fieldByName("Grp").setAsInteger(grp);
    ds.post();
}

// ID / Name / Grp: 1 Иван 10, 2 Анна 20, 3 борис 10, 4 Борис 20, 5 ёж 10
void fillPeople(DataSet &ds)
{
    ds.setStoredDefinition(peopleDefs());
    ds.createDataSet();
    addRow(ds, 1, "Иван", 10);
    addRow(ds, 2, "Анна", 20);
    addRow(ds, 3, "борис", 10);
    addRow(ds, 4, "Борис", 20);
    addRow(ds, 5, "ёж", 10);
    // Tests count on starting at record 1, Иван, while the appends above end on record 5.
    ds.first();
}

// Reads the visible rows in their present order, so filter, range and master link all show in the
// result. The walk moves the cursor and fires scroll events, which matters to tests with handlers
// attached.
std::vector<int> ids(DataSet &ds)
{
    std::vector<int> out;
    Bookmark b = ds.bookmark();
    for (ds.first(); !ds.eof(); ds.next())
        out.push_back(int(ds.fieldByName("ID").asInteger()));
    // The bookmark may lead nowhere, as in an empty view, so it is checked before going back.
    if (ds.bookmarkValid(b))
        ds.gotoBookmark(b);
    return out;
}

// Records the names of events in the order they fire. The handlers hold a pointer to this object,
// so it must stay in place for as long as the data set can call them.
struct EventLog {
    std::vector<std::string> events;
    void attach(DataSet &ds)
    {
        // Builds one handler per event. Attaching replaces whatever handlers the set had, so a
        // test that wants its own installs it afterwards.
        auto rec = [this](const char *name) { return [this, name](DataSet &) { events.push_back(name); }; };
        ds.beforeInsert = rec("beforeInsert");
        ds.onNewRecord = rec("newRecord");
        ds.afterInsert = rec("afterInsert");
        ds.beforeEdit = rec("beforeEdit");
        ds.afterEdit = rec("afterEdit");
        ds.beforePost = rec("beforePost");
        ds.afterPost = rec("afterPost");
        ds.beforeCancel = rec("beforeCancel");
        ds.afterCancel = rec("afterCancel");
        ds.beforeDelete = rec("beforeDelete");
        ds.afterDelete = rec("afterDelete");
        ds.beforeScroll = rec("beforeScroll");
        ds.afterScroll = rec("afterScroll");
    }
    std::string joined() const
    {
        std::string s;
        for (const auto &e : events)
            s += (s.empty() ? "" : ",") + e;
        return s;
    }
};

} // namespace

TEST(Collation, RussianOrderWithCaseAsTieBreak)
{
    // Neighbours are compared both ways. Case decides only when the letters are equal: А comes
    // before аб although а comes before А. ё is a letter of its own between е and ж, not a variant
    // of е.
    const std::vector<std::string> ordered = {"а", "А", "аб", "Аб", "б", "Б", "е", "ё", "Ё", "ж", "я", "Я"};
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(compareText(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compareText(ordered[i + 1], ordered[i]), 0);
    }
    EXPECT_EQ(compareText("Иван", "Иван"), 0);
    // With the last argument true, case does not break the tie and the two names are equal.
    EXPECT_EQ(compareText("борис", "Борис", true), 0);
    // A text that is the beginning of another sorts before it.
    EXPECT_LT(compareText("Ива", "Иван"), 0);
    EXPECT_TRUE(textStartsWith("Насос", "нас", true));
    EXPECT_FALSE(textStartsWith("Насос", "нас", false));
}

// Text held as Windows-1251 compares and keys exactly as its UTF-8 does,
// on every pair of single bytes and on pairs that differ late or only in
// case, ё, digits, punctuation or Latin against Cyrillic.
TEST(Collation, Cp1251FormGivesTheSameOrderAsUtf8)
{
    // The first 256 entries are single bytes, already in Windows-1251. The literals added after
    // them are UTF-8 and are converted below, which is why that loop starts at index 256.
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b)
        texts.push_back(std::string(1, char(b)));
    for (const char *t : {"",          "е",
                          "ё",         "Е",
                          "Ё",         "еж",
                          "ёж",        "Ёж",
                          "ель",       "Ель",
                          "ЕЛЬ",       "10",
                          "9",         "1a",
                          "1А",        "a",
                          "A",         "а",
                          "А",         "Насос",
                          "насос",     "НАСОС",
                          "Насос 1",   "Насос-1",
                          "Насос.1",   "Насос №1",
                          "Насос «А»", "Насос\u00a0А",
                          "Nasos",     "nasos",
                          "Zz",        "Яя",
                          "Ѓ",         "ѓ",
                          "Ђ",         "ђ",
                          "Ї",         "ї",
                          "Ў",         "ў",
                          "№",         "—",
                          "–",         "-",
                          "…",         "€",
                          "™",         "a b",
                          "ab",        "a-b",
                          "a'b",       "строка",
                          "строкА",    "стрoка" /* Latin o */,
                          "\x98"})
        texts.push_back(t);
    // every UTF-8 text here comes from its bytes, so both forms hold the same text
    for (int i = 256; i < int(texts.size()); ++i) {
        std::string bytes;
        // A literal that cannot be converted stays as the raw bytes it is.
        if (utf8ToCp1251(texts[size_t(i)], bytes))
            texts[size_t(i)] = bytes;
    }
    for (const std::string &a : texts)
        for (const std::string &b : texts) {
            const std::string ua = cp1251ToUtf8(a), ub = cp1251ToUtf8(b);
            for (bool noCase : {false, true}) {
                // The UTF-8 comparison is the reference. Both sides in Windows-1251, and each mix
                // of the two forms, must return the very same number and not merely the same sign.
                const int expected = compareText(ua, ub, noCase);
                ASSERT_EQ(compareText(a, TextForm::Cp1251, b, TextForm::Cp1251, noCase), expected) << ua << " / " << ub;
                ASSERT_EQ(compareText(a, TextForm::Cp1251, ub, TextForm::Utf8, noCase), expected) << ua << " / " << ub;
                ASSERT_EQ(compareText(ua, TextForm::Utf8, b, TextForm::Cp1251, noCase), expected) << ua << " / " << ub;
                ASSERT_EQ(Value::compare(InPlaceValue::borrowedCp1251(a), Value::fromText(ub), noCase), expected);
            }
            // Equality has no case option: two values are equal exactly when their UTF-8 texts
            // are.
            ASSERT_EQ(InPlaceValue::borrowedCp1251(a) == Value::fromText(ub), ua == ub) << ua << " / " << ub;
        }
    for (const std::string &a : texts)
        for (bool noCase : {false, true}) {
            // Sort keys made from either form must match byte for byte, otherwise rows keyed from
            // different forms could not be compared with each other.
            std::string utf8Key, cp1251Key;
            appendCollationKey(utf8Key, cp1251ToUtf8(a), noCase);
            appendCollationKey(cp1251Key, a, TextForm::Cp1251, noCase);
            ASSERT_EQ(cp1251Key, utf8Key) << cp1251ToUtf8(a);
        }
}

// A view reading Windows-1251 in place reads as UTF-8 everywhere; a Value
// made of it owns UTF-8, and a view of a view keeps reading the same bytes.
TEST(Text, Cp1251ValuesReadAsUtf8)
{
    // The literal is split before the last digit because a hex escape takes in every hex digit
    // after it: the 1 would otherwise become part of \xB9.
    const std::string held = "\xCD\xE0\xF1\xEE\xF1 \xB9"
                             "1"; // Насос №1
    // The value reads the bytes of held and does not copy them, so held has to outlive it.
    const InPlaceValue v = InPlaceValue::borrowedCp1251(held);
    EXPECT_TRUE(v.isText());
    EXPECT_EQ(v.textForm(), TextForm::Cp1251);
    EXPECT_EQ(v.toText(), "Насос №1");
    std::string scratch;
    EXPECT_EQ(v.utf8(scratch), "Насос №1");
    EXPECT_EQ(v.textForm(), TextForm::Cp1251) << "utf8() leaves the value as it is";
    // Taken while v still reads Windows-1251. When v decodes itself below, this view must go on
    // reading the original bytes correctly.
    const InPlaceValue view = InPlaceValue::viewOf(v);
    const Value copy = v;
    EXPECT_FALSE(copy.readsInPlace());
    EXPECT_EQ(copy.textForm(), TextForm::Utf8);
    EXPECT_EQ(copy.storedBytes(), "Насос №1");
    EXPECT_TRUE(copy == v && v == copy);
    EXPECT_EQ(v.rawString(), "Насос №1");
    EXPECT_EQ(v.textForm(), TextForm::Utf8) << "decoded once, into the value itself";
    EXPECT_EQ(held,
              "\xCD\xE0\xF1\xEE\xF1 \xB9"
              "1")
        << "the held bytes stay as they are";
    EXPECT_EQ(view.rawString(), "Насос №1");
    const std::string number = "12,5";
    const InPlaceValue ascii = InPlaceValue::borrowedCp1251(number);
    // A decimal comma is accepted for a floating number, but the text is not a whole number, and
    // toInt() gives 0 rather than 12.
    EXPECT_EQ(ascii.toInt(), 0);
    EXPECT_EQ(ascii.toDouble(), 12.5);
    // The same address proves that pure ASCII was neither decoded nor copied.
    EXPECT_EQ(ascii.rawString().data(), number.data()) << "ASCII needs no decoding";
}

// A value kept in a Value owns its text: the table loaded again (its text
// store freed) leaves it whole, for plain and calculated-internal columns
// and for a value taken out of a container too.
TEST(Text, KeptValuesOutliveTheTablesReload)
{
    // A packet built by hand: one text column and two rows, with one status entry and one cell per
    // row.
    Packet p;
    FieldDef name;
    name.name = "Name";
    name.type = DataType::String;
    name.size = 40;
    p.fields = {name};
    p.status = {0, 0};
    p.cells = {Value::fromText("Насос питательный №1"), Value::fromText("Кавитация на входе")};
    DataSet ds("Kept");
    ds.loadFromPacket(p);
    ds.first();
    // Three ways of keeping a value are covered: constructed from the field, pushed into a vector,
    // and below assigned to an existing Value. Each must end up owning its text.
    Value kept = ds.fieldByName("Name").value();
    EXPECT_FALSE(kept.readsInPlace());
    std::vector<Value> held;
    held.push_back(ds.fieldByName("Name").value());
    const Value assigned = [&] {
        Value v;
        v = ds.valueAt(1, ds.fieldByName("Name"));
        return v;
    }();
    Packet other = p;
    other.cells = {Value::fromText("x"), Value::fromText("y")};
    ds.loadFromPacket(other);
    ds.loadFromPacket(other); // the first store is gone for good
    EXPECT_EQ(kept.toText(), "Насос питательный №1");
    EXPECT_EQ(held[0].toText(), "Насос питательный №1");
    EXPECT_EQ(assigned.toText(), "Кавитация на входе");
}

TEST(Text, Cp1251RoundTripAndRefusal)
{
    std::string bytes;
    ASSERT_TRUE(utf8ToCp1251("Насос №1", bytes));
    EXPECT_EQ(bytes,
              std::string("\xCD\xE0\xF1\xEE\xF1 \xB9"
                          "1"));
    EXPECT_EQ(cp1251ToUtf8(bytes), "Насос №1");
    // Length counts characters and not bytes: the five Cyrillic letters take ten bytes in UTF-8.
    EXPECT_EQ(utf8Length("Насос"), 5u);

    DataSet ds("People");
    fillPeople(ds);
    ds.edit();
    try {
        // The snowman has no place in Windows-1251, so the assignment itself throws, before any
        // post, and the message names the character.
        ds.fieldByName("Name").setAsString("Насос ☃");
        FAIL() << "a character outside Windows-1251 was accepted";
    } catch (const DataSetError &e) {
        EXPECT_NE(std::string(e.what()).find("☃"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Иван") << "the refused value must not replace the old one";
    // One character more than the 20 the field holds.
    EXPECT_THROW(ds.fieldByName("Name").setAsString(std::string(21, 'x')), DataSetError);
    ds.cancel();
}

TEST(DataSetEvents, ClassicOrderAndStates)
{
    DataSet ds("People");
    fillPeople(ds);
    EventLog log;
    log.attach(ds);
    std::vector<DataSetState> statesInAfterInsert;
    // Installed after attach(), which would overwrite it. It logs the same name and also notes the
    // state the handler sees.
    ds.afterInsert = [&](DataSet &d) {
        log.events.push_back("afterInsert");
        statesInAfterInsert.push_back(d.state());
    };

    ds.insert();
    // beforeInsert comes first, while the insert can still be refused; the scroll pair encloses
    // the filling of the new record and afterInsert.
    EXPECT_EQ(log.joined(), "beforeInsert,beforeScroll,newRecord,afterInsert,afterScroll");
    EXPECT_EQ(statesInAfterInsert.at(0), DataSetState::Insert);
    ds.fieldByName("ID").setAsInteger(6);
    // Cleared after the field is set, so only the events of the post are compared.
    log.events.clear();
    ds.post();
    EXPECT_EQ(log.joined(), "beforePost,afterPost");
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 6);

    log.events.clear();
    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    ds.cancel();
    EXPECT_EQ(log.joined(), "beforeEdit,afterEdit,beforeCancel,afterCancel");

    log.events.clear();
    ds.deleteRecord();
    // A delete moves to another row, so the scroll events are woven into the delete events instead
    // of following them.
    EXPECT_EQ(log.joined(), "beforeDelete,beforeScroll,afterDelete,afterScroll");
    EXPECT_EQ(ds.recordCount(), 5);

    // moving while editing posts a modified record and cancels an untouched one
    ds.first();
    ds.edit();
    // This change makes the record modified, so next() posts it. The second edit below changes
    // nothing, and next() cancels it instead.
    ds.fieldByName("Name").setAsString("Пётр");
    log.events.clear();
    ds.next();
    EXPECT_EQ(log.joined(), "beforePost,afterPost,beforeScroll,afterScroll");
    ds.edit();
    log.events.clear();
    ds.next();
    EXPECT_EQ(log.joined(), "beforeCancel,afterCancel,beforeScroll,afterScroll");
}

TEST(DataSetEvents, AbortFromEachBeforeEventLeavesDataSetConsistent)
{
    // arm installs a handler that throws, operation runs into it, and the last two members give
    // the state and row count that must remain.
    struct Case {
        const char *name;
        std::function<void(DataSet &)> arm;
        std::function<void(DataSet &)> operation;
        DataSetState expectedState;
        int expectedCount;
    };
    // An abort before an event stops the operation in the state it started from. afterInsert
    // differs: the set is already inserting when it throws, so Insert stays, with 5 rows because
    // nothing was posted.
    auto abort = [](DataSet &) { throw Abort(); };
    const std::vector<Case> cases = {
        {"beforeInsert", [&](DataSet &d) { d.beforeInsert = abort; }, [](DataSet &d) { d.insert(); },
         DataSetState::Browse, 5},
        {"afterInsert", [&](DataSet &d) { d.afterInsert = abort; }, [](DataSet &d) { d.insert(); },
         DataSetState::Insert, 5},
        {"beforeEdit", [&](DataSet &d) { d.beforeEdit = abort; }, [](DataSet &d) { d.edit(); }, DataSetState::Browse,
         5},
        {"beforePost", [&](DataSet &d) { d.beforePost = abort; },
         [](DataSet &d) {
             d.edit();
             d.fieldByName("Name").setAsString("Х");
             d.post();
         },
         DataSetState::Edit, 5},
        {"beforeCancel", [&](DataSet &d) { d.beforeCancel = abort; },
         [](DataSet &d) {
             d.edit();
             d.cancel();
         },
         DataSetState::Edit, 5},
        {"beforeDelete", [&](DataSet &d) { d.beforeDelete = abort; }, [](DataSet &d) { d.deleteRecord(); },
         DataSetState::Browse, 5},
        {"beforeScroll", [&](DataSet &d) { d.beforeScroll = abort; }, [](DataSet &d) { d.next(); },
         DataSetState::Browse, 5},
    };
    for (const Case &c : cases) {
        DataSet ds("People");
        fillPeople(ds);
        c.arm(ds);
        EXPECT_THROW(c.operation(ds), Abort) << c.name;
        EXPECT_EQ(ds.state(), c.expectedState) << c.name;
        EXPECT_EQ(ds.recordCount(), c.expectedCount) << c.name;
        EXPECT_EQ(ds.recNo(), 1) << c.name;
        // In three cases the set is still editing. The beforeCancel handler may be the one that
        // throws, so it is removed before the cancel that cleans up.
        if (ds.isEditing()) {
            ds.beforeCancel = nullptr;
            ds.cancel();
        }
        // ids() moves the cursor, so an armed beforeScroll would throw there too.
        ds.beforeScroll = nullptr;
        EXPECT_EQ(ids(ds), (std::vector<int> {1, 2, 3, 4, 5})) << c.name;
    }
}

TEST(DataSetEdit, CancelInAfterInsertDiscardsTheNewRow)
{
    DataSet ds("People");
    fillPeople(ds);
    ds.setRecNo(3);
    // The handler drops the new row itself and then aborts. insert() ends with the exception, yet
    // the set is browsing again on the row that was current before, ID 3.
    ds.afterInsert = [](DataSet &d) {
        d.cancel();
        throw Abort();
    };
    EXPECT_THROW(ds.insert(), Abort);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 3);
}

TEST(DataSetOrder, SortsByRussianAlphabet)
{
    DataSet ds("People");
    fillPeople(ds);
    // Field names are matched without regard to case: NAME finds Name.
    ds.setIndexFieldNames("NAME");
    std::vector<std::string> names;
    for (ds.first(); !ds.eof(); ds.next())
        names.push_back(ds.fieldByName("Name").asString());
    EXPECT_EQ(names, (std::vector<std::string> {"Анна", "борис", "Борис", "ёж", "Иван"}));

    // Grp runs up and Name runs down within it. Group 10 gives Иван, ёж, борис (1, 5, 3) and group
    // 20 gives Борис, Анна (4, 2).
    ds.addIndexDef({.name = "ByGrpName", .fields = "Grp;Name", .descFields = "Name"});
    ds.setIndexName("ByGrpName");
    EXPECT_EQ(ids(ds), (std::vector<int> {1, 5, 3, 4, 2}));
    EXPECT_THROW(ds.setIndexFieldNames("Nope"), DataSetError);
    EXPECT_EQ(ids(ds), (std::vector<int> {1, 5, 3, 4, 2})) << "a failed change keeps the old order";
}

TEST(DataSetOrder, PostedRowTakesItsPlaceAndStaysCurrent)
{
    DataSet ds("People");
    fillPeople(ds);
    ds.setIndexFieldNames("Name");
    ds.first(); // Анна
    ds.edit();
    // Яна sorts after the other four names, so the posted row goes from first to fifth and the
    // cursor goes with it.
    ds.fieldByName("Name").setAsString("Яна");
    ds.post();
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(ds.recNo(), 5);
    addRow(ds, 6, "Аарон", 30);
    // Аарон sorts before the rest, so the appended row ends up as record 1 and is still current.
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 6);
}

TEST(DataSetFilter, TextAndEventAndSwitch)
{
    DataSet ds("People");
    fillPeople(ds);
    // Group 10 holds 1, 3 and 5, and of these only борис begins with б, so ID 3 alone passes.
    ds.setFilterText("Grp = 10 and Name like 'б%'");
    EXPECT_EQ(ds.recordCount(), 5) << "the text acts only while filtering is on";
    ds.setFiltered(true);
    EXPECT_EQ(ids(ds), (std::vector<int> {3}));
    ds.setFilterText("");
    // With the text empty the handler alone decides: odd IDs pass. refilter() applies it to the
    // rows already there.
    ds.onFilterRecord = [](DataSet &d, bool &accept) { accept = d.fieldByName("ID").asInteger() % 2 == 1; };
    ds.refilter();
    EXPECT_EQ(ids(ds), (std::vector<int> {1, 3, 5}));
    // a posted row that fails the filter leaves the view
    ds.first();
    ds.edit();
    // 8 is even, so the row fails the handler's test once it is posted.
    ds.fieldByName("ID").setAsInteger(8);
    ds.post();
    EXPECT_EQ(ids(ds), (std::vector<int> {3, 5}));
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);

    try {
        ds.setFiltered(false);
        // The comparison lacks its right side. Whichever of the two calls refuses it, filtering
        // must stay off and all five rows visible.
        ds.setFilterText("Grp = ");
        ds.setFiltered(true);
        FAIL() << "bad filter accepted";
    } catch (const DataSetError &e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(ds.filtered());
    EXPECT_EQ(ds.recordCount(), 5);
}

TEST(DataSetRange, OnCurrentIndex)
{
    DataSet ds("People");
    fillPeople(ds);
    ds.setIndexFieldNames("Grp;ID");
    // The bounds may give fewer values than the index has fields: here Grp alone is compared, and
    // every ID in group 20 passes.
    ds.setRange({Value::fromInt(20)}, {Value::fromInt(20)});
    EXPECT_EQ(ids(ds), (std::vector<int> {2, 4}));
    // Both bounds are inclusive: (10, 3) to (10, 5) keeps 3 and 5 and leaves out 1, which sorts
    // lower in the same group.
    ds.setRange({Value::fromInt(10), Value::fromInt(3)}, {Value::fromInt(10), Value::fromInt(5)});
    EXPECT_EQ(ids(ds), (std::vector<int> {3, 5}));
    ds.cancelRange();
    EXPECT_EQ(ds.recordCount(), 5);
}

TEST(DataSetMasterDetail, DetailFollowsMasterAndNewRowsGetTheLink)
{
    DataSet groups("Groups");
    groups.setStoredDefinition({FieldDef {.name = "ID_Grp", .type = DataType::Int32}});
    groups.createDataSet();
    // Group 30 has nobody in it, which gives the empty detail checked further down.
    for (int g : {10, 20, 30}) {
        groups.append();
        groups.fieldByName("ID_Grp").setAsInteger(g);
        groups.post();
    }
    DataSource src(&groups);
    DataSet people("People");
    fillPeople(people);
    int scrolls = 0;
    people.afterScroll = [&](DataSet &) { ++scrolls; };
    people.setMasterSource(&src);
    people.setIndexFieldNames("Grp");
    // The master fields pair with the detail's index fields by position: ID_Grp of the current
    // group selects the people with that Grp.
    people.setMasterFields("ID_Grp");

    groups.first();
    EXPECT_EQ(ids(people), (std::vector<int> {1, 3, 5}));
    // Reset after ids(), whose own walk scrolls the detail, so that the count starts anew before
    // the master moves.
    scrolls = 0;
    groups.next();
    EXPECT_EQ(ids(people), (std::vector<int> {2, 4}));
    EXPECT_GT(scrolls, 0);
    groups.next();
    EXPECT_TRUE(people.isEmpty());

    people.insert();
    // The new row gets the master's key by itself. Without it the row would fall outside the range
    // it was inserted into.
    EXPECT_EQ(people.fieldByName("Grp").asInteger(), 30);
    people.fieldByName("ID").setAsInteger(9);
    people.post();
    EXPECT_EQ(ids(people), (std::vector<int> {9}));

    // a master change of its key re-ranges the detail
    groups.edit();
    // The detail follows the key while the master's edit is still pending, without a post, and the
    // cancel takes it back to group 30.
    groups.fieldByName("ID_Grp").setAsInteger(20);
    EXPECT_EQ(ids(people), (std::vector<int> {2, 4}));
    groups.cancel();
    EXPECT_EQ(ids(people), (std::vector<int> {9}));

    // while the master's controls are off the detail stays; it follows afterwards
    groups.disableControls();
    groups.first();
    EXPECT_EQ(ids(people), (std::vector<int> {9}));
    groups.enableControls();
    EXPECT_EQ(ids(people), (std::vector<int> {1, 3, 5}));
}

TEST(DataSetMasterDetail, ADetailOutlivesItsMastersSource)
{
    DataSet groups("Groups");
    groups.setStoredDefinition({FieldDef {.name = "ID_Grp", .type = DataType::Int32}});
    groups.createDataSet();
    for (int g : {10, 20}) {
        groups.append();
        groups.fieldByName("ID_Grp").setAsInteger(g);
        groups.post();
    }
    groups.first();
    // Held by pointer so that it can be destroyed while the detail still refers to it.
    auto src = std::make_unique<DataSource>(&groups);
    DataSet people("People");
    fillPeople(people);
    people.setIndexFieldNames("Grp");
    people.setMasterSource(src.get());
    people.setMasterFields("ID_Grp");
    ASSERT_EQ(ids(people), (std::vector<int> {1, 3, 5}));

    src.reset();
    EXPECT_EQ(people.masterSource(), nullptr) << "the link reads null once its source is gone";
    // the detail keeps the rows it showed and follows the master no more
    groups.next();
    EXPECT_EQ(ids(people), (std::vector<int> {1, 3, 5}));
    people.insert();
    people.fieldByName("ID").setAsInteger(6);
    // No link fills in the group any more, so it is set by hand; 10 puts the row among the ones
    // the detail still shows.
    people.fieldByName("Grp").setAsInteger(10);
    people.post();
    EXPECT_EQ(ids(people), (std::vector<int> {1, 3, 5, 6}));
    people.setMasterSource(nullptr); // nothing to unregister from
}

TEST(DataSetClone, SeesEveryRowWhileSourceIsFilteredAndLinked)
{
    DataSet groups("Groups");
    groups.setStoredDefinition({FieldDef {.name = "ID_Grp", .type = DataType::Int32}});
    groups.createDataSet();
    groups.append();
    groups.fieldByName("ID_Grp").setAsInteger(10);
    groups.post();
    DataSource src(&groups);

    DataSet people("People");
    fillPeople(people);
    people.setIndexFieldNames("Grp");
    people.setMasterSource(&src);
    people.setMasterFields("ID_Grp");
    // Only борис and Борис contain р. The link leaves group 10, so just ID 3 remains visible.
    people.setFilterText("Name like '%р%'");
    people.setFiltered(true);
    ASSERT_EQ(ids(people), (std::vector<int> {3}));

    DataSet reset("Reset");
    // Called with true, the clone starts without the filter and the link of its source and shows
    // all five rows.
    reset.cloneCursor(people, true);
    EXPECT_EQ(reset.recordCount(), 5);

    DataSet kept("Kept");
    // Called with false and then true, the clone takes over the filter and the link, and so shows
    // the same single row.
    kept.cloneCursor(people, false, true);
    EXPECT_EQ(ids(kept), (std::vector<int> {3}));
    kept.setMasterSource(nullptr);
    kept.setMasterFields("");
    EXPECT_EQ(ids(kept), (std::vector<int> {3, 4})) << "filtered, but of every group";

    // changes through one cursor are seen by the others
    reset.first();
    reset.edit();
    // Ирина contains р, so row 1 now passes the filter. The post goes through one cursor, yet both
    // filtered cursors pick the row up.
    reset.fieldByName("Name").setAsString("Ирина");
    reset.post();
    EXPECT_EQ(ids(kept), (std::vector<int> {1, 3, 4}));
    EXPECT_EQ(ids(people), (std::vector<int> {1, 3}));
}

TEST(DataSetBookmarks, ValidityAfterDeletes)
{
    DataSet ds("People");
    fillPeople(ds);
    // Two bookmarks are taken, one on the row about to be deleted and one beyond it. Only the
    // first may turn invalid, even though the position of the second shifts by one.
    ds.setRecNo(2);
    Bookmark two = ds.bookmark();
    ds.setRecNo(4);
    Bookmark four = ds.bookmark();
    ds.setRecNo(2);
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 3) << "the next row becomes current";
    EXPECT_FALSE(ds.bookmarkValid(two));
    EXPECT_THROW(ds.gotoBookmark(two), DataSetError);
    ASSERT_TRUE(ds.bookmarkValid(four));
    ds.gotoBookmark(four);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 4);
    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 4) << "deleting the last row moves to the new last";
}

TEST(DataSetNavigation, EofBofAndMoveBy)
{
    DataSet ds("People");
    fillPeople(ds);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    // moveBy returns the distance really covered: from row 1 of 5 it can go only 4 on. Trying to
    // pass the last row is what sets eof.
    EXPECT_EQ(ds.moveBy(10), 4);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 5);
    EXPECT_EQ(ds.moveBy(-2), -2);
    EXPECT_EQ(ds.recNo(), 3);
    // From row 3 only two steps back are possible, so the result is -2 and bof is set.
    EXPECT_EQ(ds.moveBy(-10), -2);
    EXPECT_TRUE(ds.bof());
    ds.prior();
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.recNo(), 1);
}

TEST(DataSetSearch, LocateAndLookup)
{
    DataSet ds("People");
    fillPeople(ds);
    // One search from the first row, with the ID of the row it must stop at.
    struct Case {
        const char *fields;
        std::vector<Value> keys;
        LocateOptions options;
        int expectedId; // 0: not found
    };
    // The first match in the present order wins: БОРИС without case finds борис (3) before Борис
    // (4), while the partial key Бор with case passes 3 by and finds 4. Several fields take their
    // keys by position, and a number can be given as text.
    const std::vector<Case> cases = {
        {"Name", {Value::fromText("Борис")}, {}, 4},
        {"name", {Value::fromText("борис")}, {}, 3},
        {"Name", {Value::fromText("БОРИС")}, {.caseInsensitive = true}, 3},
        {"Name", {Value::fromText("Бор")}, {.partialKey = true}, 4},
        {"Name", {Value::fromText("бор")}, {.caseInsensitive = true, .partialKey = true}, 3},
        {"Name", {Value::fromText("Бор")}, {}, 0},
        // exact keys are checked as a stored text would be: trailing blanks go,
        // a text the code page cannot hold or too long for the field finds nothing
        {"Name", {Value::fromText("ёж")}, {}, 5},
        {"Name", {Value::fromText("Борис  ")}, {}, 4},
        {"Name", {Value::fromText("Бо\u65E5рис")}, {}, 0},
        {"Name", {Value::fromText("Борис Борисович Борисов")}, {}, 0},
        {"Name", {Value::fromText("Ivan")}, {}, 0},
        {"Grp;Name", {Value::fromInt(20), Value::fromText("Борис")}, {}, 4},
        {"ID", {Value::fromText("5")}, {}, 5},
        {"ID", {Value::fromInt(42)}, {}, 0},
    };
    for (const Case &c : cases) {
        // Each search starts from record 1, so a failed one can be recognised by the cursor still
        // being there.
        ds.first();
        bool found = ds.locate(c.fields, c.keys, c.options);
        EXPECT_EQ(found, c.expectedId != 0) << c.fields;
        if (found)
            EXPECT_EQ(ds.fieldByName("ID").asInteger(), c.expectedId) << c.fields;
        else
            EXPECT_EQ(ds.recNo(), 1) << "a failed locate keeps the current row";
    }
    ds.setRecNo(2);
    EXPECT_EQ(ds.lookup("ID", {Value::fromInt(4)}, "Name").toText(), "Борис");
    // A key that is not found gives a null value and no exception, while an unknown field name
    // throws.
    EXPECT_TRUE(ds.lookup("ID", {Value::fromInt(99)}, "Name").isNull());
    EXPECT_EQ(ds.recNo(), 2) << "lookup does not move";
    EXPECT_THROW(ds.locate("Nope", {Value::fromInt(1)}), DataSetError);
}

TEST(DataSetFields, LookupCalculatedAndInternalCalculated)
{
    DataSet groups("Groups");
    groups.setStoredDefinition({FieldDef {.name = "ID_Grp", .type = DataType::Int32},
                                FieldDef {.name = "Title", .type = DataType::String, .size = 20}});
    groups.createDataSet();
    for (auto [id, title] : std::vector<std::pair<int, std::string>> {{10, "Первая"}, {20, "Вторая"}}) {
        groups.append();
        groups.fieldByName("ID_Grp").setAsInteger(id);
        groups.fieldByName("Title").setAsString(title);
        groups.post();
    }

    DataSet ds("People");
    ds.setStoredDefinition(peopleDefs());
    ds.addField({.name = "ID", .type = DataType::Int32});
    ds.addField({.name = "Name", .type = DataType::String, .size = 20, .label = "Имя"});
    ds.addField({.name = "Grp", .type = DataType::Int32});
    // The value comes from another set: Grp is looked up in ID_Grp of groups, and Title of the row
    // found is shown. groups is declared first, so it outlives the set that refers to it.
    ds.addField({.name = "GrpTitle",
                 .kind = FieldKind::Lookup,
                 .type = DataType::String,
                 .size = 20,
                 .lookupDataSet = &groups,
                 .keyFields = "Grp",
                 .lookupKeyFields = "ID_Grp",
                 .lookupResultField = "Title"});
    // Pos is stored with the row and Upper is not. That is why the filter below can test Pos, and
    // why the value it tests can differ from the one shown now.
    ds.addField({.name = "Pos", .kind = FieldKind::InternalCalc, .type = DataType::Int32});
    ds.addField({.name = "Upper", .kind = FieldKind::Calculated, .type = DataType::String, .size = 40});
    int calcRuns = 0;
    ds.onCalcFields = [&](DataSet &d) {
        ++calcRuns;
        // The position depends on the order in force when the handler runs, which the test uses to
        // tell a stored value from a fresh one.
        d.fieldByName("Pos").setAsInteger(d.recNo());
        d.fieldByName("Upper").setAsString(d.fieldByName("Name").asString() + "!");
    };
    ds.createDataSet();
    addRow(ds, 1, "Иван", 20);
    addRow(ds, 2, "Анна", 10);
    ds.first();
    EXPECT_EQ(ds.fieldByName("Name").displayLabel(), "Имя");
    EXPECT_EQ(ds.fieldByName("Grp").displayLabel(), "Grp");
    EXPECT_EQ(ds.fieldByName("GrpTitle").asString(), "Вторая");
    EXPECT_EQ(ds.fieldByName("Upper").asString(), "Иван!");
    EXPECT_EQ(ds.fieldByName("Pos").asInteger(), 1);
    ds.setIndexFieldNames("Name");
    // By name Анна is in front, so her calculated position is now 1, although 2 was stored when
    // she was posted.
    EXPECT_EQ(ds.valueAt(0, ds.fieldByName("Pos")).toInt(), 1) << "positions follow the current order";
    EXPECT_EQ(ds.valueAt(1, ds.fieldByName("Upper")).toText(), "Иван!");
    // internal values are stored with the row and can be filtered on
    ds.setFilterText("Pos = 2");
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Анна") << "stored at post: Анна was the second row then";
    ds.setFiltered(false);
    EXPECT_THROW(ds.fieldByName("Upper").setAsString("x"), DataSetError) << "only while calculating or editing";
    EXPECT_GT(calcRuns, 0);
}

TEST(DataSetFields, NotNullAndRequiredChecksAtPost)
{
    DataSet ds("Filters");
    FieldDef value {.name = "Value", .type = DataType::String, .size = 10};
    // The two checks come from different places: Key is required by the stored definition, Value
    // by its field declaration, which also brings its own message.
    FieldDef key {.name = "Key", .type = DataType::Int32, .attributes = faRequired};
    ds.setStoredDefinition({value, key});
    ds.addField({.name = "Value",
                 .type = DataType::String,
                 .size = 10,
                 .notNull = true,
                 .notNullMessage = "Поле не может быть пустым"});
    ds.addField({.name = "Key", .type = DataType::Int32});
    ds.createDataSet();
    ds.insert();
    ds.fieldByName("Key").setAsInteger(1);
    try {
        // Key is filled and Value is not, so this refusal can come only from the notNull rule.
        ds.post();
        FAIL();
    } catch (const DataSetError &e) {
        EXPECT_STREQ(e.what(), "Поле не может быть пустым");
    }
    EXPECT_EQ(ds.state(), DataSetState::Insert) << "the row stays in editing";
    ds.fieldByName("Value").setAsString("x");
    // Now the other way round: Value is filled and Key is empty, so the required attribute refuses
    // the post.
    ds.fieldByName("Key").clear();
    EXPECT_THROW(ds.post(), DataSetError);
    ds.fieldByName("Key").setAsInteger(2);
    ds.post();
    EXPECT_EQ(ds.recordCount(), 1);
}

TEST(DataSetSources, NotifyBoundControlsUnlessDisabled)
{
    DataSet ds("People");
    fillPeople(ds);
    DataSource src(&ds);
    std::vector<DataEvent> seen;
    src.addListener([&](DataEvent e, Field *) { seen.push_back(e); });
    ds.next();
    ASSERT_FALSE(seen.empty());
    // Only the last event is compared; a move may send others before it.
    EXPECT_EQ(seen.back(), DataEvent::Scrolled);
    seen.clear();
    ds.edit();
    // The first event of an edit announces the change of state.
    EXPECT_EQ(seen.at(0), DataEvent::StateChanged);
    ds.fieldByName("Name").setAsString("Х");
    EXPECT_EQ(seen.back(), DataEvent::RecordChanged);
    ds.cancel();
    seen.clear();
    {
        // Ends with the block. The two moves inside stay silent, and enabling the controls again
        // sends one DataSetChanged for both.
        ControlsDisabler off(ds);
        ds.last();
        ds.first();
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], DataEvent::DataSetChanged);
    seen.clear();
    // A disabled source passes nothing on, though the set itself still moves.
    src.setEnabled(false);
    ds.next();
    EXPECT_TRUE(seen.empty());
}

TEST(DataSetHistory, EditsAppendVersionsAndLogEntries)
{
    DataSet ds("People");
    fillPeople(ds);
    Packet p = ds.savePacket();
    EXPECT_EQ(p.recordCount(), 5u);
    // Five inserted rows make five log entries of three numbers each.
    EXPECT_EQ(p.changeLog().size(), 15u);
    ds.first();
    ds.edit();
    ds.fieldByName("Name").setAsString("Ян");
    ds.post();
    ds.last();
    ds.deleteRecord();
    p = ds.savePacket();
    // The edit adds a new version as a sixth record and keeps the old one; the delete only marks
    // its record. That makes six records for four visible rows.
    ASSERT_EQ(p.recordCount(), 6u);
    EXPECT_EQ(p.status[0], rsNew | rsOriginal);
    EXPECT_EQ(p.status[4], rsNew | rsDeleted);
    EXPECT_EQ(p.status[5], rsNew | rsModified);
    std::vector<uint32_t> log = p.changeLog();
    ASSERT_EQ(log.size(), 21u);
    // The edit logs 6, 1, 8: record 6 replaces record 1. The delete logs 5, 0, 2 for record 5,
    // which has no predecessor. Records are counted from 1 here, while status and cell count from
    // 0.
    EXPECT_EQ(std::vector<uint32_t>(log.end() - 6, log.end()), (std::vector<uint32_t> {6, 1, 8, 5, 0, 2}));
    EXPECT_EQ(p.cell(5, 1).toText(), "Ян");

    // the saved packet loads back to the same visible rows
    DataSet back("Back");
    back.loadFromBytes(ds.saveToBytes());
    // The edited row comes last because its present version was added at the end of the packet.
    EXPECT_EQ(ids(back), (std::vector<int> {2, 3, 4, 1}));
    // Compacting keeps only the visible versions, so the old version, the deleted row and the log
    // are gone.
    Packet compact = back.table()->compactPacket();
    EXPECT_EQ(compact.recordCount(), 4u);
    EXPECT_TRUE(compact.changeLog().empty());
}

TEST(DataSetHistory, ProductsFixtureAppendsOneVersionPerEdit)
{
    const std::filesystem::path file = std::filesystem::path(FAULTEK_FIXTURES_DIR) / "datapacket" / "Products.cds";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "sample packets not found at " << file << "; skipping";
    // Opened as binary because the saved bytes are later compared with these one by one.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    DataSet ds("Products");
    ds.loadFromBytes(bytes);
    EXPECT_EQ(ds.recordCount(), 8);
    EXPECT_EQ(ds.saveToBytes(), bytes) << "a save without changes gives the same bytes";
    ds.first();
    ds.edit();
    ds.fieldByName("Stock").setAsInteger(77);
    ds.post();
    Packet p = ds.savePacket();
    EXPECT_EQ(p.recordCount(), 207u);
    std::vector<uint32_t> log = p.changeLog();
    // The log is counted in groups of three numbers. The edit adds the final group, which starts
    // with the new record 207 and ends with 8, as for the edit in the test above.
    EXPECT_EQ(log.size(), 216u * 3);
    EXPECT_EQ(log[log.size() - 1], 8u);
    EXPECT_EQ(log[log.size() - 3], 207u);
    EXPECT_EQ(ds.recordCount(), 8);
}

TEST(DataSetOrder, LargeSortsAgreeWithTheCollation)
{
    // large sorts go through precomputed keys: they must give the same order
    const char *letters[] = {"а", "А", "б", "Б", "е", "ё", "Ё", "ж", "я", "Я", "a", "Z", "1", " ", "-"};
    std::mt19937 rng(3);
    DataSet ds("Words");
    ds.setStoredDefinition({FieldDef {.name = "W", .type = DataType::String, .size = 12},
                            FieldDef {.name = "N", .type = DataType::Int32}});
    ds.createDataSet();
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        // Counts down to 0 inclusive, so a word has one to six letters and fits the field. The
        // short words and small alphabet give plenty of near-equal and equal texts.
        for (int k = int(rng() % 6); k >= 0; --k)
            w += letters[rng() % std::size(letters)];
        ds.append();
        // Every fiftieth row leaves W null, 60 of the 3000, so the place of nulls is tested as
        // well.
        if (i % 50 != 0)
            ds.fieldByName("W").setAsString(w);
        ds.fieldByName("N").setAsInteger(int(rng() % 5));
        ds.post();
    }
    ds.addIndexDef({.name = "ix", .fields = "W;N", .descFields = "W"});
    // The empty name stands for the plain ascending order by both fields; ix turns W around and
    // leaves N ascending.
    for (const char *index : {"", "ix"}) {
        if (*index) {
            ds.setIndexName(index);
        } else {
            ds.setIndexFieldNames("W;N");
        }
        const bool desc = *index != 0;
        std::string prev;
        bool prevNull = true;
        int prevN = -1;
        int pos = 0;
        for (ds.first(); !ds.eof(); ds.next(), ++pos) {
            const Field &w = ds.fieldByName("W");
            const int n = int(ds.fieldByName("N").asInteger());
            if (pos > 0) {
                // A null sorts before any text and two nulls are equal. The sign is turned for the
                // descending order, which puts the nulls at the end.
                int c = w.isNull() || prevNull ? (w.isNull() == prevNull ? 0 : (prevNull ? -1 : 1))
                                               : compareText(prev, w.asString());
                c = desc ? -c : c;
                ASSERT_LE(c, 0) << "position " << pos << ": '" << prev << "' then '" << w.asString() << "'";
                // For equal texts N must run upwards in both orders, since only W is descending.
                if (c == 0) {
                    ASSERT_LE(prevN, n) << pos;
                }
            }
            // Copied out because w refers to the field, whose value changes with the cursor.
            prev = w.asString();
            prevNull = w.isNull();
            prevN = n;
        }
    }
}

TEST(DataSetFields, LongerDeclaredTextWidensTheSavedDefinition)
{
    // The stored definition allows 25 characters while the field declares 128; the wider of the
    // two must win when saving.
    auto makeDocs = [](DataSet &ds) {
        ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                                FieldDef {.name = "Name", .type = DataType::String, .size = 25}});
        ds.addField({.name = "ID", .type = DataType::Int32});
        ds.addField({.name = "Name", .type = DataType::String, .size = 128});
    };
    // 100 characters fit the declared field but not the stored definition, so a saved size of 25
    // could not describe this text.
    const std::string longName(100, 'x');
    DataSet docs("Docs");
    makeDocs(docs);
    docs.createDataSet();
    docs.append();
    docs.fieldByName("ID").setAsInteger(1);
    docs.fieldByName("Name").setAsString(longName);
    docs.post();
    const std::string bytes = docs.saveToBytes();
    EXPECT_EQ(readPacket(bytes).fields[1].size, 128);

    DataSet back("Docs");
    makeDocs(back);
    back.loadFromBytes(bytes);
    EXPECT_EQ(back.fieldByName("Name").asString(), longName);
}

TEST(DataSetOrder, LargeNumericAndDateSortsAgreeWithValueOrder)
{
    std::mt19937 rng(5);
    DataSet ds("Nums");
    ds.setStoredDefinition({FieldDef {.name = "I", .type = DataType::Int32},
                            FieldDef {.name = "D", .type = DataType::DateTime},
                            FieldDef {.name = "F", .type = DataType::Float}});
    ds.createDataSet();
    for (int i = 0; i < 2000; ++i) {
        ds.append();
        if (i % 37)
            ds.fieldByName("I").setAsInteger(int(rng() % 200) - 100);
        ds.fieldByName("D").setValue(
            Value::fromDateTime(dayNumber(2000, 1, 1) + int(rng() % 50), int(rng() % 3) * 1000));
        ds.fieldByName("F").setValue(Value::fromDouble((int(rng() % 100) - 50) / 4.0));
        ds.post();
    }
    for (const char *field : {"I", "D", "F"}) {
        for (bool desc : {false, true}) {
            ds.addIndexDef({.name = "ix", .fields = field, .descFields = desc ? field : ""});
            ds.setIndexName("ix");
            Value prev;
            int pos = 0;
            for (ds.first(); !ds.eof(); ds.next(), ++pos) {
                const Value cur = ds.fieldByName(field).value();
                if (pos > 0) {
                    // Consecutive rows are checked with the ordinary value comparison, which the
                    // sorted order must agree with whatever method produced it.
                    int c = Value::compare(prev, cur);
                    ASSERT_LE(desc ? -c : c, 0) << field << " at " << pos;
                }
                prev = cur;
            }
            // Leaves the index before the next round defines ix again with another field or
            // direction.
            ds.setIndexFieldNames("");
        }
    }
}

// Every row of a long view is placed where it shows, whether its integer
// keys spread evenly or bunch together, run up or down, and while rows are
// added at the end and in the middle; the same orders sorted again come
// back from the kept ones unchanged and follow later changes.
TEST(DataSetOrder, RowsArePlacedInLongIntegerOrdersAndSortsAgain)
{
    std::mt19937 rng(11);
    DataSet ds("Keys");
    ds.setStoredDefinition(
        {FieldDef {.name = "Even", .type = DataType::Int32}, FieldDef {.name = "Bunched", .type = DataType::Int32}});
    ds.createDataSet();
    auto add = [&](int i) {
        ds.append();
        ds.fieldByName("Even").setAsInteger(i);
        // Most rows share the keys 0 to 49, while each seventh is flung up to 99999: 700 squared
        // is 490000, which gives 90000. Guessing a place from the size of the key therefore goes
        // wrong here, unlike in the even column.
        ds.fieldByName("Bunched").setAsInteger(i % 7 == 0 ? i * i % 100000 : int(rng() % 50));
        ds.post();
    };
    // Bound controls are switched off for the 9000 posts and hear of them once at the end.
    ds.disableControls();
    for (int i = 0; i < 9000; ++i)
        add(i);
    ds.enableControls();
    // rowAt and positionOf must undo each other at every position. An assertion that fails leaves
    // only this lambda, and the test goes on.
    auto placesAll = [&](const std::string &what) {
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            ASSERT_EQ(ds.positionOf(ds.rowAt(pos)), pos) << what << ", position " << pos;
    };
    for (const char *field : {"Even", "Bunched"}) {
        for (bool desc : {false, true}) {
            const std::string what = std::string(field) + (desc ? " descending" : "");
            ds.addIndexDef({.name = "ix", .fields = field, .descFields = desc ? field : ""});
            ds.setIndexName("ix");
            placesAll(what);
            std::vector<RowId> order;
            for (int pos = 0; pos < ds.recordCount(); ++pos)
                order.push_back(ds.rowAt(pos));
            // Leaving the order and coming back makes the set sort the same data again. The rows
            // must match exactly, so rows with equal keys keep their sequence too.
            ds.setIndexFieldNames("");
            ds.setIndexName("ix");
            std::vector<RowId> again;
            for (int pos = 0; pos < ds.recordCount(); ++pos)
                again.push_back(ds.rowAt(pos));
            EXPECT_EQ(again, order) << what << ": sorted again";
            // By Even, the first row lands at or beyond the old end and the second somewhere in
            // the middle, so both kinds of insertion into the order are covered.
            add(9000 + int(rng() % 100));
            add(int(rng() % 9000));
            placesAll(what + ", rows added");
            ds.setIndexFieldNames("");
            ds.setIndexName("ix");
            placesAll(what + ", sorted again after the adds");
            // The current row's own key must be found through the freshly sorted order.
            ASSERT_TRUE(ds.locate(field, {ds.fieldByName(field).value()}));
        }
    }
}

// Values a program writes straight into a column of this session (as the
// looked-up names are) change an order kept from before: sorting again sorts anew.
TEST(DataSetOrder, AKeptOrderFollowsValuesWrittenIntoTheTable)
{
    DataSet ds("Ranks");
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32}});
    ds.addField({.name = "ID", .type = DataType::Int32});
    ds.addField({.name = "Rank", .kind = FieldKind::InternalCalc, .type = DataType::Int32});
    ds.createDataSet();
    const int n = 5000; // long enough for its order to be kept
    ds.disableControls();
    for (int i = 0; i < n; ++i) {
        ds.append();
        ds.fieldByName("ID").setAsInteger(i);
        ds.post();
    }
    ds.enableControls();
    const int rank = ds.fieldByName("Rank").column();
    // Writes straight into the table's column, without edit and post, so no event of the data set
    // tells of the change.
    for (int pos = 0; pos < n; ++pos)
        ds.table()->setTransientValue(ds.rowAt(pos), rank, Value::fromInt(pos));
    auto firstId = [&](const char *order) {
        ds.setIndexFieldNames(order);
        ds.first();
        return ds.fieldByName("ID").asInteger();
    };
    EXPECT_EQ(firstId("Rank"), 0);
    // Switches to another order, so the one by Rank is left behind while its values change below.
    EXPECT_EQ(firstId("ID"), 0);
    // Turns the ranks around. The rows now stand by ID, so the last one gets n - (n - 1) = 1, the
    // lowest rank, and must come first.
    for (int pos = 0; pos < n; ++pos)
        ds.table()->setTransientValue(ds.rowAt(pos), rank, Value::fromInt(n - pos));
    EXPECT_EQ(firstId("Rank"), n - 1) << "the order kept from before the values changed is not taken";
}

// A locate repeated finds what a first one would, after every kind of change
// in between: a post that moves the row, an edit of the key, a delete, a new
// order, a filter, and a value written straight into the table.
TEST(DataSetSearch, RepeatedLocatesFollowEveryChange)
{
    DataSet ds("People");
    fillPeople(ds);
    ds.setIndexFieldNames("ID");
    // Gives the ID of the row found, or 0 when there is none.
    auto at = [&](const char *name) {
        return ds.locate("Name", {Value::fromText(name)}) ? int(ds.fieldByName("ID").asInteger()) : 0;
    };
    ASSERT_EQ(at("Борис"), 4);
    ASSERT_EQ(at("Борис"), 4) << "the same again";
    ASSERT_EQ(at("Пётр"), 0);
    ASSERT_EQ(at("Пётр"), 0) << "a key no row holds, again";
    // The steps build on one another and must run in this order; each changes the rows and then
    // names the ID a search must give.
    const struct {
        const char *step;
        std::function<void()> change;
        const char *name;
        int id;
    } steps[] = {
        {"a new row with the key", [&] { addRow(ds, 0, "Борис", 30); }, "Борис", 0},
        {"its key edited",
         [&] {
             // Renames the row added in the step before, so the first Борис by ID is row 4 again.
             ds.locate("ID", {Value::fromInt(0)});
             ds.edit();
             ds.fieldByName("Name").setAsString("Пётр");
             ds.post();
         },
         "Борис", 4},
        {"a key found after an edit", [] {}, "Пётр", 0},
        {"the row deleted",
         [&] {
             ds.locate("ID", {Value::fromInt(4)});
             // Row 4 was the last one with this name, so a remembered result would lead to a row
             // that is gone.
             ds.deleteRecord();
         },
         "Борис", 0},
        {"another order",
         [&] {
             // Under the new order group 10 comes before group 20, so ID 7 is met before ID 6. The
             // filter in the next step hides group 10 and leaves 6.
             addRow(ds, 7, "Борис", 10);
             addRow(ds, 6, "Борис", 20);
             ds.setIndexFieldNames("Grp;ID");
         },
         "Борис", 7},
        {"a filter",
         [&] {
             ds.setFilterText("Grp = 20");
             ds.setFiltered(true);
         },
         "Борис", 6},
        {"no filter", [&] { ds.setFiltered(false); }, "Борис", 7},
    };
    for (const auto &s : steps) {
        s.change();
        EXPECT_EQ(at(s.name), s.id) << s.step;
        EXPECT_EQ(at(s.name), s.id) << s.step << ", located again";
        // recNo counts from 1 and positionOf from 0. For a row that was found the two must agree,
        // which shows that the cursor really stands on it.
        EXPECT_EQ(ds.recNo() - 1, s.id ? ds.positionOf(ds.currentRow()) : ds.recNo() - 1) << s.step;
    }
}

TEST(DataSetFields, ValueAtShowsThePendingEditOfItsRow)
{
    DataSet ds("People");
    fillPeople(ds);
    ds.setRecNo(2);
    ds.edit();
    ds.fieldByName("Name").setAsString("Вера");
    // Positions count from 0, so 1 is record 2, the one being edited. Its unposted text shows
    // here, while the neighbouring row is untouched.
    EXPECT_EQ(ds.valueAt(1, ds.fieldByName("Name")).toText(), "Вера");
    EXPECT_EQ(ds.valueAt(0, ds.fieldByName("Name")).toText(), "Иван");
    ds.cancel();
    EXPECT_EQ(ds.valueAt(1, ds.fieldByName("Name")).toText(), "Анна");
}

TEST(DataSetFields, InternalTextFollowsEditsAndReloads)
{
    // Name is stored, Note (when there) is a column of this session only
    auto make = [](DataSet &ds, const std::string &name, bool note) {
        ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                                FieldDef {.name = "Name", .type = DataType::String, .size = 20}});
        ds.addField({.name = "ID", .type = DataType::Int32});
        // Name is in the stored definition and yet declared as InternalCalc; Note exists only as a
        // declared field. The two may keep their text in different places, so both are followed
        // through an edit.
        ds.addField({.name = "Name", .kind = FieldKind::InternalCalc, .type = DataType::String, .size = 20});
        if (note)
            ds.addField({.name = "Note", .kind = FieldKind::InternalCalc, .type = DataType::String, .size = 20});
        ds.createDataSet();
        ds.append();
        ds.fieldByName("ID").setAsInteger(1);
        ds.fieldByName("Name").setAsString(name);
        if (note)
            ds.fieldByName("Note").setAsString(name + "!");
        ds.post();
    };
    {
        DataSet ds("Rows");
        make(ds, "Старое имя", true);
        ds.first();
        const Value heldName = ds.fieldByName("Name").value();
        const Value heldNote = ds.fieldByName("Note").value();
        ds.edit();
        ds.fieldByName("Name").setAsString("Новое имя");
        ds.fieldByName("Note").setAsString("Новое!");
        ds.post();
        EXPECT_EQ(ds.fieldByName("Name").asString() + "|" + ds.fieldByName("Note").asString(), "Новое имя|Новое!");
        EXPECT_EQ(heldName.toText(), "Старое имя") << "a value read before the edit keeps its text";
        EXPECT_EQ(heldNote.toText(), "Старое имя!");
    }

    DataSet ds("Rows");
    make(ds, "Старое имя", false);
    DataSet clone("Clone");
    // The clone works on the same table as ds, which the next two steps rely on.
    clone.cloneCursor(ds, true);
    EXPECT_EQ(clone.fieldByName("Name").asString(), "Старое имя");
    DataSet other("Other");
    make(other, "Из пакета", false);
    // Reloads the shared table itself, so both cursors must show the new text.
    ds.table()->reset(other.table()->packet());
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Из пакета") << "the shared table reloaded in place";
    EXPECT_EQ(clone.fieldByName("Name").asString(), "Из пакета");

    other.first();
    other.edit();
    other.fieldByName("Name").setAsString("Третье");
    other.post();
    // Loading through the data set gives ds another table. The clone stays on the old one and must
    // not change.
    ds.loadFromBytes(other.saveToBytes());
    ds.first();
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Третье") << "a new table";
    EXPECT_EQ(clone.fieldByName("Name").asString(), "Из пакета") << "the clone keeps the table it shares";
}

TEST(DataSetFields, InternalValuesOfANewRowAreComputedWhenItIsPosted)
{
    DataSet ds("Rows");
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 20}});
    ds.addField({.name = "ID", .type = DataType::Int32});
    ds.addField({.name = "Name", .kind = FieldKind::InternalCalc, .type = DataType::String, .size = 20});
    // like the program's name columns: nothing is computed while a row is inserted
    ds.onCalcFields = [](DataSet &d) {
        // During the insert the handler does nothing, so Name stays null. The post must therefore
        // run it again in another state before the row is stored.
        if (d.state() == DataSetState::Insert)
            return;
        d.fieldByName("Name").setAsString("№" + d.fieldByName("ID").asString());
    };
    ds.createDataSet();
    ds.insert();
    ds.fieldByName("ID").setAsInteger(7);
    EXPECT_TRUE(ds.fieldByName("Name").isNull());
    ds.post();
    // Filtering reads the value stored with the row, so a match proves that it was saved and not
    // just calculated for display.
    ds.setFilterText("Name = '№7'");
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 1) << "the value computed at post is stored with the row";
}

// A refused value is reported under the column's caption, which is what the
// user sees; a column without a caption is named as it is.
TEST(DataSetFieldErrors, NameTheCaptionTheUserSees)
{
    // One refused assignment and the complete message it must give.
    struct Case {
        const char *what;
        const char *field;
        std::string value;
        const char *says;
    };
    const Case cases[] = {
        {"a text too long", "Name", std::string(21, 'x'), "The value of field 'Имя' is longer than 20 characters"},
        {"a text that is no number", "Grp", "семь", "\"семь\" is not a valid value for field 'Группа'"},
        {"a column without a caption", "ID", "семь", "\"семь\" is not a valid value for field 'ID'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds("People");
        ds.setStoredDefinition(peopleDefs());
        ds.addField({.name = "ID", .type = DataType::Int32});
        ds.addField({.name = "Name", .type = DataType::String, .size = 20, .label = "Имя"});
        ds.addField({.name = "Grp", .type = DataType::Int32, .label = "Группа"});
        ds.createDataSet();
        addRow(ds, 1, "Иван", 10);
        ds.edit();
        try {
            ds.fieldByName(c.field).setAsString(c.value);
            // Records the failure without leaving the test, so the cancel below still runs.
            ADD_FAILURE() << "the value was taken";
        } catch (const DataSetError &e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
        ds.cancel();
        // Neither the refused value nor the cancelled edit may leave a trace in the row.
        EXPECT_EQ(ds.fieldByName("Name").asString(), "Иван");
    }
}
