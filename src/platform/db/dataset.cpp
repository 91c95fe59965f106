#include "dataset.h"

#include "collation.h"
#include "cp1251.h"
#include "errors.h"

#include <algorithm>
#include <cstring>

namespace db {

namespace {

constexpr RowId kEditRow = kNoRow - 1; // calculated values of the edit buffer

std::vector<std::string> splitNames(std::string_view names)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos)
            end = names.size();
        std::string_view part = names.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if (!part.empty())
            out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

// A key for hash look-ups that equal values share whatever their numeric kind.
std::string tagged(char tag, std::string_view bytes)
{
    std::string key;
    key.reserve(bytes.size() + 1);
    key += tag;
    key.append(bytes);
    return key;
}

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

const Value &nullValue()
{
    static const Value v;
    return v;
}

class TableRow : public FilterRow {
public:
    TableRow(const Table &t, RowId r) : m_table(t), m_row(r) {}
    const Value &value(int index) const override { return m_table.value(m_row, index); }

private:
    const Table &m_table;
    RowId m_row;
};

} // namespace

DataSet::DataSet(std::string name) : m_name(std::move(name)) {}



DataSet::~DataSet()
{
    if (m_masterSource)
        m_masterSource->removeListener(m_masterListener);
    if (m_table)
        m_table->removeObserver(this);
    for (DataSource *s : std::vector<DataSource *>(m_sources))
        s->setDataSet(nullptr);
}

// ---------------------------------------------------------------- structure

Field &DataSet::addField(FieldSpec decl)
{
    if (active())
        throw DataSetError("Нельзя добавить поле в открытый набор данных " + m_name);
    m_declaredFields = true;
    m_fields.push_back(std::make_unique<Field>(*this, std::move(decl)));
    m_fields.back()->m_index = int(m_fields.size() - 1);
    return *m_fields.back();
}

void DataSet::attachTable(std::shared_ptr<Table> table)
{
    if (m_table)
        m_table->removeObserver(this);
    m_table = std::move(table);
    if (m_table)
        m_table->addObserver(this);
    invalidateCaches();
}

void DataSet::createDataSet()
{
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

void DataSet::loadFromBytes(std::string_view bytes) { loadFromPacket(readPacket(bytes)); }

Packet DataSet::savePacket()
{
    ensureActive();
    return m_table->packet();
}

std::string DataSet::saveToBytes()
{
    ensureActive();
    return writeBinaryPacket(m_table->packet());
}

std::string DataSet::saveToXml()
{
    ensureActive();
    return writeXmlPacket(m_table->packet());
}

void DataSet::bindFields()
{
    if (!m_declaredFields) {
        m_fields.clear();
        for (size_t c = 0; c < m_table->columnCount(); ++c) {
            const FieldDef &d = m_table->fieldDefs()[c];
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
    m_calcSlots = 0;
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
            if (f->m_dynamic)
                break;
            if (f->m_spec.type != d.type && !(isTextType(f->m_spec.type) && d.isMemo()))
                f->m_spec.type = d.type;
            if (f->m_spec.size == 0)
                f->m_spec.size = d.size;
            else if (d.type == DataType::String && f->m_spec.size > d.size && d.size > 0)
                m_table->widenTextColumn(col, f->m_spec.size);
            break;
        }
        case FieldKind::InternalCalc: {
            int col = m_table->columnIndex(f->fieldName());
            if (col < 0) {
                FieldDef d;
                d.name = f->fieldName();
                d.type = f->dataType();
                d.size = f->size();
                col = m_table->addTransientColumn(d);
            }
            f->m_column = col;
            f->m_calcSlot = int(m_calcSlots++);
            break;
        }
        case FieldKind::Calculated:
            f->m_calcSlot = int(m_calcSlots++);
            break;
        case FieldKind::Lookup:
            f->m_calcSlot = int(m_calcSlots++);
            break;
        }
    }
    for (auto &f : m_fields)
        if (f->kind() == FieldKind::Lookup)
            f->m_lookupKeys = fieldList(f->m_spec.keyFields);
    m_calc.assign(m_calcSlots, Value());
    m_calcRow = kNoRow;
}

