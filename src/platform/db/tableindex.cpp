#include "tableindex.h"

#include "collation.h"
#include "cp1251.h"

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
std::string_view exactTextBytes(const Value &v)
{
    thread_local std::string buffer;
    const std::string_view held = v.storedBytes();
    if (v.textForm() == TextForm::Cp1251)
        return !held.empty() && std::memchr(held.data(), 0x98, held.size()) ? v.utf8(buffer) : held;
    return utf8ToCp1251(held, buffer) ? std::string_view(buffer) : held;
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
        out = finish(mixBytes(exactTextBytes(v), h ^ uint64_t(v.kind())));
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

void HashIndex::grow()
{
    const size_t size = m_buckets.empty() ? 1024 : m_buckets.size() * 2;
    m_buckets.assign(size, kNone);
    const uint32_t mask = uint32_t(size - 1);
    for (uint32_t r = 0; r < m_hash.size(); ++r)
        if (m_hash[r] != kNone) {
            m_next[r] = m_buckets[m_hash[r] & mask];
            m_buckets[m_hash[r] & mask] = r;
        }
}

void HashIndex::add(uint32_t row, const Value &v)
{
    if (row >= m_hash.size()) {
        m_hash.resize(size_t(row) + 1, kNone);
        m_next.resize(size_t(row) + 1, kNone);
    }
    if (m_hash[row] != kNone)
        remove(row);
    if (m_count + 1 > m_buckets.size())
        grow();
    const uint32_t h = hashOf(v);
    const uint32_t b = h & uint32_t(m_buckets.size() - 1);
    m_hash[row] = h;
    m_next[row] = m_buckets[b];
    m_buckets[b] = row;
    ++m_count;
}

void HashIndex::remove(uint32_t row)
{
    if (row >= m_hash.size() || m_hash[row] == kNone)
        return;
    uint32_t *link = &m_buckets[m_hash[row] & uint32_t(m_buckets.size() - 1)];
    while (*link != kNone && *link != row)
        link = &m_next[*link];
    if (*link == row)
        *link = m_next[row];
    m_hash[row] = kNone;
    m_next[row] = kNone;
    --m_count;
}

void HashIndex::find(const Value &key, const RowValue &valueOf, std::vector<uint32_t> &out) const
{
    if (m_buckets.empty())
        return;
    const uint32_t h = hashOf(key);
    // an exact text key in the code page's bytes, once: a candidate held in
    // them is then compared as it is held, without decoding it
    thread_local std::string keyBytes;
    bool byBytes = false;
    if (!m_noCase && key.isText()) {
        if (key.textForm() == TextForm::Cp1251) {
            keyBytes.assign(key.storedBytes());
            byBytes = true;
        } else {
            byBytes = utf8ToCp1251(key.storedBytes(), keyBytes);
        }
    }
    for (uint32_t r = m_buckets[h & uint32_t(m_buckets.size() - 1)]; r != kNone; r = m_next[r]) {
        if (m_hash[r] != h)
            continue;
        const Value v = valueOf(r);
        const bool match = byBytes && v.isText() && v.textForm() == TextForm::Cp1251 ? v.storedBytes() == keyBytes
                                                                                      : matches(v, key);
        if (match)
            out.push_back(r);
    }
}

} // namespace db
