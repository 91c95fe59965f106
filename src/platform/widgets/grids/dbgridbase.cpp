/*
 * Keeps a table view and a dataset in step through a DataSetModel. The grid owns an ordered list
 * of GridColumn objects; after the list changes, its field names go to the model, and the model's
 * reset comes back through onModelReset, which puts titles, visibility and widths on the view. The
 * current row travels both ways: followDataSet moves the view to the record, currentChanged moves
 * the record to the cell the user chose, and m_following stops one from setting off the other. The
 * delegate asks the grid for a cell's column and field, its drawing hook and the caches of
 * laid-out text. Code that edits the column list has to finish by resetting the model, since a
 * column's index in the list is also its index in the model.
 */
#include "dbgridbase.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/titleheader.h>

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/value.h>
#include <platform/ui/dialogs.h>

#include <platform/widgets/guard.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// The size is passed on explicitly, so a zero character inside the string does not cut the text.
QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Text editor for plain columns, a fixed list for pick-list columns and the
// looked-up values for lookup columns; cells are drawn through the grid's hook.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(DbGridBase *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    // A lookup field wins over a pick list, and a pick list over the plain editor. The three kinds
    // are told apart later by the widget alone: an editable combo box is a pick list, a fixed one
    // a lookup.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column();
        db::Field *f = m_grid->columnField(col);
        const GridColumn &c = m_grid->column(col);
        if (f && f->isLookup() && f->declaration().lookupDataSet) {
            auto *box = new QComboBox(parent);
            db::DataSet *look = f->declaration().lookupDataSet;
            db::Field *result = look->findField(f->declaration().lookupResultField);
            // Without the result field the box stays empty; its current index is then -1 and
            // commit writes nothing.
            if (result) {
                const int n = look->recordCount();
                // Each item carries its row position in the lookup dataset. setEditorData finds
                // the record's row by that number, and commit hands it to the model, so rows with
                // equal texts stay distinct.
                for (int pos = 0; pos < n; ++pos)
                    box->addItem(toQt(look->valueAt(pos, *result).toText()), pos);
            }
            box->setMaxVisibleItems(std::max(1, c.dropDownRows));
            if (c.dropDownWidth > 0)
                box->view()->setMinimumWidth(c.dropDownWidth);
            return box;
        }
        if (!c.pickList.isEmpty()) {
            auto *box = new QComboBox(parent);
            box->setEditable(true);
            box->addItems(c.pickList);
            box->setMaxVisibleItems(std::max(1, c.dropDownRows));
            // the list shows its texts whole, however narrow the cell
            QAbstractItemView *list = box->view();
            // The widest text alone is not enough, as the scroll bar and both frame edges take
            // their share: a text of 120 pixels, a bar of 16 and a frame of 1 give 120 + 16 + 2 =
            // 138.
            list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width()
                                  + 2 * list->frameWidth());
            // Queued, because the view places and fills the editor after this method returns;
            // opened at once, the list would drop from a box that has no position yet.
            if (c.autoDropDown)
                QMetaObject::invokeMethod(box, &QComboBox::showPopup, Qt::QueuedConnection);
            return box;
        }
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        // A size of 0 sets no limit here; passed to setMaxLength it would keep the user from
        // typing anything.
        if (auto *line = qobject_cast<QLineEdit *>(w); line && f && f->isTextField() && f->size() > 0)
            line->setMaxLength(f->size());
        return w;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            // A pick list accepts texts outside its list, so the cell's text is put in as it is,
            // without looking for an item.
            if (box->isEditable()) {
                box->setEditText(text);
                return;
            }
            db::Field *f = m_grid->columnField(index.column());
            // The first item with the same text serves as the fallback when no lookup row matches
            // the keys; it is -1 when no item has the text.
            int found = box->findText(text);
            // the row whose keys are the record's keys, when several share a text
            if (f && f->isLookup() && f->declaration().lookupDataSet) {
                db::DataSet *look = f->declaration().lookupDataSet;
                std::vector<db::Value> keys;
                // The key values are read from the dataset's current record, not through index, so
                // this relies on the edited row being the current one.
                for (db::Field *k : f->dataSet().fieldList(f->declaration().keyFields))
                    keys.push_back(k->value());
                if (auto r = look->findRow(f->declaration().lookupKeyFields, keys))
                    found = box->findData(look->positionOf(*r));
            }
            box->setCurrentIndex(found);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // a text the field refuses is reported; the record keeps its value
        guarded(m_grid->dialogs(), [&] { commit(editor, model, index); });
    }

    // Writes the editor's value to the model; setModelData runs it under guarded. Texts are
    // compared with the edit role first, so opening and closing an editor does not by itself
    // change the record.
    void commit(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            if (box->isEditable()) {
                if (box->currentText() != index.data(Qt::EditRole).toString())
                    model->setData(index, box->currentText(), Qt::EditRole);
                return;
            }
            // The lookup row's position is sent under its own role instead of a text. Unlike the
            // text editors, a choice is sent even if it is the one the box opened with; with
            // nothing chosen the record is left alone.
            if (box->currentIndex() >= 0)
                model->setData(index, box->currentData(), DataSetModel::LookupRowRole);
            return;
        }
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // an unchanged text leaves the record as it was
            if (line->text() != index.data(Qt::EditRole).toString())
                model->setData(index, line->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    // The cell hook goes first and may finish the cell by itself. Otherwise the text is tried as a
    // single line, then as wrapped lines, and whatever neither takes is left to the style.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (m_grid->hasCellHook()) {
            CellDraw cell {m_grid->column(index.column()),
                           m_grid->columnField(index.column()),
                           index.row(),
                           opt.text,
                           bool(option.state & QStyle::State_Selected),
                           true};
            m_grid->drawCell(*painter, option.rect, cell);
            if (!cell.drawDefault)
                return;
            // The hook may have replaced the text, so it is copied back before plainLine looks at
            // it; a text that gained a line break then goes to the style.
            opt.text = cell.text;
        }
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        // This chain relies on drawLine and drawWrapped painting nothing when they return false;
        // otherwise the cell would be painted twice.
        if (!plainLine(opt) || !(drawLine(painter, opt, style) || drawWrapped(painter, opt, style)))
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

    // Row heights fitted to wrapped text come from the cache, which is asked by text, font and
    // width. Cells whose size may depend on more than that (a hook, a check box, an icon, a size
    // given by the model) are measured directly.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto measure = [&] { return QStyledItemDelegate::sizeHint(option, index); };
        if (!(opt.features & QStyleOptionViewItem::WrapText) || !plainLine(opt) || m_grid->hasCellHook()
            || index.data(Qt::SizeHintRole).isValid())
            return measure();
        return m_grid->wrapCache().size(opt.text, opt.font, opt.rect.width(), measure);
    }

