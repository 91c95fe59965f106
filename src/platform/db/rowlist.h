#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace db {

// An ordered list of row ids kept in blocks, so that inserting or removing one
// row in a list of millions moves a few thousand ids instead of all of them,
// while reading by position stays a short binary search.
class RowList {
public:
    using value_type = uint32_t;

    // The leading key of the list's order as a number, for the rows that
    // start the blocks: a search decides most blocks by it without reading
    // a row. Unknown until asked for; Other when the row's key is no number.
    struct LeadKey {
        enum Class : uint8_t { Unknown, Null, Number, Other };
        Class cls = Unknown;
        int64_t value = 0;
    };

    size_t size() const { return m_d ? m_d->size : 0; }
    bool empty() const { return size() == 0; }
    void clear() { m_d.reset(); }

    void assign(std::vector<value_type> rows)
    {
        if (rows.empty()) {
            m_d.reset();
            return;
        }
        auto d = std::make_shared<Data>();
        d->size = rows.size();
        const size_t blocks = (rows.size() + kBlock - 1) / kBlock;
        d->starts.reserve(blocks);
        d->firsts.reserve(blocks);
        d->keys.resize(blocks);
        d->blocks.reserve(blocks);
        for (size_t i = 0; i < rows.size(); i += kBlock) {
            d->starts.push_back(i);
            d->firsts.push_back(rows[i]);
        }
        if (blocks == 1) {
            d->blocks.push_back(std::make_shared<Block>(std::move(rows))); // a short view keeps its vector
        } else {
            for (size_t i = 0; i < d->size; i += kBlock)
                d->blocks.push_back(std::make_shared<Block>(rows.begin() + long(i),
                                                            rows.begin() + long(std::min(d->size, i + kBlock))));
        }
        d->rows.reserve(blocks);
        for (const auto &blk : d->blocks)
            d->rows.push_back(blk->data());
        m_d = std::move(d);
    }

    value_type operator[](size_t pos) const
    {
        size_t b = blockOf(pos);
        return (*m_d->blocks[b])[pos - m_d->starts[b]];
    }

    void insert(size_t pos, value_type row)
    {
        Data &d = mutableData();
        if (d.blocks.empty()) {
            d.blocks.push_back(std::make_shared<Block>(1, row));
            d.rows.assign(1, d.blocks[0]->data());
            d.starts.push_back(0);
            d.firsts.push_back(row);
            d.keys.assign(1, LeadKey {});
            d.size = 1;
            return;
        }
        size_t b = pos >= d.size ? d.blocks.size() - 1 : blockOf(pos);
        Block &blk = mutableBlock(d, b);
        blk.insert(blk.begin() + long(pos - d.starts[b]), row);
        d.rows[b] = blk.data();
        setFirst(d, b, blk[0]);
        ++d.size;
        for (size_t i = b + 1; i < d.starts.size(); ++i)
            ++d.starts[i];
        if (blk.size() >= 2 * kBlock) {
            auto tail = std::make_shared<Block>(blk.begin() + long(kBlock), blk.end());
            blk.resize(kBlock);
            d.firsts.insert(d.firsts.begin() + long(b + 1), (*tail)[0]);
            d.keys.insert(d.keys.begin() + long(b + 1), LeadKey {});
            d.rows.insert(d.rows.begin() + long(b + 1), tail->data());
            d.blocks.insert(d.blocks.begin() + long(b + 1), std::move(tail));
            d.starts.insert(d.starts.begin() + long(b + 1), d.starts[b] + kBlock);
        }
    }

    void erase(size_t pos)
    {
        Data &d = mutableData();
        size_t b = blockOf(pos);
        Block &blk = mutableBlock(d, b);
        blk.erase(blk.begin() + long(pos - d.starts[b]));
        d.rows[b] = blk.data();
        --d.size;
        for (size_t i = b + 1; i < d.starts.size(); ++i)
            --d.starts[i];
        if (blk.empty()) {
            d.blocks.erase(d.blocks.begin() + long(b));
            d.starts.erase(d.starts.begin() + long(b));
            d.firsts.erase(d.firsts.begin() + long(b));
            d.keys.erase(d.keys.begin() + long(b));
            d.rows.erase(d.rows.begin() + long(b));
        } else {
            setFirst(d, b, blk[0]);
        }
    }

