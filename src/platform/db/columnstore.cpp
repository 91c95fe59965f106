/*
 * Holds a table's cells column by column, in a form chosen from the field type: fixed-width arrays
 * for numbers and dates, 32-bit offsets into a text arena for texts, and whole Values for the
 * rest. Two bit sets per column say whether a cell is null or unassigned, and reads consult them
 * before the array. A load runs beginLoad, then loadCell for every cell, then endLoad; a load on
 * several threads fills parts from beginPart and hands them to joinParts. A value the typed form
 * cannot hold turns its column to plain Values in set, but fails a part.
 */
#include "columnstore.h"

#include "cp1251.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

namespace db {

// ---------------------------------------------------------------- text arena

uint32_t TextArena::add(std::string_view bytes)
{
    char head[5];
    size_t headLen = 0;
    // The length goes first, seven bits to a byte from the low end, with the high bit set while
    // more follow: 300 is stored as AC 02. Five bytes cover 32 bits, so a text's size must fit
    // uint32_t.
    for (uint32_t n = uint32_t(bytes.size());; n >>= 7) {
        head[headLen++] = char((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80)
            break;
    }
    const size_t total = headLen + bytes.size();
    if (m_used + total > m_lastSize) {
        // The upper bits of an offset number the block, so the count of blocks is limited. The 0
        // returned here is also a real offset; callers tell the two apart by full(), which stays
        // set until clear().
        if (m_blocks.size() >= (size_t(1) << (32 - kBlockBits))) {
            m_full = true;
            return 0;
        }
        // an entry longer than a block gets a block of its own
        const size_t size = std::max(kBlock, total);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size)); // pages untouched until written
        m_allocated += size;
        m_lastSize = size;
        m_used = 0;
    }
    const uint32_t offset = uint32_t(((m_blocks.size() - 1) << kBlockBits) | m_used);
    char *p = m_blocks.back().get() + m_used;
    std::memcpy(p, head, headLen);
    if (!bytes.empty())
        std::memcpy(p + headLen, bytes.data(), bytes.size());
    m_used += total;
    if (m_used > kBlock - 1)
        m_used = m_lastSize; // offsets name places below the block size only
    return offset;
}

std::string_view TextArena::get(uint32_t offset) const
{
    // The view points into the block itself. Later adds do not disturb it, because growing
    // m_blocks moves the pointers and not the bytes.
    const char *p = m_blocks[offset >> kBlockBits].get() + (offset & (kBlock - 1));
    uint32_t n = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = uint8_t(*p++);
        n |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return {p, n};
}

bool TextArena::append(TextArena &&other, uint32_t &shift)
{
    // Takes the other arena's blocks by pointer, so an entry keeps its place within its block and
    // its new offset is the old one plus shift. A refusal comes before anything is changed.
    if (m_blocks.size() + other.m_blocks.size() > (size_t(1) << (32 - kBlockBits)))
        return false;
    shift = uint32_t(m_blocks.size() << kBlockBits);
    for (auto &block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_allocated += other.m_allocated;
    m_used = kBlock; // the next entry opens a block of its own
    m_lastSize = 0;
    other.clear();
    return true;
}

void TextArena::clear()
{
    m_blocks.clear();
    m_used = kBlock;
    m_lastSize = 0;
    m_allocated = 0;
    m_full = false;
}

// ---------------------------------------------------------------- text index

uint32_t TextIndex::hashOf(std::string_view s)
{
    // The length is mixed into the seed because the last partial word is padded with zeros:
    // without it, A and A followed by a zero byte would hash alike.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(s.size()) * 0xC2B2AE3D27D4EB4Full);
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    if (i < s.size())
        std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDull;
    return uint32_t(h >> 32);
}

void TextIndex::add(uint32_t hash, uint32_t offset)
{
    // At most half the slots are filled, which guarantees that a probe meets an empty one. The
    // 33rd entry grows 64 slots to 128; sizes stay powers of two, as the mask needs, and the
    // stored hashes spare reading the texts again.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot {0, kNone});
        m_count = 0;
        for (const Slot &slot : old)
            if (slot.offset != kNone)
                add(slot.hash, slot.offset);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].offset != kNone)
        i = (i + 1) & mask;
    m_slots[i] = {hash, offset};
    ++m_count;
}

