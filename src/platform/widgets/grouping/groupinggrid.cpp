/*
 * Joins a dataset to a grid that groups, sorts, filters and sums its rows. m_core holds the layout
 * and builds the lines, m_model is where the lines are read, and the panel, header, body and
 * footer show them. Dataset events set flags and queue one sync(), which takes in the changes,
 * refreshes the core and ends in contentChanged() to fix the focus and repaint. Layout changes
 * call takeChanges() first and contentChanged() after. Outside readers go through model(), which
 * syncs before it answers, while code already inside a sync reads m_model directly.
 */
#include "groupinggrid.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/grouping/groupingaccessible.h>
#include <platform/widgets/grouping/groupinggridparts.h>

#include <platform/db/collation.h>
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/field.h>
#include <platform/ui/guarded.h>

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace widgets {

namespace {

QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Written by columnMime() and looked for by readColumnMime(), so that other drags are not taken
// for a column.
const char *const kColumnMime = "application/x-grouping-grid-column";

} // namespace

GroupingGrid::GroupingGrid(ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dialogs(dialogs)
    , m_core(std::make_unique<GroupingCore>())
{
    installGroupingAccessibility();
    // The callback belongs to this one core; whoever replaces m_core must set it again, as
    // setColumns() does.
    m_core->changed = [this] { coreChanged(); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_panel = new GroupPanel(*this);
    m_header = new GroupingHeader(*this);
    m_body = new GroupingBody(*this);
    m_footer = new GroupingFooter(*this);
    layout->addWidget(m_panel);
    layout->addWidget(m_header);
    // The stretch gives the body the height left over by the other three parts.
    layout->addWidget(m_body, 1);
    layout->addWidget(m_footer);
    // Header and body are scroll areas, whose mouse events arrive at the viewport, so the filter
    // goes there and not on the widgets themselves.
    for (QWidget *w :
         {static_cast<QWidget *>(m_panel), m_header->viewport(), m_body->viewport(), static_cast<QWidget *>(m_footer)})
        installPartFilters(w);
    // A new width changes the horizontal range, and body and footer follow the header's sections.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateScrollBars();
        m_body->viewport()->update();
        m_footer->update();
    });
    // The header does not scroll by itself; it follows the body's bar, and positions taken from
    // its sections then hold for the body too.
    connect(m_body->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        m_header->setOffset(v);
        m_footer->update();
    });
    setFocusProxy(m_body);
    m_header->setFixedHeight(fontMetrics().height() + 10);
}

GroupingGrid::~GroupingGrid()
{
    // Data events are cut off first, so that none reaches a grid half taken down.
    unlisten();
    // The core, a member, lives until after this body has run; without its callback it can no
    // longer call into the grid.
    m_core->changed = nullptr;
    // The body goes while this is still a whole grid: its accessible table
    // reads the grid, and QWidget's own destructor would tell it of the body
    // hiding when only a QWidget is left of this.
    delete m_body;
    m_body = nullptr;
}

GroupingGrid *GroupingGrid::of(QWidget *control)
{
    // The search starts at the control itself and stops at its window, so a control in a dialog is
    // not taken for part of a grid behind that dialog. The window is tested after the cast, so a
    // grid that is itself a window is found.
    for (QWidget *w = control; w; w = w->parentWidget()) {
        if (auto *grid = qobject_cast<GroupingGrid *>(w))
            return grid;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void GroupingGrid::installPartFilters(QWidget *w)
{
    w->installEventFilter(this);
    // With this policy Qt delivers the right button as plain press and release events, which is
    // how its release reaches eventFilter() and mouseReleased.
    w->setContextMenuPolicy(Qt::PreventContextMenu);
}

// ---------------------------------------------------------------- binding

db::DataSet *GroupingGrid::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void GroupingGrid::setDataSource(db::DataSource *source)
{
    // The source must be in place before rebind(), which reads the dataset through it.
    listen(source);
    rebind();
}

void GroupingGrid::listen(db::DataSource *source)
{
    m_source.reset(source,
                   db::DataSource::ChangeListener(
                       [this](db::DataEvent e, db::Field *, const db::RowChange &change) { onDataEvent(e, change); }));
    m_source.onSourceGone([this] { rebind(); }); // shows nothing from then on
}

void GroupingGrid::unlisten()
{
    m_source.reset();
}

GroupingGrid::ViewSignature GroupingGrid::signature() const
{
    ViewSignature s;
    db::DataSet *ds = dataSet();
    // Without a dataset the signature keeps its defaults.
    if (!ds)
        return s;
    s.active = ds->active();
    // The table is compared by its address: another table means rebinding, even if its contents
    // are equal.
    s.table = ds->table().get();
    s.filterText = ds->filterText();
    s.filtered = ds->filtered();
    s.range = ds->hasRange();
    s.master = ds->masterSource();
    return s;
}

void GroupingGrid::onDataEvent(db::DataEvent e, const db::RowChange &change)
{
    // Other events, such as a move of the current record, do not change the rows shown.
    if (e != db::DataEvent::DataSetChanged && e != db::DataEvent::ActiveChanged)
        return;
    // Rows reach the grid from the table itself, one by one and with their
    // old values still readable; a reset of the dataset's view (a new
    // filter, range or table) is checked once the change is over.
    if (change.kind == db::RowChange::Kind::Reset || change.kind == db::RowChange::Kind::Reordered
        || signature() != m_signature)
        m_mustVerify = true;
    m_syncPending = true;
    scheduleSync();
}

void GroupingGrid::scheduleSync()
{
    // A burst of changes queues a single call: the first sets the flag and the rest return here.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    // The grid is the call's context, so if it is destroyed first the queued call is dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a change made during sync() can queue another.
            m_syncScheduled = false;
            sync();
        },
        Qt::QueuedConnection);
}

