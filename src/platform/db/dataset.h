#pragma once

#include "dataset_parts.h"
#include "datasource.h"
#include "field.h"
#include "filterexpr.h"
#include "roworder.h"
#include "rowlist.h"
#include "table.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields, Filter };

struct Bookmark {
    RowId row = kNoRow;
    const void *table = nullptr;
    bool isNull() const { return row == kNoRow; }
    bool operator==(const Bookmark &) const = default;
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

// A cursor over a Table with its own fields, order, filter, range, master link
// and current record. Events run synchronously in the classic order; any
// handler may throw Abort to stop the operation.
class DataSet : public DataSetEvents, private TableObserver {
public:
    explicit DataSet(std::string name = {});
    ~DataSet() override;
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    const std::string &name() const { return m_name; }

    // ---- structure
    // Declares a field (before open). Without declared fields a dataset makes
    // one data field per table column when it opens.
    Field &addField(FieldSpec decl);
    // The definition an empty table is made from when no data was loaded.
    void setStoredDefinition(std::vector<FieldDef> defs) { m_storedDefs = std::move(defs); }
    const std::vector<FieldDef> &storedDefinition() const { return m_storedDefs; }
    void createDataSet(); // new empty table from the stored definition, then open
    void loadFromPacket(Packet packet); // replaces the table, then opens
    void loadFromBytes(std::string_view bytes);
    // The same in two steps: the table made from a saved state (on any
    // thread: it touches no dataset), then put under this dataset and opened.
    static std::shared_ptr<Table> tableFromBytes(std::string_view bytes);
    void loadTable(std::shared_ptr<Table> table);
    std::string saveToBytes(); // binary packet with the whole history
    // The same bytes handed to sink a block at a time; the dataset must not
    // change until it returns.
    void saveTo(ByteSink &sink);
    Packet savePacket();
    std::shared_ptr<Table> table() const { return m_table; }

    // ---- state
    void open();
    void close();
    bool active() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool modified() const { return m_edit.modified; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    // What a change refused while read-only says, instead of the standard text.
    void setReadOnlyReason(std::string reason) { m_readOnlyReason = std::move(reason); }

    // ---- fields
    const std::vector<std::unique_ptr<Field>> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    Field &field(int i) const { return *m_fields[size_t(i)]; }
    Field *findField(std::string_view name) const; // case-insensitive
    Field &fieldByName(std::string_view name) const; // throws DataSetError
    std::vector<Field *> fieldList(std::string_view names) const; // "A;B"

    // ---- navigation
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance); // returns how far it moved
    bool eof() const { return m_cursor.eof; }
    bool bof() const { return m_cursor.bof; }
    bool isEmpty() const { return view().empty(); }
    int recordCount() const { return int(view().size()); }
    int recNo() const; // 1-based position of the active record; 0 when none
    void setRecNo(int recNo);

    // ---- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void checkBrowseMode(); // posts a modified edit, cancels an unmodified one

    // ---- bookmarks
    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark &b) const;
    void gotoBookmark(const Bookmark &b); // throws when the row is not visible

    // ---- search
    bool locate(std::string_view keyFields, const std::vector<Value> &keys, LocateOptions options = {});
    // The result field's value of the first visible row matching the keys; null when none.
    Value lookup(std::string_view keyFields, const std::vector<Value> &keys, std::string_view resultField);
    // preferCache: keep a hash of the column for repeated look-ups (lookup fields)
    std::optional<RowId> findRow(std::string_view keyFields, const std::vector<Value> &keys, bool preferCache = true);

    // ---- order
    void setIndexFieldNames(std::string names);
    const std::string &indexFieldNames() const { return m_def.indexFieldNames; }
    const std::vector<OrderKey> &orderKeys() const { return m_rows.keys; } // the order in force, as table columns
    void addIndexDef(IndexDef def);
    void setIndexName(std::string name);
    const std::string &indexName() const { return m_def.indexName; }
    const std::vector<IndexDef> &indexDefs() const { return m_def.indexDefs; }
    void deleteIndexDef(std::string_view name);