    // First position in [lo, hi) where pred turns false (pred true then false).
    // Searches the blocks by their first rows, then inside one block; when the
    // answer lies in lo's own block (a short span after lo, as the end of a
    // range is) only that block is searched.
    template<class Pred>
    size_t partitionPoint(size_t lo, size_t hi, Pred pred) const
    {
        return partitionPoint(lo, hi, pred, [&](size_t b) { return pred(m_d->firsts[b]); });
    }
    // The same, where firstHolds(b) tells pred of block b's first row (from
    // its lead key, say).
    template<class Pred, class FirstHolds>
    size_t partitionPoint(size_t lo, size_t hi, Pred pred, FirstHolds firstHolds) const
    {
        if (lo >= hi)
            return lo;
        size_t bLo = blockOf(lo), bHi = blockOf(hi - 1);
        if (bLo < bHi && !pred(m_d->blocks[bLo]->back()))
            bHi = bLo;
        // the last block in [bLo, bHi] whose first row (clamped to lo) still holds
        while (bLo < bHi) {
            size_t mid = bLo + (bHi - bLo + 1) / 2;
            if (firstHolds(mid))
                bLo = mid;
            else
                bHi = mid - 1;
        }
        const Block &blk = *m_d->blocks[bLo];
        const size_t start = m_d->starts[bLo];
        size_t from = std::max(lo, start) - start;
        size_t to = std::min(hi, start + blk.size()) - start;
        auto it = std::partition_point(blk.begin() + long(from), blk.begin() + long(to), pred);
        return start + size_t(it - blk.begin());
    }

    // partitionPoint for an answer expected a few rows after lo: probes lo,
    // lo + 1, lo + 3, lo + 7, ... then searches the last step, so a short
    // span reads the rows next to lo only.
    template<class Pred>
    size_t gallopPoint(size_t lo, size_t hi, Pred pred) const
    {
        size_t done = lo; // pred holds before done
        for (size_t step = 1; done < hi; step *= 2) {
            const size_t probe = std::min(hi, done + step) - 1;
            if (!pred((*this)[probe]))
                return partitionPoint(done, probe, pred);
            done = probe + 1;
        }
        return hi;
    }

    template<class F>
    void forEach(size_t lo, size_t hi, F f) const
    {
        if (lo >= hi)
            return;
        size_t b = blockOf(lo);
        size_t i = lo - m_d->starts[b];
        for (size_t pos = lo; pos < hi; ++pos) {
            if (i >= m_d->blocks[b]->size()) {
                ++b;
                i = 0;
            }
            f((*m_d->blocks[b])[i++]);
        }
    }

    // The position of row in a list ordered by less (a strict total order);
    // size() when it is not there. Its block is found by the blocks' first
    // rows, then a plain scan of that one block reads memory in sequence,
    // where a search inside it would wait on the keys of a dozen rows.
    template<class Less>
    size_t findOrdered(value_type row, Less less) const
    {
        return findOrderedBy(row, [&](size_t b) { return m_d->firsts[b] == row || !less(row, m_d->firsts[b]); });
    }
    // The same, where firstNotAfter(b) tells whether block b's first row
    // comes before row or is row.
    template<class FirstNotAfter>
    size_t findOrderedBy(value_type row, FirstNotAfter firstNotAfter) const
    {
        if (!m_d || m_d->size == 0)
            return size();
        return findInBlock(orderedBlock(firstNotAfter), row, 0);
    }

