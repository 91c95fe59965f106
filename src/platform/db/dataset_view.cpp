#include "dataset.h"

#include "collation.h"
#include "dataset_detail.h"
#include "scopeexit.h"
#include "errors.h"

#include <algorithm>
#include <cstring>

// The view: the rows a dataset shows, in its order, through its filter, range
// and master link, kept up to date row by row as the table changes.

namespace db {

using namespace detail;

namespace {

class TableRow : public FilterRow {
public:
    TableRow(const Table &t, RowId r) : m_table(t), m_row(r) {}
    const Value &value(int index) const override { return m_slot = m_table.value(m_row, index); }
    Value get(int index) const override { return m_table.value(m_row, index); }

private:
    mutable Value m_slot;
    const Table &m_table;
    RowId m_row;
};

} // namespace

// ---------------------------------------------------------------- ordering

void DataSet::buildKeyParts()
{
    m_keyParts.clear();
    if (!m_table)
        return;
    std::string fields, desc;
    bool noCase = false;
    if (!m_indexName.empty()) {
        auto it = std::find_if(m_indexDefs.begin(), m_indexDefs.end(),
                               [&](const IndexDef &d) { return equalNames(d.name, m_indexName); });
        if (it == m_indexDefs.end())
            throw DataSetError("Индекс '" + m_indexName + "' не найден");
        fields = it->fields;
        desc = it->descFields;
        noCase = it->caseInsensitive;
    } else {
        fields = m_indexFieldNames;
    }
    std::vector<std::string> descNames = splitNames(desc);
    for (const std::string &n : splitNames(fields)) {
        int col = -1;
        if (Field *f = findField(n))
            col = f->m_column;
        else if (!m_declaredFields || true)
            col = m_table->columnIndex(n);
        if (col < 0)
            throw DataSetError("Поле '" + n + "' не найдено в наборе данных " + m_name);
        bool d = std::any_of(descNames.begin(), descNames.end(), [&](const std::string &x) { return equalNames(x, n); });
        m_keyParts.push_back({col, d, noCase});
    }
}

int DataSet::compareRows(RowId a, RowId b) const
{
    for (const KeyPart &k : m_keyParts) {
        int c = Value::compare(m_table->value(a, k.column), m_table->value(b, k.column), k.noCase);
        if (c != 0)
            return k.desc ? -c : c;
    }
    return 0;
}

bool DataSet::lessRow(RowId a, RowId b) const
{
    int c = compareRows(a, b);
    if (c != 0)
        return c < 0;
    return a < b;
}

void DataSet::rebuildSorted()
{
    std::vector<RowId> sorted;
    sorted.reserve(m_table->aliveCount());
    for (RowId r = 0; r < m_table->rowSlots(); ++r)
        if (m_table->rowAlive(r))
            sorted.push_back(r);
    if (!m_keyParts.empty() && sorted.size() > 1) {
        // Text columns are compared through collation keys built once per row,
        // so each of the n log n comparisons is a plain byte comparison.
        struct Part {
            int column;
            bool desc;
            bool noCase;
            bool text;
            std::string blob;
            std::vector<uint32_t> start, length; // per row slot
        };
        std::vector<Part> parts;
        for (const KeyPart &k : m_keyParts) {
            Part p {k.column, k.desc, k.noCase, m_table->fieldDefs()[size_t(k.column)].holdsText() && sorted.size() > 256,
                    {}, {}, {}};
            if (p.text) {
                p.start.assign(m_table->rowSlots(), 0);
                p.length.assign(m_table->rowSlots(), 0);
                for (RowId r : sorted) {
                    const Value &v = m_table->value(r, k.column);
                    p.start[r] = uint32_t(p.blob.size());
                    if (!v.isNull()) {
                        p.blob += '\x01'; // after null, whose key is empty
                        appendCollationKey(p.blob, v.storedBytes(), v.textForm(), k.noCase);
                    }
                    p.length[r] = uint32_t(p.blob.size()) - p.start[r];
                }
            }
            parts.push_back(std::move(p));
        }
        const Table &t = *m_table;
        auto fullLess = [&](RowId a, RowId b) {
            for (const Part &p : parts) {
                int c;
                if (p.text) {
                    std::string_view ka(p.blob.data() + p.start[a], p.length[a]);
                    std::string_view kb(p.blob.data() + p.start[b], p.length[b]);
                    int x = ka.compare(kb);
                    c = x < 0 ? -1 : x > 0;
                } else {
                    c = Value::compare(t.value(a, p.column), t.value(b, p.column), p.noCase);
                }
                if (c != 0)
                    return p.desc ? c > 0 : c < 0;
            }
            return a < b;
        };
        const DataType firstType = m_table->fieldDefs()[size_t(parts[0].column)].type;
        const bool numericFirst = !m_keyParts[0].noCase
                                  && (isIntegerType(firstType) || firstType == DataType::Float || isDateType(firstType)
                                      || firstType == DataType::Time);
        if (parts[0].text || numericFirst) {
            // sort on an order-keeping 64-bit prefix of the first key held next
            // to the row id, which keeps most comparisons in cache; ties fall
            // back to the whole key
            struct Item {
                uint64_t prefix, prefix2;
                RowId row;
            };
            std::vector<Item> items;
            items.reserve(sorted.size());
            const Part &p0 = parts[0];
            for (RowId r : sorted) {
                uint64_t pre = 0, pre2 = 0;
                if (p0.text) {
                    // sixteen key bytes: phrases often share their first word
                    for (uint32_t i = 0; i < 8; ++i)
                        pre = (pre << 8) | (i < p0.length[r] ? uint8_t(p0.blob[p0.start[r] + i]) : 0u);
                    for (uint32_t i = 8; i < 16; ++i)
                        pre2 = (pre2 << 8) | (i < p0.length[r] ? uint8_t(p0.blob[p0.start[r] + i]) : 0u);
                } else {
                    const Value &v = t.value(r, p0.column);
                    if (!v.isNull()) {
                        if (v.kind() == Value::Kind::Float || v.kind() == Value::Kind::DateTime) {
                            double d = v.rawDouble();
                            if (d == 0)
                                d = 0; // -0 and 0 are equal keys
                            std::memcpy(&pre, &d, 8);
                            pre = (pre & 0x8000000000000000ull) ? ~pre : (pre | 0x8000000000000000ull);
                        } else if (v.kind() == Value::Kind::UInt) {
                            pre = v.rawUInt();
                        } else {
                            pre = uint64_t(v.toInt()) ^ 0x8000000000000000ull;
                        }
                    }
                }
                items.push_back({p0.desc ? ~pre : pre, p0.desc ? ~pre2 : pre2, r});
            }
            std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
                if (a.prefix != b.prefix)
                    return a.prefix < b.prefix;
                if (a.prefix2 != b.prefix2)
                    return a.prefix2 < b.prefix2;
                return fullLess(a.row, b.row);
            });
            for (size_t i = 0; i < items.size(); ++i)
                sorted[i] = items[i].row;
        } else {
            std::sort(sorted.begin(), sorted.end(), fullLess);
        }
    }
    m_sorted.assign(std::move(sorted));
}

