/*
 * Ties an editable combo box to a field, with suggestions read from a column of another dataset.
 * The link calls refresh() to show the field and the constructor's second lambda to store the
 * current text. User input marks the link modified; a pick from the list is written at once, a
 * typed text when the focus leaves.
 */
#include "dbcombobox.h"

#include <platform/db/dataset.h>

#include <QLineEdit>

namespace widgets {

namespace {
QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

DbComboBox::DbComboBox(ui::Dialogs &dialogs, QWidget *parent)
    : QComboBox(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [this] { m_link.field()->setAsString(currentText().toStdString()); })
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto changed = [this] {
        // Changes made by refresh() and reloadItems() are not the user's and must not put the
        // record into edit.
        if (m_refreshing)
            return;
        if (m_link.userEdit())
            m_link.setModified(true);
    };
    connect(lineEdit(), &QLineEdit::textEdited, this, changed);
    connect(this, &QComboBox::activated, this, [this, changed] {
        changed();
        m_link.writeGuarded();
    });
}

DbComboBox::~DbComboBox() = default;

void DbComboBox::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DbComboBox::setListSource(db::DataSet *list, const QString &fieldName)
{
    m_list = list;
    m_listField = fieldName;
    reloadItems();
}

void DbComboBox::reloadItems()
{
    m_refreshing = true;
    // clear() also empties the edit text, so it is kept here and put back after the items are
    // rebuilt. With no active list the box ends up without items but with its text.
    const QString text = currentText();
    clear();
    if (m_list && m_list->active()) {
        if (db::Field *f = m_list->findField(m_listField.toStdString())) {
            const int n = m_list->recordCount();
            for (int pos = 0; pos < n; ++pos)
                addItem(toQt(m_list->valueAt(pos, *f).toText()));
        }
    }
    setCurrentIndex(findText(text));
    // Must follow setCurrentIndex: a text not in the list gives index -1, which blanks the edit
    // line.
    setEditText(text);
    m_refreshing = false;
}

void DbComboBox::showPopup()
{
    reloadItems();
    QComboBox::showPopup();
}

void DbComboBox::refresh()
{
    m_refreshing = true;
    db::Field *f = m_link.field();
    const QString text = f ? toQt(f->displayText()) : QString();
    setCurrentIndex(findText(text));
    setEditText(text);
    if (f && f->isTextField() && f->size() > 0)
        lineEdit()->setMaxLength(f->size());
    lineEdit()->setReadOnly(!m_link.canModify());
    m_refreshing = false;
}

void DbComboBox::focusOutEvent(QFocusEvent *event)
{
    // The base class finishes its own focus handling before the write, which may change what is
    // shown.
    QComboBox::focusOutEvent(event);
    m_link.writeGuarded();
}

} // namespace widgets
