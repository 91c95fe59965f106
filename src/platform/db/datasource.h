#pragma once

#include <functional>
#include <vector>

namespace db {

class DataSet;
class Field;

enum class DataEvent {
    DataSetChanged, // rows, order or filter changed; everything must be read again
    RecordChanged,  // a field of the active record changed (field given)
    StateChanged,   // browse / edit / insert / inactive
    Scrolled,       // another record became current
    ActiveChanged,  // opened or closed
    UpdateRecord,   // about to post: bound editors write their pending text now
};

// Tells bound controls and detail datasets what happens in a dataset.
class DataSource {
public:
    using Listener = std::function<void(DataEvent, Field *)>;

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
    void removeListener(int id);

    void notify(DataEvent event, Field *field = nullptr); // called by the dataset

private:
    struct Entry {
        int id;
        Listener fn;
    };
    DataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    int m_nextId = 1;
    std::vector<Entry> m_listeners;
};

} // namespace db
