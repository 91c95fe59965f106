#pragma once

#include <platform/db/table.h>
#include <platform/db/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {
class DataSet;
class DataSource;
class Field;
} // namespace db

namespace widgets {

enum class SummaryType { None, Sum, Min, Max, Count, Average };

// Which summary types a field of this type can take: sums and averages for
// numbers, minimum and maximum for numbers and dates, count and none always.
bool summaryAllowed(SummaryType type, db::DataType t);

// The grouping grid's own order of a dataset's rows: row handles only, sorted
// by precomputed keys (collation ranks of text, order-preserving bits of
// numbers and dates), grouped into a tree of nested groups with their
// aggregates, and a flattened index of the lines on screen. Changes to single
// rows arrive by handle (rowInserted, rowRemoved) and touch that row's path in
// the tree alone; the dataset's own order is never changed.
class GroupingCore {
public:
    enum class LineKind { Group, Data, GroupFooter };

    struct Node;
    struct Line {
        LineKind kind = LineKind::Data;
        int level = 0;            // the group's nesting depth; data lines: the number of levels
        const Node *node = nullptr; // the group (Group, GroupFooter) or the group of the data row
        db::RowId row = db::kNoRow; // Data
    };

    struct SortKey {
        int column = -1;
        bool descending = false;
        bool operator==(const SortKey &) const = default;
    };

    GroupingCore();
    ~GroupingCore();
    GroupingCore(const GroupingCore &) = delete;
    GroupingCore &operator=(const GroupingCore &) = delete;

    // The grid's columns, each a field of the dataset. Setting them rebuilds.
    void setDataSet(db::DataSet *dataSet, std::vector<db::Field *> fields);
    db::DataSet *dataSet() const { return m_ds; }
    const db::Table *table() const { return m_table.get(); }
    int tableColumn(int column) const { return m_tableColumns[size_t(column)]; }
    int columnCount() const { return int(m_fields.size()); }
    db::Field *field(int column) const { return m_fields[size_t(column)]; }
    // Attaches to the dataset's current table (again after the table was replaced).
    void attach();
    void detach();

    // ---- layout
    void setGrouping(std::vector<int> columns);
    const std::vector<int> &grouping() const { return m_grouping; }
    // Sort keys in marking order; grouped columns order their groups.
    void setSort(std::vector<SortKey> keys);
    const std::vector<SortKey> &sort() const { return m_sort; }
    // Both at once, with one rebuild.
    void setLayout(std::vector<int> grouping, std::vector<SortKey> keys);
    // Rows whose value in the column equals the filter value; nullopt: all.
    void setColumnFilter(int column, std::optional<db::Value> value);
    const std::optional<db::Value> &columnFilter(int column) const;
    bool hasColumnFilter() const;
    void setShowGroupFooters(bool on);

    // Summaries: group rows, the footer under each group, the grid footer.
    enum class Place { GroupRow, GroupFooter, GridFooter };
    void setSummary(Place place, int column, SummaryType type);
    SummaryType summary(Place place, int column) const;

    // ---- rows
    size_t rowCount() const // data rows in the grid
    {
        ensure();
        return m_root->rows;
    }
    size_t lineCount() const;
    Line line(size_t index) const;
    // Calls f(index, line) for lines [from, from + count).
    void forEachLine(size_t from, size_t count, const std::function<void(size_t, const Line &)> &f) const;
    // The line of a data row; -1 when not in the grid or inside a closed group.
    long long lineOfRow(db::RowId row) const;
    long long lineOfNode(const Node *node) const;
    bool contains(db::RowId row) const
    {
        ensure();
        return row < m_member.size() && m_member[row];
    }
    // Data rows under a group in display order (all groups open).
    void forEachRow(const Node *node, const std::function<void(db::RowId)> &f) const;
    const Node *root() const
    {
        ensure();
        return m_root.get();
    }
    bool isAlive(const Node *node) const;

    // ---- groups
    void setExpanded(const Node *node, bool open);
    void setAllExpanded(bool open);
    static bool isExpanded(const Node *node);
    static const db::Value &groupValue(const Node *node);
    static int groupColumnOf(const GroupingCore &core, const Node *node);
    static size_t groupRowCount(const Node *node);
    static const Node *parentOf(const Node *node);
    // The value of a summary of a group (or of the root for the grid footer).
    db::Value summaryValue(const Node *node, int column, SummaryType type) const;