// Rows changed one by one are in the core already; a changed view of the
// dataset is compared with the rows the core holds.
void GroupingGrid::takeChanges()
{
    if (!m_syncPending)
        return;
    // Cleared before the work below, which may report changes of its own and set it again.
    m_syncPending = false;
    const ViewSignature now = signature();
    db::DataSet *ds = dataSet();
    // Another table, or a dataset opened or closed, leaves the core's fields behind, so everything
    // is bound anew. Comparing memberships would not be enough.
    if (now.table != m_signature.table || now.active != m_signature.active) {
        m_signature = now;
        m_mustVerify = false;
        rebind();
        return;
    }
    // The counts catch a view that differs without having been flagged: if the dataset has 100
    // records and the core 98 rows in view, membership is compared again.
    if (m_mustVerify || (ds && size_t(ds->recordCount()) != m_core->inViewCount()))
        m_core->resyncMembership();
    m_signature = now;
    m_mustVerify = false;
}

void GroupingGrid::sync()
{
    // This early return is what makes it cheap for model() to call sync() at every read. It also
    // ends the recursion when a reader told by contentChanged() asks for the model.
    if (!m_syncPending && !m_core->stale())
        return;
    // The order matters: the changes may replace the fields or the rows, the refresh builds from
    // the result, and only then are the readers told.
    takeChanges();
    m_core->refresh();
    contentChanged();
}

void GroupingGrid::coreChanged()
{
    if (m_core->stale()) {
        // the table was reset: the groups are built when next read
        m_syncPending = true;
        scheduleSync();
    }
    contentChanged();
}

// The one read that takes in changes: what any reader is shown is up to date,
// and the core builds once for a burst of layout calls.
const GroupingModel &GroupingGrid::model() const
{
    // Reading is const to the caller although it may build lines, hence the cast.
    const_cast<GroupingGrid *>(this)->sync();
    return m_model;
}

void GroupingGrid::rebind()
{
    db::DataSet *ds = dataSet();
    std::vector<db::Field *> fields;
    for (const Column &c : m_columns)
        fields.push_back(ds ? ds->findField(c.fieldName.toStdString()) : nullptr);
    // keep the layout the user made across a reopened dataset
    const auto grouping = m_core->grouping();
    // These are copies, taken before setDataSet() gives the core its new fields.
    const auto sort = m_core->sort();
    std::vector<std::optional<db::Value>> filters;
    std::vector<SummaryType> summaries[3];
    for (int c = 0; c < m_core->columnCount(); ++c) {
        filters.push_back(m_core->columnFilter(c));
        for (int p = 0; p < 3; ++p)
            summaries[p].push_back(m_core->summary(Place(p), c));
    }
    // The saved layout goes by column index, so it is put back only when the number of columns is
    // unchanged. After setColumns() the fresh core has none, and a list of new columns starts
    // without the old layout.
    const bool sameColumns = m_core->columnCount() == int(fields.size());
    m_core->setDataSet(ds, fields);
    if (sameColumns) {
        for (int c = 0; c < int(fields.size()); ++c)
            for (int p = 0; p < 3; ++p)
                m_core->setSummary(Place(p), c, summaries[p][size_t(c)]);
        m_core->setSort(sort);
        m_core->setGrouping(grouping);
        for (int c = 0; c < int(fields.size()); ++c)
            if (filters[size_t(c)])
                m_core->setColumnFilter(c, filters[size_t(c)]);
    } else {
        // The filter texts go with the core's filters, so they are dropped where those are not
        // restored.
        m_filterTexts.assign(fields.size(), std::nullopt);
    }
    m_core->setShowGroupFooters(m_rowFooters);
    // Recording the view just bound, and clearing both flags, keeps the next sync() from binding
    // it again.
    m_signature = signature();
    m_syncPending = false;
    m_mustVerify = false;
    // The selection is indexed by row ids of the previous table and the anchor is a line of the
    // old layout, so neither may be carried over.
    m_selected.clear();
    m_selectedCount = 0;
    m_focusRow = db::kNoRow;
    m_focusGroup = {};
    m_anchorLine = -1;
    contentChanged();
}

void GroupingGrid::setColumns(const QStringList &fieldNames)
{
    db::DataSet *ds = dataSet();
    m_columns.clear();
    for (const QString &name : fieldNames) {
        Column c;
        c.fieldName = name;
        if (db::Field *f = ds ? ds->findField(name.toStdString()) : nullptr) {
            c.title = toQt(f->displayLabel());
            // Between 4 and 40 letters count: a field of width 10 with letters 7 pixels wide gets
            // 7 * 10 + 12 + 24 = 106 pixels, and one of width 200 is treated as 40, giving 316.
            const int letters = std::clamp(f->displayWidth(), 4, 40);
            // a letter as wide as a digit, so that dates and numbers fit
            const int letter =
                std::max(fontMetrics().averageCharWidth(), fontMetrics().horizontalAdvance(QLatin1Char('0')));
            c.width = letter * letters + 12 + 24; // the markers at the title's right
            if (db::isNumericType(f->dataType()))
                c.alignment = Qt::AlignRight;
        } else {
            // Without a field the column still appears, under the name it was asked for and with
            // its default width.
            c.title = name;
        }
        m_columns.push_back(c);
    }
    m_filterTexts.assign(m_columns.size(), std::nullopt);
    // The header's model is reset first, as a section must exist before it can be resized.
    static_cast<GroupingHeaderModel *>(m_header->model())->reset(int(m_columns.size()));
    for (int i = 0; i < int(m_columns.size()); ++i)
        m_header->resizeSection(i, m_columns[size_t(i)].width);
    // A new core has no grouping, sort, filters or summaries left from the previous columns.
    m_core = std::make_unique<GroupingCore>();
    m_core->changed = [this] { coreChanged(); };
    rebind();
}