// ---------------------------------------------------------------- state

void DataSet::open()
{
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
    m_state = DataSetState::Browse;
    try {
        buildKeyParts();
        compileFilter();
        if (!m_sortedPreset)
            rebuildSorted();
        m_sortedPreset = false;
        rebuildView();
    } catch (...) {
        m_state = DataSetState::Inactive;
        throw;
    }
    if (m_masterSource)
        masterChanged();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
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
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_state = DataSetState::Inactive;
    m_sorted.clear();
    m_viewOwn.clear();
    m_viewAll = false;
    m_pos = -1;
    m_eof = m_bof = true;
    m_calcRow = kNoRow;
    invalidateCaches();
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
        throw DataSetError("Набор данных " + m_name + " открыт только для чтения");
}

void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(DataEvent::StateChanged);
}

void DataSet::notify(DataEvent e, Field *f)
{
    if (e == DataEvent::DataSetChanged || e == DataEvent::Scrolled)
        m_calcRow = (m_calcRow == kEditRow && isEditing()) ? kEditRow : kNoRow;
    if (m_disableCount > 0 && e != DataEvent::UpdateRecord) {
        m_pendingChange = true;
        return;
    }
    for (DataSource *s : std::vector<DataSource *>(m_sources))
        s->notify(e, f);
}

void DataSet::addDataSource(DataSource *s)
{
    if (std::find(m_sources.begin(), m_sources.end(), s) == m_sources.end())
        m_sources.push_back(s);
}

void DataSet::removeDataSource(DataSource *s)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), s), m_sources.end());
}

void DataSet::disableControls() { ++m_disableCount; }

void DataSet::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingChange) {
        m_pendingChange = false;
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

const Value &DataSet::activeValue(const Field &f) const
{
    DataSet &self = const_cast<DataSet &>(*this);
    if (m_state == DataSetState::Inactive)
        return nullValue();
    RowId target;
    if (m_readRow != kNoRow)
        target = m_readRow;
    else if (isEditing())
        target = kEditRow;
    else
        target = currentRow();
    if (target == kNoRow)
        return nullValue();
    if (f.kind() == FieldKind::Data) {
        if (target == kEditRow)
            return m_buffer[size_t(f.m_column)];
        return m_table->value(target, f.m_column);
    }
    if (f.kind() == FieldKind::InternalCalc && target == kEditRow && m_calcRow == kEditRow)
        return m_buffer[size_t(f.m_column)];
    if (m_calcRow != target)
        self.runCalc();
    if (f.kind() == FieldKind::InternalCalc && target == kEditRow)
        return m_buffer[size_t(f.m_column)];
    return m_calc[size_t(f.m_calcSlot)];
}

void DataSet::assignValue(Field &f, Value v)
{
    if (f.isCalculated() || f.isLookup()) {
        if (!m_calculating && !isEditing())
            throw DataSetError("Набор данных " + m_name + " не находится в режиме редактирования");
        if (f.kind() == FieldKind::InternalCalc && isEditing() && m_readRow == kNoRow) {
            m_buffer[size_t(f.m_column)] = v;
            m_assigned[size_t(f.m_column)] = true;
        }
        if (f.m_calcSlot >= 0)
            m_calc[size_t(f.m_calcSlot)] = std::move(v);
        return;
    }
    if (!isEditing())
        throw DataSetError("Набор данных " + m_name + " не находится в режиме редактирования");
    if (f.readOnly())
        throw DataSetError("Поле '" + f.fieldName() + "' нельзя изменить");
    m_buffer[size_t(f.m_column)] = std::move(v);
    m_assigned[size_t(f.m_column)] = true;
    m_modified = true;
    m_calcRow = kNoRow; // calculated values follow the change
    notify(DataEvent::RecordChanged, &f);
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
        m_calc[size_t(f->m_calcSlot)] = std::move(result);
    }
}

