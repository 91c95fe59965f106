#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace db {

// An ordered list of row ids kept in blocks, so that inserting or removing one
// row in a list of millions moves a few thousand ids instead of all of them,
// while reading by position stays a short binary search.
class RowList {
public:
    using value_type = uint32_t;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear()
    {
        m_blocks.clear();
        m_starts.clear();
        m_size = 0;
    }

    void assign(std::vector<value_type> rows)
    {
        clear();
        m_size = rows.size();
        for (size_t i = 0; i < rows.size(); i += kBlock) {
            m_starts.push_back(i);
            m_blocks.emplace_back(rows.begin() + long(i), rows.begin() + long(std::min(rows.size(), i + kBlock)));
        }
    }

    value_type operator[](size_t pos) const
    {
        size_t b = blockOf(pos);
        return m_blocks[b][pos - m_starts[b]];
    }

    void insert(size_t pos, value_type row)
    {
        if (m_blocks.empty()) {
            m_blocks.push_back({row});
            m_starts.push_back(0);
            m_size = 1;
            return;
        }
        size_t b = pos >= m_size ? m_blocks.size() - 1 : blockOf(pos);
        std::vector<value_type> &blk = m_blocks[b];
        blk.insert(blk.begin() + long(pos - m_starts[b]), row);
        ++m_size;
        for (size_t i = b + 1; i < m_starts.size(); ++i)
            ++m_starts[i];
        if (blk.size() >= 2 * kBlock) {
            std::vector<value_type> tail(blk.begin() + long(kBlock), blk.end());
            blk.resize(kBlock);
            m_blocks.insert(m_blocks.begin() + long(b + 1), std::move(tail));
            m_starts.insert(m_starts.begin() + long(b + 1), m_starts[b] + kBlock);
        }
    }

    void erase(size_t pos)
    {
        size_t b = blockOf(pos);
        std::vector<value_type> &blk = m_blocks[b];
        blk.erase(blk.begin() + long(pos - m_starts[b]));
        --m_size;
        for (size_t i = b + 1; i < m_starts.size(); ++i)
            --m_starts[i];
        if (blk.empty()) {
            m_blocks.erase(m_blocks.begin() + long(b));
            m_starts.erase(m_starts.begin() + long(b));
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
            if (pred(m_blocks[mid][0]))
                bLo = mid;
            else
                bHi = mid - 1;
        }
        const std::vector<value_type> &blk = m_blocks[bLo];
        size_t from = std::max(lo, m_starts[bLo]) - m_starts[bLo];
        size_t to = std::min(hi, m_starts[bLo] + blk.size()) - m_starts[bLo];
        auto it = std::partition_point(blk.begin() + long(from), blk.begin() + long(to), pred);
        size_t pos = m_starts[bLo] + size_t(it - blk.begin());
        return pos;
    }

    template<class F>
    void forEach(size_t lo, size_t hi, F f) const
    {
        if (lo >= hi)
            return;
        size_t b = blockOf(lo);
        size_t i = lo - m_starts[b];
        for (size_t pos = lo; pos < hi; ++pos) {
            if (i >= m_blocks[b].size()) {
                ++b;
                i = 0;
            }
            f(m_blocks[b][i++]);
        }
    }

    size_t find(value_type row) const
    {
        size_t pos = 0;
        for (const auto &blk : m_blocks) {
            auto it = std::find(blk.begin(), blk.end(), row);
            if (it != blk.end())
                return pos + size_t(it - blk.begin());
            pos += blk.size();
        }
        return m_size;
    }

    std::vector<value_type> slice(size_t lo, size_t hi) const
    {
        std::vector<value_type> out;
        out.reserve(hi > lo ? hi - lo : 0);
        forEach(lo, hi, [&](value_type r) { out.push_back(r); });
        return out;
    }

private:
    static constexpr size_t kBlock = 2048;

    size_t blockOf(size_t pos) const
    {
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
        return size_t(it - m_starts.begin()) - 1;
    }

    std::vector<std::vector<value_type>> m_blocks;
    std::vector<size_t> m_starts;
    size_t m_size = 0;
};

} // namespace db