    // The block that holds a row of an ordered list, if any: the last one
    // whose first row firstNotAfter(b) says comes before it or is it.
    template<class FirstNotAfter>
    size_t orderedBlock(FirstNotAfter firstNotAfter) const
    {
        size_t lo = 0, hi = m_d->firsts.size();
        while (hi - lo > 1) {
            size_t mid = lo + (hi - lo) / 2;
            if (firstNotAfter(mid))
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }

    size_t blockSize(size_t b) const
    {
        return (b + 1 < m_d->starts.size() ? m_d->starts[b + 1] : m_d->size) - m_d->starts[b];
    }

    // The position of row in block b, looked for outwards from offset near
    // in the block (where the caller expects it), so a good guess reads a
    // line or two of a block of thousands; size() when it is not there.
    size_t findInBlock(size_t b, value_type row, size_t near) const
    {
        // through the block's own pointer: one wait on memory fewer
        const value_type *first = m_d->rows[b];
        const size_t start = m_d->starts[b];
        const size_t n = blockSize(b);
        size_t lo = std::min(near, n), hi = lo; // [lo, hi) read
        while (lo > 0 || hi < n) {
            // sixteen rows a step, compared all at once
            const size_t end = std::min(n, hi + 16);
            unsigned any = 0;
            for (size_t i = hi; i < end; ++i)
                any |= unsigned(first[i] == row);
            if (any)
                for (size_t i = hi; i < end; ++i)
                    if (first[i] == row)
                        return start + i;
            hi = end;
            const size_t from = lo >= 16 ? lo - 16 : 0;
            any = 0;
            for (size_t i = from; i < lo; ++i)
                any |= unsigned(first[i] == row);
            if (any)
                for (size_t i = from; i < lo; ++i)
                    if (first[i] == row)
                        return start + i;
            lo = from;
        }
        return size();
    }

    size_t find(value_type row) const
    {
        size_t pos = 0;
        if (!m_d)
            return 0;
        for (const auto &blk : m_d->blocks) {
            auto it = std::find(blk->begin(), blk->end(), row);
            if (it != blk->end())
                return pos + size_t(it - blk->begin());
            pos += blk->size();
        }
        return m_d->size;
    }

    std::vector<value_type> slice(size_t lo, size_t hi) const
    {
        std::vector<value_type> out;
        out.reserve(hi > lo ? hi - lo : 0);
        forEach(lo, hi, [&](value_type r) { out.push_back(r); });
        return out;
    }

    size_t blockCount() const { return m_d ? m_d->firsts.size() : 0; }
    value_type blockFirst(size_t b) const { return m_d->firsts[b]; }

    // The lead key of block b's first row by keyOf, a key function named by
    // tag (non-zero): computed once and kept while that row starts its block
    // and the list is searched by the same key. Copies that share their rows
    // share these keys too.
    template<class KeyOf>
    LeadKey blockKey(size_t b, uint64_t tag, KeyOf keyOf) const
    {
        Data &d = *m_d;
        if (d.keyTag != tag) {
            d.keys.assign(d.firsts.size(), LeadKey {});
            d.keyTag = tag;
        }
        LeadKey &k = d.keys[b];
        if (k.cls == LeadKey::Unknown)
            k = keyOf(d.firsts[b]);
        return k;
    }

    // True when both lists share the same rows in memory (a copy not yet changed).
    bool sharesWith(const RowList &other) const { return m_d && m_d == other.m_d; }

private:
    static constexpr size_t kBlock = 2048;
    using Block = std::vector<value_type>;
    // Copies share their data until one of them changes: then the changed
    // list takes its own table of blocks, and its own copy of the one block
    // it changes, so copying a list of millions of rows is a pointer copy.
    struct Data {
        std::vector<std::shared_ptr<Block>> blocks;
        std::vector<size_t> starts;
        std::vector<value_type> firsts; // each block's first row, searched without touching the blocks
        std::vector<LeadKey> keys; // the first rows' lead keys, as far as known
        std::vector<const value_type *> rows; // each block's rows, read without its header
        uint64_t keyTag = 0; // the key function they were made by
        size_t size = 0;
    };

    Data &mutableData()
    {
        if (!m_d)
            m_d = std::make_shared<Data>();
        else if (m_d.use_count() > 1)
            m_d = std::make_shared<Data>(*m_d);
        return *m_d;
    }
    static Block &mutableBlock(Data &d, size_t b)
    {
        if (d.blocks[b].use_count() > 1) {
            d.blocks[b] = std::make_shared<Block>(*d.blocks[b]);
            d.rows[b] = d.blocks[b]->data();
        }
        return *d.blocks[b];
    }

    static void setFirst(Data &d, size_t b, value_type row)
    {
        if (d.firsts[b] != row) {
            d.firsts[b] = row;
            d.keys[b] = LeadKey {};
        }
    }

    size_t blockOf(size_t pos) const
    {
        auto it = std::upper_bound(m_d->starts.begin(), m_d->starts.end(), pos);
        return size_t(it - m_d->starts.begin()) - 1;
    }

    std::shared_ptr<Data> m_d;
};

} // namespace db