    // ---- changes
    // Builds everything again from the dataset, when next asked for.
    void rebuild();
    void ensure() const;
    void rowInserted(db::RowId row); // accepted if the dataset shows it and the grid's filter passes
    void rowRemoved(db::RowId row);  // values must still be the row's old ones
    // Rows the dataset shows now, against the grid's record of them; applies the
    // difference row by row, or rebuilds when most of it changed.
    void resyncMembership();
    // Grows the per-row tables after the table's row slots grew.
    void ensureSlots();

    size_t inViewCount() const
    {
        ensure();
        return m_inViewCount;
    }
    // Called after every change the table reported (rows or a reset).
    std::function<void()> changed;

    // Incremented whenever groups are destroyed (pointers to them turn invalid).
    uint64_t nodeGeneration() const { return m_nodeGeneration; }
    // Bytes the structures hold (row order, keys, tree, bitmaps).
    size_t memoryBytes() const;

    struct Node {
        Node *parent = nullptr;
        int level = -1;            // -1 for the root
        uint64_t key = 0;
        db::Value value;           // the grouped value (one copy per group)
        bool open = false;
        size_t rows = 0;           // data rows beneath
        size_t lines = 0;          // lines it shows: header, contents when open, footer
        std::vector<std::unique_ptr<Node>> children;
        std::vector<db::RowId> leafRows;        // the last level (or the root without grouping)
        mutable std::vector<size_t> prefix;     // lines before each child
        mutable bool prefixValid = false;
        struct Agg {
            double sum = 0;
            size_t count = 0;       // non-null values
            uint64_t minKey = ~0ull, maxKey = 0;
            bool extremesValid = true;
        };
        mutable std::vector<Agg> aggs;          // one per aggregated column
    };

private:
    struct KeyColumn;
    class Observer;

    void build();
    bool isLeaf(const Node *n) const { return n->level == int(m_grouping.size()) - 1; }
    uint64_t keyOf(int column, db::RowId row);
    uint64_t storedKey(int column, db::RowId row) const;
    KeyColumn *keyColumn(int column) const;
    void rebuildKeys(const std::vector<db::RowId> &rows);
    bool lessRow(db::RowId a, db::RowId b) const;
    bool sortByPackedRanks(std::vector<db::RowId> &rows, const std::vector<bool> &groupDescending) const;
    bool groupDesc(int level) const;
    bool accepted(db::RowId row) const;
    bool passesOwnFilter(db::RowId row) const;
    size_t contentLines(const Node *n) const;
    size_t ownLines(const Node *n) const;
    void addLines(Node *n, long long delta);
    void recountLines(Node *n);
    const std::vector<size_t> &prefixOf(const Node *n) const;
    Line lineIn(const Node *n, size_t index) const;
    Node *findChild(Node *parent, uint64_t key) const;
    Node *childFor(Node *parent, db::RowId row, bool create);
    void insertRow(db::RowId row);
    void removeRow(db::RowId row);
    void aggAdd(Node *n, db::RowId row);
    void aggRemove(Node *n, db::RowId row);
    void computeAggs(Node *n);
    void computeExtremes(const Node *n, size_t slot) const;
    void rebuildAggColumns();
    int aggSlot(int column) const;
    double numberOf(int column, db::RowId row, bool &isNull) const;
    std::vector<std::vector<db::Value>> openPaths() const;
    void reopen(const std::vector<std::vector<db::Value>> &paths);

    db::DataSet *m_ds = nullptr;
    std::shared_ptr<db::Table> m_table;
    std::unique_ptr<Observer> m_observer;
    std::vector<db::Field *> m_fields;
    std::vector<int> m_tableColumns; // per grid column
    std::vector<int> m_grouping;
    std::vector<SortKey> m_sort;     // as set
    std::vector<SortKey> m_rowSort;  // the keys ordering rows inside a group
    std::vector<std::optional<db::Value>> m_filters;
    std::vector<std::unique_ptr<KeyColumn>> m_keys; // per grid column, for key columns only
    bool m_groupFooters = true;
    std::vector<SummaryType> m_summaries[3];
    std::vector<int> m_aggColumns;   // columns needing sums or extremes
    std::vector<bool> m_member;      // rows in the tree
    std::vector<bool> m_inView;      // rows the dataset shows
    size_t m_inViewCount = 0;
    std::unique_ptr<Node> m_root;
    uint64_t m_nodeGeneration = 0;
    bool m_dirty = true;
};

} // namespace widgets