    // ---- filter
    void setFilterText(std::string text);
    const std::string &filterText() const { return m_def.filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_def.filtered; }
    void refilter(); // tests every row again

    // ---- range over the current index
    void setRange(std::vector<Value> start, std::vector<Value> end);
    void cancelRange();
    bool hasRange() const { return m_def.rangeActive; }

    // ---- master link
    void setMasterSource(DataSource *source);
    DataSource *masterSource() const { return m_def.masterSource.get(); }
    void setMasterFields(std::string names);
    const std::string &masterFields() const { return m_def.masterFields; }

    // ---- clones: share the rows of source; reset drops its settings,
    // keepSettings takes over filter, order, range and master link.
    void cloneCursor(DataSet &source, bool reset, bool keepSettings = false);

    // ---- controls
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_controls.disableCount > 0; }
    void addDataSource(DataSource *s);
    void removeDataSource(DataSource *s);

    // ---- reading other rows without moving (grids): the value of a field
    // in the row at view position pos; calculated fields are computed.
    InPlaceValue valueAt(int pos, const Field &field);
    RowId rowAt(int pos) const { return view()[size_t(pos)]; }
    int positionOf(RowId row) const; // -1 when not visible
    RowId currentRow() const
    {
        return m_cursor.pos >= 0 && m_cursor.pos < int(view().size()) ? view()[size_t(m_cursor.pos)] : kNoRow;
    }
    // Re-runs the calculation of the active record (after a change elsewhere).
    void recalcActive();
    void resync(); // rebuilds the view and tells the controls
    void reorder(); // the same, for a new order: tells where each row went

    // For Field: the active record's storage.
    InPlaceValue activeValue(const Field &f);
    void assignValue(Field &f, Value v);

