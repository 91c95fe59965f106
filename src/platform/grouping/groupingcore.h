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

// A group as the user knows it: the values of its grouped columns from the
// outer level in, under one grouping. It outlives every rebuild and row
// change; once no group has those values it names nothing, and never another
// group.
struct GroupId {
    uint64_t layout = 0; // the grouping the values belong to; 0: none
    std::vector<db::Value> path;
    bool isNull() const { return layout == 0 || path.empty(); }
    // the same grouping and values that compare equal
    bool operator==(const GroupId &other) const;
};

// The grouping grid's own order of a dataset's rows: row handles only, sorted
// by precomputed keys (collation ranks of text, order-preserving bits of
// numbers and dates), grouped into a tree of nested groups with their
// aggregates, and a flattened index of the lines on screen. Changes to single
// rows arrive by handle (rowInserted, rowRemoved) and touch that row's path in
// the tree alone; the dataset's own order is never changed.
//
// A change of layout or a reset of the table leaves the core stale with no
// groups at all; refresh() builds it again. Reading never builds or frees.
class GroupingCore {
    struct Node;

public:
    enum class LineKind { Group, Data, GroupFooter };

    // A group for the moment: good until the next change that drops groups
    // (checked on every use, so a stale one reads as no group). Kept across
    // changes, a group is held by its GroupId.
    class GroupRef {
    public:
        GroupRef() = default;
        // whether it named a group when made; isValid says whether it still does
        explicit operator bool() const { return m_node != nullptr; }
        bool operator==(const GroupRef &) const = default;

    private:
        friend class GroupingCore;
        GroupRef(const Node *node, uint64_t generation)
            : m_node(node)
            , m_generation(generation)
        {
        }
        const Node *m_node = nullptr;
        uint64_t m_generation = 0;
    };

    struct Line {
        LineKind kind = LineKind::Data;
        int level = 0; // the group's nesting depth; data lines: the number of levels
        GroupRef group; // the group (Group, GroupFooter) or the group of the data row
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

    // The grid's columns, each a field of the dataset. Setting them starts
    // afresh: no grouping, sort or filter, every group closed.
    void setDataSet(db::DataSet *dataSet, std::vector<db::Field *> fields);
    db::DataSet *dataSet() const { return m_ds; }
    const db::Table *table() const { return m_table.get(); }
    int tableColumn(int column) const { return m_tableColumns[size_t(column)]; }
    int columnCount() const { return int(m_fields.size()); }
    db::Field *field(int column) const { return m_fields[size_t(column)]; }
    // Attaches to the dataset's current table (again after the table was replaced).
    void attach();
    void detach();

    // ---- layout (each leaves the core stale until refresh)
    void setGrouping(std::vector<int> columns);
    const std::vector<int> &grouping() const { return m_grouping; }
    // Sort keys in marking order; grouped columns order their groups.
    void setSort(std::vector<SortKey> keys);
    const std::vector<SortKey> &sort() const { return m_sort; }
    // Both at once.
    void setLayout(std::vector<int> grouping, std::vector<SortKey> keys);
    // Rows whose value in the column equals the filter value; nullopt: all.
    void setColumnFilter(int column, std::optional<db::Value> value);
    const std::optional<db::Value> &columnFilter(int column) const;
    void setShowGroupFooters(bool on);

    // Summaries: group rows, the footer under each group, the grid footer.
    enum class Place { GroupRow, GroupFooter, GridFooter };
    void setSummary(Place place, int column, SummaryType type);
    SummaryType summary(Place place, int column) const;

    // ---- building
    // True when the groups are to be built again; a stale core shows no lines.
    bool stale() const { return m_dirty; }
    // Builds the groups again when stale: groups open before stay open as
    // long as the grouping is the same.
    void refresh();
    // Drops every group and marks the core stale.
    void invalidate();