int GroupingGrid::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (db::equalNames(m_columns[size_t(i)].fieldName.toStdString(), fieldName.toStdString()))
            return i;
    return -1;
}

db::Field *GroupingGrid::columnField(int index) const
{
    // The bounds are the core's, as the field is read from it; an index out of range gives null
    // just as an unbound column does.
    return index >= 0 && index < m_core->columnCount() ? m_core->field(index) : nullptr;
}

QList<int> GroupingGrid::visibleColumns() const
{
    QList<int> out;
    for (int v = 0; v < m_header->count(); ++v) {
        // The walk is by visual position but collects logical indexes: of columns 0, 1 and 2, with
        // 2 moved to the front and 1 hidden, it gives 2, 0.
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            out.push_back(logical);
    }
    return out;
}

void GroupingGrid::setColumnWidth(int index, int width)
{
    // Kept beside the header's own size, so that setColumnVisible() can return to it.
    m_columns[size_t(index)].width = width;
    m_header->resizeSection(index, width);
}

int GroupingGrid::columnWidth(int index) const
{
    return m_header->sectionSize(index);
}

void GroupingGrid::setColumnVisible(int index, bool visible)
{
    m_columns[size_t(index)].visible = visible;
    m_header->setSectionHidden(index, !visible);
    // Tested after the section is shown, because a hidden section reports size 0. One squeezed
    // below 8 pixels would be hard to find, so it gets its remembered width.
    if (visible && m_header->sectionSize(index) < 8)
        m_header->resizeSection(index, m_columns[size_t(index)].width);
    if (m_chooser)
        m_chooser->refresh();
    updateScrollBars();
    m_body->viewport()->update();
    m_footer->update();
    emit layoutChanged();
}

void GroupingGrid::setColumnAlignment(int index, Qt::Alignment alignment)
{
    m_columns[size_t(index)].alignment = alignment;
    static_cast<GroupingHeaderModel *>(m_header->model())->titleChanged(index);
    m_body->viewport()->update();
    m_footer->update();
}

void GroupingGrid::moveColumn(int index, int visual)
{
    // moveSection() takes visual positions for both ends, so the logical index is translated and
    // the target kept within the header.
    m_header->moveSection(m_header->visualIndex(index), std::clamp(visual, 0, m_header->count() - 1));
    m_body->viewport()->update();
    m_footer->update();
    emit layoutChanged();
}

int GroupingGrid::visualIndex(int index) const
{
    return m_header->visualIndex(index);
}

void GroupingGrid::bestFitColumn(int index)
{
    // The rows are read from m_model below, which does not sync by itself.
    sync();
    const QFontMetrics fm = fontMetrics();
    int width = fm.horizontalAdvance(m_columns[size_t(index)].title) + 40; // room for the markers
    db::Field *f = columnField(index);
    db::DataSet *ds = dataSet();
    // A field without a column in the table has no values to read here; the title and the totals
    // then decide the width.
    if (f && ds && f->column() >= 0) {
        // each distinct text is measured once
        const auto table = ds->table();
        std::unordered_map<std::string, int> seen;
        m_model.forEachRow([&](db::RowId r) {
            const db::Value &v = table->value(r, f->column());
            // try_emplace() reports whether the text is new: a thousand rows holding three
            // different texts cause three measurements.
            auto [it, added] = seen.try_emplace(v.toText(), 0);
            if (added)
                width = std::max(width, fm.horizontalAdvance(toQt(it->first)) + 10);
        });
    }
    for (int p = 0; p < 3; ++p)
        if (summary(Place(p), index) != SummaryType::None)
            width = std::max(width, fm.horizontalAdvance(footerText(index)) + 10);
    // The cap keeps one very long text from taking over the grid: 1400 becomes 1000.
    setColumnWidth(index, std::min(width, 1000));
}

void GroupingGrid::bestFitAllColumns()
{
    for (int c : visibleColumns())
        bestFitColumn(c);
}

void GroupingGrid::setPanelPrompt(const QString &prompt)
{
    m_panelPrompt = prompt;
    m_panel->update();
}

// ---------------------------------------------------------------- grouping

QList<int> GroupingGrid::groupColumns() const
{
    QList<int> out;
    for (int c : m_core->grouping())
        out.push_back(c);
    return out;
}

bool GroupingGrid::canGroupBy(int column) const
{
    // Grouping needs values in the table itself, so a field without a table column is refused, as
    // are blobs and columns already grouped.
    db::Field *f = columnField(column);
    if (!f || f->column() < 0)
        return false;
    const auto &g = m_core->grouping();
    return std::find(g.begin(), g.end(), column) == g.end() && f->dataType() != db::DataType::Blob;
}

void GroupingGrid::groupBy(int column, int level)
{
    // Pending changes come first: they may rebind the core, and the grouping read next must be the
    // one that remains.
    takeChanges();
    std::vector<int> g = m_core->grouping();
    auto it = std::find(g.begin(), g.end(), column);
    if (it != g.end()) {
        const int from = int(it - g.begin());
        g.erase(it);
        // Taking the column out shifts the levels after it. With groups A, B, C, moving A to level
        // 2 leaves B, C, so the target becomes 1 and the result is B, A, C.
        if (level > from)
            --level;
    } else if (!canGroupBy(column)) {
        return;
    }
    // A negative level, or one past the end, means the innermost.
    if (level < 0 || level > int(g.size()))
        level = int(g.size());
    g.insert(g.begin() + level, column);
    // a grouped column keeps a sort marker: its groups are ordered by it
    std::vector<GroupingCore::SortKey> sort = m_core->sort();
    if (std::none_of(sort.begin(), sort.end(), [column](const auto &k) { return k.column == column; }))
        sort.push_back({column, false});
    // Grouping and sort go over in one call, so the core does not see the new grouping with the
    // old sort.
    m_core->setLayout(g, sort);
    // The grouping the focused group belonged to is gone. A null id also keeps fixFocus() from
    // looking for a neighbour.
    m_focusGroup = {};
    m_panel->updateGeometry();
    contentChanged();
    emit layoutChanged();
}

