/*
 * Passes a dataset's events on to registered callbacks and cuts links to a source that is going
 * away. Switching datasets moves the registration from the old one to the new one before listeners
 * hear of it. Events run through notify, which walks a list of ids so that callbacks may change
 * the registrations meanwhile. A SourceLink registers a callback and also enters itself in
 * m_links, which the destructor empties.
 */
#include "datasource.h"

#include "dataset.h"

#include <algorithm>
#include <exception>

namespace db {

DataSource::DataSource(DataSet *dataSet)
{
    setDataSet(dataSet);
}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = nullptr;
    m_dying = true; // takes no new links
    // one at a time: a link still waiting here stays linked, so one that a
    // handler destroys meanwhile takes itself off this list as usual
    while (!m_links.empty()) {
        // The link is cleared before its handler runs, so a handler that resets it finds no source
        // and leaves this list alone.
        SourceLink *link = m_links.back();
        m_links.pop_back();
        link->m_source = nullptr;
        link->m_listener = 0;
        if (link->m_gone)
            link->m_gone();
    }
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
    // Events were dropped while disabled, so the default Reset change makes listeners read
    // everything again. Disabling sends nothing.
    if (m_enabled)
        notify(DataEvent::DataSetChanged);
}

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
    // Both places are shown and differ here: between(2, 5) is a move, while between(-1, 5) was
    // already returned as an insertion at 5.
    return RowChange {Kind::Moved, before, after};
}

int DataSource::addListener(Listener listener)
{
    return addListener(
        ChangeListener([fn = std::move(listener)](DataEvent e, Field *f, const RowChange &) { fn(e, f); }));
}

int DataSource::addListener(ChangeListener listener)
{
    // Ids start at 1 and are not reused, so a link can hold 0 for no listener.
    int id = m_nextId++;
    m_listeners.push_back({id, std::move(listener)});
    return id;
}

void DataSource::removeListener(int id)
{
    m_listeners.erase(
        std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const Entry &e) { return e.id == id; }),
        m_listeners.end());
}

void DataSource::notify(DataEvent event, Field *field, const RowChange &change)
{
    // UpdateRecord passes even when disabled, or text pending in bound editors would miss the
    // post.
    if (!m_enabled && event != DataEvent::UpdateRecord)
        return;
    // a listener may remove itself or others while we walk the list
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const Entry &e : m_listeners)
        ids.push_back(e.id);
    std::exception_ptr error;
    for (int id : ids) {
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Entry &e) { return e.id == id; });
        if (it == m_listeners.end())
            continue;
        // Called through a copy: a callback that removes itself or adds another could destroy or
        // move the stored function while it runs.
        ChangeListener fn = it->fn;
        try {
            fn(event, field, change);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

void SourceLink::reset(DataSource *source, DataSource::ChangeListener listener)
{
    if (m_source) {
        m_source->removeListener(m_listener);
        std::erase(m_source->m_links, this);
    }
    m_source = source && !source->m_dying ? source : nullptr;
    m_listener = 0;
    if (!m_source)
        return;
    m_source->m_links.push_back(this);
    if (listener)
        m_listener = m_source->addListener(std::move(listener));
}

void SourceLink::reset(DataSource *source, DataSource::Listener listener)
{
    DataSource::ChangeListener change;
    // An empty listener must stay empty; wrapped in a lambda it would look callable and throw at
    // the first event.
    if (listener)
        change = [fn = std::move(listener)](DataEvent e, Field *f, const RowChange &) { fn(e, f); };
    reset(source, std::move(change));
}

} // namespace db
