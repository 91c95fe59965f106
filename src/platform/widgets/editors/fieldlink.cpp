#include "fieldlink.h"

#include <platform/widgets/guard.h>

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

namespace widgets {

FieldLink::FieldLink(ui::Dialogs &dialogs, std::function<void()> refresh, std::function<void()> write)
    : m_refresh(std::move(refresh))
    , m_write(std::move(write))
    , m_dialogs(dialogs)
{
    m_source.onSourceGone([this] { refreshNow(); }); // the editor shows nothing from then on
}

FieldLink::~FieldLink() = default;

void FieldLink::setDataSource(db::DataSource *source)
{
    m_source.reset(source, db::DataSource::Listener([this](db::DataEvent e, db::Field *f) { onEvent(int(e), f); }));
    refreshNow();
}

void FieldLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    refreshNow();
}

db::DataSet *FieldLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

db::Field *FieldLink::field() const
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_fieldName.isEmpty())
        return nullptr;
    return ds->findField(m_fieldName.toStdString());
}

bool FieldLink::canModify() const
{
    db::Field *f = field();
    return f && !f->readOnly() && !f->dataSet().readOnly() && !f->isCalculated();
}

bool FieldLink::edit()
{
    if (!canModify())
        return false;
    db::DataSet *ds = dataSet();
    if (!ds->isEditing()) {
        m_busy = true;
        try {
            ds->edit();
        } catch (...) {
            m_busy = false;
            throw;
        }
        m_busy = false;
    }
    return ds->isEditing();
}

bool FieldLink::userEdit()
{
    bool ok = false;
    if (!guarded(m_dialogs, [&] { ok = edit(); }) || !ok) {
        refreshNow();
        return false;
    }
    return true;
}

void FieldLink::writeGuarded()
{
    guarded(m_dialogs, [&] { writeNow(); });
}

void FieldLink::writeNow()
{
    if (!m_modified || !field())
        return;
    if (!dataSet()->isEditing() && !edit())
        return;
    m_busy = true;
    try {
        m_write();
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    m_modified = false;
}

void FieldLink::refreshNow()
{
    m_modified = false;
    if (m_refresh)
        m_refresh();
}

void FieldLink::onEvent(int event, db::Field *f)
{
    switch (db::DataEvent(event)) {
    case db::DataEvent::UpdateRecord: writeNow(); break;
    case db::DataEvent::RecordChanged:
        // our own write, or another field while the user is typing here
        if (m_busy || (m_modified && f != field()))
            break;
        refreshNow();
        break;
    case db::DataEvent::StateChanged:
        break; // editing starting keeps what the user typed; cancel and post also reset the rows
    case db::DataEvent::DataSetChanged:
    case db::DataEvent::Scrolled:
    case db::DataEvent::ActiveChanged:
        if (!m_busy)
            refreshNow();
        break;
    }
}

} // namespace widgets