// ---------------------------------------------------------------- columns

namespace {

// Text the packet holds as Windows-1251 is kept so (one byte a character,
// loaded and saved without conversion); wide text stays UTF-8.
enum class Storage : uint8_t { Int32, Int64, Bool, Double, Text, Cp1251, Plain };

struct Layout {
    Storage storage;
    Value::Kind kind;
};

Layout layoutOf(const FieldDef &f)
{
    using K = Value::Kind;
    switch (f.type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32: return {Storage::Int32, K::Int};
    case DataType::Int64: return {Storage::Int64, K::Int};
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32: return {Storage::Int32, K::UInt};
    case DataType::UInt64: return {Storage::Int64, K::UInt};
    case DataType::Boolean: return {Storage::Bool, K::Bool};
    case DataType::Float:
    case DataType::Single: return {Storage::Double, K::Float};
    case DataType::Date: return {Storage::Int32, K::Date};
    case DataType::Time: return {Storage::Int32, K::Time};
    case DataType::DateTime: return {Storage::Double, K::DateTime};
    case DataType::String: return {Storage::Cp1251, K::Text};
    case DataType::WideString: return {Storage::Text, K::Text};
    case DataType::Blob:
        if (f.isMemo())
            return {f.subtype == "WideText" ? Storage::Text : Storage::Cp1251, K::Text};
        return {Storage::Plain, K::Null};
    default: return {Storage::Plain, K::Null};
    }
}

bool fitsInt32(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Int: return v.rawInt() >= INT32_MIN && v.rawInt() <= INT32_MAX;
    case Value::Kind::UInt: return v.rawUInt() <= UINT32_MAX;
    default: return true; // dates and times are 32-bit already
    }
}

bool bit(const std::vector<uint64_t> &bits, size_t i)
{
    return (bits[i >> 6] >> (i & 63)) & 1;
}
void setBit(std::vector<uint64_t> &bits, size_t i, bool on)
{
    const uint64_t mask = uint64_t(1) << (i & 63);
    if (on)
        bits[i >> 6] |= mask;
    else
        bits[i >> 6] &= ~mask;
}

// For a word that two loading threads may write at once: a plain read and write back could lose
// the other thread's bit. Relaxed order protects the bits alone, so readers must wait until the
// threads are joined.
void setBitShared(std::vector<uint64_t> &bits, size_t i, bool on)
{
    const uint64_t mask = uint64_t(1) << (i & 63);
    std::atomic_ref<uint64_t> word(bits[i >> 6]);
    if (on)
        word.fetch_or(mask, std::memory_order_relaxed);
    else
        word.fetch_and(~mask, std::memory_order_relaxed);
}

} // namespace

// One field's cells. The array that matches storage is filled and the others stay empty; kind
// tells apart types that share an array, such as dates and integers in i32.
struct ColumnStore::Column {
    Storage storage = Storage::Plain;
    Value::Kind kind = Value::Kind::Null;
    std::vector<uint64_t> nullBits, unassignedBits;
    std::vector<int32_t> i32;
    std::vector<int64_t> i64;
    std::vector<double> f64;
    // A byte per record lets loading threads write neighbouring records at once, which a packed
    // std::vector of bool would not allow.
    std::vector<uint8_t> flags;
    std::vector<uint32_t> text;
    TextArena arena;
    std::vector<TextArena> retired; // kept: values read earlier may still point into them
    std::vector<Value> plain;
    // while loading: one copy of each repeated text
    TextIndex interned;
    bool interning = false;
    size_t lookups = 0, hits = 0;
    size_t textBytes = 0; // every text stored, repeats counted each time, with room for its length

