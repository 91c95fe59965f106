/*
 * Turns each change to a set of tables into journal entries that the store commits before the
 * table makes the change. Once attached, a gate on each table reports an insert, update or delete
 * to onChange, which builds the entry and either commits it along with whatever was waiting or,
 * while a Hold is alive, queues it. The last Hold to end normally may flush the queue as one
 * record. In the other direction, apply replays an entry onto the loaded tables, checking row
 * number and key first. Both directions know a table by its position in the constructor's list and
 * a row by its journal number, so these must agree between recording and replay.
 */
#include "changerecorder.h"

#include "fields.h"
#include "store.h"

#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include <algorithm>
#include <exception>

namespace data {

namespace {

// Detail rows shown in the history of the row they belong to.
struct Ownership {
    const char *table;
    const char *column;
    const char *ownerTable;
};
// One entry per owned table: prepare would keep the last match while ownerColumnOf returns the
// first.
constexpr Ownership kOwnerships[] = {{fields::cliFaultekParamValue::IFaultek.table,
                                      fields::cliFaultekParamValue::IFaultek.name,
                                      fields::cliFaultek::ID_Faultek.table}};

// No column (-1), a null and an unassigned cell all give nullopt, so callers can pass a table's
// missing key or owner column unchecked.
std::optional<int64_t> integerAt(const db::Table &table, db::RowId row, int column)
{
    if (column < 0)
        return std::nullopt;
    const db::Value v = table.value(row, column);
    if (v.isNull() || v.isUnassigned())
        return std::nullopt;
    return v.toInt();
}

// Reads the new values of a change, where a column the change does not set counts as absent even
// if the row holds a value there.
std::optional<int64_t> integerIn(const std::vector<db::Value> &values, const std::vector<bool> &assigned, int column)
{
    if (column < 0 || size_t(column) >= values.size() || size_t(column) >= assigned.size() || !assigned[size_t(column)])
        return std::nullopt;
    const db::Value &v = values[size_t(column)];
    if (v.isNull() || v.isUnassigned())
        return std::nullopt;
    return v.toInt();
}

} // namespace

// Empty for a table whose rows belong to no other.
std::string ownerColumnOf(std::string_view table)
{
    for (const Ownership &o : kOwnerships)
        if (table == o.table)
            return o.column;
    return {};
}

ChangeRecorder::ChangeRecorder(Store &store, const std::vector<db::DataSet *> &tables)
    : m_store(store)
{
    // The position here becomes ChangeEntry::table and is what apply looks up: reordering the list
    // would send journal entries to other tables.
    for (db::DataSet *ds : tables)
        m_tables.push_back({ds});
}

ChangeRecorder::~ChangeRecorder()
{
    detach();
}

// Column places are looked up from the tables as loaded now; a dataset without a table gets -1 for
// both and is skipped.
void ChangeRecorder::prepare()
{
    for (size_t i = 0; i < m_tables.size(); ++i) {
        TableInfo &info = m_tables[i];
        info.key = info.owner = -1;
        const std::shared_ptr<db::Table> table = info.ds->table();
        if (!table)
            continue;
        info.key = keyColumnOf(*table);
        for (const Ownership &o : kOwnerships) {
            if (info.ds->name() != o.table)
                continue;
            info.owner = table->columnIndex(o.column);
            for (size_t k = 0; k < m_tables.size(); ++k)
                if (m_tables[k].ds->name() == o.ownerTable)
                    info.ownerTable = uint8_t(k);
        }
    }
}

void ChangeRecorder::attach()
{
    detach();
    prepare();
    // Tables keep plain pointers to the gates, so the list gets its full size before the first
    // address is handed out.
    m_gates.resize(m_tables.size());
    for (size_t i = 0; i < m_tables.size(); ++i) {
        m_gates[i].recorder = this;
        m_gates[i].index = uint8_t(i);
        if (const std::shared_ptr<db::Table> table = m_tables[i].ds->table())
            table->setChangeGate(&m_gates[i]);
    }
    m_attached = true;
}

void ChangeRecorder::detach()
{
    if (!m_attached)
        return;
    // Only a gate of this recorder is taken off; one set by someone else stays.
    for (size_t i = 0; i < m_tables.size(); ++i)
        if (const std::shared_ptr<db::Table> table = m_tables[i].ds->table();
            table && table->changeGate() == &m_gates[i])
            table->setChangeGate(nullptr);
    m_attached = false;
}

// The hook runs before every change, also while m_quiet suppresses the recording itself.
void ChangeRecorder::Gate::beforeChange(const db::Table &table, db::TableChange change, db::RowId row,
                                        const std::vector<db::Value> *values, const std::vector<bool> *assigned)
{
    if (recorder->beforeEachChange)
        recorder->beforeEachChange();
    recorder->onChange(index, table, change, row, values, assigned);
}

// Gives live rows the numbers 0, 1, 2... in the order of their current records. With 4 slots, row
// 1 deleted and rows 0, 2, 3 at records 5, 1, 3, the ranks are 2, 0, 1, with base 4 and
// aliveAtSave 3. A deleted row's rank stays 0 and means nothing.
void ChangeRecorder::renumberAfterSave()
{
    for (TableInfo &info : m_tables) {
        const std::shared_ptr<db::Table> table = info.ds->table();
        if (!table)
            continue;
        // nothing changed since the last numbering: it is still the one a start would make
        if (info.renumbered && info.numberedTable == table.get() && info.numberedAt == table->changeCount())
            continue;
        // live rows ranked by their current versions: each version is one row's, so
        // a pass over the versions in order gives the ranks without a sort
        const size_t rowCount = table->rowSlots();
        uint32_t versions = 0;
        for (db::RowId r = 0; r < rowCount; ++r)
            if (table->rowAlive(r))
                versions = std::max(versions, table->currentRecord(r) + 1);
        std::vector<uint32_t> rowOf(versions, db::kNoRow);
        for (db::RowId r = 0; r < rowCount; ++r)
            if (table->rowAlive(r))
                rowOf[table->currentRecord(r)] = r;
        info.rank.assign(rowCount, 0);
        uint32_t alive = 0;
        for (uint32_t row : rowOf)
            if (row != db::kNoRow)
                info.rank[row] = alive++;
        info.base = uint32_t(rowCount);
        info.aliveAtSave = alive;
        info.renumbered = true;
        info.numberedTable = table.get();
        info.numberedAt = table->changeCount();
    }
}

// Columns past the stored ones are written as null, so cells keep their column places without
// carrying computed values.
std::string ChangeRecorder::rowCells(const db::Table &table, db::RowId row)
{
    const size_t stored = table.storedColumnCount();
    return db::encodeRowCells(table.fieldDefs(), [&](size_t c) {
        return c < stored ? table.value(row, int(c)) : db::InPlaceValue(db::Value::null());
    });
}

// Runs while the table still holds the old row, which is why the key and oldCells can be read from
// it here. An exception from the commit passes on to the table's caller.
void ChangeRecorder::onChange(uint8_t index, const db::Table &table, db::TableChange change, db::RowId row,
                              const std::vector<db::Value> *values, const std::vector<bool> *assigned)
{
    if (m_quiet > 0)
        return;
    const TableInfo &info = m_tables[index];
    ChangeEntry e;
    e.table = index;
    e.row = info.journalRow(row);
    e.ownerTable = info.ownerTable;
    switch (change) {
    case db::TableChange::Insert:
        e.kind = ChangeKind::Insert;
        e.key = integerIn(*values, *assigned, info.key);
        e.ownerKey = integerIn(*values, *assigned, info.owner);
        e.cells = db::encodeRecordCells(table.fieldDefs(), *values, *assigned);
        break;
    case db::TableChange::Update:
        e.kind = ChangeKind::Edit;
        // the row is known by the key it has: a new key shows in its cells
        e.key = integerAt(table, row, info.key);
        // An edit that leaves the owner unset, or sets it to null, is filed under the owner the
        // row has so far.
        e.ownerKey = integerIn(*values, *assigned, info.owner);
        if (!e.ownerKey)
            e.ownerKey = integerAt(table, row, info.owner);
        e.cells = db::encodeRecordCells(table.fieldDefs(), *values, *assigned);
        e.oldCells = rowCells(table, row);
        break;
    case db::TableChange::Delete:
        e.kind = ChangeKind::Delete;
        e.key = integerAt(table, row, info.key);
        e.ownerKey = integerAt(table, row, info.owner);
        e.oldCells = rowCells(table, row);
        break;
    }
    // Under a hold nothing is committed yet, so a store failure shows up only at a later commit.
    if (m_holds > 0) {
        m_pending.push_back(std::move(e));
        return;
    }
    ChangeRecord record;
    // Copied, not moved: if the commit throws, m_pending must still be whole. Waiting changes go
    // first, since replay needs inserts in the order their rows were numbered.
    record.changes = m_pending;
    record.changes.push_back(std::move(e));
    // The expected follow-up is used up by one insert or edit in that table; the record then stays
    // open until a later commit closes it.
    record.continued = m_followUpTable == int(index) && change != db::TableChange::Delete;
    try {
        m_store.commit(record); // throws: the change is not stored, what waited still waits
    } catch (const StoreConflict &) {
        // none of the action went in: the store reads its rows again, so nothing of it waits
        m_pending.clear();
        m_followUpTable = -1;
        throw;
    }
    m_pending.clear();
    m_openRecord = record.continued;
    if (record.continued)
        m_followUpTable = -1;
}

void ChangeRecorder::flush()
{
    if (m_holds > 0 || (m_pending.empty() && !m_openRecord))
        return;
    // an open record is closed even with nothing to add: else its post would look unfinished
    ChangeRecord record;
    // A copy again, so a failed commit leaves both the queue and the open mark for the next try.
    record.changes = m_pending;
    m_store.commit(record);
    m_pending.clear();
    m_openRecord = false;
}

// The count of exceptions in flight is kept so the destructor can tell a new failure from one
// already unwinding: 1 at the start and 1 at the end is a normal finish, 2 at the end is a
// failure. A null recorder makes the hold do nothing.
ChangeRecorder::Hold::Hold(ChangeRecorder *recorder, Until until)
    : m_recorder(recorder)
    , m_until(until)
    , m_exceptions(std::uncaught_exceptions())
{
    if (m_recorder)
        ++m_recorder->m_holds;
}

// May throw, so that a failed commit reaches the caller on a normal finish; during unwinding a
// second exception would end the program, hence the catch below.
ChangeRecorder::Hold::~Hold() noexcept(false)
{
    if (!m_recorder)
        return;
    // Lowered before flushing, because flush does nothing while a hold remains; with nested holds
    // only the outermost one writes.
    --m_recorder->m_holds;
    const bool failing = std::uncaught_exceptions() > m_exceptions;
    if (failing) {
        // what the failed action changed stays changed: it is written now, or with the next change
        try {
            m_recorder->flush();
        } catch (const std::exception &) {
            // the pending changes stay for the next flush; the error already on its way is the one reported
        }
        return;
    }
    // With any other Until the queue is left for the next recorded change or flush to carry.
    if (m_until == Until::Release) {
        m_recorder->m_followUpTable = -1;
        m_recorder->flush();
    }
}

// The first stored integer column with "ID_" anywhere in its name, so column order decides when
// several match; -1 when there is none.
int keyColumnOf(const db::Table &table)
{
    const std::vector<db::FieldDef> &defs = table.fieldDefs();
    for (size_t c = 0; c < table.storedColumnCount(); ++c)
        if (defs[c].name.find("ID_") != std::string::npos && db::isIntegerType(defs[c].type))
            return int(c);
    return -1;
}

// Returns an empty string on success, otherwise the reason as text; exceptions from decoding or
// from the table become such a reason too.
QString applyChange(db::Table &table, int keyColumn, const ChangeEntry &change, bool wantOld, std::string &oldCells)
{
    try {
        std::vector<db::Value> values;
        std::vector<bool> assigned;
        if (change.kind != ChangeKind::Delete)
            db::decodeRecordCells(table.fieldDefs(), change.cells, values, assigned);
        if (change.kind == ChangeKind::Insert) {
            // An insert takes the next slot, so its journal number must equal the slot count: a
            // table with 3 slots accepts only row 3. Otherwise later entries would hit the wrong
            // rows.
            if (change.row != table.rowSlots())
                return QStringLiteral("новая строка получила бы номер %1, а не %2 (журнал не от этих данных)")
                    .arg(table.rowSlots())
                    .arg(change.row);
            std::exception_ptr ignored; // a view that fails is rebuilt when it is next read
            table.insertRow(values, assigned, &ignored);
            return {};
        }
        if (!table.rowAlive(change.row))
            return QStringLiteral("строки %1 нет в таблице").arg(change.row);
        // Compares with the key before the change, as onChange recorded it. A table without a key
        // column passes when the entry has no key either.
        if (integerAt(table, change.row, keyColumn) != change.key)
            return QStringLiteral("строка %1 имеет другой ключ (журнал не от этих данных)").arg(change.row);
        // Has to be read before the row is updated or deleted.
        if (wantOld)
            oldCells = ChangeRecorder::rowCells(table, change.row);
        std::exception_ptr ignored;
        if (change.kind == ChangeKind::Edit)
            table.updateRow(change.row, values, assigned, &ignored);
        else
            table.deleteRow(change.row, &ignored);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Relies on info.key, so prepare must have run on the tables as loaded.
QString ChangeRecorder::apply(const ChangeEntry &change, bool wantOld, std::string &oldCells)
{
    if (change.table >= m_tables.size())
        return QStringLiteral("нет таблицы с номером %1").arg(change.table);
    const TableInfo &info = m_tables[change.table];
    const std::shared_ptr<db::Table> table = info.ds->table();
    if (!table)
        return QStringLiteral("таблица %1 не загружена").arg(QString::fromStdString(info.ds->name()));
    return applyChange(*table, info.key, change, wantOld, oldCells);
}

} // namespace data
