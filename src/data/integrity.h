#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace db {
class DataSet;
class Table;
} // namespace db

namespace data {

// A column of one table that holds keys of another.
struct Reference {
    const char *table;
    const char *column;
    const char *target;
    const char *targetKey;
    // Deleting a target row leaves the rows that point at it, by design: a
    // missing target is reported apart, not as a violation.
    bool leftByDelete = false;
};
// Every reference of the register, and the key and name column of each table
// that has a null reference record (key 1, name "<нет>").
const std::vector<Reference> &references();
struct KeyColumn {
    const char *table;
    const char *key;
    const char *nullName; // the name column of the null record; nullptr when the table has none
};
const std::vector<KeyColumn> &keyColumns();

// Checks the rules the register keeps: every reference points at an existing
// key (a null cell points nowhere and is let be), every key is unique, and
// the seven null reference records exist. Looks at every row, whatever the
// tables' filters, ranges and master links; changes nothing. One line of
// text per violation, table by table. Parameter values whose failure was
// deleted are what that delete leaves, not violations: one line each goes to
// leftBehind when given.
using TableByName = std::function<db::DataSet *(std::string_view name)>;
QStringList checkIntegrity(const TableByName &table, QStringList *leftBehind = nullptr);

// The same in two steps, so that the reading may run on another thread: what
// the check reads is taken from the datasets on their own thread, then read
// from the tables alone while nothing changes them.
struct CheckedTable {
    std::shared_ptr<const db::Table> rows;
    std::map<std::string, int, std::less<>> columns; // the fields the check names -> table columns
};
using CheckedTables = std::map<std::string, CheckedTable, std::less<>>;
CheckedTables checkedTables(const TableByName &table);
QStringList checkIntegrity(const CheckedTables &tables, QStringList *leftBehind = nullptr);

} // namespace data