private:
    // One line of text and nothing else: most cells of a grid.
    static bool plainLine(const QStyleOptionViewItem &opt)
    {
        constexpr auto extras = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if ((opt.features & extras) || (opt.state & QStyle::State_Editing))
            return false;
        // Both kinds of break occur: Qt's display text turns a newline into a line separator,
        // while a text set by the cell hook can still hold the newline itself.
        for (QChar ch : opt.text)
            if (ch == QLatin1Char('\n') || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
                return false;
        return true;
    }

    // What the style draws for such a cell (its panel, the text elided to the
    // room, the focus frame), with the text's layout kept between paints:
    // shaping the same texts again on every repaint is most of a grid's cost.
    // False, having drawn nothing, for a text that would wrap.
    bool drawLine(QPainter *p, const QStyleOptionViewItem &opt, QStyle *style) const
    {
        const QWidget *w = opt.widget;
        // The same side margin as Qt's common style leaves around item text. With a focus margin
        // of 2 it is 3, so a cell 100 pixels wide has 94 for its text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
        const bool wraps = opt.features & QStyleOptionViewItem::WrapText;
        const QStaticText text = opt.text.isEmpty()
            ? QStaticText()
            : m_grid->textCache().line(opt.text, opt.font, room.width(), wraps ? Qt::ElideNone : opt.textElideMode);
        // A wrapping cell asked for its text without eliding, so this is the full width: 120 in a
        // room of 94 goes on to drawWrapped. The test stands before the first drawing call, so
        // that false means nothing was painted.
        if (wraps && text.size().width() > room.width())
            return false;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);
        const bool selected = opt.state & QStyle::State_Selected;
        if (!opt.text.isEmpty()) {
            const QPalette::ColorGroup cg = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                : (opt.state & QStyle::State_Active)                             ? QPalette::Normal
                                                                                 : QPalette::Inactive;
            const QSize size = text.size().toSize();
            const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment, size, room);
            // The painter goes on to other cells, so the pen and font changed here are put back
            // afterwards.
            const QPen pen = p->pen();
            const QFont font = p->font();
            p->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
            p->setFont(opt.font);
            p->drawStaticText(at.topLeft(), text);
            p->setPen(pen);
            p->setFont(font);
        }
        drawFocus(p, opt, style);
        return true;
    }

    // A text that wraps, drawn as the style draws it (clipped to the cell),
    // its lines laid out once for the cell's size.
    bool drawWrapped(QPainter *p, const QStyleOptionViewItem &opt, QStyle *style) const
    {
        // Reached after drawLine has turned the cell down. An empty text has nothing to lay out,
        // and a column that does not wrap needs no lines.
        if (!(opt.features & QStyleOptionViewItem::WrapText) || opt.text.isEmpty())
            return false;
        const QWidget *w = opt.widget;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
        const std::shared_ptr<const WrapCache::Wrapped> text = m_grid->wrapCache().text(
            opt.text, opt.font, room.size(), opt.displayAlignment, opt.direction, opt.textElideMode);
        p->save();
        // The cell's rectangle is intersected with a clip already set, not put in its place, so
        // lines too tall for the cell stay inside it and the outer clip still holds. restore()
        // below undoes this together with the pen.
        p->setClipRegion(p->hasClipping() ? (p->clipRegion() & opt.rect) : QRegion(opt.rect));
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);
        const QPalette::ColorGroup cg = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (opt.state & QStyle::State_Active)                             ? QPalette::Normal
                                                                             : QPalette::Inactive;
        const bool selected = opt.state & QStyle::State_Selected;
        p->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
        // text->at is the layout's offset inside the room, so the same cached layout serves cells
        // at different places.
        text->layout.draw(p, QPointF(room.topLeft()) + text->at);
        drawFocus(p, opt, style);
        p->restore();
        return true;
    }

    static void drawFocus(QPainter *p, const QStyleOptionViewItem &opt, QStyle *style)
    {
        if (!(opt.state & QStyle::State_HasFocus))
            return;
        QStyleOptionFocusRect o;
        // Copies just the QStyleOption part, such as palette, direction and state; the rectangle
        // is then replaced by the one the style gives for the focus frame.
        o.QStyleOption::operator=(opt);
        o.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, opt.widget);
        o.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const bool selected = opt.state & QStyle::State_Selected;
        o.backgroundColor = opt.palette.color(cg, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &o, p, opt.widget);
    }

    // Not owned: the grid is this delegate's QObject parent and deletes it.
    DbGridBase *m_grid;
};

} // namespace

