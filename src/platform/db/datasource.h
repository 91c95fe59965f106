#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace db {

class DataSet;
class Field;
class SourceLink;

enum class DataEvent {
    DataSetChanged, // rows changed: the RowChange that comes with it says which
    RecordChanged, // a field of the active record changed (field given)
    StateChanged, // browse / edit / insert / inactive
    Scrolled, // another record became current
    ActiveChanged, // opened or closed
    UpdateRecord, // about to post: bound editors write their pending text now
};

// What a DataSetChanged event changed, in the rows a grid shows: the
// dataset's view with, while a record is inserted, that record at its place
// (recNo() - 1). One event per operation; positions are 0-based.
//   Inserted  a row appeared at `to` (positions from `to` on move down one)
//   Removed   the row at `from` went away
//   Moved     the row at `from` is now at `to` (numbered without it, then with it)
//   Changed   the row at `from` (== `to`) shows other values
//   Reordered the same rows in another order (a new sort): `places` says
//             where the row shown at an old position is now
//   Reset     anything else: the view's definition changed, a master moved, a
//             batch ran with the controls disabled; read everything again
// When the event comes the dataset already shows the new rows: a model keeps
// numbering them the old way until its end call (see widgets::DataSetModel).
// Rows not shown before or after (filtered out, out of range) are not told.
// Where the rows of a reordered view went; valid while its event is told.
class RowPlaces {
public:
    virtual ~RowPlaces() = default;
    virtual int placeNow(int before) const = 0; // -1: not shown now
};

struct RowChange {
    enum class Kind { Reset, Inserted, Removed, Moved, Changed, Reordered };
    Kind kind = Kind::Reset;
    int from = -1;
    int to = -1;
    const RowPlaces *places = nullptr; // for Reordered

    static RowChange reset() { return {}; }
    static RowChange inserted(int at) { return {Kind::Inserted, -1, at}; }
    static RowChange removed(int at) { return {Kind::Removed, at, -1}; }
    static RowChange changed(int at) { return {Kind::Changed, at, at}; }
    static RowChange reordered(const RowPlaces &places) { return {Kind::Reordered, -1, -1, &places}; }
    // from a row's place before and after (-1: not shown); nullopt when it was never shown
    static std::optional<RowChange> between(int before, int after);
    bool operator==(const RowChange &) const = default;
};

// Tells bound controls and detail datasets what happens in a dataset.
// Each listener runs under its own guard: one that throws does not keep the
// others from hearing of the event; the first error is rethrown after all ran.
class DataSource {
public:
    using Listener = std::function<void(DataEvent, Field *)>;
    // the same, with the exact row change of a DataSetChanged event (Reset for the others)
    using ChangeListener = std::function<void(DataEvent, Field *, const RowChange &)>;

    explicit DataSource(DataSet *dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *dataSet);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Returns an id for removeListener.
    int addListener(Listener listener);
    int addListener(ChangeListener listener);
    void removeListener(int id);

    // called by the dataset
    void notify(DataEvent event, Field *field = nullptr, const RowChange &change = RowChange::reset());

private:
    friend class SourceLink;
    struct Entry {
        int id;
        ChangeListener fn;
    };
    DataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    int m_nextId = 1;
    std::vector<Entry> m_listeners;
    std::vector<SourceLink *> m_links; // told when this source is destroyed
    bool m_dying = false;
};

// A listener's checked hold on a source: one listener registered there,
// removed when the link is reset or destroyed. A source destroyed first
// tells each of its links, which then read null, so a control, a model or a
// detail dataset that outlives its source never calls into it again.
class SourceLink {
public:
    SourceLink() = default;
    ~SourceLink() { reset(); }
    SourceLink(const SourceLink &) = delete;
    SourceLink &operator=(const SourceLink &) = delete;

    DataSource *get() const { return m_source; }
    DataSource *operator->() const { return m_source; }
    explicit operator bool() const { return m_source != nullptr; }

    // Listens to source (null: to none); the earlier listener is removed.
    void reset(DataSource *source = nullptr, DataSource::ChangeListener listener = {});
    void reset(DataSource *source, DataSource::Listener listener);
    // Runs when the source is destroyed while linked, the link already null.
    void onSourceGone(std::function<void()> gone) { m_gone = std::move(gone); }

private:
    friend class DataSource;
    DataSource *m_source = nullptr;
    int m_listener = 0;
    std::function<void()> m_gone;
};

} // namespace db