int DataSet::compareToRangeKey(RowId row, const std::vector<Value> &key) const
{
    for (size_t i = 0; i < key.size() && i < m_keyParts.size(); ++i) {
        const Value &v = m_table->value(row, m_keyParts[i].column);
        int c;
        if (v.kind() == Value::Kind::Int && key[i].kind() == Value::Kind::Int)
            c = v.rawInt() < key[i].rawInt() ? -1 : v.rawInt() > key[i].rawInt(); // the link keys' common case
        else
            c = Value::compare(v, key[i], m_keyParts[i].noCase);
        if (c != 0)
            return m_keyParts[i].desc ? -c : c;
    }
    return 0;
}

bool DataSet::inRange(RowId row) const
{
    if (!m_rangeActive)
        return true;
    return compareToRangeKey(row, m_rangeStart) >= 0 && compareToRangeKey(row, m_rangeEnd) <= 0;
}

void DataSet::compileFilter()
{
    m_filterCompiled = false;
    m_filterExpr = FilterExpression();
    if (!m_table || m_filterText.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    struct Resolver : FilterResolver {
        const DataSet &ds;
        explicit Resolver(const DataSet &d) : ds(d) {}
        std::optional<FilterColumn> resolve(std::string_view name) const override
        {
            Field *f = ds.findField(name);
            int col = f ? f->column() : ds.m_table->columnIndex(name);
            if (col < 0)
                return std::nullopt;
            DataType t = f ? f->dataType() : ds.m_table->fieldDefs()[size_t(col)].type;
            if (f && f->isTextField())
                t = DataType::String;
            return FilterColumn {col, t};
        }
    } resolver(*this);
    m_filterExpr = FilterExpression::compile(m_filterText, resolver);
    m_filterCompiled = true;
}

bool DataSet::passesFilter(RowId row)
{
    if (!m_filtered)
        return true;
    if (m_filterCompiled && !m_filterExpr.isEmpty() && !m_filterExpr.matches(TableRow(*m_table, row)))
        return false;
    if (onFilterRecord) {
        bool accept = true;
        auto readRow = setForScope(m_readRow, row);
        auto readPos = setForScope(m_readPos, -1);
        // the handler reads this row's calculated values, nobody else may keep them
        m_calcRow = kNoRow;
        ScopeExit dropCalc([this] { m_calcRow = kNoRow; });
        onFilterRecord(*this, accept);
        return accept;
    }
    return true;
}

void DataSet::rebuildView()
{
    ++m_viewVersion;
    if (!m_rangeActive && !m_filtered) {
        // the view is the sorted list itself: nothing to copy
        m_viewAll = true;
        m_viewOwn.clear();
        m_viewStale = false;
        return;
    }
    m_viewAll = false;
    size_t lo = 0, hi = m_sorted.size();
    if (m_rangeActive) {
        lo = m_sorted.partitionPoint(0, hi, [&](RowId r) { return compareToRangeKey(r, m_rangeStart) < 0; });
        hi = m_sorted.partitionPoint(lo, hi, [&](RowId r) { return compareToRangeKey(r, m_rangeEnd) <= 0; });
    }
    if (m_filtered && m_filterCompiled && !m_keyParts.empty()) {
        // leading index columns the filter pins to one value narrow the scan
        std::vector<std::pair<int, Value>> eq = m_filterExpr.requiredEqualities();
        std::vector<Value> key;
        for (const KeyPart &k : m_keyParts) {
            auto it = std::find_if(eq.begin(), eq.end(), [&](const auto &p) { return p.first == k.column; });
            if (it == eq.end())
                break;
            key.push_back(it->second);
        }
        if (!key.empty()) {
            size_t a = m_sorted.partitionPoint(lo, hi, [&](RowId r) { return compareToRangeKey(r, key) < 0; });
            size_t b = m_sorted.partitionPoint(a, hi, [&](RowId r) { return compareToRangeKey(r, key) <= 0; });
            lo = a;
            hi = b;
        }
    }
    std::vector<RowId> rows;
    if (!m_filtered) {
        rows = m_sorted.slice(lo, hi);
    } else {
        m_sorted.forEach(lo, hi, [&](RowId r) {
            if (passesFilter(r))
                rows.push_back(r);
        });
    }
    m_viewOwn.assign(std::move(rows));
    m_viewStale = false;
}

size_t DataSet::sortedLowerBound(RowId row) const
{
    if (m_keyParts.empty())
        return m_sorted.partitionPoint(0, m_sorted.size(), [&](RowId r) { return r < row; });
    return m_sorted.partitionPoint(0, m_sorted.size(), [&](RowId r) { return lessRow(r, row); });
}

size_t DataSet::viewLowerBound(RowId row) const
{
    if (m_keyParts.empty())
        return view().partitionPoint(0, view().size(), [&](RowId r) { return r < row; });
    return view().partitionPoint(0, view().size(), [&](RowId r) { return lessRow(r, row); });
}

int DataSet::positionOf(RowId row) const
{
    if (!m_table || !m_table->rowAlive(row))
        return -1;
    size_t p = viewLowerBound(row);
    if (p < view().size() && view()[p] == row)
        return int(p);
    return -1;
}

int DataSet::removeFromView(RowId row)
{
    size_t s = sortedLowerBound(row);
    if (s >= m_sorted.size() || m_sorted[s] != row)
        s = m_sorted.find(row);
    if (s >= m_sorted.size())
        return -1; // not a row of this view
    m_sorted.erase(s);
    ++m_viewVersion;
    int oldCurrent = m_pos;
    size_t v;
    if (m_viewAll) {
        v = s;
    } else {
        v = viewLowerBound(row);
        if (v >= m_viewOwn.size() || m_viewOwn[v] != row)
            v = m_viewOwn.find(row);
        if (v >= m_viewOwn.size())
            return -1;
        m_viewOwn.erase(v);
    }
    if (int(v) < oldCurrent)
        --m_pos;
    if (m_pos >= int(view().size()))
        m_pos = int(view().size()) - 1;
    // the record being inserted keeps its place among the others
    if (m_state == DataSetState::Insert && !m_appending && int(v) < m_insertPos)
        --m_insertPos;
    return int(v);
}

int DataSet::insertIntoView(RowId row)
{
    const size_t s = sortedLowerBound(row);
    m_sorted.insert(s, row);
    ++m_viewVersion;
    size_t v = s;
    if (m_viewStale)
        return -1; // rebuilt whole by the caller
    if (!m_viewAll) {
        if (!inRange(row) || !passesFilter(row))
            return -1;
        v = viewLowerBound(row);
        m_viewOwn.insert(v, row);
    }
    if (m_pos < 0)
        m_pos = 0;
    else if (int(v) <= m_pos && !(view().size() == 1))
        ++m_pos;
    if (m_state == DataSetState::Insert && !m_appending && int(v) <= m_insertPos)
        ++m_insertPos;
    return int(v);
}

void DataSet::rebuildViewOrRecover(RowId current, int fallbackPos)
{
    try {
        rebuildView();
    } catch (...) {
        // the view follows its new definition even when a handler failed on the way
        recoverView(current, fallbackPos);
        try {
            notify(DataEvent::DataSetChanged);
        } catch (...) {
            // the first failure is the one reported
        }
        throw;
    }
}

void DataSet::resync()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildSorted();
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

void DataSet::reorder()
{
    // a range is a span of the order's keys: a new order shows other rows
    if (!active() || m_rangeActive) {
        resync();
        return;
    }
    struct Places : RowPlaces {
        const DataSet &ds;
        RowList before; // shares the old order's blocks
        Places(const DataSet &d, RowList b)
            : ds(d)
            , before(std::move(b))
        {
        }
        int placeNow(int at) const override
        {
            return at >= 0 && size_t(at) < before.size() ? ds.positionOf(before[size_t(at)]) : -1;
        }
    } places(*this, view());
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildSorted();
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    invalidateCaches();
    notify(DataEvent::DataSetChanged, nullptr, RowChange::reordered(places));
}

void DataSet::refilter()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    m_eof = m_bof = view().empty();
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- order, filter, range

void DataSet::setIndexFieldNames(std::string names)
{
    if (names == m_indexFieldNames && m_indexName.empty())
        return;
    applyOrder(std::move(names), std::string());
}

void DataSet::applyOrder(std::string names, std::string index)
{
    std::string oldNames = std::move(m_indexFieldNames), oldIndex = std::move(m_indexName);
    m_indexFieldNames = std::move(names);
    m_indexName = std::move(index);
    if (!active())
        return;
    checkBrowseMode();
    try {
        buildKeyParts();
    } catch (...) {
        // an unknown field leaves the old order in force
        m_indexFieldNames = std::move(oldNames);
        m_indexName = std::move(oldIndex);
        buildKeyParts();
        throw;
    }
    reorder();
    if (m_masterSource && !m_masterFields.empty()) {
        m_rangeActive = false; // the link's key now belongs to other columns
        masterChanged();
    }
}

void DataSet::addIndexDef(IndexDef def)
{
    deleteIndexDef(def.name);
    m_indexDefs.push_back(std::move(def));
}

void DataSet::deleteIndexDef(std::string_view name)
{
    m_indexDefs.erase(std::remove_if(m_indexDefs.begin(), m_indexDefs.end(),
                                     [&](const IndexDef &d) { return equalNames(d.name, name); }),
                      m_indexDefs.end());
}

void DataSet::setIndexName(std::string name)
{
    std::string names = name.empty() ? m_indexFieldNames : std::string();
    applyOrder(std::move(names), std::move(name));
}

void DataSet::setFilterText(std::string text)
{
    std::string old = m_filterText;
    m_filterText = std::move(text);
    if (!active())
        return;
    if (m_filtered) {
        checkBrowseMode();
        try {
            compileFilter();
        } catch (...) {
            m_filterText = old;
            compileFilter();
            throw;
        }
        refilter();
    } else {
        m_filterCompiled = false;
    }
}

void DataSet::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    if (on)
        compileFilter(); // a bad text fails here and leaves filtering off
    m_filtered = on;
    refilter();
}