DbGridBase::DbGridBase(ui::Dialogs &dialogs, QWidget *parent)
    : QTableView(parent)
    , m_model(new DataSetModel(nullptr, this))
    , m_dialogs(dialogs)
{
    // titles end in "…" when their column is too narrow
    setHorizontalHeader(new TitleHeader(Qt::Horizontal, this));
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // setReadOnly(false) sets this same combination again, so a change here has to be made there
    // too.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room above and below the text: a font 16 pixels high gives rows of 22. changeEvent repeats
    // the sum when the font changes.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // the corner button selects the whole grid and is named so
    if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->setAccessibleName(texts().grids.selectAll);
    // Connected after setModel on purpose: Qt calls slots in the order they were connected, so the
    // view and its headers have dealt with the reset before onModelReset sets widths on the new
    // sections.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridBase::onModelReset);
    connect(m_model, &DataSetModel::currentRowChanged, this, &DbGridBase::followDataSet);
    // Has to follow setHorizontalHeader, since it connects to the header the view holds at this
    // moment.
    watchHeader();
}

void DbGridBase::watchHeader()
{
    // a width the user drags is the column's width from then on
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        // m_applyingWidth marks widths the grid sets itself. Hiding a column is reported as a
        // resize to 0, which must not replace the width the column gets back when it is shown
        // again.
        if (!m_applyingWidth && i >= 0 && i < columnCount() && size > 0 && !isColumnHidden(i)) {
            m_columns[size_t(i)]->width = size;
            // Zero letters means the width is now in pixels, so a font change leaves it alone.
            m_columns[size_t(i)]->widthLetters = 0;
        }
    });
}

