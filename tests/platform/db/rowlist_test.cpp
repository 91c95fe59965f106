#include <platform/db/rowlist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using db::RowList;

TEST(RowList, MatchesAPlainVectorUnderRandomEdits)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> reference;
    for (uint32_t i = 0; i < 10000; ++i)
        reference.push_back(i * 2);
    RowList list;
    list.assign(reference);
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 3 != 0 || reference.empty()) {
            size_t pos = rng() % (reference.size() + 1);
            uint32_t v = rng();
            reference.insert(reference.begin() + long(pos), v);
            list.insert(pos, v);
        } else {
            size_t pos = rng() % reference.size();
            reference.erase(reference.begin() + long(pos));
            list.erase(pos);
        }
    }
    ASSERT_EQ(list.size(), reference.size());
    for (size_t i = 0; i < reference.size(); i += 97)
        ASSERT_EQ(list[i], reference[i]) << i;
    EXPECT_EQ(list.slice(0, list.size()), reference);
    EXPECT_EQ(list.find(reference[1234]),
              size_t(std::find(reference.begin(), reference.end(), reference[1234]) - reference.begin()));
}

TEST(RowList, BinarySearchAndEmptyEdges)
{
    RowList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.partitionPoint(0, 0, [](uint32_t) { return true; }), 0u);
    list.insert(0, 5);
    list.erase(0);
    EXPECT_TRUE(list.empty());
    std::vector<uint32_t> v(5000);
    for (uint32_t i = 0; i < v.size(); ++i)
        v[i] = i;
    list.assign(v);
    EXPECT_EQ(list.partitionPoint(0, list.size(), [](uint32_t r) { return r < 4321; }), 4321u);
    EXPECT_EQ(list.find(99999), list.size());
    // the search from a start: answers at it, just after, far off, at the end, and in an empty span
    struct Case {
        size_t lo, hi;
        uint32_t limit;
    } cases[] = {{100, 5000, 100},   {100, 5000, 101},   {100, 5000, 107}, {100, 5000, 4321},
                 {100, 5000, 99999}, {2040, 2060, 2050}, {7, 7, 3},        {0, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " < " + std::to_string(c.limit));
        EXPECT_EQ(list.gallopPoint(c.lo, c.hi, [&](uint32_t r) { return r < c.limit; }),
                  std::clamp<size_t>(c.limit, c.lo, c.hi));
    }
}

// A row is found in its block from any guess of where it lies: exact, a
// little off either way, at the block's start or end, or past it; a row the
// block lacks is not found whatever the guess.
TEST(RowList, FindsARowInItsBlockFromAnyGuess)
{
    std::vector<uint32_t> v(6000);
    for (uint32_t i = 0; i < v.size(); ++i)
        v[i] = 3 * i;
    RowList list;
    list.assign(v);
    ASSERT_GT(list.blockCount(), 2u);
    for (size_t pos : {size_t(0), size_t(17), size_t(2047), size_t(2048), size_t(3000), size_t(5999)}) {
        const uint32_t row = v[pos];
        const size_t b = list.orderedBlock([&](size_t blk) { return list.blockFirst(blk) <= row; });
        const size_t inBlock = pos - (pos / 2048) * 2048;
        for (size_t near : {inBlock, inBlock + 5, inBlock >= 40 ? inBlock - 40 : 0, size_t(0), list.blockSize(b) - 1,
                            list.blockSize(b) + 100}) {
            SCOPED_TRACE("row at " + std::to_string(pos) + ", looked for from " + std::to_string(near));
            EXPECT_EQ(list.findInBlock(b, row, near), pos);
        }
        EXPECT_EQ(list.findInBlock(b, row + 1, inBlock), list.size()) << "not a row of the list";
    }
}

// Searches that decide blocks by their first rows' kept lead keys agree with
// a plain search while rows come and go at the fronts of blocks, blocks split
// and empty, and a copy shares the keys until it changes.
TEST(RowList, SearchesByLeadKeysFollowEveryEdit)
{
    using Key = RowList::LeadKey;
    std::mt19937 rng(11);
    std::vector<uint32_t> reference; // sorted; the lead key is the value
    for (uint32_t i = 0; i < 6000; ++i)
        reference.push_back(i * 16);
    RowList list;
    list.assign(reference);
    auto keyOf = [](uint32_t v) { return Key {Key::Number, int64_t(v)}; };
    auto lowerBound = [&](const RowList &l, uint32_t v) {
        const Key k = keyOf(v);
        return l.partitionPoint(
            0, l.size(), [&](uint32_t r) { return r < v; },
            [&](size_t b) {
                const Key f = l.blockKey(b, 1, keyOf);
                if (f.value != k.value)
                    return f.value < k.value;
                return l.blockFirst(b) < v;
            });
    };
    auto findByKey = [&](const RowList &l, uint32_t v) {
        const Key k = keyOf(v);
        return l.findOrderedBy(v, [&](size_t b) {
            const Key f = l.blockKey(b, 1, keyOf);
            return f.value != k.value ? f.value < k.value : l.blockFirst(b) <= v;
        });
    };
    // around each block's first row, where a key kept too long would mislead
    auto checkFronts = [&](const RowList &l, const std::vector<uint32_t> &ref) {
        for (size_t b = 0; b < l.blockCount(); ++b)
            for (uint32_t v = l.blockFirst(b) - 1; v <= l.blockFirst(b) + 1; ++v) {
                auto at = std::lower_bound(ref.begin(), ref.end(), v);
                const size_t pos = size_t(at - ref.begin());
                ASSERT_EQ(lowerBound(l, v), pos) << v;
                ASSERT_EQ(findByKey(l, v), at != ref.end() && *at == v ? pos : l.size()) << v;
            }
    };
    RowList copy;
    std::vector<uint32_t> copyReference;
    for (int step = 0; step < 30000; ++step) {
        if (step == 15000) {
            copy = list; // shares rows and keys; the copy is checked at the end
            copyReference = reference;
            ASSERT_TRUE(copy.sharesWith(list));
        }
        if (step % 100 == 0)
            checkFronts(list, reference);
        // often at the front of a block
        const uint32_t v = rng() % 2 == 0 || list.empty()
            ? uint32_t(rng() % 200000)
            : list.blockFirst(rng() % list.blockCount()) - 1 + uint32_t(rng() % 3);
        auto at = std::lower_bound(reference.begin(), reference.end(), v);
        const size_t pos = size_t(at - reference.begin());
        ASSERT_EQ(lowerBound(list, v), pos) << step;
        const bool there = at != reference.end() && *at == v;
        ASSERT_EQ(findByKey(list, v), there ? pos : list.size()) << step;
        if (there && rng() % 2 == 0) {
            reference.erase(at);
            list.erase(pos);
        } else if (!there) {
            reference.insert(at, v);
            list.insert(pos, v);
        }
        if (rng() % 500 == 0 && !reference.empty()) {
            // empty the first block, so blocks are dropped too
            const size_t n = std::min<size_t>(reference.size(), 2100);
            for (size_t i = 0; i < n; ++i) {
                reference.erase(reference.begin());
                list.erase(0);
            }
        }
    }
    ASSERT_EQ(list.slice(0, list.size()), reference);
    checkFronts(list, reference);
    ASSERT_EQ(copy.slice(0, copy.size()), copyReference);
    checkFronts(copy, copyReference);
}