void GroupingGrid::ungroup(int column)
{
    takeChanges();
    std::vector<int> g = m_core->grouping();
    auto it = std::find(g.begin(), g.end(), column);
    if (it == g.end())
        return;
    // The sort keys are not touched here, and a column that is not grouped has already returned
    // without a signal.
    g.erase(it);
    m_core->setGrouping(g);
    m_focusGroup = {};
    contentChanged();
    emit layoutChanged();
}

void GroupingGrid::expandAll()
{
    // Synced first, so that the groups expanded are those of the current rows.
    sync();
    m_core->setAllExpanded(true);
    contentChanged();
}

void GroupingGrid::collapseAll()
{
    sync();
    m_core->setAllExpanded(false);
    contentChanged();
}

void GroupingGrid::setGroupExpanded(GroupRef group, bool open)
{
    sync();
    m_core->setExpanded(group, open);
    contentChanged();
}

// ---------------------------------------------------------------- sorting

void GroupingGrid::applySort(std::vector<GroupingCore::SortKey> keys)
{
    // Run before the keys are set, since a rebind puts the core's previous sort back and would
    // undo the new one.
    takeChanges();
    m_core->setSort(std::move(keys));
    m_header->viewport()->update();
    m_panel->update();
    contentChanged();
    // Focus follows the row or group and not the line number, so after sorting it may be far away
    // and is brought back into view. It is -1 when nothing has the focus.
    const long long now = focusedLine();
    if (now >= 0)
        scrollToLine(now);
}

void GroupingGrid::sortBy(int column, Qt::SortOrder order, bool addKey)
{
    std::vector<GroupingCore::SortKey> keys = m_core->sort();
    const bool desc = order == Qt::DescendingOrder;
    auto it = std::find_if(keys.begin(), keys.end(), [column](const auto &k) { return k.column == column; });
    // With addKey a known column changes direction in place, keeping its rank, and a new one
    // becomes the last key.
    if (addKey) {
        if (it != keys.end())
            it->descending = desc;
        else
            keys.push_back({column, desc});
    } else {
        // a plain sort keeps the grouped columns' markers, which order the groups
        std::vector<GroupingCore::SortKey> kept;
        // Grouped by column 0 and sorted by 0 and 2, a plain sort by 1 leaves the keys 0 and 1: 0
        // orders the groups, 2 is dropped.
        for (const auto &k : keys)
            if (k.column != column && groupColumns().contains(k.column))
                kept.push_back(k);
        kept.push_back({column, desc});
        keys = kept;
    }
    applySort(std::move(keys));
}

void GroupingGrid::sortOnly(int column, Qt::SortOrder order)
{
    sortBy(column, order, false);
}

std::optional<Qt::SortOrder> GroupingGrid::sortOrder(int column) const
{
    for (const auto &k : m_core->sort())
        if (k.column == column)
            return k.descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    return std::nullopt;
}

void GroupingGrid::titleClicked(int column, Qt::KeyboardModifiers modifiers)
{
    const auto current = sortOrder(column);
    // An unsorted column compares unequal to ascending, so the first click sorts ascending, the
    // second descending, the third ascending again.
    const Qt::SortOrder next = current == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // A grouped column is changed in place even without Ctrl; as a plain sort its key would move
    // behind those of the other grouped columns.
    sortBy(column, next, modifiers.testFlag(Qt::ControlModifier) || groupColumns().contains(column));
}

// ---------------------------------------------------------------- filter

QStringList GroupingGrid::filterValues(int column) const
{
    QStringList out;
    db::Field *f = columnField(column);
    db::DataSet *ds = dataSet();
    if (!f || !ds || !ds->active() || f->column() < 0)
        return out;
    const auto table = ds->table();
    std::unordered_map<std::string, db::Value> distinct;
    bool hasNull = false;
    // The walk covers the dataset's records, not the grid's lines, so rows in collapsed groups
    // count as well.
    const int n = ds->recordCount();
    for (int pos = 0; pos < n; ++pos) {
        const db::Value &v = table->value(ds->rowAt(pos), f->column());
        if (v.isNull()) {
            hasNull = true;
            continue;
        }
        // Values are told apart by their text, as the user sees them; the first value with a text
        // is kept to sort by.
        distinct.try_emplace(v.toText(), v);
    }
    std::vector<const std::pair<const std::string, db::Value> *> sorted;
    sorted.reserve(distinct.size());
    // Pointers avoid copying the entries and stay valid, as the map is not changed any more.
    for (const auto &e : distinct)
        sorted.push_back(&e);
    // Sorted by value and not by text, which for numbers would put "10" before "9".
    std::sort(sorted.begin(), sorted.end(),
              [](const auto *a, const auto *b) { return db::Value::compare(a->second, b->second) < 0; });
    if (hasNull)
        out.push_back(texts().grouping.emptyValue);
    for (const auto *e : sorted)
        out.push_back(toQt(e->first));
    return out;
}

void GroupingGrid::setColumnFilter(int column, const std::optional<QString> &text)
{
    // Three cases are told apart: no value takes the filter off, a default Value filters for the
    // empty entry, and anything else is the value to match.
    std::optional<db::Value> value;
    if (text) {
        value = db::Value();
        db::Field *f = columnField(column);
        db::DataSet *ds = dataSet();
        if (*text != texts().grouping.emptyValue && f && ds && f->column() >= 0) {
            const auto table = ds->table();
            const std::string wanted = text->toStdString();
            const int n = ds->recordCount();
            bool found = false;
            for (int pos = 0; pos < n && !found; ++pos) {
                const db::Value &v = table->value(ds->rowAt(pos), f->column());
                // The entry chosen is a text, so the stored value it came from is looked up and
                // the filter compares with that. The first record with the text is enough.
                if (!v.isNull() && v.toText() == wanted) {
                    value = v;
                    found = true;
                }
            }
            // No record has this text now, so the value is made from the text itself.
            if (!found)
                value = db::Value::fromText(wanted);
        }
    }
    // A rebind in here may reset the filter texts, so the new one is stored afterwards.
    takeChanges();
    // The text is kept beside the core's value because columnFilter() and the menu's check mark go
    // by text.
    m_filterTexts[size_t(column)] = text;
    m_core->setColumnFilter(column, value);
    m_header->viewport()->update();
    contentChanged();
}

