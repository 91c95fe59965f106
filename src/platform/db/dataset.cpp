/*
 * Ties a data set to a table that it observes and may share with clones, and passes changes of
 * that table on to the attached data sources. Opening binds the fields to columns, then builds the
 * sort keys, the filter, the sorted rows and the view in that order; closing drops all of these
 * but keeps the table. A change of a row arrives from the table, is worked into the view, and goes
 * out through tellRows and notify as row numbers the way the controls show them. Those numbers
 * allow for a record being inserted, which has a row on screen but none in the view.
 */
#include "dataset.h"

#include "dataset_detail.h"
#include "errors.h"

#include <algorithm>

// The dataset's frame: structure, state, fields, controls, table events and
// clones. The cursor, the view, the edit buffer and the caches each have a
// file of their own (dataset_*.cpp).

namespace db {

using namespace detail;

DataSet::DataSet(std::string name)
    : m_name(std::move(name))
{
}

DataSet::~DataSet()
{
    m_def.masterSource.reset();
    if (m_table)
        m_table->removeObserver(this);
    // The loop runs over a copy of the list, because a source that lets go of the data set may
    // take itself off the list meanwhile.
    for (DataSource *s : std::vector<DataSource *>(m_controls.sources))
        s->setDataSet(nullptr);
}

// ---------------------------------------------------------------- structure

Field &DataSet::addField(FieldSpec decl)
{
    // Columns and calculation slots are handed out in bindFields during open, so a field added
    // later would have neither.
    if (active())
        throw DataSetError("Нельзя добавить поле в открытый набор данных " + m_name);
    // From the first declared field on, bindFields makes no fields from the table's columns, and
    // close keeps the fields instead of clearing them.
    m_declaredFields = true;
    m_fields.push_back(std::make_unique<Field>(*this, std::move(decl)));
    m_fields.back()->m_index = int(m_fields.size() - 1);
    return *m_fields.back();
}

void DataSet::attachTable(std::shared_ptr<Table> table)
{
    // The old table must forget this observer before the pointer to it is replaced. The kept
    // orders go too, since they name rows of the old table.
    if (m_table)
        m_table->removeObserver(this);
    forgetTableCalc();
    m_caches.orders.clear();
    m_table = std::move(table);
    if (m_table)
        m_table->addObserver(this);
    invalidateCaches();
}

void DataSet::createDataSet()
{
    // Checked before close, so a data set without definitions fails with its present state
    // untouched.
    if (m_storedDefs.empty())
        throw DataSetError("Для набора данных " + m_name + " не заданы поля");
    close();
    attachTable(std::make_shared<Table>(m_storedDefs));
    open();
}

void DataSet::loadFromPacket(Packet packet)
{
    close();
    attachTable(std::make_shared<Table>(std::move(packet)));
    open();
}

void DataSet::loadFromBytes(std::string_view bytes)
{
    // The bytes are turned into a table before loadTable closes anything, so a packet that cannot
    // be read leaves the present data open.
    loadTable(tableFromBytes(bytes));
}

std::shared_ptr<Table> DataSet::tableFromBytes(std::string_view bytes)
{
    if (!isBinaryPacket(bytes))
        return std::make_shared<Table>(readPacket(bytes));
    // the cells go straight into the table's store, never held twice
    auto table = std::make_shared<Table>();
    table->loadBinary(bytes);
    return table;
}

void DataSet::loadTable(std::shared_ptr<Table> table)
{
    close();
    attachTable(std::move(table));
    open();
}

Packet DataSet::savePacket()
{
    // The data comes from the table and not from the view, so a filter or range of this data set
    // leaves nothing out. The same holds for the two methods below.
    ensureActive();
    return m_table->packet();
}

std::string DataSet::saveToBytes()
{
    ensureActive();
    return m_table->binaryPacket();
}

void DataSet::saveTo(ByteSink &sink)
{
    ensureActive();
    m_table->writeBinaryPacket(sink);
}

// Makes the fields when none are declared, then gives each its column, its calculation slot or
// both. Runs on each open, as the table may have been replaced since the last one.
void DataSet::bindFields()
{
    if (!m_declaredFields) {
        m_fields.clear();
        m_fields.reserve(m_table->columnCount());
        for (size_t c = 0; c < m_table->columnCount(); ++c) {
            const FieldDef &d = m_table->fieldDefs()[c];
            // These columns get no field, so a field's index can differ from its column number:
            // with a nested table as column 1, the field at index 1 belongs to column 2.
            if (d.type == DataType::Adt || d.type == DataType::Array || d.type == DataType::NestedTable)
                continue;
            FieldSpec s;
            s.name = d.name;
            s.kind = d.calculated ? FieldKind::InternalCalc : FieldKind::Data;
            s.type = d.type;
            s.size = d.size;
            s.readOnly = d.readOnly();
            s.visible = !(d.attributes & faHidden);
            s.fixedChar = d.subtype == "FixedChar";
            auto f = std::make_unique<Field>(*this, std::move(s));
            f->m_dynamic = true;
            f->m_index = int(m_fields.size());
            m_fields.push_back(std::move(f));
        }
    }
    m_calc.slotCount = 0;
    for (auto &f : m_fields) {
        f->m_column = -1;
        f->m_calcSlot = -1;
        f->m_lookupKeys.clear();
        switch (f->kind()) {
        case FieldKind::Data: {
            int col = m_table->columnIndex(f->fieldName());
            if (col < 0)
                throw DataSetError("Поле '" + f->fieldName() + "' не найдено в наборе данных " + m_name);
            f->m_column = col;
            const FieldDef &d = m_table->fieldDefs()[size_t(col)];
            f->m_memo = d.isMemo();
            // A field made above was copied from this very definition, so there is nothing to
            // reconcile.
            if (f->m_dynamic)
                break;
            // The column's type wins over the declared one, except that a text field over a memo
            // column keeps its own.
            if (f->m_spec.type != d.type && !(isTextType(f->m_spec.type) && d.isMemo()))
                f->m_spec.type = d.type;
            // A declared size of 0 takes the column's. Over a String column of 20, a declared 50
            // widens the column in the table itself, which clones share, while a declared 10 stays
            // 10.
            if (f->m_spec.size == 0)
                f->m_spec.size = d.size;
            else if (d.type == DataType::String && f->m_spec.size > d.size && d.size > 0)
                m_table->widenTextColumn(col, f->m_spec.size);
            break;
        }
        case FieldKind::InternalCalc: {
            int col = m_table->columnIndex(f->fieldName());
            // The first data set to need this column adds it to the table; a later open, or a
            // clone on the same table, finds it by name.
            if (col < 0) {
                FieldDef d;
                d.name = f->fieldName();
                d.type = f->dataType();
                d.size = f->size();
                col = m_table->addTransientColumn(d);
            }
            f->m_column = col;
            f->m_calcSlot = int(m_calc.slotCount++);
            break;
        }
        case FieldKind::Calculated:
        // These have no column: m_column stays -1 and their values live in m_calc alone.
        case FieldKind::Lookup: f->m_calcSlot = int(m_calc.slotCount++); break;
        }
    }
    // Lookup keys are plain pointers to other fields of this set, in the order of keyFields. An
    // unknown name throws from fieldByName.
    for (auto &f : m_fields)
        if (f->kind() == FieldKind::Lookup)
            f->m_lookupKeys = fieldList(f->m_spec.keyFields);
    m_calc.values.assign(m_calc.slotCount, Value());
    // Marks the slots as belonging to no row, so that the blank values are not taken for
    // calculated ones.
    m_calc.row = kNoRow;
}

// ---------------------------------------------------------------- state

void DataSet::open()
{
    // Opening an open data set does nothing, and no handler runs.
    if (active())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    if (!m_table) {
        if (m_storedDefs.empty())
            throw DataSetError("Для набора данных " + m_name + " не заданы поля");
        attachTable(std::make_shared<Table>(m_storedDefs));
    }
    bindFields();
    // The state is set before the rebuild, so code that the rebuild calls, such as a filter
    // handler, meets an open data set. If a step throws, the state goes back to Inactive and
    // afterOpen is not called.
    m_state = DataSetState::Browse;
    try {
        buildKeyParts();
        compileFilter();
        // cloneCursor may already have handed over sorted rows. The flag is good for one open, so
        // the next one sorts again.
        if (!m_rows.sortedPreset)
            rebuildSorted();
        m_rows.sortedPreset = false;
        rebuildView();
    } catch (...) {
        m_state = DataSetState::Inactive;
        throw;
    }
    // This comes before the cursor is placed because following the master can change which rows
    // the view holds.
    if (m_def.masterSource)
        masterChanged();
    m_cursor.pos = view().empty() ? -1 : 0;
    m_cursor.bof = true;
    m_cursor.eof = view().empty();
    notify(DataEvent::ActiveChanged);
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

void DataSet::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    // An edit still under way after beforeClose is dropped here, not posted. The table stays
    // attached, so open can show its rows again without a new load.
    m_edit.values.clear();
    m_edit.assigned.clear();
    m_edit.modified = false;
    m_state = DataSetState::Inactive;
    m_rows.sorted.clear();
    m_rows.own.clear();
    m_caches.orders.clear();
    m_rows.all = false;
    m_cursor.pos = -1;
    m_cursor.eof = m_cursor.bof = true;
    forgetTableCalc();
    m_calc.row = kNoRow;
    invalidateCaches();
    // Fields made from the columns are destroyed before the controls are told, so pointers to them
    // must not be kept across a close. Declared fields live on.
    if (!m_declaredFields)
        m_fields.clear();
    notify(DataEvent::ActiveChanged);
    if (afterClose)
        afterClose(*this);
}

void DataSet::ensureActive() const
{
    if (!active())
        throw DataSetError("Набор данных " + m_name + " закрыт");
}

void DataSet::ensureWritable() const
{
    ensureActive();
    if (m_readOnly)
        throw DataSetError(m_readOnlyReason.empty() ? "Набор данных " + m_name + " открыт только для чтения"
                                                    : m_readOnlyReason);
}

// Serves changes between the states of an open data set; open and close write m_state themselves
// and announce ActiveChanged instead.
void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(DataEvent::StateChanged);
}