void DataSet::runCalc()
{
    RowId target = m_readRow != kNoRow ? m_readRow : (isEditing() ? kEditRow : currentRow());
    m_calcRow = target;
    if (target == kNoRow)
        return;
    // internal values start from what is stored with the row; plain ones from null
    for (auto &f : m_fields) {
        if (f->m_calcSlot < 0)
            continue;
        if (f->kind() == FieldKind::InternalCalc)
            m_calc[size_t(f->m_calcSlot)] = target == kEditRow ? m_buffer[size_t(f->m_column)]
                                                              : m_table->value(target, f->m_column);
        else
            m_calc[size_t(f->m_calcSlot)] = Value();
    }
    computeLookups();
    if (onCalcFields) {
        struct Restore {
            DataSet &ds;
            bool mod;
            bool calc;
            ~Restore() { ds.m_modified = mod; ds.m_calculating = calc; }
        } restore {*this, m_modified, m_calculating};
        m_calculating = true;
        try {
            onCalcFields(*this);
        } catch (const Abort &) {
        }
    }
    m_calcRow = target;
}

void DataSet::recalcActive()
{
    m_calcRow = kNoRow;
    notify(DataEvent::RecordChanged);
}

const Value &DataSet::valueAt(int pos, const Field &field)
{
    if (pos < 0 || pos >= int(view().size()))
        return nullValue();
    RowId row = view()[size_t(pos)];
    if (isEditing() && row == m_editRow && m_readRow == kNoRow)
        return activeValue(field); // the pending values of the row being edited
    if (field.kind() == FieldKind::Data)
        return m_table->value(row, field.m_column);
    RowId savedRead = m_readRow;
    int savedPos = m_readPos;
    m_readRow = row;
    m_readPos = pos;
    struct Restore {
        DataSet &ds;
        RowId r;
        int p;
        ~Restore() { ds.m_readRow = r; ds.m_readPos = p; }
    } restore {*this, savedRead, savedPos};
    return activeValue(field);
}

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
                        appendCollationKey(p.blob, v.rawString(), k.noCase);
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
        RowId savedRead = m_readRow;
        int savedPos = m_readPos;
        m_readRow = row;
        m_readPos = -1;
        struct Restore {
            DataSet &ds;
            RowId r;
            int p;
            ~Restore() { ds.m_readRow = r; ds.m_readPos = p; ds.m_calcRow = kNoRow; }
        } restore {*this, savedRead, savedPos};
        m_calcRow = kNoRow;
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

void DataSet::removeFromView(RowId row)
{
    size_t s = sortedLowerBound(row);
    if (s >= m_sorted.size() || m_sorted[s] != row)
        s = m_sorted.find(row);
    if (s < m_sorted.size())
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
            return;
        m_viewOwn.erase(v);
    }
    if (int(v) < oldCurrent)
        --m_pos;
    if (m_pos >= int(view().size()))
        m_pos = int(view().size()) - 1;
}

void DataSet::insertIntoView(RowId row)
{
    const size_t s = sortedLowerBound(row);
    m_sorted.insert(s, row);
    ++m_viewVersion;
    size_t v = s;
    if (!m_viewAll) {
        if (!inRange(row) || !passesFilter(row))
            return;
        v = viewLowerBound(row);
        m_viewOwn.insert(v, row);
    }
    if (m_pos < 0)
        m_pos = 0;
    else if (int(v) <= m_pos && !(view().size() == 1))
        ++m_pos;
}

void DataSet::invalidateCaches()
{
    ++m_viewVersion;
    m_lookupCache.clear();
    m_calcRow = isEditing() ? m_calcRow : kNoRow;
}

// ---------------------------------------------------------------- table events

void DataSet::rowInserted(RowId row)
{
    if (!active())
        return;
    insertIntoView(row);
    m_eof = m_bof = view().empty();
    notify(DataEvent::DataSetChanged);
}