std::optional<QString> GroupingGrid::columnFilter(int column) const
{
    return m_filterTexts[size_t(column)];
}

QMenu *GroupingGrid::filterMenu(int column)
{
    auto *menu = new QMenu(this);
    // The menu deletes itself once closed; the caller only has to show it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *group = new QActionGroup(menu);
    const auto current = columnFilter(column);
    QAction *all = menu->addAction(texts().grouping.allValues);
    all->setCheckable(true);
    all->setChecked(!current);
    group->addAction(all);
    connect(all, &QAction::triggered, this, [this, column] { setColumnFilter(column, std::nullopt); });
    for (const QString &value : filterValues(column)) {
        QAction *a = menu->addAction(value);
        a->setCheckable(true);
        a->setChecked(current && *current == value);
        group->addAction(a);
        // The value is captured by copy, as the list it comes from is gone by the time the user
        // chooses.
        connect(a, &QAction::triggered, this, [this, column, value] { setColumnFilter(column, value); });
    }
    return menu;
}

// ---------------------------------------------------------------- summaries

void GroupingGrid::setSummary(Place place, int column, SummaryType type)
{
    takeChanges();
    m_core->setSummary(place, column, type);
    contentChanged();
}

SummaryType GroupingGrid::summary(Place place, int column) const
{
    return m_core->summary(place, column);
}

bool GroupingGrid::summaryAllowed(int column, SummaryType type) const
{
    db::Field *f = columnField(column);
    // The qualified name reaches the free function, which this method's own name would hide. A
    // column without a field allows no summary.
    return f && widgets::summaryAllowed(type, f->dataType());
}

QString GroupingGrid::footerText(int column) const
{
    return model().footerText(column);
}

QString GroupingGrid::applyCellHook(const CellContext &context, QString text) const
{
    // The text is this method's own copy, which the hook may change; without a hook it is returned
    // as it came.
    if (m_cellHook)
        m_cellHook(context, text);
    return text;
}

// ---------------------------------------------------------------- lines

size_t GroupingGrid::lineCount() const
{
    return model().lineCount();
}

GroupingCore::Line GroupingGrid::lineAt(size_t line) const
{
    return model().line(line);
}

void GroupingGrid::contentChanged()
{
    // a hidden grid builds nothing until it is shown or read; readers told of
    // the change find a shown one built
    const bool shown = isVisible();
    if (shown)
        m_core->refresh();
    emit contentsChanged();
    // While the core is stale its groups cannot be looked up reliably, so the focus is left until
    // the lines are built.
    if (!m_core->stale())
        fixFocus();
    if (!shown)
        return;
    updateScrollBars();
    m_body->viewport()->update();
    // the titles carry the sort markers, which grouping and sorting change
    m_header->viewport()->update();
    m_footer->update();
    m_panel->update();
}

void GroupingGrid::updateScrollBars()
{
    if (!isVisible())
        return;
    // Reads m_model and not model(), as this runs inside a sync and must not start another. The
    // count is capped because scroll bars work in int.
    const int lines = int(std::min<size_t>(m_model.lineCount(), size_t(INT32_MAX)));
    QScrollBar *v = m_body->verticalScrollBar();
    // A body lower than one line still counts as one, so the bar keeps a usable page step.
    const int page = std::max(1, m_body->pageLines());
    v->setPageStep(page);
    v->setSingleStep(1);
    // The vertical bar counts lines, not pixels: 100 lines with a page of 20 give 0 to 80, where
    // the last page ends on the last line.
    v->setRange(0, std::max(0, lines - page));
    int width = 0;
    for (int c : visibleColumns())
        width += m_header->sectionSize(c);
    QScrollBar *h = m_body->horizontalScrollBar();
    h->setPageStep(m_body->viewport()->width());
    h->setSingleStep(20);
    // The horizontal bar counts pixels: columns 900 wide in a viewport of 600 leave 300 to scroll,
    // and columns that fit leave 0.
    h->setRange(0, std::max(0, width - m_body->viewport()->width()));
}

int GroupingGrid::lineHeight() const
{
    return fontMetrics().height() + 5;
}
int GroupingGrid::previewHeight() const
{
    return m_preview ? fontMetrics().height() + 3 : 0;
}

int GroupingGrid::lineHeightOf(const GroupingCore::Line &line) const
{
    // The preview adds height to data rows alone, so lines in one view may differ in height.
    return lineHeight() + (line.kind == GroupingCore::LineKind::Data ? previewHeight() : 0);
}

int GroupingGrid::firstVisibleLine() const
{
    // The bar's value is a line number, so it serves directly as the first line shown.
    return m_body->verticalScrollBar()->value();
}

void GroupingGrid::scrollToLine(long long line)
{
    if (line < 0)
        return;
    QScrollBar *v = m_body->verticalScrollBar();
    const int page = std::max(1, m_body->pageLines());
    if (line < v->value())
        v->setValue(int(line));
    else if (line >= v->value() + page)
        v->setValue(int(line) - page + 1);
}

// ---------------------------------------------------------------- focus and selection

long long GroupingGrid::focusedLine() const
{
    // Called only to sync, so that the line is looked up among current ones.
    model();
    return focusLine();
}

