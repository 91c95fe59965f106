#include "tableindex.h"

#include "collation.h"
#include "cp1251.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace db {

namespace {

uint64_t mixBytes(std::string_view s, uint64_t h)
{
    for (unsigned char c : s)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

uint32_t finish(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return uint32_t(h);
}

// The bytes an exact text hash reads, the same for equal texts in either
// form: Windows-1251 where the text fits it, else UTF-8 (0x98, the byte the
// code page leaves undefined, reads as U+FFFD, which does not fit it).
// inCodePage tells which of the two they are.
std::string_view exactTextBytes(const Value &v, bool *inCodePage = nullptr)
{
    thread_local std::string buffer;
    const std::string_view held = v.storedBytes();
    bool cp;
    std::string_view out;
    if (v.textForm() == TextForm::Cp1251) {
        cp = held.empty() || !std::memchr(held.data(), 0x98, held.size());
        out = cp ? held : v.utf8(buffer);
    } else {
        cp = utf8ToCp1251(held, buffer);
        out = cp ? std::string_view(buffer) : held;
    }
    if (inCodePage)
        *inCodePage = cp;
    return out;
}

uint32_t exactTextHash(std::string_view bytes, Value::Kind kind)
{
    const uint32_t out = finish(mixBytes(bytes, 0xcbf29ce484222325ull ^ uint64_t(kind)));
    return out == 0xFFFFFFFFu ? 0xFFFFFFFFu - 1 : out;
}

} // namespace

uint32_t HashIndex::hashOf(const Value &v) const
{
    uint64_t h = 0xcbf29ce484222325ull;
    uint32_t out;
    if (v.isNull()) {
        out = 0x9e3779b9u;
    } else if (v.isText() && m_noCase) {
        // equal without regard to case means equal primary weights
        thread_local std::string key;
        key.clear();
        appendCollationKey(key, v.storedBytes(), v.textForm(), true);
        out = finish(mixBytes(key, h));
    } else if (v.isText()) {
        return exactTextHash(exactTextBytes(v), v.kind());
    } else if (v.kind() == Value::Kind::Bytes) {
        out = finish(mixBytes(v.rawString(), h ^ uint64_t(v.kind())));
    } else {
        // numbers, dates and times compare by value whatever their kind
        double d = v.kind() == Value::Kind::Date || v.kind() == Value::Kind::DateTime || v.kind() == Value::Kind::Time
            ? v.dateTimeMs()
            : v.toDouble();
        if (d == 0)
            d = 0;
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out = finish(bits ^ h);
    }
    return out == kNone ? kNone - 1 : out;
}

bool HashIndex::matches(const Value &v, const Value &key) const
{
    if (m_noCase && (v.isText() || key.isText()))
        return !v.isNull() && !key.isNull() && compareText(v.toText(), key.toText(), true) == 0;
    return v == key;
}

void HashIndex::place(uint64_t slot)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(slot >> 32) & mask;
    while (m_slots[i] != kEmpty)
        i = (i + 1) & mask;
    m_slots[i] = slot;
}

void HashIndex::grow()
{
    std::vector<uint64_t> old(m_slots.empty() ? 1024 : m_slots.size() * 2, kEmpty);
    old.swap(m_slots);
    for (uint64_t slot : old)
        if (slot != kEmpty)
            place(slot);
}

void HashIndex::add(uint32_t row, const Value &v)
{
    if (row >= m_hash.size())
        m_hash.resize(size_t(row) + 1, kNone);
    if (m_hash[row] != kNone)
        remove(row);
    if ((m_count + 1) * 4 > m_slots.size() * 3) // at most three slots in four taken
        grow();
    const uint32_t h = hashOf(v);
    m_hash[row] = h;
    place(uint64_t(h) << 32 | row);
    ++m_count;
}

void HashIndex::remove(uint32_t row)
{
    if (row >= m_hash.size() || m_hash[row] == kNone)
        return;
    const size_t mask = m_slots.size() - 1;
    const uint64_t slot = uint64_t(m_hash[row]) << 32 | row;
    size_t i = size_t(m_hash[row]) & mask;
    while (m_slots[i] != slot)
        i = (i + 1) & mask;
    // close the gap: move back each later slot of the run that may sit here
    for (size_t j = (i + 1) & mask; m_slots[j] != kEmpty; j = (j + 1) & mask) {
        const size_t home = size_t(m_slots[j] >> 32) & mask;
        const bool staysAfterGap = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!staysAfterGap) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = kEmpty;
    m_hash[row] = kNone;
    --m_count;
}