void DataSet::notify(DataEvent e, Field *f, const RowChange &change)
{
    // Calculated values belong to the row they were worked out for and go stale here, except those
    // of the edit buffer while an edit is under way.
    if (e == DataEvent::DataSetChanged || e == DataEvent::Scrolled)
        m_calc.row = (m_calc.row == kEditRow && isEditing()) ? kEditRow : kNoRow;
    // While the controls are disabled, the event and its row details are dropped and a flag is
    // left behind; enableControls then sends one general DataSetChanged. UpdateRecord still goes
    // through.
    if (m_controls.disableCount > 0 && e != DataEvent::UpdateRecord) {
        m_controls.pendingChange = true;
        return;
    }
    std::exception_ptr error;
    // A source may attach or detach others while it reacts, hence the copy. One that throws does
    // not stop the rest from hearing the event: the first error is kept and thrown again after the
    // loop.
    for (DataSource *s : std::vector<DataSource *>(m_controls.sources)) {
        try {
            s->notify(e, f, change);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// For callers that send several events in a row: the error of the earliest failure is kept, and
// the caller has to rethrow it.
void DataSet::notifyKeepingError(std::exception_ptr &error, DataEvent e, const RowChange &change)
{
    try {
        notify(e, nullptr, change);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
}

void DataSet::tellRows(std::optional<RowChange> change)
{
    if (!change)
        return;
    // While capturing, the change is stored instead of sent, and a later one replaces it.
    if (m_controls.capturing) {
        m_controls.captured = change;
        return;
    }
    notify(DataEvent::DataSetChanged, nullptr, *change);
}

int DataSet::shownInsertRow() const
{
    if (m_state != DataSetState::Insert)
        return -1;
    // An appended record is shown after the last row of the view, an inserted one at the place
    // where the insert began.
    return m_edit.appending ? int(view().size()) : m_edit.insertPos;
}

int DataSet::shown(int viewPos, int insertRow) const
{
    if (viewPos < 0)
        return -1;
    // Rows from the insert row on are shown one lower: with insertRow 2, view position 1 stays 1
    // and position 2 becomes 3. A row outside the view stays -1.
    return insertRow >= 0 && viewPos >= insertRow ? viewPos + 1 : viewPos;
}

void DataSet::addDataSource(DataSource *s)
{
    if (std::find(m_controls.sources.begin(), m_controls.sources.end(), s) == m_controls.sources.end())
        m_controls.sources.push_back(s);
}

void DataSet::removeDataSource(DataSource *s)
{
    m_controls.sources.erase(std::remove(m_controls.sources.begin(), m_controls.sources.end(), s),
                             m_controls.sources.end());
}

void DataSet::disableControls()
{
    ++m_controls.disableCount;
}

void DataSet::enableControls()
{
    if (m_controls.disableCount == 0)
        return;
    // Calls nest, so the outermost one sends the event. The flag is cleared first, so that a
    // change held back while the controls react is remembered anew.
    if (--m_controls.disableCount == 0 && m_controls.pendingChange) {
        m_controls.pendingChange = false;
        notify(DataEvent::DataSetChanged);
    }
}

// ---------------------------------------------------------------- fields

Field *DataSet::findField(std::string_view name) const
{
    // handlers ask by the exact name far more often than in other letter case
    for (const auto &f : m_fields)
        if (f->fieldName() == name)
            return f.get();
    // A second pass, so that an exact match wins even over an earlier field whose name differs in
    // letter case alone.
    for (const auto &f : m_fields)
        if (equalNames(f->fieldName(), name))
            return f.get();
    return nullptr;
}

Field &DataSet::fieldByName(std::string_view name) const
{
    Field *f = findField(name);
    if (!f)
        throw DataSetError("Поле '" + std::string(name) + "' не найдено в наборе данных " + m_name);
    return *f;
}

std::vector<Field *> DataSet::fieldList(std::string_view names) const
{
    std::vector<Field *> out;
    for (const std::string &n : splitNames(names))
        out.push_back(&fieldByName(n));
    return out;
}

// ---------------------------------------------------------------- table events
// Each keeps the view up to date and tells what changed in it. When the upkeep
// fails (a filter handler throws), the view is rebuilt, the controls read
// everything again, and the error goes back to the table, which reports it
// once every observer has heard of the change.

void DataSet::recoverView(RowId current, int fallbackPos)
{
    // A second failure is not thrown from here: the view is left empty and marked stale, which
    // makes the next placeRow try the full rebuild again.
    try {
        rebuildView();
        m_rows.stale = false;
    } catch (...) {
        m_rows.own.clear();
        m_rows.all = false;
        m_rows.stale = true;
    }
    restorePosition(current, fallbackPos);
    m_cursor.eof = m_cursor.bof = view().empty();
    invalidateCaches();
}

// Gives the row as shown, or -1 when it is not in the view. An empty result means the view was
// rebuilt and the controls were told to read everything, so the caller must not report the row as
// well.
std::optional<int> DataSet::placeRow(RowId row, RowId current, int fallbackPos)
{
    int v;
    try {
        v = insertIntoView(row);
    } catch (...) {
        recoverView(current, fallbackPos);
        try {
            tellRows(RowChange::reset());
        } catch (...) {
            // the table reports the first failure
        }
        throw;
    }
    // The insert went through, but into a view that an earlier failure had emptied, so one row is
    // not enough and the whole view is built again.
    if (m_rows.stale) {
        recoverView(current, fallbackPos);
        tellRows(RowChange::reset());
        return std::nullopt;
    }
    return shown(v, shownInsertRow());
}

void DataSet::rowInserted(RowId row)
{
    m_caches.orders.clear(); // the kept orders no longer hold
    if (!active())
        return;
    // The current row and position are read before the insert shifts the view, for use if it has
    // to be rebuilt.
    std::optional<int> at = placeRow(row, currentRow(), m_cursor.pos);
    if (!at)
        return;
    m_cursor.eof = m_cursor.bof = view().empty();
    tellRows(RowChange::between(-1, *at));
}

void DataSet::rowAboutToChange(RowId row)
{
    m_caches.orders.clear(); // the kept orders no longer hold
    if (!active())
        return;
    // The row is placed once its new values are stored: the keys it has now
    // tell then whether it moves at all, and where it stood.
    m_rows.pendingRow = currentRow();
    m_rows.changing = row;
    // The old keys are kept in the order of m_rows.keys, since rowChanged compares the two lists
    // index by index.
    m_rows.changingKeys.resize(m_rows.keys.size());
    for (size_t i = 0; i < m_rows.keys.size(); ++i)
        m_rows.changingKeys[i] = m_table->value(row, m_rows.keys[i].column);
}

void DataSet::rowChanged(RowId row)
{
    if (!active())
        return;
    const RowId cur = m_rows.pendingRow;
    // Without a preceding rowAboutToChange for this same row the old keys are unknown. The short
    // path is then closed, and the row is removed without them.
    const bool heard = m_rows.changing == row;
    m_rows.pendingRow = m_rows.changing = kNoRow;
    const int insertRow = shownInsertRow();
    bool keysKept = heard && !m_rows.stale;
    for (size_t i = 0; keysKept && i < m_rows.keys.size(); ++i)
        keysKept = m_table->value(row, m_rows.keys[i].column) == m_rows.changingKeys[i];
    // Equal keys alone are not enough: with some rows hidden, the new values may change whether
    // this row is shown.
    if (keysKept && m_rows.all) {
        // same keys, every row shown: the row stays where it is
        const RowList &list = view();
        const int at =
            cur == row && m_cursor.pos >= 0 && size_t(m_cursor.pos) < list.size() && list[size_t(m_cursor.pos)] == row
            ? m_cursor.pos
            : positionOf(row);
        if (at >= 0) {
            ++m_rows.version; // what was found by the row's values no longer holds
            tellRows(RowChange::changed(shown(at, insertRow)));
            return;
        }
    }
    // The row still stands where its old keys put it, while the table already holds the new ones,
    // so the old keys are passed. The insert row was taken before the removal: when appending to
    // five rows it is 5, and would be 4 afterwards.
    const int from = shown(removeFromView(row, heard ? &m_rows.changingKeys : nullptr), insertRow);
    std::optional<int> at = placeRow(row, cur, m_cursor.pos);
    if (!at)
        return;
    // Removing and placing the row may have moved the others, so the cursor goes back to the row
    // it was on before the change.
    if (cur != kNoRow)
        restorePosition(cur, m_cursor.pos);
    tellRows(RowChange::between(from, *at));
}

void DataSet::rowAboutToBeDeleted(RowId row)
{
    m_caches.orders.clear(); // the kept orders no longer hold
    if (!active())
        return;
    const int insertRow = shownInsertRow();
    // The table calls this while the row still has its values, so it can be found by its present
    // keys. The target -1 says that it goes nowhere.
    const int from = shown(removeFromView(row), insertRow);
    m_cursor.eof = view().empty();
    m_cursor.bof = view().empty();
    tellRows(RowChange::between(from, -1));
}

void DataSet::tableReset()
{
    forgetTableCalc();
    m_caches.orders.clear();
    if (!active())
        return;
    // Nothing is known about single rows here, so order and view are built anew and the cursor
    // goes to the first row.
    rebuildSorted();
    rebuildView();
    m_cursor.pos = view().empty() ? -1 : 0;
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- clones

void DataSet::cloneCursor(DataSet &source, bool reset, bool keepSettings)
{
    // Checked first, so that a closed source leaves this data set as it was.
    source.ensureActive();
    close();
    if (m_def.masterSource)
        setMasterSource(nullptr);
    // The table is shared, not copied: both data sets observe it, so each hears of changes made
    // through the other.
    attachTable(source.m_table);
    if (!m_declaredFields)
        m_fields.clear();
    // Resetting wins over keeping the source's settings; with neither asked for, this data set
    // keeps its own index, filter and range.
    if (reset) {
        m_def.indexFieldNames.clear();
        m_def.indexName.clear();
        m_def.indexDefs.clear();
        m_def.filterText.clear();
        m_def.filtered = false;
        m_def.rangeActive = false;
        m_def.masterFields.clear();
        m_readOnly = false;
    } else if (keepSettings) {
        m_def.indexDefs = source.m_def.indexDefs;
        m_def.indexFieldNames = source.m_def.indexFieldNames;
        m_def.indexName = source.m_def.indexName;
        m_def.filterText = source.m_def.filterText;
        m_def.filtered = source.m_def.filtered;
        m_readOnly = source.m_readOnly;
        m_def.rangeActive = source.m_def.rangeActive;
        m_def.rangeStart = source.m_def.rangeStart;
        m_def.rangeEnd = source.m_def.rangeEnd;
        m_def.masterFields = source.m_def.masterFields;
    }
    DataSource *master = keepSettings && !reset ? source.m_def.masterSource.get() : nullptr;
    // The rows can be taken over because the index settings were copied just above, so both sets
    // sort by the same keys.
    if (keepSettings && !reset && !source.m_rows.keys.empty()) {
        // same order as the source: take its sorted rows instead of sorting again
        m_rows.sorted = source.m_rows.sorted;
        m_rows.sortedPreset = true;
    }
    open();
    if (m_def.rangeActive)
        refilter();
    // The master is attached after open, which therefore runs without following it. Range and
    // master can both change the view, so the cursor is put on the first row last.
    if (master)
        setMasterSource(master);
    first();
}

} // namespace db
