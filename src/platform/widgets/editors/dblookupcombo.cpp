/*
 * Lets the user choose a row of a lookup dataset and stores that row's key in the bound field.
 * m_lookupSource feeds m_model, which serves as the combo's own model and is shown by m_view in
 * the drop-down. The link calls refresh() to find the row for the field's key, and writeTyped() to
 * turn a typed text into a value. A pick skips writeTyped() and sets the field directly in
 * pickRow(). Each model reset lays the columns out again and then restores the shown row.
 */
#include "dblookupcombo.h"

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgridbase.h>
#include <platform/widgets/grids/titleheader.h>

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

#include <platform/widgets/guard.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScreen>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>

namespace widgets {

namespace {
QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

DbLookupCombo::DbLookupCombo(ui::Dialogs &dialogs, QWidget *parent)
    : QComboBox(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [this] { writeTyped(); })
    , m_lookupSource(std::make_unique<db::DataSource>())
    , m_model(new DataSetModel(nullptr, this))
    , m_view(new QTableView(this))
{
    m_view->setHorizontalHeader(new TitleHeader(Qt::Horizontal, m_view));
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->hide();
    m_view->setShowGrid(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    // rows as high as the text needs, the last column to the list's edge,
    // so that the picked row is highlighted whole
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setModel(m_model);
    setView(m_view);
    setMaxVisibleItems(15);
    // The view has its selection model once setView() has given it the combo's model, so this
    // connection has to come after that call. It widens the selection from the current cell to its
    // whole row.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            m_view->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    setInsertPolicy(QComboBox::NoInsert);
    // the shown row follows the bound field, not the list's own changes
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset drops the combo's current row, so the row is looked up again from the field once
        // the columns are laid out.
        applyColumns();
        refresh();
    });
    // activated comes from the user's choice, not from setCurrentIndex(), so refresh() can move
    // the current row without storing anything.
    connect(this, &QComboBox::activated, this, [this](int pos) { guarded(m_link.dialogs(), [&] { pickRow(pos); }); });
}

// The members are destroyed before QObject deletes the child objects, so m_lookupSource would be
// gone while m_model still existed.
DbLookupCombo::~DbLookupCombo()
{
    // the model listens to the source: let it go first
    m_model->setDataSource(nullptr);
}

void DbLookupCombo::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DbLookupCombo::setLookup(db::DataSet *lookup, const QString &keyField)
{
    // The key name is set first because attaching the source can reset the model, and that runs
    // refresh(), which searches by this name.
    m_keyField = keyField;
    // The model is detached while the source changes its dataset, then attached again to the
    // finished source.
    m_model->setDataSource(nullptr);
    m_lookupSource->setDataSet(lookup);
    m_model->setDataSource(m_lookupSource.get());
    // Columns set earlier are sent to the model again so that their fields are taken from the new
    // dataset.
    if (!m_columns.isEmpty())
        setColumns(m_columns);
    refresh();
}

db::DataSet *DbLookupCombo::lookupDataSet() const
{
    return m_lookupSource->dataSet();
}

void DbLookupCombo::setColumns(const QList<Column> &columns)
{
    // Stored before the model is told, because the reset it causes runs applyColumns(), which
    // reads m_columns.
    m_columns = columns;
    QStringList names;
    for (const Column &c : columns)
        names << c.fieldName;
    m_model->setFieldNames(names); // resets, which applies the columns
}

void DbLookupCombo::applyColumns()
{
    setModelColumn(0);
    const int letter = widgets::letterWidth(m_view->fontMetrics());
    int total = 0;
    // Stops at the shorter of the two lists, as the model may have fewer columns than were asked
    // for, for instance none without a dataset.
    for (int i = 0; i < m_columns.size() && i < m_model->columnCount(); ++i) {
        const Column &c = m_columns[i];
        db::Field *f = m_model->field(i);
        const int letters = c.widthLetters > 0 ? c.widthLetters : (f ? f->displayWidth() : 10);
        // Letters times the letter width plus 8 pixels of margin: 10 letters of 7 pixels give 78.
        // Without a set width or a field, 10 letters are taken.
        int w = letters * letter + 8;
        // a shown title is never cut
        if (m_view->horizontalHeader()->isVisibleTo(m_view)) {
            const QString title = c.title.isEmpty() ? m_model->headerData(i, Qt::Horizontal).toString() : c.title;
            w = std::max(w, m_view->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 16);
        }
        m_view->setColumnWidth(i, w);
        total += w;
        if (!c.title.isEmpty())
            m_model->setHeaderData(i, Qt::Horizontal, c.title);
    }
    // The horizontal scroll bar is off, so the list must be wide enough for all the columns.
    // fitPopup() reads this minimum width.
    if (total > 0)
        m_view->setMinimumWidth(total + 4);
}

void DbLookupCombo::setShowTitles(bool on)
{
    m_view->horizontalHeader()->setVisible(on);
    // Shown titles can widen columns, so the widths are worked out again.
    applyColumns();
}
void DbLookupCombo::setShowGridLines(bool on)
{
    m_view->setShowGrid(on);
}

void DbLookupCombo::setAcceptTypedText(bool on)
{
    // Returning early on an unchanged state keeps textEdited from being connected twice to the
    // same line edit.
    if (on == m_acceptTyped)
        return;
    m_acceptTyped = on;
    setEditable(on);
    if (on) {
        setInsertPolicy(QComboBox::NoInsert);
        // setEditable() installs a completer of its own, which would replace what the user types
        // with list entries.
        setCompleter(nullptr);
        // Turning editing off deletes the line edit and turning it on makes a new one, so the
        // connection is made anew each time.
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
            if (m_refreshing)
                return;
            if (m_link.userEdit())
                m_link.setModified(true);
        });
    }
    refresh();
}