void DataSet::rowAboutToChange(RowId row)
{
    if (!active())
        return;
    RowId cur = currentRow();
    removeFromView(row);
    m_pendingRow = cur;
}

void DataSet::rowChanged(RowId row)
{
    if (!active())
        return;
    insertIntoView(row);
    if (m_pendingRow != kNoRow)
        restorePosition(m_pendingRow, m_pos);
    m_pendingRow = kNoRow;
    notify(DataEvent::DataSetChanged);
}

void DataSet::rowAboutToBeDeleted(RowId row)
{
    if (!active())
        return;
    removeFromView(row);
    m_eof = view().empty();
    m_bof = view().empty();
    notify(DataEvent::DataSetChanged);
}

void DataSet::tableReset()
{
    if (!active())
        return;
    rebuildSorted();
    rebuildView();
    m_pos = view().empty() ? -1 : 0;
    notify(DataEvent::DataSetChanged);
}

void DataSet::restorePosition(RowId row, int fallbackPos)
{
    int p = row == kNoRow ? -1 : positionOf(row);
    if (p < 0)
        p = std::min(std::max(fallbackPos, 0), int(view().size()) - 1);
    m_pos = view().empty() ? -1 : p;
}

void DataSet::resync()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildSorted();
    rebuildView();
    restorePosition(cur, pos);
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

void DataSet::refilter()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildView();
    restorePosition(cur, pos);
    m_eof = m_bof = view().empty();
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- navigation

void DataSet::ensureBrowse()
{
    ensureActive();
    checkBrowseMode();
}

void DataSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    notify(DataEvent::UpdateRecord);
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::doScrollTo(int pos, bool fireEvents)
{
    if (pos == m_pos) {
        return;
    }
    if (fireEvents && beforeScroll)
        beforeScroll(*this);
    m_pos = pos;
    m_calcRow = kNoRow;
    notify(DataEvent::Scrolled);
    if (fireEvents && afterScroll)
        afterScroll(*this);
}

void DataSet::first()
{
    ensureBrowse();
    m_bof = true;
    m_eof = view().empty();
    int target = view().empty() ? -1 : 0;
    if (target != m_pos)
        doScrollTo(target);
    else if (afterScroll)
        afterScroll(*this);
}

void DataSet::last()
{
    ensureBrowse();
    m_eof = true;
    m_bof = view().empty();
    int target = int(view().size()) - 1;
    if (target != m_pos)
        doScrollTo(target);
    else if (afterScroll)
        afterScroll(*this);
}

int DataSet::moveBy(int distance)
{
    ensureBrowse();
    if (view().empty()) {
        m_eof = m_bof = true;
        return 0;
    }
    m_eof = m_bof = false;
    long target = long(m_pos) + distance;
    if (target >= long(view().size())) {
        target = long(view().size()) - 1;
        m_eof = true;
    }
    if (target < 0) {
        target = 0;
        m_bof = true;
    }
    int moved = int(target - m_pos);
    if (moved != 0)
        doScrollTo(int(target));
    return moved;
}

void DataSet::next() { moveBy(1); }
void DataSet::prior() { moveBy(-1); }

int DataSet::recNo() const
{
    if (!active())
        return 0;
    if (m_readRow != kNoRow) {
        if (m_readPos >= 0)
            return m_readPos + 1;
        int p = positionOf(m_readRow);
        return p >= 0 ? p + 1 : 0;
    }
    if (m_state == DataSetState::Insert || m_postingInsert)
        return m_appending ? int(view().size()) + 1 : m_insertPos + 1;
    return m_pos + 1;
}

void DataSet::setRecNo(int recNo)
{
    ensureBrowse();
    if (view().empty())
        return;
    int target = std::clamp(recNo - 1, 0, int(view().size()) - 1);
    m_eof = m_bof = false;
    doScrollTo(target);
}

// ---------------------------------------------------------------- editing

