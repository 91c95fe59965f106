/*
 * Builds open, filled datasets in one constructor: stored definitions, then fields, then
 * createDataSet, then rows, and last first(), so that each cursor starts at the top. The groups
 * are finished before the people because the lookup field of the people points at them. Tests then
 * bind widgets to the sources, move the cursors or add further rows, while boxes() hands them all
 * the same dialogs object.
 */
#pragma once

// A small pair of datasets for the widget tests: people and the groups they
// belong to (a lookup), with a data source over each.
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/errors.h>
#include <platform/ui/dialogs.h>

#include <QString>

#include <string>

namespace widgets_test {

inline QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// The boxes of the widgets a test builds when it expects no box: a question
// would fail the test.
inline ui::ScriptedDialogs &boxes()
{
    // A static in an inline function is one object for the whole program, built on the first call,
    // so the tests share its state.
    static ui::ScriptedDialogs dialogs;
    return dialogs;
}

struct People {
    // The order of the members matters: each source takes the address of a dataset declared above
    // it, and destruction runs in reverse, so the sources go before the datasets and the people
    // before the groups they look up.
    db::DataSet groups {"Groups"};
    db::DataSet people {"People"};
    db::DataSource groupSource {&groups};
    db::DataSource source {&people};

    // The people get the ids 1 to count; with 0 the dataset is open but has no rows.
    explicit People(int count = 5)
    {
        groups.setStoredDefinition({db::FieldDef {.name = "ID_Grp", .type = db::DataType::Int32},
                                    db::FieldDef {.name = "Title", .type = db::DataType::String, .size = 20}});
        groups.addField({.name = "ID_Grp", .type = db::DataType::Int32, .visible = false});
        groups.addField({.name = "Title", .type = db::DataType::String, .size = 20, .label = "Группа"});
        groups.createDataSet();
        addGroup(10, "Первая");
        addGroup(20, "Вторая");
        addGroup(30, "Вторая"); // the same text under another key
        groups.first();

        people.setStoredDefinition({db::FieldDef {.name = "ID", .type = db::DataType::Int32},
                                    db::FieldDef {.name = "Name", .type = db::DataType::String, .size = 20},
                                    db::FieldDef {.name = "Grp", .type = db::DataType::Int32},
                                    db::FieldDef {.name = "Born", .type = db::DataType::Date}});
        people.addField({.name = "ID", .type = db::DataType::Int32, .visible = false});
        people.addField({.name = "Name", .type = db::DataType::String, .size = 20, .label = "Имя"});
        people.addField({.name = "Grp", .type = db::DataType::Int32, .visible = false});
        // GrpTitle is absent from the stored definition because its value is looked up: a person
        // with Grp 20 is matched to the group whose ID_Grp is 20 and shows its Title, "Вторая".
        people.addField({.name = "GrpTitle",
                         .kind = db::FieldKind::Lookup,
                         .type = db::DataType::String,
                         .size = 20,
                         .label = "Группа",
                         .lookupDataSet = &groups,
                         .keyFields = "Grp",
                         .lookupKeyFields = "ID_Grp",
                         .lookupResultField = "Title"});
        people.addField({.name = "Born", .type = db::DataType::Date, .label = "Родился"});
        people.createDataSet();
        // Odd ids go to group 10 and even ids to group 20: five people give 10, 20, 10, 20, 10.
        // Group 30 stays without people.
        for (int i = 1; i <= count; ++i)
            addPerson(i, "Имя " + std::to_string(i), i % 2 ? 10 : 20);
        people.first();
    }

    // Does not put the cursor back, which is why the constructor calls first() once the rows are
    // in.
    void addGroup(int id, const std::string &title)
    {
        groups.append();
        groups.fieldByName("ID_Grp").setAsInteger(id);
        groups.fieldByName("Title").setAsString(title);
        groups.post();
    }

    void addPerson(int id, const std::string &name, int grp)
    {
        people.append();
        people.fieldByName("ID").setAsInteger(id);
        people.fieldByName("Name").setAsString(name);
        people.fieldByName("Grp").setAsInteger(grp);
        people.post();
    }

    // Reads the row under the cursor, so the answer changes as a test or a bound widget moves
    // through the dataset.
    int currentId() const { return int(people.fieldByName("ID").asInteger()); }
    std::string name() const { return people.fieldByName("Name").asString(); }
};

} // namespace widgets_test