    // Bytes a packet takes for this column's cells, rather more than fewer.
    size_t packetBytes(size_t records) const
    {
        switch (storage) {
        case Storage::Int32: return records * 4;
        case Storage::Int64:
        case Storage::Double: return records * 8;
        case Storage::Bool: return records * 2;
        case Storage::Text:
        case Storage::Cp1251: return textBytes + records * 2;
        case Storage::Plain: break;
        }
        size_t n = 0;
        for (const Value &v : plain)
            n += 8 + v.storedBytes().size() * 2;
        return n;
    }

    // New cells are zero with both bits clear, which for a text column is not yet a usable offset.
    // Callers mark the cell null or unassigned, or load it, before it is read.
    void resize(size_t records)
    {
        const size_t words = (records + 63) / 64;
        nullBits.resize(words, 0);
        unassignedBits.resize(words, 0);
        switch (storage) {
        case Storage::Int32: i32.resize(records, 0); break;
        case Storage::Int64: i64.resize(records, 0); break;
        case Storage::Bool: flags.resize(records, 0); break;
        case Storage::Double: f64.resize(records, 0); break;
        case Storage::Text:
        case Storage::Cp1251: text.resize(records, 0); break;
        case Storage::Plain: plain.resize(records); break;
        }
    }

    InPlaceValue read(size_t r) const
    {
        if (bit(unassignedBits, r))
            return Value::unassigned();
        if (bit(nullBits, r))
            return Value();
        switch (storage) {
        case Storage::Int32:
            switch (kind) {
            case Value::Kind::UInt: return Value::fromUInt(uint32_t(i32[r]));
            case Value::Kind::Date: return Value::fromDate(i32[r]);
            case Value::Kind::Time: return Value::fromTime(i32[r]);
            default: return Value::fromInt(i32[r]);
            }
        case Storage::Int64:
            return kind == Value::Kind::UInt ? Value::fromUInt(uint64_t(i64[r])) : Value::fromInt(i64[r]);
        case Storage::Bool: return Value::fromBool(flags[r] != 0);
        case Storage::Double:
            return kind == Value::Kind::DateTime ? Value::fromDateTimeMs(f64[r]) : Value::fromDouble(f64[r]);
        case Storage::Text: return InPlaceValue::borrowed(kind, arena.get(text[r]));
        case Storage::Cp1251: return InPlaceValue::borrowedCp1251(arena.get(text[r]));
        case Storage::Plain: break;
        }
        return InPlaceValue::viewOf(plain[r]);
    }

    // Every cell as a plain value: for a value the typed form cannot hold.
    void makePlain(size_t records)
    {
        // The copies are made while storage still names the typed form, since read depends on it.
        // Swapping with an empty vector gives the memory back, which clear() would not. The change
        // is one way: the column stays plain until reset builds it anew.
        std::vector<Value> all;
        all.reserve(records);
        for (size_t r = 0; r < records; ++r)
            all.emplace_back(Value(read(r)));
        storage = Storage::Plain;
        plain = std::move(all);
        std::vector<int32_t>().swap(i32);
        std::vector<int64_t>().swap(i64);
        std::vector<double>().swap(f64);
        std::vector<uint8_t>().swap(flags);
        std::vector<uint32_t>().swap(text);
        interned.clear();
        interning = false;
        retired.push_back(std::move(arena));
        arena = TextArena();
    }

    uint32_t addText(std::string_view s) { return addTextTo(*this, s); }
    // H holds the text: the column itself, or a part of a load (its own arena).
    template<class H>
    static uint32_t addTextTo(H &h, std::string_view s)
    {
        h.textBytes += s.size() + 4;
        if (h.interning) {
            ++h.lookups;
            const uint32_t hash = TextIndex::hashOf(s);
            if (const uint32_t found = h.interned.find(s, hash, h.arena); found != TextIndex::kNone) {
                ++h.hits;
                return found;
            }
            const uint32_t off = h.arena.add(s);
            // A full arena returns 0, which is not this text's place, so it must not enter the
            // table; kNone marks an empty slot and cannot be an entry either.
            if (!h.arena.full() && off != TextIndex::kNone)
                h.interned.add(hash, off);
            // texts that seldom repeat are not worth the table
            if ((h.lookups == 4096 || h.lookups % 65536 == 0) && h.hits * 8 < h.lookups) {
                // Reached when fewer than one lookup in eight hits: at 4096 lookups, 511 hits end
                // the interning and 512 keep it. Offsets handed out before remain valid, as the
                // arena is untouched.
                h.interning = false;
                h.interned.clear();
            }
            return off;
        }
        return h.arena.add(s);
    }