    // ---- rows
    size_t rowCount() const { return m_root->rows; } // data rows in the grid
    size_t lineCount() const { return m_root->lines; }
    Line line(size_t index) const;
    // Calls f(index, line) for lines [from, from + count).
    void forEachLine(size_t from, size_t count, const std::function<void(size_t, const Line &)> &f) const;
    // The line of a data row; -1 when not in the grid or inside a closed group.
    long long lineOfRow(db::RowId row) const;
    bool contains(db::RowId row) const { return row < m_member.size() && m_member[row]; }
    // Every data row in display order (all groups open).
    void forEachRow(const std::function<void(db::RowId)> &f) const;
    size_t inViewCount() const { return m_inViewCount; }

    // Every group and row in display order with every group open.
    struct Visitor {
        std::function<void(GroupRef)> enter; // a group's row
        std::function<void(GroupRef, db::RowId)> row;
        std::function<void(GroupRef)> leave; // after a group's contents
    };
    void visit(const Visitor &visitor) const;

    // ---- groups
    GroupId idOf(GroupRef group) const;
    // The group with those values now, or none.
    GroupRef find(const GroupId &id) const;
    // For a group that is gone: the group now in its place (the one that
    // follows it under the same parent, else the one before it, else the
    // parent), or none when nothing is left.
    GroupRef neighbourOf(const GroupId &id) const;
    bool isValid(GroupRef group) const { return group.m_node && group.m_generation == m_nodeGeneration; }
    // The top level's groups (the groups under the root), in display order.
    std::vector<GroupRef> topGroups() const;
    GroupRef parentOf(GroupRef group) const; // none at the top level
    int levelOf(GroupRef group) const; // -1 for none
    int groupColumnOf(GroupRef group) const; // -1 for none
    const db::Value &groupValue(GroupRef group) const;
    size_t groupRowCount(GroupRef group) const;
    bool isExpanded(GroupRef group) const;
    // The line of a group's row, -1 when inside a closed group; its footer's line.
    long long lineOfGroup(GroupRef group) const;
    long long lineOfGroupFooter(GroupRef group) const;
    void setExpanded(GroupRef group, bool open);
    void setAllExpanded(bool open);
    // The value of a summary of a group, or with none of the whole grid.
    db::Value summaryValue(GroupRef group, int column, SummaryType type) const;
    db::Value totalValue(int column, SummaryType type) const;

    // ---- changes
    void rowInserted(db::RowId row); // accepted if the dataset shows it and the grid's filter passes
    // Values must still be the row's old ones; a row that comes back (an
    // edit) finds the groups it was the last row of open as they were.
    void rowRemoved(db::RowId row, bool comesBack = false);
    // Rows the dataset shows now, against the grid's record of them; applies the
    // difference row by row, or leaves the core stale when most of it changed.
    void resyncMembership();
    // Grows the per-row tables after the table's row slots grew.
    void ensureSlots();

    // Called after every change the table reported (rows or a reset).
    std::function<void()> changed;

    // Incremented whenever groups are dropped (GroupRefs made before turn invalid).
    uint64_t nodeGeneration() const { return m_nodeGeneration; }
    // Incremented whenever the grouping changes (GroupIds made before name nothing).
    uint64_t layoutGeneration() const { return m_layout; }
    // Bytes the structures hold (row order, keys, tree, bitmaps).
    size_t memoryBytes() const;

private:
    struct Node {
        Node *parent = nullptr;
        int level = -1; // -1 for the root
        uint64_t key = 0;
        db::Value value; // the grouped value (one copy per group)
        bool open = false;
        size_t rows = 0; // data rows beneath
        size_t lines = 0; // lines it shows: header, contents when open, footer
        std::vector<std::unique_ptr<Node>> children;
        std::vector<db::RowId> leafRows; // the last level (or the root without grouping)
        mutable std::vector<size_t> prefix; // lines before each child
        mutable bool prefixValid = false;
        struct Agg {
            double sum = 0;
            size_t count = 0; // non-null values
            uint64_t minKey = ~0ull, maxKey = 0;
            bool extremesValid = true;
        };
        mutable std::vector<Agg> aggs; // one per aggregated column
    };
    struct KeyColumn;
    class Observer;