long long GroupingGrid::focusLine() const
{
    // The focus is stored as a row id or a group id and turned into a line on demand, so it stays
    // on the same item when sorting or new rows shift the lines. This lookup does not sync.
    if (m_focusKind == GroupingCore::LineKind::Data)
        return m_focusRow == db::kNoRow ? -1 : m_model.lineOfRow(m_focusRow);
    const GroupRef group = m_model.find(m_focusGroup);
    return m_focusKind == GroupingCore::LineKind::Group ? m_model.lineOfGroup(group) : m_model.lineOfGroupFooter(group);
}

// A focused group that is gone hands the focus to the group now in its place,
// and says so; it never passes to another group unannounced.
void GroupingGrid::fixFocus()
{
    // A focused data row is left as it is, and so is a group that still exists or was never set.
    if (m_focusKind == GroupingCore::LineKind::Data || m_focusGroup.isNull() || m_model.find(m_focusGroup))
        return;
    // The neighbour is focused by its group row, even if the focus had been on the footer of the
    // group that is gone.
    m_focusKind = GroupingCore::LineKind::Group;
    m_focusGroup = m_model.idOf(m_model.neighbourOf(m_focusGroup));
    // read as it stands: this may run inside a change of the table
    emit focusedLineChanged(focusLine());
}

void GroupingGrid::focusOnly(long long line)
{
    const GroupingCore::Line l = m_model.line(size_t(line));
    m_focusKind = l.kind;
    m_focusRow = l.row;
    // Data rows are known by their row id, so the group id is cleared; otherwise an old group
    // would linger as a second focus.
    m_focusGroup = l.kind == GroupingCore::LineKind::Data ? GroupId() : m_model.idOf(l.group);
}

void GroupingGrid::setFocusedLine(long long line, Qt::KeyboardModifiers modifiers)
{
    // lineCount() syncs, so the direct reads of m_model that follow see current lines.
    const long long count = (long long)lineCount();
    if (count == 0)
        return;
    line = std::clamp(line, 0LL, count - 1);
    const GroupingCore::Line l = m_model.line(size_t(line));
    focusOnly(line);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    // The anchor stays where it is, so a further Shift click spans again from the same line. With
    // Ctrl the range is added to the selection instead of replacing it.
    if (shift && m_anchorLine >= 0) {
        selectRange(m_anchorLine, line, ctrl);
    } else if (ctrl) {
        if (l.kind == GroupingCore::LineKind::Data) {
            // The flags are indexed by row id and may be shorter than the table after rows were
            // added, so they grow to cover it.
            if (m_selected.size() <= l.row)
                m_selected.resize(dataSet()->table()->rowSlots(), false);
            const bool was = m_selected[l.row];
            m_selected[l.row] = !was;
            // Adding size_t(-1) wraps round and takes one away: a count of 3 becomes 2.
            m_selectedCount += was ? size_t(-1) : 1;
        }
        m_anchorLine = line;
    } else {
        // A plain move leaves just this row selected, or nothing on a group row or footer. The
        // line also becomes the start of the next range.
        clearSelection();
        if (l.kind == GroupingCore::LineKind::Data)
            selectRange(line, line, true);
        m_anchorLine = line;
    }
    if (l.kind == GroupingCore::LineKind::Data)
        moveCurrentRecord(l.row);
    scrollToLine(line);
    m_body->viewport()->update();
    emit focusedLineChanged(line);
}

void GroupingGrid::selectRange(long long from, long long to, bool add)
{
    if (!add)
        clearSelection();
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    if (m_selected.size() < ds->table()->rowSlots())
        m_selected.resize(ds->table()->rowSlots(), false);
    // The anchor may lie below the clicked line; both ends belong to the range, so 3 to 7 covers 7
    // - 3 + 1 = 5 lines.
    if (from > to)
        std::swap(from, to);
    m_model.forEachLine(size_t(from), size_t(to - from + 1), [this](size_t, const GroupingCore::Line &l) {
        // Rows already selected are passed over, so the count stays equal to the number of set
        // flags. Group rows and footers in the range are ignored.
        if (l.kind == GroupingCore::LineKind::Data && !m_selected[l.row]) {
            m_selected[l.row] = true;
            ++m_selectedCount;
        }
    });
    m_body->viewport()->update();
}

void GroupingGrid::moveCurrentRecord(db::RowId row)
{
    db::DataSet *ds = dataSet();
    // While a record is being edited the dataset stays on it; only the grid's focus moves.
    if (!ds || !ds->active() || ds->isEditing())
        return;
    // Positions start at 0 and record numbers at 1, so position 4 is record 5. A row the dataset
    // does not show, or the record it is already on, causes no move.
    const int pos = ds->positionOf(row);
    // the dataset's scroll events run here, and may refuse
    if (pos >= 0 && pos + 1 != ds->recNo())
        ui::runGuarded(m_dialogs, [ds, pos] { ds->setRecNo(pos + 1); });
}

std::vector<db::RowId> GroupingGrid::selectedRows() const
{
    const GroupingModel &shown = model();
    std::vector<db::RowId> out;
    if (m_selectedCount == 0)
        return out;
    // Goes through the model's rows, so the result comes in their order and a flag left on a row
    // no longer there is not reported.
    shown.forEachRow([&](db::RowId r) {
        if (r < m_selected.size() && m_selected[r])
            out.push_back(r);
    });
    return out;
}

bool GroupingGrid::isSelected(db::RowId row) const
{
    // A row added since the flags were sized lies past their end and counts as not selected.
    return row < m_selected.size() && m_selected[row];
}

void GroupingGrid::clearSelection()
{
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_body->viewport()->update();
}

