#include "dbspinedit.h"

#include <platform/db/dataset.h>

#include <limits>

namespace widgets {

DbSpinEdit::DbSpinEdit(ui::Dialogs &dialogs, QWidget *parent)
    : QSpinBox(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [this] { m_link.field()->setAsInteger(value()); })
{
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (m_refreshing)
            return;
        if (m_link.userEdit())
            m_link.setModified(true);
    });
}

void DbSpinEdit::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DbSpinEdit::refresh()
{
    m_refreshing = true;
    db::Field *f = m_link.field();
    setValue(f ? int(f->asInteger()) : 0);
    setReadOnly(!m_link.canModify());
    m_refreshing = false;
}

void DbSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QSpinBox::focusOutEvent(event);
    m_link.writeGuarded();
}

} // namespace widgets