DbGridBase::~DbGridBase() = default;

void DbGridBase::setDataSource(db::DataSource *source)
{
    // the new rows and their columns in one reset: each reset costs the views a
    // walk over every row
    if (m_defaultColumns)
        makeDefaultColumns(source ? source->dataSet() : nullptr);
    // The default columns were made from the new source's dataset before this call, because
    // dataSet() answers for the old source until the model has the new one.
    m_model->setDataSource(source, columnNames());
    emit columnsChanged();
}

db::DataSource *DbGridBase::dataSource() const
{
    return m_model->dataSource();
}
db::DataSet *DbGridBase::dataSet() const
{
    return m_model->dataSet();
}

void DbGridBase::makeDefaultColumns()
{
    makeDefaultColumns(dataSet());
}

// Makes one column for each visible field, in the dataset's order, without telling the model; the
// caller does that. A null dataset leaves the list empty.
void DbGridBase::makeDefaultColumns(db::DataSet *ds)
{
    m_columns.clear();
    if (!ds)
        return;
    for (const auto &f : ds->fields()) {
        if (!f->visible())
            continue;
        auto c = std::make_unique<GridColumn>();
        c->fieldName = toQt(f->fieldName());
        c->widthLetters = f->displayWidth();
        c->width = widthFor(f.get(), c->widthLetters);
        m_columns.push_back(std::move(c));
    }
}

// Turns a width in letters into pixels, with 8 to spare: 12 letters of 7 pixels give 92. A count
// of 0 or less falls back to the field's display width, or to 10 letters without a field.
int DbGridBase::widthFor(db::Field *field, int letters) const
{
    if (letters <= 0)
        letters = field ? field->displayWidth() : 10;
    return letters * letterWidth() + 8;
}

int letterWidth(const QFontMetrics &metrics)
{
    // the mean width of a letter over both alphabets the grids show: Cyrillic
    // small a to ya with yo after ie, then Latin small a to z
    static const QString letters = [] {
        // Built once: 33 Cyrillic letters, counting the one inserted after ie, and 26 Latin ones,
        // 59 in all. If they measure 401 pixels together, the mean of about 6.8 is rounded up to
        // 7.
        QString all;
        for (char16_t c = u'\u0430'; c <= u'\u044F'; ++c) {
            all += QChar(c);
            if (c == u'\u0435')
                all += QChar(u'\u0451');
        }
        return all + QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    }();
    const qreal mean = metrics.horizontalAdvance(letters) / qreal(letters.size());
    return std::max(1, int(std::ceil(mean)));
}