    // Stores v in record r; false when the typed form cannot hold it.
    bool store(size_t r, const Value &v) { return storeTo(*this, r, v); }
    // Numbers go straight into the column's arrays and text bytes into h, so threads with separate
    // parts share no arena. False leaves the record's slot as it was.
    template<class H>
    bool storeTo(H &h, size_t r, const Value &v)
    {
        switch (storage) {
        case Storage::Int32:
            // The kind must match exactly, because read gives every cell the column's kind.
            if (v.kind() != kind || !fitsInt32(v))
                return false;
            // An unsigned value keeps its 32 bits and is cast back in read: 4000000000 is held as
            // -294967296 and returned as 4000000000.
            i32[r] = kind == Value::Kind::UInt ? int32_t(uint32_t(v.rawUInt())) : int32_t(v.rawInt());
            return true;
        case Storage::Int64:
            if (v.kind() != kind)
                return false;
            i64[r] = kind == Value::Kind::UInt ? int64_t(v.rawUInt()) : v.rawInt();
            return true;
        case Storage::Bool:
            if (v.kind() != kind)
                return false;
            flags[r] = v.rawInt() != 0;
            return true;
        case Storage::Double:
            if (v.kind() != kind)
                return false;
            f64[r] = v.rawDouble();
            return true;
        case Storage::Text: {
            if (v.kind() != kind || v.rawString().size() > UINT32_MAX)
                return false;
            const uint32_t off = addTextTo(h, v.rawString());
            if (h.arena.full())
                return false;
            text[r] = off;
            return true;
        }
        case Storage::Cp1251: {
            if (v.kind() != kind || v.storedBytes().size() > UINT32_MAX)
                return false;
            std::string_view bytes = v.storedBytes();
            if (v.textForm() != TextForm::Cp1251) {
                // text the code page cannot hold keeps the column's values as they are
                thread_local std::string converted;
                // The buffer is per thread, as parts may convert at the same time, and is reused
                // by the next conversion; the bytes are copied into the arena before that.
                if (!utf8ToCp1251(bytes, converted))
                    return false;
                bytes = converted;
            }
            const uint32_t off = addTextTo(h, bytes);
            if (h.arena.full())
                return false;
            text[r] = off;
            return true;
        }
        case Storage::Plain: plain[r] = v; return true;
        }
        return false;
    }

    void set(size_t r, const Value &v, size_t records)
    {
        setBit(unassignedBits, r, v.isUnassigned());
        setBit(nullBits, r, v.kind() == Value::Kind::Null);
        // A typed slot keeps its old content, since the bits now decide what is read; a plain cell
        // is emptied so that the old Value lets go of its data.
        if (v.isNull()) {
            if (storage == Storage::Plain)
                plain[r] = Value();
            return;
        }
        if (!store(r, v)) {
            makePlain(records);
            plain[r] = v;
        }
    }

    size_t memoryBytes() const
    {
        return nullBits.capacity() * 8 + unassignedBits.capacity() * 8 + i32.capacity() * 4 + i64.capacity() * 8
            + f64.capacity() * 8 + flags.capacity() + text.capacity() * 4 + arena.memoryBytes()
            + plain.capacity() * sizeof(Value);
    }
};

// Defaulted here, where Column is complete: destroying or moving the store may delete columns
// through their unique_ptr.
ColumnStore::ColumnStore() = default;
ColumnStore::~ColumnStore() = default;
ColumnStore::ColumnStore(ColumnStore &&) noexcept = default;
ColumnStore &ColumnStore::operator=(ColumnStore &&) noexcept = default;