void DataSet::setRange(std::vector<Value> start, std::vector<Value> end)
{
    ensureBrowse();
    if (start.size() > m_keyParts.size() || end.size() > m_keyParts.size())
        throw DataSetError("Диапазон задан по большему числу полей, чем в индексе");
    m_rangeStart = std::move(start);
    m_rangeEnd = std::move(end);
    m_rangeActive = true;
    refilter();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
}

void DataSet::cancelRange()
{
    if (!m_rangeActive)
        return;
    m_rangeActive = false;
    if (active()) {
        checkBrowseMode();
        refilter();
    }
}

// ---------------------------------------------------------------- master link

void DataSet::setMasterSource(DataSource *source)
{
    if (m_masterSource == source)
        return;
    if (m_masterSource)
        m_masterSource->removeListener(m_masterListener);
    m_masterSource = source;
    m_masterListener = 0;
    if (m_masterSource) {
        m_masterListener = m_masterSource->addListener([this](DataEvent e, Field *f) {
            if (e == DataEvent::UpdateRecord)
                return;
            if (e == DataEvent::RecordChanged && f && m_masterSource && m_masterSource->dataSet()) {
                bool isLink = false;
                for (const std::string &n : splitNames(m_masterFields))
                    isLink = isLink || equalNames(n, f->fieldName());
                if (!isLink)
                    return;
            }
            masterChanged();
        });
        masterChanged();
    } else if (m_rangeActive) {
        cancelRange();
    }
}

void DataSet::setMasterFields(std::string names)
{
    m_masterFields = std::move(names);
    if (m_masterFields.empty()) {
        if (m_rangeActive && active()) {
            m_rangeActive = false;
            refilter();
        }
        return;
    }
    masterChanged();
}

void DataSet::masterChanged()
{
    if (!active() || !m_masterSource || m_masterFields.empty())
        return;
    DataSet *master = m_masterSource->dataSet();
    if (!master || !master->active())
        return;
    std::vector<Field *> mf = master->fieldList(m_masterFields);
    std::vector<Value> key;
    for (Field *f : mf)
        key.push_back(f->value());
    if (key.size() > m_keyParts.size())
        throw DataSetError("Индекс набора данных " + m_name + " не подходит для связи с главным набором");
    if (m_rangeActive && key.size() == m_rangeStart.size() && m_rangeStart == key && m_rangeEnd == key)
        return;
    checkBrowseMode();
    m_rangeStart = key;
    m_rangeEnd = key;
    m_rangeActive = true;
    rebuildViewOrRecover(kNoRow, 0);
    invalidateCaches();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
    notify(DataEvent::DataSetChanged);
    if (afterScroll)
        afterScroll(*this);
}

} // namespace db