void DataSet::beginInsert(bool append)
{
    ensureWritable();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll)
        beforeScroll(*this);
    m_appending = append;
    m_insertPos = append ? int(view().size()) : std::max(m_pos, 0);
    m_buffer.assign(m_table->columnCount(), Value::unassigned());
    for (size_t c = m_table->storedColumnCount(); c < m_buffer.size(); ++c)
        m_buffer[c] = Value();
    m_assigned.assign(m_table->columnCount(), false);
    m_editRow = kNoRow;
    m_modified = false;
    m_calcRow = kNoRow;
    m_state = DataSetState::Insert;
    // a new detail row belongs to the master's current row
    if (m_masterSource && m_masterSource->dataSet() && m_masterSource->dataSet()->active()) {
        std::vector<Field *> masters = m_masterSource->dataSet()->fieldList(m_masterFields);
        for (size_t i = 0; i < masters.size() && i < m_keyParts.size(); ++i) {
            int col = m_keyParts[i].column;
            m_buffer[size_t(col)] = masters[i]->value();
            m_assigned[size_t(col)] = true;
        }
    }
    try {
        if (onNewRecord)
            onNewRecord(*this);
    } catch (...) {
        m_state = DataSetState::Browse;
        m_buffer.clear();
        m_assigned.clear();
        throw;
    }
    m_modified = false;
    notify(DataEvent::StateChanged);
    notify(DataEvent::DataSetChanged);
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

void DataSet::insert() { beginInsert(false); }
void DataSet::append() { beginInsert(true); }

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
    RowId row = currentRow();
    if (row == kNoRow)
        throw DataSetError("Нет текущей записи");
    const size_t n = m_table->columnCount();
    m_buffer.resize(n);
    for (size_t c = 0; c < n; ++c)
        m_buffer[c] = m_table->value(row, int(c));
    m_assigned.assign(n, false);
    m_editRow = row;
    m_modified = false;
    m_calcRow = kNoRow;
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
    if (!isEditing())
        return;
    // calculated values are stored with the row; they are computed as for a
    // row that exists, since a posted row is no longer being inserted
    {
        const DataSetState real = m_state;
        m_postingInsert = real == DataSetState::Insert;
        m_state = DataSetState::Edit;
        struct Restore {
            DataSet &ds;
            DataSetState st;
            ~Restore() { ds.m_state = st; ds.m_postingInsert = false; }
        } restore {*this, real};
        runCalc();
    }
    for (auto &f : m_fields) {
        if (f->kind() == FieldKind::InternalCalc) {
            m_buffer[size_t(f->m_column)] = m_calc[size_t(f->m_calcSlot)];
            m_assigned[size_t(f->m_column)] = true;
        }
    }
    for (auto &f : m_fields) {
        if (f->kind() != FieldKind::Data)
            continue;
        const Value &v = m_buffer[size_t(f->m_column)];
        if (v.isNull()) {
            if (f->notNull())
                throw DataSetError(f->notNullMessage().empty() ? "Поле '" + f->fieldName() + "' не может быть пустым"
                                                               : f->notNullMessage());
            const FieldDef &d = m_table->fieldDefs()[size_t(f->m_column)];
            if (d.required() && !d.isAutoInc())
                throw DataSetError("Поле '" + f->fieldName() + "' должно иметь значение");
        }
    }
    const bool inserting = m_state == DataSetState::Insert;
    std::vector<Value> values = std::move(m_buffer);
    std::vector<bool> assigned = std::move(m_assigned);
    m_buffer.clear();
    m_assigned.clear();
    // leave edit mode before the table tells the views, so they read stored rows
    m_state = DataSetState::Browse;
    m_modified = false;
    m_calcRow = kNoRow;
    RowId row;
    try {
        if (inserting) {
            row = m_table->insertRow(values, assigned);
        } else {
            row = m_editRow;
            m_table->updateRow(row, values, assigned);
        }
    } catch (...) {
        m_buffer = std::move(values);
        m_assigned = std::move(assigned);
        m_state = inserting ? DataSetState::Insert : DataSetState::Edit;
        throw;
    }
    m_editRow = kNoRow;
    int p = positionOf(row);
    if (p >= 0)
        m_pos = p;
    m_eof = m_bof = view().empty();
    m_calcRow = kNoRow;
    notify(DataEvent::StateChanged);
    notify(DataEvent::DataSetChanged);
    if (afterPost)
        afterPost(*this);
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
    m_buffer.clear();
    m_assigned.clear();
    m_editRow = kNoRow;
    m_modified = false;
    m_calcRow = kNoRow;
    if (m_pos >= int(view().size()))
        m_pos = int(view().size()) - 1;
    setState(DataSetState::Browse);
    notify(DataEvent::DataSetChanged);
    if (afterCancel)
        afterCancel(*this);
}

