/*
 * Holds one record's values in m_edit while it is inserted or edited, and hands them to the table
 * in post. beginInsert and edit fill the buffer, assignValue changes it, and post or cancel
 * empties it, with m_state telling which phase applies. Post and delete switch on capturing around
 * the table call, so the view's own change is told together with the change of state. A failure
 * reported after the row was stored or removed waits until cursor, listeners and events are done,
 * and is then rethrown.
 */
#include "dataset.h"

#include "dataset_detail.h"
#include "errors.h"
#include "scopeexit.h"
#include "texts.h"

#include <algorithm>

// The edit buffer: inserting, editing, posting, cancelling and deleting.

namespace db {

using namespace detail;

// ---------------------------------------------------------------- editing

void DataSet::beginInsert(bool append)
{
    ensureWritable();
    // There is one buffer, so a pending record has to be settled before it is refilled.
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll)
        beforeScroll(*this);
    m_edit.appending = append;
    // An appended record shows after the last row, an inserted one in the current row's place; max
    // turns the -1 of an empty view into 0.
    m_edit.insertPos = append ? int(view().size()) : std::max(m_cursor.pos, 0);
    m_edit.values.assign(m_table->columnCount(), Value::unassigned());
    for (size_t c = m_table->storedColumnCount(); c < m_edit.values.size(); ++c)
        m_edit.values[c] = Value();
    m_edit.assigned.assign(m_table->columnCount(), false);
    m_edit.row = kNoRow;
    m_edit.modified = false;
    m_calc.row = kNoRow;
    // Set directly, without telling listeners: onNewRecord needs an editing state to assign
    // values, but controls should see the record once its defaults are in.
    m_state = DataSetState::Insert;
    // a new detail row belongs to the master's current row
    if (m_def.masterSource && m_def.masterSource->dataSet() && m_def.masterSource->dataSet()->active()) {
        std::vector<Field *> masters = m_def.masterSource->dataSet()->fieldList(m_def.masterFields);
        // Master fields pair with the order's keys by place, not by name: with "A;B" and keys on
        // columns 3 and 5, A's value goes to column 3 and B's to 5. The shorter list ends the
        // pairing.
        for (size_t i = 0; i < masters.size() && i < m_rows.keys.size(); ++i) {
            int col = m_rows.keys[i].column;
            m_edit.values[size_t(col)] = masters[i]->value();
            m_edit.assigned[size_t(col)] = true;
        }
    }
    try {
        if (onNewRecord)
            onNewRecord(*this);
    } catch (...) {
        m_state = DataSetState::Browse;
        m_edit.values.clear();
        m_edit.assigned.clear();
        throw;
    }
    // Defaults do not count as a change, so checkBrowseMode cancels a new record nobody touched
    // instead of posting it.
    m_edit.modified = false;
    notify(DataEvent::StateChanged);
    notify(DataEvent::DataSetChanged, nullptr, RowChange::inserted(shownInsertRow()));
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

void DataSet::insert()
{
    beginInsert(false);
}
void DataSet::append()
{
    beginInsert(true);
}

void DataSet::edit()
{
    ensureWritable();
    if (isEditing())
        return;
    if (view().empty()) {
        insert();
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    // Read after beforeEdit, whose handler may have moved the cursor.
    RowId row = currentRow();
    if (row == kNoRow)
        throw DataSetError(texts().noCurrentRecord);
    const size_t n = m_table->columnCount();
    m_edit.values.resize(n);
    for (size_t c = 0; c < n; ++c)
        m_edit.values[c] = m_table->value(row, int(c));
    // The buffer starts as a full copy with nothing marked; the flags later tell the table which
    // columns were assigned.
    m_edit.assigned.assign(n, false);
    m_edit.row = row;
    m_edit.modified = false;
    m_calc.row = kNoRow;
    setState(DataSetState::Edit);
    if (afterEdit)
        afterEdit(*this);
}

void DataSet::post()
{
    ensureActive();
    notify(DataEvent::UpdateRecord);
    if (!isEditing())
        return;
    if (beforePost)
        beforePost(*this);
    // beforePost may itself have cancelled or posted the record, leaving nothing to store.
    if (!isEditing())
        return;
    // calculated values are stored with the row; they are computed as for a
    // row that exists, since a posted row is no longer being inserted
    {
        // This has to come before the next line: once m_state is overridden to Edit, the test for
        // Insert would fail. Both are put back at the end of the block, also when a calculation
        // throws.
        auto postingInsert = setForScope(m_calc.postingInsert, m_state == DataSetState::Insert);
        auto state = setForScope(m_state, DataSetState::Edit);
        runCalc();
    }
    for (auto &f : m_fields) {
        if (f->kind() == FieldKind::InternalCalc) {
            m_edit.values[size_t(f->m_column)] = m_calc.values[size_t(f->m_calcSlot)];
            m_edit.assigned[size_t(f->m_column)] = true;
        }
    }
    // These checks run while the buffer is whole, so a throw leaves the record open for
    // correction. A field's own notNull is tested before the table's required, and an
    // auto-increment column may stay empty.
    for (auto &f : m_fields) {
        if (f->kind() != FieldKind::Data)
            continue;
        const Value &v = m_edit.values[size_t(f->m_column)];
        if (v.isNull()) {
            if (f->notNull())
                throw DataSetError(f->notNullMessage().empty() ? fillIn(texts().fieldCannotBeEmpty, f->displayLabel())
                                                               : f->notNullMessage());
            const FieldDef &d = m_table->fieldDefs()[size_t(f->m_column)];
            if (d.required() && !d.isAutoInc())
                throw DataSetError(fillIn(texts().fieldMustHaveValue, f->displayLabel()));
        }
    }
    const bool inserting = m_state == DataSetState::Insert;
    // Taken while the state still says Insert; afterwards recNo would give the cursor's row
    // instead of the new record's place.
    const int shownBefore = recNo() - 1;
    std::vector<Value> values = std::move(m_edit.values);
    std::vector<bool> assigned = std::move(m_edit.assigned);
    m_edit.values.clear();
    m_edit.assigned.clear();
    // leave edit mode before the table tells the views, so they read stored rows
    m_state = DataSetState::Browse;
    m_edit.modified = false;
    m_calc.row = kNoRow;
    // From here on the row is stored or nothing is: what fails after the table
    // has stored it (a view, a clone, a control) is reported once the post is
    // complete everywhere.
    std::exception_ptr error;
    m_controls.captured.reset();
    RowId row;
    try {
        auto capturing = setForScope(m_controls.capturing, true);
        if (inserting) {
            row = m_table->insertRow(values, assigned, &error);
        } else {
            row = m_edit.row;
            m_table->updateRow(row, values, assigned, &error);
        }
    } catch (...) {
        // Nothing was stored, so the buffer and state go back for another try. modified is forced
        // on, or checkBrowseMode could silently cancel the record.
        m_edit.values = std::move(values);
        m_edit.assigned = std::move(assigned);
        m_edit.modified = true;
        m_state = inserting ? DataSetState::Insert : DataSetState::Edit;
        throw;
    }
    m_edit.row = kNoRow;
    int p = positionOf(row);
    // A row hidden by the filter or range has no position; the cursor then stays where the view's
    // upkeep left it.
    if (p >= 0)
        m_cursor.pos = p;
    m_cursor.eof = m_cursor.bof = view().empty();
    m_calc.row = kNoRow;
    // the new record leaves its place for the one it has in the order
    std::optional<RowChange> change = m_controls.captured;
    // A record shown at place 10 that sorts to place 2 is told as one change from 10 to 2, since
    // listeners already knew it at 10.
    if (inserting && (!change || change->kind == RowChange::Kind::Inserted))
        change = RowChange::between(shownBefore, p);
    notifyKeepingError(error, DataEvent::StateChanged);
    if (change)
        notifyKeepingError(error, DataEvent::DataSetChanged, *change);
    if (afterPost) {
        try {
            afterPost(*this);
        } catch (...) {
            // The earliest failure wins; a handler's own is thrown at once only if there was none
            // before.
            if (!error)
                throw;
        }
    }
    if (error)
        std::rethrow_exception(error);
}

void DataSet::cancel()
{
    ensureActive();
    if (!isEditing())
        return;
    if (beforeCancel)
        beforeCancel(*this);
    if (!isEditing())
        return;
    // the new record goes away; an edited one shows its stored values again
    const RowChange change =
        m_state == DataSetState::Insert ? RowChange::removed(shownInsertRow()) : RowChange::changed(m_cursor.pos);
    m_edit.values.clear();
    m_edit.assigned.clear();
    m_edit.row = kNoRow;
    m_edit.modified = false;
    m_calc.row = kNoRow;
    if (m_cursor.pos >= int(view().size()))
        m_cursor.pos = int(view().size()) - 1;
    setState(DataSetState::Browse);
    // Without a known place for the record, listeners are told that everything may have changed.
    if (change.from >= 0)
        notify(DataEvent::DataSetChanged, nullptr, change);
    else
        notify(DataEvent::DataSetChanged);
    if (afterCancel)
        afterCancel(*this);
}

void DataSet::deleteRecord()
{
    ensureWritable();
    // A record being inserted has not reached the table, so deleting it amounts to cancelling.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (view().empty())
        throw DataSetError(texts().emptyDataSetOperation);
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    // The edit is dropped directly, without the cancel events, because the row itself is about to
    // go.
    if (m_state == DataSetState::Edit) {
        m_edit.values.clear();
        m_edit.assigned.clear();
        m_edit.row = kNoRow;
        m_edit.modified = false;
        m_state = DataSetState::Browse;
    }
    RowId row = currentRow();
    int pos = m_cursor.pos;
    // as in post: once the row is gone, a failing observer is reported at the end
    std::exception_ptr error;
    m_controls.captured.reset();
    {
        auto capturing = setForScope(m_controls.capturing, true);
        m_table->deleteRow(row, &error);
    }
    // Passing kNoRow keeps the index, so the following row moves up into the cursor's place; after
    // deleting the last row it is the one before.
    restorePosition(kNoRow, pos);
    m_cursor.eof = m_cursor.bof = view().empty();
    m_calc.row = kNoRow;
    notifyKeepingError(error, DataEvent::StateChanged);
    // If the view reported no change of its own, listeners get a full reset.
    notifyKeepingError(error, DataEvent::DataSetChanged, m_controls.captured.value_or(RowChange::reset()));
    try {
        if (afterDelete)
            afterDelete(*this);
        if (afterScroll)
            afterScroll(*this);
    } catch (...) {
        if (!error)
            throw;
    }
    if (error)
        std::rethrow_exception(error);
}

// Calculated and lookup values go to the calc cache, without marking the record modified or
// notifying; while a calculation runs they need no edit mode. Other fields need an editing state
// and must not be read-only.
void DataSet::assignValue(Field &f, Value v)
{
    if (f.isCalculated() || f.isLookup()) {
        if (!m_calc.calculating && !isEditing())
            throw DataSetError(fillIn(texts().notInEditMode, m_name));
        // With readRow set, the value belongs to a row that is merely being read, and must not
        // slip into the record being edited.
        if (f.kind() == FieldKind::InternalCalc && isEditing() && m_cursor.readRow == kNoRow) {
            m_edit.values[size_t(f.m_column)] = v;
            m_edit.assigned[size_t(f.m_column)] = true;
        }
        if (f.m_calcSlot >= 0)
            m_calc.values[size_t(f.m_calcSlot)] = std::move(v);
        return;
    }
    if (!isEditing())
        throw DataSetError(fillIn(texts().notInEditMode, m_name));
    if (f.readOnly())
        throw DataSetError(fillIn(texts().fieldCannotBeModified, f.displayLabel()));
    m_edit.values[size_t(f.m_column)] = std::move(v);
    m_edit.assigned[size_t(f.m_column)] = true;
    m_edit.modified = true;
    m_calc.row = kNoRow; // calculated values follow the change
    notify(DataEvent::RecordChanged, &f);
}

} // namespace db