// pos counts rows of the lookup dataset, which are also the rows of the list. A position out of
// range, a closed lookup or a missing field changes nothing.
void DbLookupCombo::pickRow(int pos)
{
    db::DataSet *look = lookupDataSet();
    db::Field *f = m_link.field();
    if (!look || !look->active() || !f || pos < 0 || pos >= look->recordCount())
        return;
    db::Field *key = look->findField(m_keyField.toStdString());
    if (!key || !m_link.edit()) {
        // The box already shows the row the user picked, so a refused edit has to bring back the
        // row that matches the field.
        refresh();
        return;
    }
    f->setValue(look->valueAt(pos, *key));
    // The key is in the field already and no typed text is waiting to be written, so the mark is
    // taken off.
    m_link.setModified(false);
    refresh();
}

// Turns the typed text into a field value. The order of the cases counts: when the key is the
// shown column even an empty text is stored as text, otherwise an empty text clears the field
// before any search.
void DbLookupCombo::writeTyped()
{
    db::Field *f = m_link.field();
    const QString text = currentText();
    db::DataSet *look = lookupDataSet();
    db::Field *key = look && look->active() ? look->findField(m_keyField.toStdString()) : nullptr;
    db::Field *shown = m_model->field(0);
    // Compares the field objects themselves: the same object means that the shown text is the key.
    if (key && shown && key == shown) {
        f->setAsString(text.toStdString());
        return;
    }
    if (text.isEmpty()) {
        f->clear();
        return;
    }
    if (key && shown) {
        // Searches the first column for the typed text and stores that row's key: if the row
        // showing Paris has key 7, typing Paris stores 7. findRow() gives a row, which
        // positionOf() turns into the position valueAt() takes.
        if (auto r = look->findRow(shown->fieldName(), {db::Value::fromText(text.toStdString())})) {
            f->setValue(look->valueAt(look->positionOf(*r), *key));
            return;
        }
    }
    f->setAsString(text.toStdString()); // a text the list lacks goes as it is; the field may refuse it
}

void DbLookupCombo::refresh()
{
    m_refreshing = true;
    db::Field *f = m_link.field();
    db::DataSet *look = lookupDataSet();
    // Stays -1, no row, when the field is null or missing, the lookup is closed or the key isn't
    // found.
    int pos = -1;
    if (f && !f->isNull() && look && look->active()) {
        if (auto r = look->findRow(m_keyField.toStdString(), {f->value()}))
            pos = look->positionOf(*r);
    }
    setCurrentIndex(pos);
    // Comes after setCurrentIndex(), which sets the edit text itself. A key without a row shows
    // the field's own text, so a typed value the list lacks stays visible.
    if (isEditable())
        setEditText(pos >= 0 ? m_model->text(pos, 0) : (f ? toQt(f->displayText()) : QString()));
    if (isEditable())
        lineEdit()->setReadOnly(!m_link.canModify());
    m_refreshing = false;
}

void DbLookupCombo::showPopup()
{
    if (!m_link.canModify())
        return;
    // Set before the list opens, since fitPopup() multiplies this height by the number of rows.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    QComboBox::showPopup();
    // Qt has to place the popup first, because its frame and size are measured on the visible
    // window.
    fitPopup();
}

void DbLookupCombo::fitPopup()
{
    QWidget *popup = m_view->window();
    // Without a popup of its own the view belongs to the box's window, which must not be resized.
    if (!popup || popup == window() || !popup->isVisible())
        return;
    QHeaderView *titles = m_view->horizontalHeader();
    // An empty list still gets one row, and 40 rows with a maximum of 15 get 15. The inner max
    // keeps the upper bound from falling below 1, as std::clamp requires.
    const int rows = std::clamp(count(), 1, std::max(1, maxVisibleItems()));
    const int around = popup->height() - m_view->height(); // the popup's own frame
    // With a frame of 1, no titles and 15 rows of 20 pixels this gives 2 + 0 + 300 = 302.
    const int listHeight = 2 * m_view->frameWidth() + (titles->isVisible() ? titles->sizeHint().height() : 0)
        + rows * m_view->verticalHeader()->defaultSectionSize();
    const int width = std::max({popup->width(), this->width(), m_view->minimumWidth() + around});
    const int height = listHeight + around;
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    const QPoint below = mapToGlobal(QPoint(0, this->height()));
    QPoint at = below;
    // Goes above the box when it doesn't fit below and does fit above; if neither has room it
    // stays below. With the box's top at 900, its height 24, the screen from 0 to 1079 and a list
    // of 306, below would end at 1230, so the list starts at 594.
    if (screen.isValid() && below.y() + height > screen.bottom()
        && mapToGlobal(QPoint(0, 0)).y() - height >= screen.top())
        at = mapToGlobal(QPoint(0, -height));
    if (screen.isValid() && at.x() + width > screen.right())
        at.setX(std::max(screen.left(), screen.right() - width));
    popup->setGeometry(QRect(at, QSize(width, height)));
    // Scrolls after the resize, since the new height decides which rows are in view.
    if (currentIndex() >= 0)
        m_view->scrollTo(m_model->index(currentIndex(), 0));
}

void DbLookupCombo::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    m_link.writeGuarded();
}

} // namespace widgets