void DataSet::deleteRecord()
{
    ensureWritable();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (view().empty())
        throw DataSetError("Невозможно выполнить операцию над пустым набором данных");
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    if (m_state == DataSetState::Edit) {
        m_buffer.clear();
        m_assigned.clear();
        m_editRow = kNoRow;
        m_modified = false;
        m_state = DataSetState::Browse;
    }
    RowId row = currentRow();
    int pos = m_pos;
    m_table->deleteRow(row);
    restorePosition(kNoRow, pos);
    m_eof = m_bof = view().empty();
    m_calcRow = kNoRow;
    notify(DataEvent::StateChanged);
    notify(DataEvent::DataSetChanged);
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

// ---------------------------------------------------------------- bookmarks

Bookmark DataSet::bookmark() const
{
    Bookmark b;
    b.row = isEditing() && m_editRow != kNoRow ? m_editRow : currentRow();
    b.table = m_table.get();
    return b;
}

bool DataSet::bookmarkValid(const Bookmark &b) const
{
    return active() && !b.isNull() && b.table == m_table.get() && positionOf(b.row) >= 0;
}

void DataSet::gotoBookmark(const Bookmark &b)
{
    ensureBrowse();
    int p = b.table == m_table.get() ? positionOf(b.row) : -1;
    if (p < 0)
        throw DataSetError("Запись не найдена");
    m_eof = m_bof = false;
    doScrollTo(p);
}

// ---------------------------------------------------------------- search

std::optional<RowId> DataSet::findRow(std::string_view keyFields, const std::vector<Value> &keys, bool preferCache)
{
    ensureActive();
    std::vector<Field *> fl = fieldList(keyFields);
    if (fl.size() != keys.size() || fl.empty())
        throw DataSetError("Число значений не совпадает с числом полей поиска");
    std::vector<Value> coerced;
    for (size_t i = 0; i < fl.size(); ++i) {
        try {
            coerced.push_back(fl[i]->coerce(keys[i]));
        } catch (const DataSetError &) {
            return std::nullopt;
        }
    }
    if (fl.size() == 1 && fl[0]->column() >= 0
        && (fl[0]->kind() == FieldKind::Data || fl[0]->kind() == FieldKind::InternalCalc)) {
        const int col = fl[0]->column();
        const Value &key = coerced[0];
        if (!m_keyParts.empty() && m_keyParts[0].column == col && !m_keyParts[0].noCase) {
            // the view is ordered on this column: binary search
            const bool desc = m_keyParts[0].desc;
            size_t p = view().partitionPoint(0, view().size(), [&](RowId r) {
                int c = Value::compare(m_table->value(r, col), key);
                return desc ? c > 0 : c < 0;
            });
            if (p < view().size() && m_table->value(view()[p], col) == key)
                return view()[p];
            return std::nullopt;
        }
        if (!preferCache && view().size() > 20000) {
            std::optional<RowId> found;
            const size_t n = view().size();
            for (size_t b = 0; b < n && !found; b += 4096)
                view().forEach(b, std::min(n, b + 4096), [&](RowId r) {
                    if (!found && m_table->value(r, col) == key)
                        found = r;
                });
            return found;
        }
        LookupCache &cache = m_lookupCache[col];
        if (cache.version != m_viewVersion) {
            cache.rows.clear();
            cache.rows.reserve(view().size());
            view().forEach(0, view().size(), [&](RowId r) { cache.rows.emplace(hashKey(m_table->value(r, col)), r); });
            cache.version = m_viewVersion;
        }
        auto it = cache.rows.find(hashKey(key));
        if (it == cache.rows.end())
            return std::nullopt;
        return it->second;
    }
    for (int pos = 0; pos < int(view().size()); ++pos) {
        bool match = true;
        for (size_t i = 0; i < fl.size() && match; ++i)
            match = valueAt(pos, *fl[i]) == coerced[i];
        if (match)
            return view()[size_t(pos)];
    }
    return std::nullopt;
}

bool DataSet::locate(std::string_view keyFields, const std::vector<Value> &keys, LocateOptions options)
{
    ensureActive();
    checkBrowseMode();
    std::vector<Field *> fl = fieldList(keyFields);
    if (fl.size() != keys.size() || fl.empty())
        throw DataSetError("Число значений не совпадает с числом полей поиска");
    int found = -1;
    if (!options.caseInsensitive && !options.partialKey) {
        std::optional<RowId> r = findRow(keyFields, keys, false);
        found = r ? positionOf(*r) : -1;
    } else {
        for (int pos = 0; pos < int(view().size()) && found < 0; ++pos) {
            bool match = true;
            for (size_t i = 0; i < fl.size() && match; ++i) {
                const Value &v = valueAt(pos, *fl[i]);
                if (fl[i]->isTextField() || keys[i].isText()) {
                    std::string key = keys[i].toText();
                    std::string text = v.toText();
                    if (options.partialKey)
                        match = !v.isNull() && textStartsWith(text, key, options.caseInsensitive);
                    else
                        match = !v.isNull() && (options.caseInsensitive ? compareText(text, key, true) == 0 : text == key);
                } else {
                    Value k;
                    try {
                        k = fl[i]->coerce(keys[i]);
                    } catch (const DataSetError &) {
                        match = false;
                        break;
                    }
                    match = v == k;
                }
            }
            if (match)
                found = pos;
        }
    }
    if (found < 0)
        return false;
    m_eof = m_bof = false;
    doScrollTo(found);
    return true;
}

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
    resync();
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
    rebuildView();
    invalidateCaches();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
    notify(DataEvent::DataSetChanged);
    if (afterScroll)
        afterScroll(*this);
}

