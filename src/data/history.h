#pragma once

#include "journal.h"

#include "platform/db/fielddef.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace data {

// One version of a row as its history shows it: who made it, when, and the
// fields it changed with their values before and after.
struct FieldChange {
    std::string field;
    QString before; // empty for an added row
    QString after; // empty for a deleted row
    bool beforeKnown = false; // the journal keeps new values only
    bool nullBefore = true;
    bool nullAfter = true;
};
struct RowVersion {
    int64_t timeMs = 0;
    QString user;
    QString host;
    QString role; // the database role, in a shared register
    uint64_t seq = 0;
    ChangeKind kind = ChangeKind::Insert;
    uint8_t table = 0; // the row's table (a detail's own, for a detail row)
    std::optional<int64_t> key;
    bool detail = false; // a row of another table that belongs to this one
    std::vector<FieldChange> fields;
};

// The versions of the row (table, key) and of its detail rows in records
// read from the history, oldest first. defs: each table's columns, in
// component order. A change whose cells do not decode shows no fields.
std::vector<RowVersion> rowVersions(const std::vector<ChangeRecord> &records, uint8_t table, int64_t key,
                                    const std::vector<std::vector<db::FieldDef>> &defs);
// The versions of every change of a record, for listing a whole file.
std::vector<RowVersion> recordVersions(const ChangeRecord &record, const std::vector<std::vector<db::FieldDef>> &defs);

} // namespace data