private:
    // dataset.cpp: structure, state, controls, table events
    void rowInserted(RowId row) override;
    void rowAboutToChange(RowId row) override;
    void rowChanged(RowId row) override;
    void rowAboutToBeDeleted(RowId row) override;
    void tableReset() override;
    void attachTable(std::shared_ptr<Table> table);
    void bindFields();
    void ensureActive() const;
    void ensureWritable() const;
    void setState(DataSetState s);
    void notify(DataEvent e, Field *f = nullptr, const RowChange &change = RowChange::reset());
    // notify that keeps going: the first error goes to error, for the caller to
    // rethrow once its operation is complete
    void notifyKeepingError(std::exception_ptr &error, DataEvent e, const RowChange &change = RowChange::reset());
    // a table event's change: told now, or kept for the operation this dataset runs itself
    void tellRows(std::optional<RowChange> change);
    int shownInsertRow() const; // where the record being inserted shows; -1 when none
    int shown(int viewPos, int insertRow) const;

    // dataset_cursor.cpp
    void ensureBrowse();
    void doScrollTo(int pos, bool fireEvents = true);
    void restorePosition(RowId row, int fallbackPos);
    // the view position of the first row a locate finds; -1 when none
    int locatePosition(const std::vector<Field *> &fl, const std::vector<Value> &keys, LocateOptions options);

    // dataset_edit.cpp
    void beginInsert(bool append);

    // dataset_cache.cpp
    void runCalc();
    bool calcHeldFor(RowId target) const;
    void forgetTableCalc();
    int firstVisiblePosition(const std::vector<RowId> &rows) const; // -1 when none shows
    // findRow for resolved fields; position is the row's view position when
    // the search found it on the way, else -1
    std::optional<RowId> findVisibleRow(const std::vector<Field *> &fl, const std::vector<Value> &keys,
                                        bool preferCache, int &position);
    std::optional<RowId> findInColumn(int col, const Value &key, bool preferCache, int &position);
    std::optional<RowId> findInColumnOnce(int col, const Value &key, bool preferCache, int &position);
    std::optional<RowId> findInOrder(int col, const Value &key, int &position) const;
    void computeLookups();
    void invalidateCaches();

    // dataset_view.cpp
    using KeyPart = OrderKey;
    void applyOrder(std::string names, std::string index);
    void masterChanged();
    int compareRows(RowId a, RowId b) const;
    bool lessRow(RowId a, RowId b) const;
    void buildKeyParts();
    void resortKeepingPlace(); // sorts and filters anew; the current row stays current
    void rebuildSorted();
    void rebuildView();
    // The filtered rows of m_rows.sorted[lo, hi) read from an ordered index's
    // stretch for a prefix the filter requires; false when none applies.
    bool filterByPrefix(size_t lo, size_t hi, std::vector<RowId> &rows);
    // the rows of the index's positions [first, last) that lie in m_rows.sorted[lo, hi) and pass the filter, in the view's order
    void takeIndexStretch(const OrderedIndex &index, size_t first, size_t last, size_t lo, size_t hi,
                          std::vector<RowId> &rows);
    bool passesFilter(RowId row);
    bool inRange(RowId row) const;
    int compareToRangeKey(RowId row, const std::vector<Value> &key) const;
    // first position in [lo, hi) of m_rows.sorted past the rows before key (or, past, not after it)
    size_t rangeBound(size_t lo, size_t hi, const std::vector<Value> &key, bool past) const;
    void compileFilter();
    // The order's first key as a number (an integer column), so searches
    // can decide blocks of rows by it; 0 when it is not one.
    uint64_t leadTag() const;
    RowList::LeadKey leadKeyOf(RowId row) const;
    // a's lead key against b's in the order (descending turned): -1, 0, 1,
    // or 2 when the lead keys cannot tell
    int compareLead(RowList::LeadKey a, RowList::LeadKey b) const;
    // whether block b's first row comes before row in list (a view's order)
    bool blockFirstBefore(const RowList &list, size_t b, RowId row, RowList::LeadKey rowKey) const;
    size_t lowerBoundIn(const RowList &list, RowId row) const;
    // where in block b of list (a view's order) a row of lead key key is likely to be
    size_t guessInBlock(const RowList &list, size_t b, RowList::LeadKey key) const;
    size_t sortedLowerBound(RowId row) const;
    size_t viewLowerBound(RowId row) const;
    // The view position it had, -1 when not shown; with oldKeys, the row is
    // found by the keys it had (its stored values are already new).
    int removeFromView(RowId row, const std::vector<Value> *oldKeys = nullptr);
    size_t oldPlaceIn(const RowList &list, RowId row, const std::vector<Value> &oldKeys) const;
    int insertIntoView(RowId row); // its view position, -1 when not shown
    void recoverView(RowId current, int fallbackPos);
    void rebuildViewOrRecover(RowId current, int fallbackPos);
    // puts a stored row into the view: its shown position, or nullopt when the
    // view had to be rebuilt instead (the controls are told)
    std::optional<int> placeRow(RowId row, RowId current, int fallbackPos);

    std::string m_name;
    std::shared_ptr<Table> m_table;
    std::vector<FieldDef> m_storedDefs;
    std::vector<std::unique_ptr<Field>> m_fields;
    bool m_declaredFields = false;
    DataSetState m_state = DataSetState::Inactive;
    bool m_readOnly = false;
    std::string m_readOnlyReason;

    detail::Cursor m_cursor;
    detail::EditBuffer m_edit;
    detail::ViewDefinition m_def;
    detail::ViewRows m_rows;
    detail::CalcCache m_calc;
    detail::SearchCaches m_caches;
    detail::Controls m_controls;

    const RowList &view() const { return m_rows.visible(); }
};

// Restores the current record and resumes the controls on every exit path.
class ControlsDisabler {
public:
    explicit ControlsDisabler(DataSet &ds)
        : m_ds(ds)
    {
        m_ds.disableControls();
    }
    ~ControlsDisabler() { m_ds.enableControls(); }
    ControlsDisabler(const ControlsDisabler &) = delete;
    ControlsDisabler &operator=(const ControlsDisabler &) = delete;

private:
    DataSet &m_ds;
};

} // namespace db