// ---------------------------------------------------------------- clones

void DataSet::cloneCursor(DataSet &source, bool reset, bool keepSettings)
{
    source.ensureActive();
    close();
    if (m_masterSource)
        setMasterSource(nullptr);
    attachTable(source.m_table);
    if (!m_declaredFields)
        m_fields.clear();
    if (reset) {
        m_indexFieldNames.clear();
        m_indexName.clear();
        m_indexDefs.clear();
        m_filterText.clear();
        m_filtered = false;
        m_rangeActive = false;
        m_masterFields.clear();
        m_readOnly = false;
    } else if (keepSettings) {
        m_indexDefs = source.m_indexDefs;
        m_indexFieldNames = source.m_indexFieldNames;
        m_indexName = source.m_indexName;
        m_filterText = source.m_filterText;
        m_filtered = source.m_filtered;
        m_readOnly = source.m_readOnly;
        m_rangeActive = source.m_rangeActive;
        m_rangeStart = source.m_rangeStart;
        m_rangeEnd = source.m_rangeEnd;
        m_masterFields = source.m_masterFields;
    }
    DataSource *master = keepSettings && !reset ? source.m_masterSource : nullptr;
    if (keepSettings && !reset && source.m_keyParts.size() > 0) {
        // same order as the source: take its sorted rows instead of sorting again
        m_sorted = source.m_sorted;
        m_sortedPreset = true;
    }
    open();
    if (m_rangeActive)
        refilter();
    if (master)
        setMasterSource(master);
    first();
}

} // namespace db