void ColumnStore::reset(const std::vector<FieldDef> &fields)
{
    m_columns.clear();
    m_records = 0;
    for (const FieldDef &f : fields) {
        auto c = std::make_unique<Column>();
        const Layout l = layoutOf(f);
        c->storage = l.storage;
        c->kind = l.kind;
        m_columns.push_back(std::move(c));
    }
}

void ColumnStore::load(const std::vector<FieldDef> &fields, std::vector<Value> &cells, size_t records)
{
    beginLoad(fields, records);
    const size_t n = fields.size();
    for (size_t c = 0; c < n; ++c)
        for (size_t r = 0; r < records; ++r) {
            // Cells come record by record but are stored column by column: with 3 fields, column 1
            // of record 2 is cells[7].
            Value &v = cells[r * n + c];
            loadCell(r, c, v);
            v = Value(); // the packet's copy goes as soon as it is stored
        }
    endLoad();
    std::vector<Value>().swap(cells);
}

void ColumnStore::beginLoad(const std::vector<FieldDef> &fields, size_t records)
{
    reset(fields);
    m_records = records;
    for (auto &col : m_columns) {
        // All arrays get their full length before the first cell, so no array moves while parts
        // write to it.
        col->resize(records);
        col->interning = col->storage == Storage::Text || col->storage == Storage::Cp1251;
    }
}

void ColumnStore::endLoad()
{
    for (auto &col : m_columns) {
        col->interning = false;
        col->interned.clear();
    }
}

// One stretch of a load made on several threads: the cells go straight into
// the columns (whose bit words the stretch owns whole), the texts into
// arenas of the part's own, taken over by the columns when the parts join.
std::unique_ptr<ColumnStore::Part> ColumnStore::beginPart(size_t first, size_t count)
{
    auto part = std::make_unique<Part>();
    part->first = first;
    part->count = count;
    // Whole words are those no other stretch touches. For records 100 to 299 of 1000 they are
    // words 2 and 3 (records 128 to 255), and the bits outside go through setBitShared. A stretch
    // that reaches the last record also counts the last, partly used word as whole, having no
    // neighbour after it.
    part->firstWholeWord = (first + 63) / 64;
    part->endWholeWord = first + count == m_records ? (m_records + 63) / 64 : (first + count) / 64;
    part->texts.resize(m_columns.size());
    return part;
}

void ColumnStore::loadCell(Part &part, size_t r, size_t column, const Value &v)
{
    // A part never turns a column plain, since other threads may be writing to the same arrays; it
    // gives up, and joinParts then refuses the whole load.
    if (part.failed)
        return;
    Column &c = *m_columns[column];
    if ((r >> 6) >= part.firstWholeWord && (r >> 6) < part.endWholeWord) {
        setBit(c.unassignedBits, r, v.isUnassigned());
        setBit(c.nullBits, r, v.kind() == Value::Kind::Null);
    } else {
        // a bit word shared with the neighbouring stretch, written from its thread too
        setBitShared(c.unassignedBits, r, v.isUnassigned());
        setBitShared(c.nullBits, r, v.kind() == Value::Kind::Null);
    }
    if (v.isNull()) {
        if (c.storage == Storage::Plain)
            c.plain[r] = Value();
        return;
    }
    if (!c.storeTo(part.texts[column], r, v))
        part.failed = true;
}