int DbGridBase::letterWidth() const
{
    // measured once per font: every column given in letters asks
    if (m_letterWidth == 0 || m_letterFont != font()) {
        m_letterFont = font();
        m_letterWidth = widgets::letterWidth(fontMetrics());
    }
    return m_letterWidth;
}

// Appends one column and returns its index. Each call resets the model, so addColumns is the
// cheaper way to add several.
int DbGridBase::addColumn(const QString &fieldName, const QString &title, int widthLetters)
{
    appendColumn(fieldName, title, widthLetters);
    rebuildModelColumns();
    return columnCount() - 1;
}

int DbGridBase::addColumns(const QStringList &fieldNames)
{
    // Taken before anything is appended, since the first appendColumn throws the default columns
    // away: with five default columns showing the new ones start at 0, with three of the window's
    // own at 3.
    const int first = m_defaultColumns ? 0 : columnCount();
    for (const QString &name : fieldNames)
        appendColumn(name, QString(), 0);
    rebuildModelColumns();
    return first;
}

// The first column added by hand drops the default ones and ends default mode. The model is not
// told here; the caller follows with rebuildModelColumns.
void DbGridBase::appendColumn(const QString &fieldName, const QString &title, int widthLetters)
{
    if (m_defaultColumns) {
        m_defaultColumns = false;
        m_columns.clear();
    }
    auto c = std::make_unique<GridColumn>();
    c->fieldName = fieldName;
    c->title = title;
    db::Field *f = dataSet() ? dataSet()->findField(fieldName.toStdString()) : nullptr;
    // The given width counts first, then the field's display width, then 10 letters when the field
    // cannot be found, for example before a dataset is set.
    c->widthLetters = widthLetters > 0 ? widthLetters : (f ? f->displayWidth() : 10);
    c->width = widthFor(f, c->widthLetters);
    m_columns.push_back(std::move(c));
}

void DbGridBase::clearColumns()
{
    // Default mode has to end here as well, or onModelReset would fill the emptied list again.
    m_defaultColumns = false;
    m_columns.clear();
    rebuildModelColumns();
}

// Goes back to columns made from the fields. With no dataset yet the list stays empty until
// setDataSource or a later reset makes them.
void DbGridBase::useDefaultColumns()
{
    m_defaultColumns = true;
    makeDefaultColumns();
    rebuildModelColumns();
}

QStringList DbGridBase::columnNames() const
{
    QStringList names;
    for (const auto &c : m_columns)
        names << c->fieldName;
    return names;
}

void DbGridBase::rebuildModelColumns()
{
    m_model->setFieldNames(columnNames()); // resets, which applies the columns
    emit columnsChanged();
}

void DbGridBase::onModelReset()
{
    // In default mode the list may be empty because the dataset had no fields when the columns
    // were first made. They are made now, and as the rebuild brings a reset of its own, this one
    // stops here.
    if (m_defaultColumns && m_columns.empty() && dataSet() && dataSet()->active() && dataSet()->fieldCount() > 0) {
        makeDefaultColumns();
        rebuildModelColumns();
        return;
    }
    applyColumns();
    columnsReset();
}

void DbGridBase::applyColumns()
{
    for (int i = 0; i < columnCount(); ++i) {
        const GridColumn &c = column(i);
        m_model->setHeaderData(i, Qt::Horizontal, c.title);
        // A hidden column's width is not sent to the view; it waits in the GridColumn until
        // setColumnVisible shows the column.
        setColumnHidden(i, !c.visible);
        if (c.visible)
            setViewColumnWidth(i, c.width);
    }
}

