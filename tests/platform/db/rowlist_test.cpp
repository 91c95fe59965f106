#include <platform/db/rowlist.h>

#include <gtest/gtest.h>

#include <random>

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
    EXPECT_EQ(list.find(reference[1234]), size_t(std::find(reference.begin(), reference.end(), reference[1234]) - reference.begin()));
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
}