bool ColumnStore::joinParts(std::vector<std::unique_ptr<Part>> &parts)
{
    // Runs after the loading threads are done. On false the load must not be used: text offsets
    // may still count from the start of a part's own arena.
    for (const auto &part : parts)
        if (part->failed)
            return false;
    for (size_t column = 0; column < m_columns.size(); ++column) {
        Column &c = *m_columns[column];
        if (c.storage != Storage::Text && c.storage != Storage::Cp1251)
            continue;
        for (const auto &part : parts) {
            Part::Text &t = part->texts[column];
            uint32_t shift = 0;
            if (!c.arena.append(std::move(t.arena), shift))
                return false;
            c.textBytes += t.textBytes;
            t.interned.clear();
            if (shift == 0)
                continue;
            // Null and unassigned cells hold no offset and are left alone. Equal texts from
            // different parts stay separate entries, since each part had its own table.
            for (size_t r = part->first; r < part->first + part->count; ++r)
                if (!bit(c.nullBits, r) && !bit(c.unassignedBits, r))
                    c.text[r] += shift;
        }
    }
    return true;
}

InPlaceValue ColumnStore::get(size_t record, size_t column) const
{
    return m_columns[column]->read(record);
}

bool ColumnStore::textStays(size_t column) const
{
    // Arena bytes stay put even when the column later turns plain, because makePlain keeps the old
    // arena in retired. A plain cell's text lives in the Value itself, which a later set or resize
    // may replace or move.
    return m_columns[column]->storage != Storage::Plain;
}

bool ColumnStore::isUnassigned(size_t record, size_t column) const
{
    return bit(m_columns[column]->unassignedBits, record);
}

size_t ColumnStore::appendRecord()
{
    const size_t r = m_records++;
    for (auto &c : m_columns) {
        c->resize(m_records);
        setBit(c->unassignedBits, r, true);
    }
    return r;
}

void ColumnStore::appendNullRecords(size_t n)
{
    const size_t first = m_records;
    m_records += n;
    for (auto &c : m_columns) {
        c->resize(m_records);
        for (size_t r = first; r < m_records; ++r)
            setBit(c->nullBits, r, true);
    }
}

void ColumnStore::addColumn(const FieldDef &f)
{
    auto c = std::make_unique<Column>();
    const Layout l = layoutOf(f);
    c->storage = l.storage;
    c->kind = l.kind;
    c->resize(m_records);
    for (size_t r = 0; r < m_records; ++r)
        setBit(c->nullBits, r, true);
    // Stays on after this call, so equal texts set into the new column share one entry until
    // endLoad or a low hit rate ends it.
    c->interning = c->storage == Storage::Text || c->storage == Storage::Cp1251;
    m_columns.push_back(std::move(c));
}

void ColumnStore::set(size_t record, size_t column, const Value &v)
{
    m_columns[column]->set(record, v, m_records);
}

bool ColumnStore::textHandle(size_t column, const Value &v, uint32_t &handle)
{
    // Stores a text once so that setText can give it to many records without converting or copying
    // again. The handle is an offset in this column's arena: it means nothing in another column
    // and ends with a change to plain storage.
    Column &c = *m_columns[column];
    if ((c.storage != Storage::Text && c.storage != Storage::Cp1251) || v.kind() != c.kind)
        return false;
    std::string_view bytes = c.storage == Storage::Text ? std::string_view(v.rawString()) : v.storedBytes();
    std::string converted;
    if (c.storage == Storage::Cp1251 && v.textForm() != TextForm::Cp1251) {
        if (!utf8ToCp1251(bytes, converted))
            return false;
        bytes = converted;
    }
    handle = c.arena.add(bytes);
    if (c.arena.full())
        return false;
    c.textBytes += bytes.size() + 4;
    return true;
}

void ColumnStore::setText(size_t record, size_t column, uint32_t handle)
{
    Column &c = *m_columns[column];
    setBit(c.unassignedBits, record, false);
    setBit(c.nullBits, record, false);
    c.text[record] = handle;
}

void ColumnStore::copyCell(size_t from, size_t to, size_t column)
{
    // Arena entries are never rewritten, so two records may share one; a later set of either
    // changes that record's offset alone.
    Column &c = *m_columns[column];
    setBit(c.unassignedBits, to, bit(c.unassignedBits, from));
    setBit(c.nullBits, to, bit(c.nullBits, from));
    switch (c.storage) {
    case Storage::Int32: c.i32[to] = c.i32[from]; break;
    case Storage::Int64: c.i64[to] = c.i64[from]; break;
    case Storage::Bool: c.flags[to] = c.flags[from]; break;
    case Storage::Double: c.f64[to] = c.f64[from]; break;
    case Storage::Text:
    case Storage::Cp1251: c.text[to] = c.text[from]; break; // the same bytes, held once
    case Storage::Plain: c.plain[to] = c.plain[from]; break;
    }
}