void GroupingGrid::selectAll()
{
    sync();
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    // Sized by the table's slots and not by the record count, since the row ids used as indexes
    // can be higher than the number of rows.
    m_selected.assign(ds->table()->rowSlots(), false);
    m_selectedCount = 0;
    m_model.forEachRow([this](db::RowId r) {
        m_selected[r] = true;
        ++m_selectedCount;
    });
    m_body->viewport()->update();
}

// ---------------------------------------------------------------- preview

void GroupingGrid::setPreviewField(const QString &fieldName)
{
    m_previewField = fieldName;
    m_body->viewport()->update();
}

void GroupingGrid::setRowPreviewShown(bool on)
{
    if (on == m_preview)
        return;
    m_preview = on;
    // Taller data rows mean fewer lines on a page, so the scroll range changes with the preview.
    updateScrollBars();
    m_body->viewport()->update();
    emit rowPreviewShownChanged(on);
}

// ---------------------------------------------------------------- hit tests and menus

GroupingGrid::Hit GroupingGrid::hitTest(const QPoint &pos) const
{
    Hit hit;
    auto inside = [&](QWidget *w, QPoint &local) {
        // A hidden part keeps its old rectangle, which must not catch the point.
        if (!w->isVisible())
            return false;
        local = w->mapFrom(this, pos);
        return w->rect().contains(local);
    };
    QPoint local;
    if (inside(m_panel, local)) {
        hit.area = Area::GroupPanel;
        return hit;
    }
    if (inside(m_header->viewport(), local)) {
        hit.area = Area::Header;
        hit.column = m_header->logicalIndexAt(local.x());
        return hit;
    }
    if (inside(m_footer, local)) {
        hit.area = Area::GridFooter;
        // The footer has no sections of its own; its columns lie under the header's, so the header
        // answers for it. Past the last section this gives -1.
        hit.column = m_header->logicalIndexAt(local.x());
        return hit;
    }
    if (inside(m_body->viewport(), local)) {
        const long long line = m_body->lineAtY(local.y());
        // Below the last line the hit stays as it was made, with no line and no column.
        if (line < 0)
            return hit;
        const GroupingCore::Line l = m_model.line(size_t(line));
        hit.line = line;
        hit.column = m_header->logicalIndexAt(local.x());
        hit.group = l.kind == GroupingCore::LineKind::Data ? GroupRef() : l.group;
        hit.area = l.kind == GroupingCore::LineKind::Group  ? Area::GroupRow
            : l.kind == GroupingCore::LineKind::GroupFooter ? Area::GroupFooter
                                                            : Area::DataRow;
    }
    return hit;
}

QMenu *GroupingGrid::columnMenu(int column)
{
    const GroupingTexts &t = texts().grouping;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto order = sortOrder(column);
    auto addSort = [&](const QString &text, Qt::SortOrder o) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(order == o);
        connect(a, &QAction::triggered, this, [this, column, o] { sortOnly(column, o); });
    };
    addSort(t.sortAscending, Qt::AscendingOrder);
    addSort(t.sortDescending, Qt::DescendingOrder);
    menu->addSeparator();
    QAction *group = menu->addAction(t.groupByColumn);
    group->setEnabled(canGroupBy(column));
    connect(group, &QAction::triggered, this, [this, column] { groupBy(column); });
    QAction *hide = menu->addAction(t.hideColumn);
    connect(hide, &QAction::triggered, this, [this, column] { setColumnVisible(column, false); });
    QAction *chooser = menu->addAction(t.columnChooser);
    chooser->setCheckable(true);
    chooser->setChecked(isColumnChooserShown());
    connect(chooser, &QAction::triggered, this, [this] { setColumnChooserShown(!isColumnChooserShown()); });
    menu->addSeparator();
    QMenu *align = menu->addMenu(t.alignment);
    auto *alignGroup = new QActionGroup(align);
    // The vertical bits are masked off, or no entry would compare equal for a column that has them
    // set.
    const Qt::Alignment current = m_columns[size_t(column)].alignment & Qt::AlignHorizontal_Mask;
    for (const auto &[text, a] : {std::pair {t.alignLeft, Qt::AlignLeft}, std::pair {t.alignRight, Qt::AlignRight},
                                  std::pair {t.alignCenter, Qt::AlignHCenter}}) {
        QAction *act = align->addAction(text);
        act->setCheckable(true);
        act->setChecked(current == a);
        alignGroup->addAction(act);
        // The init capture copies the loop's structured binding into the slot.
        connect(act, &QAction::triggered, this, [this, column, a = a] { setColumnAlignment(column, a); });
    }
    QAction *fit = menu->addAction(t.bestFit);
    connect(fit, &QAction::triggered, this, [this, column] { bestFitColumn(column); });
    menu->addSeparator();
    QAction *fitAll = menu->addAction(t.bestFitAll);
    connect(fitAll, &QAction::triggered, this, [this] { bestFitAllColumns(); });
    return menu;
}

QMenu *GroupingGrid::summaryMenu(Place place, int column, GroupRef)
{
    const GroupingTexts &t = texts().grouping;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *group = new QActionGroup(menu);
    const SummaryType current = summary(place, column);
    auto add = [&](const QString &text, SummaryType type) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(current == type);
        // Types that do not suit the field stay visible but cannot be chosen, so the menu looks
        // the same for each column.
        a->setEnabled(summaryAllowed(column, type));
        a->setData(int(type));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, place, column, type] { setSummary(place, column, type); });
    };
    add(t.sum, SummaryType::Sum);
    add(t.min, SummaryType::Min);
    add(t.max, SummaryType::Max);
    add(t.count, SummaryType::Count);
    add(t.average, SummaryType::Average);
    menu->addSeparator();
    add(t.none, SummaryType::None);
    return menu;
}

QMenu *GroupingGrid::groupMenu(GroupRef)
{
    const GroupingTexts &t = texts().grouping;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(t.expandAll), &QAction::triggered, this, [this] { expandAll(); });
    connect(menu->addAction(t.collapseAll), &QAction::triggered, this, [this] { collapseAll(); });
    return menu;
}