// The smallest width the view may give a column; 0 sets no limit and is the answer for columns
// other than dates.
int DbGridBase::leastColumnWidth(int i) const
{
    db::Field *f = columnField(i);
    if (!f || (f->dataType() != db::DataType::Date && f->dataType() != db::DataType::DateTime))
        return 0;
    // a date is always shown whole, whatever width was given: measured on a
    // date of two-digit day and month, as the cells write it
    int32_t day = 0;
    if (!db::parseDate("28.12.2000", "dd.MM.yyyy", day))
        return 0;
    const db::Value sample =
        f->dataType() == db::DataType::Date ? db::Value::fromDate(day) : db::Value::fromDateTime(day, 0);
    // The margin matches the one the cells are drawn with. A date 66 pixels wide with a margin of
    // 3 needs 66 + 6 + 2 = 74.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(toQt(sample.toText())) + 2 * margin + 2;
}

// Sets the width in the view alone. The flag keeps watchHeader from storing the result, so a date
// column given 40 pixels but shown at 74 still has 40 as its own width.
void DbGridBase::setViewColumnWidth(int i, int width)
{
    m_applyingWidth = true;
    setColumnWidth(i, std::max(width, leastColumnWidth(i)));
    m_applyingWidth = false;
}

// Ignores case and returns the first match, or -1 when no column has the field.
int DbGridBase::columnIndex(const QString &fieldName) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (column(i).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Finds a column by identity. Reordering moves the owning pointers and not the objects, so such a
// pointer survives moveColumn and setColumnOrder, but not the clearing of the list.
int DbGridBase::columnIndex(const GridColumn *c) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (m_columns[size_t(i)].get() == c)
            return i;
    return -1;
}

db::Field *DbGridBase::columnField(int i) const
{
    return m_model->field(i);
}

// Asks the model for the title it displays, which need not be the text stored in the GridColumn.
QString DbGridBase::columnTitle(int i) const
{
    return m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
}

void DbGridBase::setColumnTitle(int i, const QString &title)
{
    mutableColumn(i).title = title;
    m_model->setHeaderData(i, Qt::Horizontal, title);
}

void DbGridBase::setColumnWidthPixels(int i, int width)
{
    mutableColumn(i).width = width;
    mutableColumn(i).widthLetters = 0;
    if (column(i).visible)
        setViewColumnWidth(i, width);
}

void DbGridBase::setColumnWidthLetters(int i, int letters)
{
    setColumnWidthPixels(i, widthFor(columnField(i), letters));
    // Has to come after setColumnWidthPixels, which sets the letters to 0. With a count above 0
    // stored, the width follows later font changes.
    mutableColumn(i).widthLetters = letters;
}

void DbGridBase::setColumnVisible(int i, bool visible)
{
    mutableColumn(i).visible = visible;
    setColumnHidden(i, !visible);
    if (visible)
        setViewColumnWidth(i, column(i).width);
    emit columnsChanged();
}

void DbGridBase::setColumnPickList(int i, const QStringList &items)
{
    mutableColumn(i).pickList = items;
}

void DbGridBase::setColumnAutoDropDown(int i, bool on)
{
    mutableColumn(i).autoDropDown = on;
}

// The target is the column's index after the move: moving 0 to 2 in A B C D takes A out, then
// inserts it at 2, giving B C A D. Indexes out of range, or equal ones, change nothing.
void DbGridBase::moveColumn(int from, int to)
{
    if (from < 0 || from >= columnCount() || to < 0 || to >= columnCount() || from == to)
        return;
    const int cur = currentColumn();
    // Remembered by name, since the reset drops the current cell and the column's index may have
    // changed.
    const QString curName = cur >= 0 ? column(cur).fieldName : QString();
    auto c = std::move(m_columns[size_t(from)]);
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, std::move(c));
    // An order chosen by hand ends default mode; otherwise the next setDataSource would build the
    // columns again in field order.
    m_defaultColumns = false;
    rebuildModelColumns();
    if (!curName.isEmpty() && m_model->currentRow() >= 0)
        setCurrentIndex(m_model->index(m_model->currentRow(), columnIndex(curName)));
}

