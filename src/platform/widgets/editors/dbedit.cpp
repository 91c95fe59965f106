/*
 * Shows a field's display text in a line edit or a label. Both hand their link a refresh()
 * callback; the line edit also gives one that stores its text, while the label's does nothing.
 * Typing marks the link modified, and the text is written when the focus leaves.
 */
#include "dbedit.h"

#include <platform/db/dataset.h>

namespace widgets {

namespace {
QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

DbEdit::DbEdit(ui::Dialogs &dialogs, QWidget *parent)
    : QLineEdit(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [this] { m_link.field()->setAsString(text().toStdString()); })
{
    // textEdited reports typing alone, so the setText() in refresh() doesn't count as an edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_link.userEdit())
            m_link.setModified(true);
    });
}

void DbEdit::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DbEdit::refresh()
{
    db::Field *f = m_link.field();
    // The limit is set before the text: going from a field of size 5 to one of size 20, the old
    // limit would cut the new text to 5 characters. 32767 is QLineEdit's own default.
    setMaxLength(f && f->isTextField() && f->size() > 0 ? f->size() : 32767);
    setText(f ? toQt(f->displayText()) : QString());
    setReadOnly(!m_link.canModify());
}

void DbEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_link.writeGuarded();
}

DbText::DbText(ui::Dialogs &dialogs, QWidget *parent)
    : QLabel(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [] {})
{
}

void DbText::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DbText::refresh()
{
    db::Field *f = m_link.field();
    setText(f ? toQt(f->displayText()) : QString());
    // Done after each new text, since the label's size depends on it.
    if (m_autoSize)
        adjustSize();
}

} // namespace widgets