void GroupingGrid::popupMenu(QMenu *menu, const QPoint &globalPos)
{
    // One menu at a time: an earlier one is closed, unless it is the very menu being shown again.
    if (m_openMenu && m_openMenu != menu)
        m_openMenu->close();
    m_openMenu = menu;
    menu->popup(globalPos);
}

// ---------------------------------------------------------------- column chooser

bool GroupingGrid::isColumnChooserShown() const
{
    return m_chooser && m_chooser->isVisible();
}

void GroupingGrid::setColumnChooserShown(bool on)
{
    if (on) {
        if (!m_chooser)
            m_chooser = new ColumnChooser(*this);
        m_chooser->refresh();
        // Placed only when it was hidden, so a chooser already open stays where the user has put
        // it.
        if (!m_chooser->isVisible())
            m_chooser->placeBeside(*this);
        m_chooser->show();
        m_chooser->raise();
    } else if (m_chooser) {
        m_chooser->close();
    }
}

QWidget *GroupingGrid::columnChooser() const
{
    return m_chooser;
}

// ---------------------------------------------------------------- parts

QWidget *GroupingGrid::groupPanel() const
{
    return m_panel;
}
QHeaderView *GroupingGrid::header() const
{
    return m_header;
}
QWidget *GroupingGrid::body() const
{
    return m_body;
}
QWidget *GroupingGrid::bodyViewport() const
{
    return m_body->viewport();
}
QWidget *GroupingGrid::footer() const
{
    return m_footer;
}
QRect GroupingGrid::groupButtonRect(int level) const
{
    return m_panel->buttonRect(level);
}

// ---------------------------------------------------------------- drag and drop

QMimeData *GroupingGrid::columnMime(const GroupingGrid *grid, int column, const QString &from)
{
    auto *mime = new QMimeData;
    // The data reads as grid address, column and origin, split by semicolons, like
    // "address;3;origin". The origin must hold no semicolon, or readColumnMime() would count more
    // than three parts and refuse it.
    mime->setData(QString::fromLatin1(kColumnMime),
                  QStringLiteral("%1;%2;%3").arg(quintptr(grid)).arg(column).arg(from).toLatin1());
    return mime;
}

bool GroupingGrid::readColumnMime(const QMimeData *mime, const GroupingGrid *grid, int &column, QString &from)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kColumnMime)))
        return false;
    const QStringList parts = QString::fromLatin1(mime->data(QString::fromLatin1(kColumnMime))).split(QLatin1Char(';'));
    // The address is only compared, never followed; it refuses columns dragged from another grid,
    // whose indexes mean nothing here.
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(grid))
        return false;
    column = parts[1].toInt();
    from = parts[2];
    return column >= 0 && column < grid->columnCount();
}

int GroupingGrid::groupLevelAt(const QPoint &panelPos) const
{
    const int levels = int(m_core->grouping().size());
    // A drop left of a button's middle goes before it: with middles at 50 and 150, x = 100 gives
    // level 1 and x = 200 gives 2, after the last.
    for (int l = 0; l < levels; ++l)
        if (panelPos.x() < m_panel->buttonRect(l).center().x())
            return l;
    return levels;
}

void GroupingGrid::dropOnPanel(int column, const QPoint &panelPos)
{
    // The level is taken before anything changes, while the buttons are still where the user
    // dropped.
    const int level = groupLevelAt(panelPos);
    if (!groupColumns().contains(column) && !m_columns[size_t(column)].visible)
        setColumnVisible(column, true);
    groupBy(column, level);
}

void GroupingGrid::dropOnHeader(int column, const QPoint &headerPos)
{
    // Dropping on the titles takes a grouped column out of the groups; for one that is not grouped
    // this does nothing.
    ungroup(column);
    if (!m_columns[size_t(column)].visible)
        setColumnVisible(column, true);
    // Looked up after the column is shown, since that shifts the sections.
    int target = m_header->visualIndexAt(headerPos.x());
    if (target < 0) {
        target = m_header->count() - 1;
    } else {
        const int logical = m_header->logicalIndex(target);
        const int start = m_header->sectionViewportPosition(logical);
        // The right half of a section means after it. The moved column then leaves its own place,
        // which shifts later positions back by one: column 0 dropped on the right half of position
        // 2 gives 3, then 2.
        if (headerPos.x() > start + m_header->sectionSize(logical) / 2)
            ++target;
        if (m_header->visualIndex(column) < target)
            --target;
    }
    moveColumn(column, target);
}

void GroupingGrid::groupButtonDragFinished(int column, Qt::DropAction result)
{
    // A drag that no target accepted pulls the column out of the groups.
    if (result == Qt::IgnoreAction)
        ungroup(column);
}

// ---------------------------------------------------------------- events

bool GroupingGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *w = qobject_cast<QWidget *>(watched);
        auto *me = static_cast<QMouseEvent *>(event);
        if (w) {
            // Reported in the grid's coordinates, the ones hitTest() takes, whichever part the
            // button was released over.
            const QPoint pos = w->mapTo(this, me->position().toPoint());
            emit mouseReleased(me->button(), me->modifiers(), pos, me->globalPosition().toPoint());
        }
    }
    // The event is only watched, so the part still handles the release itself.
    return QWidget::eventFilter(watched, event);
}

void GroupingGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A hidden grid put off its build and its repaints, so both are made up for here.
    contentChanged();
}

void GroupingGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // The height is fixed and does not follow the font by itself; it must match the one set in
        // the constructor.
        m_header->setFixedHeight(fontMetrics().height() + 10);
        m_panel->updateGeometry();
        m_footer->updateGeometry();
        updateScrollBars();
    }
    QWidget::changeEvent(event);
}

} // namespace widgets