// Each entry is the old index of the column that goes to that place: {2, 0, 1} turns A B C into C
// A B.
void DbGridBase::setColumnOrder(const QList<int> &order)
{
    if (order.size() != columnCount())
        return;
    // The whole order is checked before anything moves. A repeated index would otherwise put an
    // emptied pointer into the list, and a missing one would lose a column.
    std::vector<bool> seen(m_columns.size(), false);
    for (int i : order) {
        if (i < 0 || i >= columnCount() || seen[size_t(i)])
            return;
        seen[size_t(i)] = true;
    }
    std::vector<std::unique_ptr<GridColumn>> moved;
    for (int i : order)
        moved.push_back(std::move(m_columns[size_t(i)]));
    m_columns = std::move(moved);
    m_defaultColumns = false;
    rebuildModelColumns();
    // The reset dropped the view's current cell; this brings it back to the dataset's record.
    followDataSet(m_model->currentRow());
}

// The size that shows the first so many visible columns and a number of rows without scrolling,
// with room kept for both scroll bars.
QSize DbGridBase::sizeForCells(int columns, int rows) const
{
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // isHidden, not isVisible: the size is asked before the grid is first
    // shown, when no header is visible yet, and a window opened at a size
    // without them scrolls its columns sideways
    int width =
        2 * frameWidth() + scrollBar + (!verticalHeader()->isHidden() ? verticalHeader()->sizeHint().width() : 0);
    for (int c = 0, shown = 0; c < columnCount() && shown < columns; ++c) {
        if (isColumnHidden(c))
            continue;
        width += columnWidth(c);
        ++shown;
    }
    const int header = !horizontalHeader()->isHidden() ? horizontalHeader()->sizeHint().height() : 0;
    // With a frame of 1, a scroll bar of 16, a header of 24 and ten rows of 22 this is 2 + 16 + 24
    // + 220 = 262.
    const int height = 2 * frameWidth() + scrollBar + header + rows * verticalHeader()->defaultSectionSize();
    return {width, height};
}

QSize DbGridBase::sizeHint() const
{
    constexpr int kRows = 10;
    const QSize most(900, 600);
    // The minimum is applied last, so it wins over the cap of 900 by 600.
    return sizeForCells(columnCount(), kRows).boundedTo(most).expandedTo(minimumSizeHint());
}

int DbGridBase::currentColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

// Turning the edit triggers off stops the cell editors; handleKey looks at m_readOnly itself
// before inserting or deleting a record.
void DbGridBase::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
}

QList<int> DbGridBase::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange &r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows << row;
    // Ranges in different columns can cover the same rows: 2 to 4 and 3 to 5 give 2 3 4 3 4 5,
    // which becomes 2 3 4 5. unique drops just neighbouring duplicates, so the sort has to come
    // first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DbGridBase::drawCell(QPainter &painter, const QRect &rect, CellDraw &cell) const
{
    if (m_cellHook)
        m_cellHook(painter, rect, cell);
}

// Moves the view to the dataset's row; a negative row leaves no current cell. If the view is on
// that row already, its column and selection are left alone.
void DbGridBase::followDataSet(int row)
{
    if (m_following)
        return;
    m_following = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
    } else if (row != currentIndex().row()) {
        int col = currentColumn();
        // The current column is kept where possible; without one, or with a hidden one, the first
        // visible column is taken, and column 0 if all are hidden.
        if (col < 0 || isColumnHidden(col)) {
            col = 0;
            while (col < columnCount() && isColumnHidden(col))
                ++col;
        }
        QModelIndex idx = m_model->index(row, col < columnCount() ? col : 0);
        QItemSelectionModel::SelectionFlags cmd = QItemSelectionModel::ClearAndSelect;
        if (selectionBehavior() == QAbstractItemView::SelectRows)
            cmd |= QItemSelectionModel::Rows;
        // This calls currentChanged at once, which returns early because m_following is set.
        selectionModel()->setCurrentIndex(idx, cmd);
        scrollTo(idx);
    }
    m_following = false;
}

