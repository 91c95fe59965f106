#include "dataset.h"

#include "dataset_detail.h"
#include "scopeexit.h"
#include "errors.h"

// The caches: calculated and lookup values of the active record or of the
// row being read, and the look-up hashes of key columns.

namespace db {

using namespace detail;

namespace {

// A key for hash look-ups that equal values share whatever their numeric kind.
std::string tagged(char tag, std::string_view bytes)
{
    std::string key;
    key.reserve(bytes.size() + 1);
    key += tag;
    key.append(bytes);
    return key;
}

// The tag keeps kinds apart: text "5" gives "t5" and the number 5 gives "n5". A whole-valued
// double takes the integer form, so 5 and 5.0 meet in one key, while 2.5 is kept as its raw bytes
// under 'f'. Null is a lone zero byte, which no tagged key can equal.
std::string hashKey(const Value &v)
{
    if (v.isNull())
        return std::string(1, '\0');
    if (v.isText())
        return tagged('t', v.rawString());
    if (v.kind() == Value::Kind::Bytes)
        return tagged('b', v.rawString());
    if (v.kind() == Value::Kind::Date || v.kind() == Value::Kind::DateTime) {
        double ms = v.dateTimeMs();
        return tagged('d', std::string_view(reinterpret_cast<const char *>(&ms), sizeof ms));
    }
    double d = v.toDouble();
    if (d == double(int64_t(d)))
        return tagged('n', std::to_string(int64_t(d)));
    return tagged('f', std::string_view(reinterpret_cast<const char *>(&d), sizeof d));
}

} // namespace

InPlaceValue DataSet::activeValue(const Field &f)
{
    if (m_state == DataSetState::Inactive)
        return nullValue();
    RowId target;
    if (m_cursor.readRow != kNoRow)
        target = m_cursor.readRow;
    else if (isEditing())
        target = kEditRow;
    else
        target = currentRow();
    if (target == kNoRow)
        return nullValue();
    if (f.kind() == FieldKind::Data) {
        if (target == kEditRow)
            return m_edit.values[size_t(f.m_column)];
        return m_table->value(target, f.m_column);
    }
    // the buffer and the calculated values change with the next row read: copies
    if (f.kind() == FieldKind::InternalCalc && target == kEditRow && m_calc.row == kEditRow)
        return m_edit.values[size_t(f.m_column)];
    if (!calcHeldFor(target))
        runCalc();
    if (f.kind() == FieldKind::InternalCalc && target == kEditRow)
        return m_edit.values[size_t(f.m_column)];
    // text the row holds is read in place, as a data field's is
    return m_calc.values[size_t(f.m_calcSlot)];
}

bool DataSet::calcHeldFor(RowId target) const
{
    // a row's text read in place is gone once the table is loaded again
    return m_calc.row == target && (target == kEditRow || (m_table && m_calc.loads == m_table->loadCount()));
}

void DataSet::forgetTableCalc()
{
    for (InPlaceValue &v : m_calc.values)
        if (v.readsInPlace())
            v = Value();
    if (m_calc.row != kEditRow)
        m_calc.row = kNoRow;
}

void DataSet::computeLookups()
{
    for (auto &f : m_fields) {
        if (f->kind() != FieldKind::Lookup)
            continue;
        Value result;
        DataSet *ld = f->m_spec.lookupDataSet;
        if (ld && ld->active()) {
            std::vector<Value> keys;
            bool anyNull = false;
            for (Field *k : f->m_lookupKeys) {
                keys.push_back(k->value());
                anyNull = anyNull || keys.back().isNull();
            }
            if (!anyNull) {
                try {
                    result = ld->lookup(f->m_spec.lookupKeyFields, keys, f->m_spec.lookupResultField);
                } catch (const DataSetError &) {
                    result = Value();
                }
            }
        }
        m_calc.values[size_t(f->m_calcSlot)] = std::move(result);
    }
}

void DataSet::runCalc()
{
    RowId target = m_cursor.readRow != kNoRow ? m_cursor.readRow : (isEditing() ? kEditRow : currentRow());
    m_calc.row = target;
    if (target == kNoRow)
        return;
    m_calc.loads = m_table->loadCount();
    // internal values start from what is stored with the row; plain ones from null
    for (auto &f : m_fields) {
        if (f->m_calcSlot < 0)
            continue;
        InPlaceValue &slot = m_calc.values[size_t(f->m_calcSlot)];
        if (f->kind() != FieldKind::InternalCalc)
            slot = Value();
        else if (target == kEditRow)
            slot = m_edit.values[size_t(f->m_column)];
        else if (m_table->textStays(f->m_column))
            // kept in place: m_calc.values is read only while calcHeldFor says the
            // table has not been loaded again, and dropped when it changes tables
            slot = m_table->value(target, f->m_column);
        else
            slot = Value(m_table->value(target, f->m_column));
    }
    computeLookups();
    if (onCalcFields) {
        // a handler's assignments are not the user's edits
        ScopeExit keepModified([this, mod = m_edit.modified] { m_edit.modified = mod; });
        auto calculating = setForScope(m_calc.calculating, true);
        try {
            onCalcFields(*this);
        } catch (const Abort &) {
            // a handler that stops keeps the values it had set; nothing is stored
        }
    }
    m_calc.row = target;
}

void DataSet::recalcActive()
{
    m_calc.row = kNoRow;
    notify(DataEvent::RecordChanged);
}

InPlaceValue DataSet::valueAt(int pos, const Field &field)
{
    if (pos < 0 || pos >= int(view().size()))
        return nullValue();
    RowId row = view()[size_t(pos)];
    if (isEditing() && row == m_edit.row && m_cursor.readRow == kNoRow)
        return activeValue(field); // the pending values of the row being edited
    if (field.kind() == FieldKind::Data)
        return m_table->value(row, field.m_column);
    auto readRow = setForScope(m_cursor.readRow, row);
    auto readPos = setForScope(m_cursor.readPos, pos);
    return activeValue(field);
}

void DataSet::invalidateCaches()
{
    ++m_rows.version;
    m_caches.lookups.clear();
    m_calc.row = isEditing() ? m_calc.row : kNoRow;
}

// ---------------------------------------------------------------- search

int DataSet::firstVisiblePosition(const std::vector<RowId> &rows) const
{
    if (rows.empty())
        return -1;
    if (m_rows.all) {
        // every live row shows: the first in the order is found without
        // placing each of them
        RowId first = kNoRow;
        for (RowId r : rows)
            if (m_table->rowAlive(r) && (first == kNoRow || lessRow(r, first)))
                first = r;
        const int p = first == kNoRow ? -1 : positionOf(first);
        if (p >= 0 || first == kNoRow)
            return p;
        // a row the view has not heard of yet (told later): place each one
    }
    int best = -1;
    for (RowId r : rows) {
        const int p = positionOf(r);
        if (p >= 0 && (best < 0 || p < best))
            best = p;
    }
    return best;
}

std::optional<RowId> DataSet::findRow(std::string_view keyFields, const std::vector<Value> &keys, bool preferCache)
{
    ensureActive();
    std::vector<Field *> fl = fieldList(keyFields);
    if (fl.size() != keys.size() || fl.empty())
        throw DataSetError("Число значений не совпадает с числом полей поиска");
    int position = -1;
    return findVisibleRow(fl, keys, preferCache, position);
}

std::optional<RowId> DataSet::findVisibleRow(const std::vector<Field *> &fl, const std::vector<Value> &keys,
                                             bool preferCache, int &position)
{
    position = -1;
    std::vector<Value> coerced;
    coerced.reserve(fl.size());
    for (size_t i = 0; i < fl.size(); ++i) {
        try {
            coerced.push_back(fl[i]->coerce(keys[i]));
        } catch (const DataSetError &) {
            return std::nullopt; // a key the field cannot hold matches no row
        }
    }
    if (fl.size() == 1 && fl[0]->column() >= 0
        && (fl[0]->kind() == FieldKind::Data || fl[0]->kind() == FieldKind::InternalCalc))
        return findInColumn(fl[0]->column(), coerced[0], preferCache, position);
    for (int pos = 0; pos < int(view().size()); ++pos) {
        bool match = true;
        for (size_t i = 0; i < fl.size() && match; ++i)
            match = valueAt(pos, *fl[i]) == coerced[i];
        if (match) {
            position = pos;
            return view()[size_t(pos)];
        }
    }
    return std::nullopt;
}

std::optional<RowId> DataSet::findInColumn(int col, const Value &key, bool preferCache, int &position)
{
    if (!m_rows.keys.empty() && m_rows.keys[0].column == col && !m_rows.keys[0].noCase)
        return findInOrder(col, key, position);
    if (preferCache)
        return findInColumnOnce(col, key, true, position);
    // a locate: what the same key found before holds while nothing changed
    auto &memo = m_caches.located;
    if (memo.viewVersion != m_rows.version || memo.content != m_table->contentVersion()) {
        memo.keys.clear();
        memo.viewVersion = m_rows.version;
        memo.content = m_table->contentVersion();
    }
    std::string memoKey = hashKey(key);
    memoKey.append(reinterpret_cast<const char *>(&col), sizeof col);
    if (auto it = memo.keys.find(memoKey); it != memo.keys.end()) {
        position = it->second.position;
        return it->second.row == kNoRow ? std::nullopt : std::optional<RowId>(it->second.row);
    }
    std::optional<RowId> found = findInColumnOnce(col, key, false, position);
    if (found && position < 0)
        position = positionOf(*found);
    if (memo.keys.size() < detail::SearchCaches::kLocatedKept)
        memo.keys.emplace(std::move(memoKey), detail::SearchCaches::Found {found.value_or(kNoRow), position});
    return found;
}

std::optional<RowId> DataSet::findInColumnOnce(int col, const Value &key, bool preferCache, int &position)
{
    std::vector<RowId> candidates;
    if (m_table->findRows(col, key, false, candidates)) {
        position = firstVisiblePosition(candidates);
        if (position < 0)
            return std::nullopt;
        return view()[size_t(position)];
    }
    if (!preferCache && view().size() > 20000) {
        // a one-off search of a long view: a scan, stopping at the first match
        std::optional<RowId> found;
        const size_t n = view().size();
        for (size_t b = 0; b < n && !found; b += 4096)
            view().forEach(b, std::min(n, b + 4096), [&](RowId r) {
                if (!found && m_table->value(r, col) == key)
                    found = r;
            });
        return found;
    }
    detail::SearchCaches::Lookup &cache = m_caches.lookups[col];
    if (cache.version != m_rows.version) {
        cache.rows.clear();
        cache.rows.reserve(view().size());
        view().forEach(0, view().size(), [&](RowId r) { cache.rows.emplace(hashKey(m_table->value(r, col)), r); });
        cache.version = m_rows.version;
    }
    auto it = cache.rows.find(hashKey(key));
    if (it == cache.rows.end())
        return std::nullopt;
    return it->second;
}

std::optional<RowId> DataSet::findInOrder(int col, const Value &key, int &position) const
{
    // the view is ordered on this column: binary search
    const bool desc = m_rows.keys[0].desc;
    const size_t p = view().partitionPoint(0, view().size(), [&](RowId r) {
        const int c = Value::compare(m_table->value(r, col), key);
        return desc ? c > 0 : c < 0;
    });
    if (p < view().size() && m_table->value(view()[p], col) == key) {
        position = int(p);
        return view()[p];
    }
    return std::nullopt;
}

// Searches with preferCache set, since lookups repeat for many rows and the hash then pays off. No
// match gives null; a result field that is not plain data goes through valueAt, which needs the
// row's position.
Value DataSet::lookup(std::string_view keyFields, const std::vector<Value> &keys, std::string_view resultField)
{
    std::optional<RowId> row = findRow(keyFields, keys, true);
    if (!row)
        return Value();
    Field &f = fieldByName(resultField);
    if (f.kind() == FieldKind::Data)
        return m_table->value(*row, f.column());
    return valueAt(positionOf(*row), f);
}

} // namespace db