void HashIndex::find(const Value &key, const RowValue &valueOf, std::vector<uint32_t> &out) const
{
    if (m_slots.empty())
        return;
    // an exact text key in the code page's bytes, made once for its hash and
    // its comparisons: a candidate held in them is compared as it is held,
    // without decoding it
    thread_local std::string keyBytes;
    bool byBytes = false;
    uint32_t h;
    if (!m_noCase && key.isText()) {
        keyBytes.assign(exactTextBytes(key, &byBytes));
        h = exactTextHash(keyBytes, key.kind());
    } else {
        h = hashOf(key);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask; m_slots[i] != kEmpty; i = (i + 1) & mask) {
        if (uint32_t(m_slots[i] >> 32) != h)
            continue;
        const uint32_t r = uint32_t(m_slots[i]);
        const InPlaceValue v = valueOf(r);
        const bool match =
            byBytes && v.isText() && v.textForm() == TextForm::Cp1251 ? v.storedBytes() == keyBytes : matches(v, key);
        if (match)
            out.push_back(r);
    }
}

namespace {

bool isOdd(const Value &v)
{
    return !v.isNull() && !v.isText();
}

} // namespace

void OrderedIndex::build(std::vector<uint32_t> rows, const RowValue &valueOf)
{
    // One collation key per row in a single buffer, sorted on their first
    // sixteen bytes held beside the row id; only ties read the whole key.
    std::string blob;
    std::vector<uint32_t> start(rows.size() + 1, 0);
    size_t odd = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const InPlaceValue v = valueOf(rows[i]);
        start[i] = uint32_t(blob.size());
        if (isOdd(v))
            ++odd;
        if (v.isText()) {
            blob += '\x01'; // after null, whose key is empty
            appendCollationKey(blob, v.storedBytes(), v.textForm());
        }
    }
    start[rows.size()] = uint32_t(blob.size());
    struct Item {
        uint64_t prefix, prefix2;
        uint32_t row, at; // at: the row's place in start
    };
    std::vector<Item> items(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t from = start[i], length = start[i + 1] - from;
        uint64_t pre = 0, pre2 = 0;
        for (uint32_t k = 0; k < 8; ++k)
            pre = (pre << 8) | (k < length ? uint8_t(blob[from + k]) : 0u);
        for (uint32_t k = 8; k < 16; ++k)
            pre2 = (pre2 << 8) | (k < length ? uint8_t(blob[from + k]) : 0u);
        items[i] = {pre, pre2, rows[i], uint32_t(i)};
    }
    auto keyOf = [&](const Item &it) {
        return std::string_view(blob.data() + start[it.at], start[it.at + 1] - start[it.at]);
    };
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2;
        if (const int c = keyOf(a).compare(keyOf(b)); c != 0)
            return c < 0;
        return a.row < b.row;
    });
    // ranks: equal keys are equal texts
    const size_t slots = rows.empty() ? 0 : size_t(*std::max_element(rows.begin(), rows.end())) + 1;
    std::vector<uint32_t> ranks(std::max(slots, m_rank.size()), 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!keyOf(items[i]).empty() && (i == 0 || keyOf(items[i]) != keyOf(items[i - 1])))
            ++rank;
        ranks[items[i].row] = rank;
        rows[i] = items[i].row;
    }
    RowList order;
    order.assign(std::move(rows));
    // all made: nothing below can fail, so a failed build changed nothing
    m_rows = std::move(order);
    m_rank = std::move(ranks);
    m_odd = odd;
}

void OrderedIndex::touch(uint32_t row, const Value &v)
{
    m_touched.push_back(row);
    if (isOdd(v))
        ++m_odd;
}

