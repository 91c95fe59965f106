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

    size_t size() const { return m_d ? m_d->size : 0; }
    bool empty() const { return size() == 0; }
    void clear() { m_d.reset(); }

    void assign(std::vector<value_type> rows)
    {
        auto d = std::make_shared<Data>();
        d->size = rows.size();
        for (size_t i = 0; i < rows.size(); i += kBlock) {
            d->starts.push_back(i);
            d->blocks.push_back(std::make_shared<Block>(rows.begin() + long(i),
                                                        rows.begin() + long(std::min(rows.size(), i + kBlock))));
        }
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
            d.starts.push_back(0);
            d.size = 1;
            return;
        }
        size_t b = pos >= d.size ? d.blocks.size() - 1 : blockOf(pos);
        Block &blk = mutableBlock(d, b);
        blk.insert(blk.begin() + long(pos - d.starts[b]), row);
        ++d.size;
        for (size_t i = b + 1; i < d.starts.size(); ++i)
            ++d.starts[i];
        if (blk.size() >= 2 * kBlock) {
            auto tail = std::make_shared<Block>(blk.begin() + long(kBlock), blk.end());
            blk.resize(kBlock);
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
        --d.size;
        for (size_t i = b + 1; i < d.starts.size(); ++i)
            --d.starts[i];
        if (blk.empty()) {
            d.blocks.erase(d.blocks.begin() + long(b));
            d.starts.erase(d.starts.begin() + long(b));
        }
    }

    // First position in [lo, hi) where pred turns false (pred true then false).
    // Searches the blocks by their first rows, then inside one block.
    template<class Pred>
    size_t partitionPoint(size_t lo, size_t hi, Pred pred) const
    {
        if (lo >= hi)
            return lo;
        size_t bLo = blockOf(lo), bHi = blockOf(hi - 1);
        // the last block in [bLo, bHi] whose first row (clamped to lo) still holds
        while (bLo < bHi) {
            size_t mid = bLo + (bHi - bLo + 1) / 2;
            if (pred((*m_d->blocks[mid])[0]))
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
        if (d.blocks[b].use_count() > 1)
            d.blocks[b] = std::make_shared<Block>(*d.blocks[b]);
        return *d.blocks[b];
    }

    size_t blockOf(size_t pos) const
    {
        auto it = std::upper_bound(m_d->starts.begin(), m_d->starts.end(), pos);
        return size_t(it - m_d->starts.begin()) - 1;
    }

    std::shared_ptr<Data> m_d;
};

} // namespace db