namespace {

// Little-endian, the packet's byte order.
inline void putLittle(std::string &out, uint64_t v, int size)
{
    // All eight bytes are laid out and the first size of them kept: 0x0102 in 2 bytes gives 02 01.
    // Callers pass a size from 1 to 8.
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, size_t(size));
}

} // namespace

int ColumnStore::appendPacketCell(std::string &out, size_t r, size_t column, DataType type, int size) const
{
    // Returns 0 when the cell was written, 1 for null, 2 for unassigned and -1 when it cannot be
    // written here; out is left untouched unless the answer is 0.
    const Column &c = *m_columns[column];
    if (size < 1 || size > 8)
        return -1;
    if (bit(c.unassignedBits, r))
        return 2;
    if (bit(c.nullBits, r))
        return 1;
    // only for the field types whose storage this is (a column's layout comes from its type)
    using K = Value::Kind;
    using D = DataType;
    switch (c.storage) {
    case Storage::Int32:
        // Widening through int64_t copies the sign, so -2 comes out as FE in one byte and FE FF in
        // two.
        if (c.kind == K::Int && (type == D::Int8 || type == D::Int16 || type == D::Int32))
            putLittle(out, uint64_t(int64_t(c.i32[r])), size);
        else if (c.kind == K::UInt && (type == D::UInt8 || type == D::UInt16 || type == D::UInt32))
            putLittle(out, uint64_t(uint32_t(c.i32[r])), size);
        else if ((c.kind == K::Date && type == D::Date) || (c.kind == K::Time && type == D::Time))
            putLittle(out, uint32_t(c.i32[r]), 4);
        else
            return -1;
        return 0;
    case Storage::Int64:
        if (type != D::Int64 && type != D::UInt64)
            return -1;
        putLittle(out, uint64_t(c.i64[r]), size);
        return 0;
    case Storage::Double: {
        // Single shares this storage but gets -1: what is written here is the eight bytes of a
        // double, whatever size says.
        if (!(c.kind == K::Float && type == D::Float) && !(c.kind == K::DateTime && type == D::DateTime))
            return -1;
        uint64_t bits;
        std::memcpy(&bits, &c.f64[r], 8);
        putLittle(out, bits, 8);
        return 0;
    }
    case Storage::Bool:
        if (type != D::Boolean)
            return -1;
        putLittle(out, c.flags[r] ? 1 : 0, size);
        return 0;
    case Storage::Cp1251: {
        if (type != D::String || size > 4)
            return -1;
        std::string_view bytes = c.arena.get(c.text[r]);
        if (bytes.empty())
            bytes = std::string_view("\0", 1); // an empty non-null string is a single zero byte
        // The length must fit its own field: with size 1 up to 255 bytes, with size 2 up to 65535.
        if (bytes.size() > (uint64_t(1) << (8 * size)) - 1)
            return -1; // too long for its length: the writer says so
        putLittle(out, bytes.size(), size);
        out.append(bytes);
        return 0;
    }
    case Storage::Text:
    case Storage::Plain: break;
    }
    return -1;
}

size_t ColumnStore::packetSizeHint() const
{
    // Starts from one byte a record plus two bits a column, rounded up: 10 columns give 1 + 3 = 4
    // bytes.
    size_t n = m_records * (1 + (m_columns.size() + 3) / 4);
    for (const auto &c : m_columns)
        n += c->packetBytes(m_records);
    return n;
}

size_t ColumnStore::memoryBytes() const
{
    size_t n = 0;
    for (const auto &c : m_columns)
        n += c->memoryBytes();
    return n;
}

} // namespace db
