/*
 * Turns journal entries into row versions ready to be shown. For each change, the record's author
 * and time are copied, the packed new and old cells are decoded against the table's column
 * definitions, and the two sides are compared column by column to leave out what the change did
 * not touch. Both public functions build their versions through versionOf() and keep the order of
 * the records given to them; they differ only in which changes they pick.
 */
#include "history.h"

#include "platform/db/errors.h"
#include "platform/db/packet.h"

namespace data {

namespace {

// Both vectors are indexed by column position in the definitions and may be read only when ok is
// set.
struct Decoded {
    std::vector<db::Value> values;
    std::vector<bool> assigned;
    bool ok = false;
};

Decoded decode(const std::vector<db::FieldDef> &defs, const std::string &cells)
{
    Decoded d;
    if (cells.empty())
        return d;
    try {
        db::decodeRecordCells(defs, cells, d.values, d.assigned);
        d.ok = true;
    } catch (const std::exception &) {
        // Decoding may throw with the vectors partly filled; resetting gives the same result as
        // empty cells.
        d = {};
    }
    return d;
}

QString shown(const db::Value &v)
{
    // A null and an empty text look alike here, so callers keep the null flag beside the text.
    return v.isNull() ? QString() : QString::fromStdString(v.toText());
}

RowVersion versionOf(const ChangeRecord &record, const ChangeEntry &change, const std::vector<db::FieldDef> *defs)
{
    RowVersion v;
    v.timeMs = record.timeMs;
    v.user = record.user;
    v.host = record.host;
    v.role = record.role;
    v.seq = record.seq;
    v.kind = change.kind;
    v.table = change.table;
    v.key = change.key;
    // Without definitions the cells cannot be read, but the version still tells who changed which
    // row and when.
    if (!defs)
        return v;
    const Decoded now = decode(*defs, change.cells);
    const Decoded before = decode(*defs, change.oldCells);
    for (size_t c = 0; c < defs->size(); ++c) {
        if ((*defs)[c].transient)
            continue;
        FieldChange f;
        f.field = (*defs)[c].name;
        const bool hadBefore = before.ok && before.assigned[c];
        const bool hasNow = now.ok && now.assigned[c];
        if (hadBefore) {
            f.beforeKnown = true;
            f.nullBefore = before.values[c].isNull();
            f.before = shown(before.values[c]);
        }
        if (hasNow) {
            f.nullAfter = now.values[c].isNull();
            f.after = shown(now.values[c]);
        }
        // Inside this switch, continue drops the column and goes on to the next one, while break
        // keeps it.
        switch (change.kind) {
        case ChangeKind::Insert:
            if (!hasNow || f.nullAfter)
                continue;
            break;
        // Old "5" and new "5" drop the column; old "5" and new "7" list it. With no old value to
        // compare, an assigned column is listed with beforeKnown false. The null flags are
        // compared too, so a change from null to empty text still counts.
        case ChangeKind::Edit:
            // an unassigned cell kept its value; one assigned the same is no change
            if (!hasNow || (hadBefore && f.nullBefore == f.nullAfter && f.before == f.after))
                continue;
            break;
        case ChangeKind::Delete:
            // A deletion is told by its old values alone; if those do not decode, no fields are
            // listed.
            if (!hadBefore || f.nullBefore)
                continue;
            f.after.clear();
            f.nullAfter = true;
            break;
        }
        v.fields.push_back(std::move(f));
    }
    return v;
}

} // namespace

std::vector<RowVersion> rowVersions(const std::vector<ChangeRecord> &records, uint8_t table, int64_t key,
                                    const std::vector<std::vector<db::FieldDef>> &defs)
{
    std::vector<RowVersion> out;
    for (const ChangeRecord &record : records) {
        for (const ChangeEntry &change : record.changes) {
            const bool own = change.table == table && change.key == key;
            // The row's own change takes precedence, so a version is marked as a detail only when
            // it matches through its owner.
            const bool detail = !own && change.ownerKey && change.ownerTable == table && *change.ownerKey == key;
            if (!own && !detail)
                continue;
            RowVersion v = versionOf(record, change, change.table < defs.size() ? &defs[change.table] : nullptr);
            v.detail = detail;
            out.push_back(std::move(v));
        }
    }
    return out;
}

std::vector<RowVersion> recordVersions(const ChangeRecord &record, const std::vector<std::vector<db::FieldDef>> &defs)
{
    std::vector<RowVersion> out;
    for (const ChangeEntry &change : record.changes)
        out.push_back(versionOf(record, change, change.table < defs.size() ? &defs[change.table] : nullptr));
    return out;
}

} // namespace data
