/*
 * Passes a dataset's events on to registered listeners and keeps the dataset's list of sources in
 * step as the link changes or the object dies. While disabled, it drops events other than
 * UpdateRecord.
 */
#include "datasource.h"

#include "dataset.h"

#include <algorithm>
#include <exception>

namespace db {

DataSource::DataSource(DataSet *dataSet) { setDataSet(dataSet); }

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    notify(DataEvent::ActiveChanged);
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Events were dropped while disabled, so listeners are told to read everything again.
    if (m_enabled)
        notify(DataEvent::DataSetChanged);
}

// A place below 0 means not shown: (-1, 4) is an insertion at 4, (4, -1) a removal, (4, 4) a
// change and (2, 4) a move.
std::optional<RowChange> RowChange::between(int before, int after)
{
    if (before < 0 && after < 0)
        return std::nullopt;
    if (before < 0)
        return inserted(after);
    if (after < 0)
        return removed(before);
    if (before == after)
        return changed(after);
    return RowChange {Kind::Moved, before, after};
}

int DataSource::addListener(Listener listener)
{
    return addListener(ChangeListener([fn = std::move(listener)](DataEvent e, Field *f, const RowChange &) { fn(e, f); }));
}

int DataSource::addListener(ChangeListener listener)
{
    int id = m_nextId++;
    m_listeners.push_back({id, std::move(listener)});
    return id;
}

void DataSource::removeListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const Entry &e) { return e.id == id; }),
                      m_listeners.end());
}

void DataSource::notify(DataEvent event, Field *field, const RowChange &change)
{
    if (!m_enabled && event != DataEvent::UpdateRecord)
        return;
    // a listener may remove itself or others while we walk the list
    std::vector<int> ids;
    // Ids are looked up again before each call, so a removed listener is skipped and one added
    // meanwhile waits for the next event.
    ids.reserve(m_listeners.size());
    for (const Entry &e : m_listeners)
        ids.push_back(e.id);
    std::exception_ptr error;
    for (int id : ids) {
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Entry &e) { return e.id == id; });
        if (it == m_listeners.end())
            continue;
        // A copy, because a listener that removes itself would otherwise destroy the function
        // being run.
        ChangeListener fn = it->fn;
        try {
            fn(event, field, change);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    // One failing listener doesn't keep the event from the rest; the first error is rethrown at
    // the end.
    if (error)
        std::rethrow_exception(error);
}

} // namespace db
