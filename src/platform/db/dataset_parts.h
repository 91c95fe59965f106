#pragma once

// The parts a DataSet is made of, each with one job; the dataset's files
// (dataset_*.cpp) each work on one of them.

#include "datasource.h"
#include "filterexpr.h"
#include "roworder.h"
#include "rowlist.h"
#include "table.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

class DataSet;

// An index definition: fields "A;B", of which those in descFields sort descending.
struct IndexDef {
    std::string name;
    std::string fields;
    std::string descFields;
    bool caseInsensitive = false;
};

// The events a dataset runs, synchronously and in the classic order; a
// handler stops the operation by throwing Abort.
struct DataSetEvents {
    using Event = std::function<void(DataSet &)>;
    using FilterEvent = std::function<void(DataSet &, bool &accept)>;

    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, onNewRecord;
    Event beforeEdit, afterEdit;
    Event beforePost, afterPost;
    Event beforeCancel, afterCancel;
    Event beforeDelete, afterDelete;
    Event beforeScroll, afterScroll;
    Event onCalcFields;
    FilterEvent onFilterRecord;
};

namespace detail {

// Where the dataset stands in its view (dataset_cursor.cpp).
struct Cursor {
    int pos = -1;
    bool eof = true, bof = true;
    // a row read by valueAt or a filter handler, standing in for the current one
    RowId readRow = kNoRow;
    int readPos = -1;
};

// The record being inserted or edited (dataset_edit.cpp).
struct EditBuffer {
    std::vector<Value> values; // one per table column
    std::vector<bool> assigned;
    RowId row = kNoRow; // the row being edited
    int insertPos = 0; // where an inserted record shows
    bool appending = false;
    bool modified = false;
};

// What the view is made of: order, filter, range and master link
// (dataset_view.cpp).
struct ViewDefinition {
    std::string indexFieldNames;
    std::string indexName;
    std::vector<IndexDef> indexDefs;

    std::string filterText;
    bool filtered = false;
    FilterExpression filterExpr;
    bool filterCompiled = false;

    bool rangeActive = false;
    std::vector<Value> rangeStart, rangeEnd;

    SourceLink masterSource; // null once the master's source is destroyed
    std::string masterFields;
};

// The rows the view shows, kept up to date row by row (dataset_view.cpp).
struct ViewRows {
    std::vector<OrderKey> keys; // the order's keys as table columns
    RowList sorted; // every live row in the order
    RowList own; // the visible rows (range, filter), same order
    bool all = false; // no range and no filter: the view is sorted itself
    bool sortedPreset = false; // sorted was taken over from a clone's source
    // the upkeep failed and its rebuild too: the view shows nothing and is
    // rebuilt at the next change
    bool stale = false;
    uint64_t version = 0; // counts changes of the visible rows
    RowId pendingRow = kNoRow; // the current row while a row changes
    RowId changing = kNoRow; // the row whose change is under way
    std::vector<Value> changingKeys; // its order's keys before the change

    const RowList &visible() const { return all ? sorted : own; }
};

// Calculated and lookup values of the active record, or of the row being
// read (dataset_cache.cpp).
struct CalcCache {
    std::vector<InPlaceValue> values;
    size_t slotCount = 0;
    RowId row = kNoRow; // the row values belong to (kEditRow: the edit buffer)
    uint64_t loads = 0; // the table's load count when values read a stored row
    bool calculating = false;
    bool postingInsert = false; // a new row's values are being computed for its post
};

// The look-ups' hashes of key columns, each valid for one version of the
// view, and the orders built lately (dataset_cache.cpp).
struct SearchCaches {
    struct Lookup {
        uint64_t version = ~0ull;
        std::unordered_map<std::string, RowId> rows; // value's hash key -> row
    };
    std::unordered_map<int, Lookup> lookups; // by table column
    OrderCache orders;
    // What locates of one column's exact values found, while the view and
    // the table's content stay as they were: a locate repeated costs a look-up.
    struct Found {
        RowId row; // kNoRow: no row holds the key
        int position; // in the view
    };
    struct Located {
        uint64_t viewVersion = ~0ull;
        uint64_t content = ~0ull;
        std::unordered_map<std::string, Found> keys; // column and value's hash key -> what was found
    } located;
    static constexpr size_t kLocatedKept = 4096;
};

// The data sources told of changes, and what is held back for them
// (dataset.cpp).
struct Controls {
    std::vector<DataSource *> sources;
    int disableCount = 0;
    bool pendingChange = false;
    // changes of the view made by the dataset's own post or delete, told with
    // its change of state as one
    bool capturing = false;
    std::optional<RowChange> captured;
};

} // namespace detail

} // namespace db