// A move to another cell of the same row does not touch the dataset. For a new row the record is
// moved first, and the view is then corrected if the record ended up elsewhere.
void DbGridBase::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || m_model->isTellingViews() || !current.isValid() || current.row() == m_model->currentRow())
        return;
    // While the record moves, the model's currentRowChanged must not pull the view about.
    // followDataSet ignores those calls, so the row is compared again below once the flag is
    // cleared.
    m_following = true;
    const bool moved = guarded(m_dialogs, [&] { m_model->setCurrentRow(current.row()); });
    m_following = false;
    if (!moved) {
        // the record stays where it is (a post failed): show it
        followDataSet(m_model->currentRow());
        return;
    }
    // a move the dataset refused or adjusted, or a post that reset the rows
    if (currentIndex().row() != m_model->currentRow())
        followDataSet(m_model->currentRow());
}

// Handles the record keys first and passes the rest to the table view. While a cell editor is open
// none of them apply, so Escape then does not cancel the whole record.
void DbGridBase::handleKey(QKeyEvent *event)
{
    db::DataSet *ds = dataSet();
    const bool editing = state() == QAbstractItemView::EditingState;
    const bool writable = ds && ds->active() && !ds->readOnly() && !m_readOnly;
    // The keypad flag is dropped so that Enter and Insert on the keypad count as pressed without a
    // modifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!editing && ds && event->key() == Qt::Key_Escape && ds->isEditing()) {
        ds->cancel();
        event->accept();
        return;
    }
    if (!editing && writable && m_keyInsert && event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        ds->insert();
        event->accept();
        return;
    }
    if (!editing && writable && m_keyDelete && event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        event->accept();
        // An empty dataset has nothing to delete unless a new record is being inserted. The key
        // was accepted before this test, so it goes no further in either case.
        if (ds->isEmpty() && ds->state() != db::DataSetState::Insert)
            return;
        ui::Dialogs &d = m_dialogs;
        if (d.ask(ui::deleteRecordQuestion(), ui::Button::Ok | ui::Button::Cancel, ui::Button::Ok) == ui::Button::Ok)
            ds->deleteRecord();
        return;
    }
    if (!editing && m_enterMoves && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && mods == Qt::NoModifier) {
        // Enter is replayed as Tab, straight to the table view's own handler, so it moves as Tab
        // does.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QTableView::keyPressEvent(&tab);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DbGridBase::keyPressEvent(QKeyEvent *event)
{
    // All the key handling runs under guarded, since it can cancel, insert or delete in the
    // dataset.
    guarded(m_dialogs, [&] { handleKey(event); });
}

void DbGridBase::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        // widths given in letters follow the font
        for (int i = 0; i < columnCount(); ++i) {
            GridColumn &c = mutableColumn(i);
            if (c.widthLetters <= 0)
                continue;
            // letterWidth notices the new font and measures again: 12 letters go from 92 pixels to
            // 116 when a letter grows from 7 to 9. Columns sized in pixels were skipped above.
            c.width = widthFor(columnField(i), c.widthLetters);
            if (c.visible)
                setViewColumnWidth(i, c.width);
        }
        // Called last, so an override finds the row height and the column widths already set for
        // the new font.
        fontChanged();
    }
}

QFont DbGridBase::titleFont() const
{
    return horizontalHeader()->font();
}
void DbGridBase::setTitleFont(const QFont &font)
{
    horizontalHeader()->setFont(font);
}

QColor DbGridBase::color() const
{
    return palette().color(QPalette::Base);
}

void DbGridBase::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

QColor DbGridBase::titleColor() const
{
    return horizontalHeader()->palette().color(QPalette::Button);
}

void DbGridBase::setTitleColor(const QColor &color)
{
    QPalette p = horizontalHeader()->palette();
    // titleColor reads the Button role alone, so both roles are set together to keep them the
    // same.
    p.setColor(QPalette::Button, color);
    p.setColor(QPalette::Window, color);
    horizontalHeader()->setPalette(p);
}

} // namespace widgets