    const Node *nodeOf(GroupRef group) const { return isValid(group) ? group.m_node : nullptr; }
    GroupRef refOf(const Node *node) const
    {
        return node && node->level >= 0 ? GroupRef(node, m_nodeGeneration) : GroupRef();
    }
    void build();
    void dropGroups(bool keepOpen);
    static std::vector<db::Value> pathOf(const Node *n);
    bool reopensDropped(db::RowId row, const Node *made) const;
    void layoutChanged();
    bool isLeaf(const Node *n) const { return n->level == int(m_grouping.size()) - 1; }
    uint64_t keyOf(int column, db::RowId row);
    uint64_t storedKey(int column, db::RowId row) const;
    // The key a value has in a column, and whether a row holds it now; the key
    // of a text no row holds sorts it among the others.
    std::pair<uint64_t, bool> keyOfValue(int column, const db::Value &v) const;
    KeyColumn *keyColumn(int column) const;
    void rebuildKeys(const std::vector<db::RowId> &rows);
    void rankTexts(KeyColumn &k, const std::vector<db::RowId> &rows) const;
    void sortRows(std::vector<db::RowId> &rows) const;
    void makeGroups(const std::vector<db::RowId> &rows);
    bool lessRow(db::RowId a, db::RowId b) const;
    bool sortByPackedRanks(std::vector<db::RowId> &rows, const std::vector<bool> &groupDescending) const;
    bool groupDesc(int level) const;
    bool passesOwnFilter(db::RowId row) const;
    size_t contentLines(const Node *n) const;
    size_t ownLines(const Node *n) const;
    void addLines(Node *n, long long delta);
    void recountLines(Node *n);
    const std::vector<size_t> &prefixOf(const Node *n) const;
    Line lineIn(const Node *n, size_t index) const;
    long long lineOfNode(const Node *node) const;
    void forEachRowIn(const Node *node, const std::function<void(db::RowId)> &f) const;
    const Node *findChild(const Node *parent, uint64_t key) const;
    size_t lowerChild(const Node *parent, uint64_t key) const;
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
    db::Value summaryOf(const Node *node, int column, SummaryType type) const;
    std::vector<std::vector<db::Value>> openPaths() const;
    void reopen(const std::vector<std::vector<db::Value>> &paths);

    db::DataSet *m_ds = nullptr;
    std::shared_ptr<db::Table> m_table;
    std::unique_ptr<Observer> m_observer;
    std::vector<db::Field *> m_fields;
    std::vector<int> m_tableColumns; // per grid column
    std::vector<int> m_grouping;
    std::vector<SortKey> m_sort; // as set
    std::vector<SortKey> m_rowSort; // the keys ordering rows inside a group
    std::vector<std::optional<db::Value>> m_filters;
    std::vector<std::unique_ptr<KeyColumn>> m_keys; // per grid column, for key columns only
    bool m_groupFooters = true;
    std::vector<SummaryType> m_summaries[3];
    std::vector<int> m_aggColumns; // columns needing sums or extremes
    std::vector<bool> m_member; // rows in the tree
    std::vector<bool> m_inView; // rows the dataset shows
    size_t m_inViewCount = 0;
    std::unique_ptr<Node> m_root;
    uint64_t m_nodeGeneration = 0;
    uint64_t m_layout = 1;
    // the groups open when the tree was dropped, opened again by the next build
    std::vector<std::vector<db::Value>> m_reopen;
    // the open groups a row's removal dropped, opened again if the row comes back at once
    struct Dropped {
        db::RowId row = db::kNoRow;
        std::vector<std::vector<db::Value>> open;
    } m_dropped;
    bool m_dirty = true;
};

using GroupRef = GroupingCore::GroupRef;

} // namespace widgets