void OrderedIndex::settle(size_t rowSlots, const RowAlive &alive, const RowValue &valueOf)
{
    if (m_touched.empty())
        return;
    std::vector<uint64_t> marks(rowSlots / 64 + 1, 0);
    auto marked = [&](uint32_t r) { return r < rowSlots && (marks[r / 64] >> (r % 64) & 1); };
    std::vector<uint32_t> fresh;
    for (uint32_t r : m_touched)
        if (!marked(r)) {
            marks[r / 64] |= uint64_t(1) << (r % 64);
            if (alive(r))
                fresh.push_back(r);
        }
    // the touched rows are let go only once the new order is in place, so
    // a settle that fails is done again at the next read
    if (fresh.size() > m_rows.size() / 4) {
        // many: a new sort by keys is cheaper than placing each
        std::vector<uint32_t> rows;
        for (uint32_t r = 0; r < rowSlots; ++r)
            if (alive(r))
                rows.push_back(r);
        build(std::move(rows), valueOf);
        m_touched.clear();
        return;
    }
    auto less = [&](uint32_t a, const Value &va, uint32_t b, const Value &vb) {
        const int c = Value::compare(va, vb);
        return c != 0 ? c < 0 : a < b;
    };
    std::vector<uint32_t> kept;
    kept.reserve(m_rows.size());
    m_rows.forEach(0, m_rows.size(), [&](uint32_t r) {
        if (!marked(r))
            kept.push_back(r);
    });
    std::sort(fresh.begin(), fresh.end(), [&](uint32_t a, uint32_t b) { return less(a, valueOf(a), b, valueOf(b)); });
    // each fresh row's place among the kept ones, by binary search; whether
    // each row of the new order starts a new text: kept rows after kept rows
    // tell by their old ranks, a fresh row is compared with its neighbours
    std::vector<uint32_t> out;
    out.reserve(kept.size() + fresh.size());
    std::vector<bool> starts;
    starts.reserve(kept.size() + fresh.size());
    bool lastKept = false;
    auto keep = [&](std::vector<uint32_t>::const_iterator from, std::vector<uint32_t>::const_iterator to) {
        for (auto it = from; it != to; ++it) {
            if (lastKept)
                starts.push_back(m_rank[*it] != m_rank[out.back()]);
            else if (!out.empty())
                starts.push_back(!(valueOf(*it) == valueOf(out.back())));
            else
                starts.push_back(m_rank[*it] != 0);
            out.push_back(*it);
            lastKept = true;
        }
    };
    auto from = kept.cbegin();
    for (uint32_t r : fresh) {
        const InPlaceValue v = valueOf(r);
        auto at = std::partition_point(from, kept.cend(), [&](uint32_t k) { return less(k, valueOf(k), r, v); });
        keep(from, at);
        from = at;
        starts.push_back(out.empty() ? !v.isNull() : !(valueOf(out.back()) == v));
        out.push_back(r);
        lastKept = false;
    }
    keep(from, kept.cend());
    if (m_rank.size() < rowSlots)
        m_rank.resize(rowSlots, 0);
    RowList order;
    order.assign(out);
    uint32_t rank = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        rank += starts[i] ? 1 : 0;
        m_rank[out[i]] = rank;
    }
    m_rows = std::move(order);
    m_touched.clear();
}

std::pair<size_t, size_t> OrderedIndex::prefixRange(std::string_view prefix, const RowValue &valueOf) const
{
    auto against = [&](uint32_t r) {
        const InPlaceValue v = valueOf(r);
        return v.isNull() ? -1 : comparePrimaryPrefix(v.storedBytes(), v.textForm(), prefix);
    };
    const size_t n = m_rows.size();
    const size_t lo = m_rows.partitionPoint(0, n, [&](uint32_t r) { return against(r) < 0; });
    const size_t hi = m_rows.partitionPoint(lo, n, [&](uint32_t r) { return against(r) <= 0; });
    return {lo, hi};
}

void OrderedIndex::caseBlindRanks(const RowValue &valueOf, std::vector<uint32_t> &rank) const
{
    uint32_t current = 0;
    InPlaceValue previous;
    m_rows.forEach(0, m_rows.size(), [&](uint32_t r) {
        InPlaceValue v = valueOf(r);
        if (!v.isNull()
            && (previous.isNull()
                || (!(previous == v)
                    && compareText(previous.storedBytes(), previous.textForm(), v.storedBytes(), v.textForm(), true)
                        != 0)))
            ++current;
        rank[r] = current;
        previous = std::move(v);
    });
}

} // namespace db
