/*
 * Describes the grid, its rows and its panels to assistive technology. Qt calls groupingFactory()
 * with an object, and the factory picks the interface for the grid itself or for a direct child of
 * it. The table makes cells on demand in cell(), registers them with Qt's cache and keeps their
 * ids in m_cells. A cell stores just its row and column and reads the grid through the table at
 * every question. When the grid reports a change, the table drops its cells, and later questions
 * make new ones.
 */
#include "groupingaccessible.h"

#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/grouping/groupinggridparts.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

namespace widgets {

class GroupingTableAccessible;

// One cell of the rows, or a column header (row -1). It has no object of its
// own: the table registers it with the accessibility cache, hands it out by
// its id and deletes it whenever the lines change and when the table goes,
// so no client ever reaches a cell that outlives its grid.
class GroupingCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GroupingCellAccessible(GroupingTableAccessible *table, int row, int column)
        : m_table(table)
        , m_row(row)
        , m_column(column)
    {
    }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // A header cell has row -1 and is no table cell, so it does not offer this interface.
        if (type == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

    int row() const { return m_row; }
    int column() const { return m_column; }
    const GroupingTableAccessible *owner() const { return m_table; }

private:
    GroupingTableAccessible *m_table;
    int m_row;
    int m_column;
};

// The grid's rows as a table: every line is a row, every visible
// column a column; a group row's text is its first cell.
class GroupingTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GroupingTableAccessible(GroupingBody *body, GroupingGrid *grid)
        : QAccessibleWidget(body, QAccessible::Table)
        , m_grid(grid)
    {
        // the lines change under the cells: they are made again when asked
        m_connections << QObject::connect(grid, &GroupingGrid::contentsChanged, body, [this] { changed(); })
                      << QObject::connect(grid, &GroupingGrid::layoutChanged, body, [this] { changed(); })
                      << QObject::connect(grid, &GroupingGrid::focusedLineChanged, body,
                                          [this](long long line) { focusMoved(line); });
    }

    ~GroupingTableAccessible() override
    {
        // The slots capture this table, while their context object is the body, which may live
        // longer; cut first, they cannot run on a table being destroyed.
        for (const QMetaObject::Connection &c : std::as_const(m_connections))
            QObject::disconnect(c);
        dropCells();
    }

    GroupingGrid *grid() const { return m_grid; }
    bool isValid() const override { return m_grid && QAccessibleWidget::isValid(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *parent() const override
    {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && m_grid) {
            // An accessible name set on the grid wins; the window title stands in when there is
            // none.
            const QString name = m_grid->accessibleName();
            return name.isEmpty() ? m_grid->windowTitle() : name;
        }
        return QAccessibleWidget::text(t);
    }

    // ---- children: the column headers first, then the cells line by line
    int childCount() const override
    {
        const int columns = columnCount();
        // With 3 columns and 2 lines there are 9 children: 0 to 2 are the headers, 3 to 5 the
        // first line, 6 to 8 the second.
        return columns + rowCount() * columns;
    }

    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        // The test for no columns also guards the division below.
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        if (index < columns)
            return cell(-1, index);
        // With 3 columns, child 7 is (7 - 3) / 3 = row 1 and (7 - 3) % 3 = column 1.
        return cell((index - columns) / columns, (index - columns) % columns);
    }

    int indexOfChild(const QAccessibleInterface *iface) const override
    {
        const auto *cell = dynamic_cast<const GroupingCellAccessible *>(iface);
        // A null interface fails the cast as well, and a cell of another table has no place among
        // these children.
        if (!cell || cell->owner() != this)
            return -1;
        const int columns = columnCount();
        // The reverse of child(): with 3 columns, row 1 and column 1 give 3 + 1 * 3 + 1 = 7.
        return cell->row() < 0 ? cell->column() : columns + cell->row() * columns + cell->column();
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!m_grid)
            return nullptr;
        // The point comes in screen coordinates, while hitTest() expects the grid's own.
        const QPoint pos = m_grid->mapFromGlobal(QPoint(x, y));
        const GroupingGrid::Hit hit = m_grid->hitTest(pos);
        // The hit names a logical column, but cells are numbered by their place among the visible
        // ones, so moved or hidden columns are translated here.
        const int column = int(m_grid->visibleColumns().indexOf(hit.column));
        if (column < 0)
            return nullptr;
        if (hit.area == GroupingGrid::Area::Header)
            return cell(-1, column);
        // A group row's text runs across the whole line, so a point over a later column still
        // belongs to its first cell.
        if (hit.line >= 0)
            return cell(int(hit.line), hit.area == GroupingGrid::Area::GroupRow ? 0 : column);
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!m_grid || !widget()->hasFocus())
            return nullptr;
        // Focus in the grid is on a line, not on a cell; the line's first cell stands for it. With
        // no focused line this is -1 and there is no focus child.
        const long long line = m_grid->focusedLine();
        return line >= 0 && line < rowCount() ? cell(int(line), 0) : nullptr;
    }

    // ---- the table
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Header cells have row -1 and are not handed out here; they are reached through child()
        // or columnHeaderCells().
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> out;
        // Selection goes by whole rows, so a selected line adds one cell for each visible column.
        for (int row : selectedRows())
            for (int c = 0; c < columnCount(); ++c)
                out << cell(row, c);
        return out;
    }
    QString columnDescription(int column) const override
    {
        const int logical = logicalColumn(column);
        return logical >= 0 ? m_grid->column(logical).title : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return m_grid ? int(m_grid->visibleColumns().size()) : 0; }
    int rowCount() const override
    {
        // The cap keeps childCount() within int: at 33554431 lines, 63 columns make 63 * 33554432
        // = 2113929216 children with the headers, still below INT32_MAX.
        return m_grid ? int(std::min<size_t>(m_grid->lineCount(), size_t(INT32_MAX / 64))) : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> out;
        if (!m_grid)
            return out;
        // The grid keeps its selection by row id, while clients ask by line, so ids are turned
        // into lines. A row without a line, or with one past the cap of rowCount(), is left out.
        const std::vector<db::RowId> rows = m_grid->selectedRows();
        const GroupingModel &model = m_grid->model();
        for (db::RowId row : rows) {
            const long long line = model.lineOfRow(row);
            if (line >= 0 && line < rowCount())
                out << int(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        if (!m_grid || row < 0 || row >= rowCount())
            return false;
        // Group rows and group footers are lines too, but only data rows can be selected.
        const GroupingCore::Line line = m_grid->model().line(size_t(row));
        return line.kind == GroupingCore::LineKind::Data && m_grid->isSelected(line.row);
    }
    bool selectRow(int row) override
    {
        if (!m_grid || row < 0 || row >= rowCount())
            return false;
        // Control makes setFocusedLine() toggle the row and leave the other selected rows alone;
        // without the test, a row already selected would lose its selection. The call also moves
        // the focus and scrolls to the line.
        if (!isRowSelected(row))
            m_grid->setFocusedLine(row, Qt::ControlModifier);
        return true;
    }
    bool unselectRow(int row) override
    {
        if (!m_grid || row < 0 || row >= rowCount())
            return false;
        // The same toggle, used here to take the row out of the selection, hence the opposite
        // test.
        if (isRowSelected(row))
            m_grid->setFocusedLine(row, Qt::ControlModifier);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override { dropCells(); }

    // ---- for the cells
    int logicalColumn(int column) const
    {
        // The way back from a visible position to the header's logical index: with column 2 moved
        // to the front, position 0 gives 2. A position out of range gives -1.
        if (!m_grid)
            return -1;
        const QList<int> visible = m_grid->visibleColumns();
        return column >= 0 && column < visible.size() ? visible[column] : -1;
    }

    // Where a line is drawn in the rows' viewport; empty when scrolled away.
    QRect lineRect(int row) const
    {
        // Lines above the first shown one have no place in the viewport.
        if (!m_grid || row < m_grid->firstVisibleLine())
            return {};
        const QWidget *viewport = m_grid->bodyViewport();
        const GroupingModel &model = m_grid->model();
        int top = 0;
        for (long long i = m_grid->firstVisibleLine(); i < row; ++i) {
            // Heights are added up line by line because a data row with a preview is taller than
            // other lines. With heights of 20 and 38, a first line that is a group row and a
            // second that is a data row put the third at 58. Stopping at the viewport's height
            // bounds the walk by what fits on screen, even for a row a million lines down.
            top += m_grid->lineHeightOf(model.line(size_t(i)));
            if (top >= viewport->height())
                return {};
        }
        // The row is not checked against the line count here, so a caller must do so first, as
        // rect() does through isValid().
        return {0, top, viewport->width(), m_grid->lineHeightOf(model.line(size_t(row)))};
    }

    QAccessibleInterface *cell(int row, int column) const
    {
        // Row and column share one key, the row in the upper half. Adding 1 turns the headers' row
        // -1 into 0, so row 2, column 5 becomes 3 in the upper half and 5 in the lower.
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        auto it = m_cells.find(key);
        // Qt's cache may no longer know a stored id; then a new cell takes its place under the
        // same key.
        if (it != m_cells.end())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(it->second))
                return known;
        // Asking for a cell is const to the client though it creates one, hence the cast here and
        // the mutable map.
        auto *made = new GroupingCellAccessible(const_cast<GroupingTableAccessible *>(this), row, column);
        // Registering hands the cell over to Qt's cache; dropCells() later deletes it there by its
        // id, so nobody else may delete it.
        m_cells[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }

private:
    void dropCells()
    {
        // taken first: deleting may call back into the table
        const auto cells = std::move(m_cells);
        // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly
        // before any callback can look into it.
        m_cells.clear();
        for (const auto &entry : cells)
            QAccessible::deleteAccessibleInterface(entry.second);
    }

    void changed()
    {
        // With no cell handed out there is nothing to drop, and no event is sent.
        if (m_cells.empty())
            return;
        if (QAccessible::isActive()) {
            // tells the clients, and comes back through modelChange
            QAccessibleTableModelChangeEvent event(widget(), QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&event);
        }
        // Still needed when accessibility is inactive and no event was sent; after modelChange()
        // has run it finds an empty map and does nothing.
        dropCells();
    }

    void focusMoved(long long line)
    {
        // Focus is announced only while the body has the keyboard focus; a line that moved in a
        // grid the user is not in stays silent.
        if (!QAccessible::isActive() || !m_grid || !widget()->hasFocus() || line < 0 || line >= rowCount())
            return;
        // The event identifies its target by the interface's id, which cell() has already
        // registered.
        QAccessibleEvent event(cell(int(line), 0), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }

    QPointer<GroupingGrid> m_grid;
    QList<QMetaObject::Connection> m_connections;
    mutable std::unordered_map<quint64, QAccessible::Id> m_cells;
};

// ---------------------------------------------------------------- cells

bool GroupingCellAccessible::isValid() const
{
    // A cell remembers numbers, not a row, so its validity is a matter of the present counts. A
    // header's row -1 passes the row test even in a grid without lines.
    const GroupingGrid *grid = m_table->grid();
    return grid && m_column < m_table->columnCount() && m_row < m_table->rowCount();
}

QWindow *GroupingCellAccessible::window() const
{
    return m_table->window();
}

QAccessibleInterface *GroupingCellAccessible::parent() const
{
    return m_table;
}

QAccessibleInterface *GroupingCellAccessible::table() const
{
    return m_table;
}

QString GroupingCellAccessible::text(QAccessible::Text t) const
{
    // The name is the one text a cell gives; other kinds, such as descriptions, come back empty.
    if (t != QAccessible::Name || !isValid())
        return {};
    const GroupingGrid *grid = m_table->grid();
    const int logical = m_table->logicalColumn(m_column);
    if (m_row < 0)
        return logical >= 0 ? grid->column(logical).title : QString();
    const GroupingModel &model = grid->model();
    const GroupingCore::Line line = model.line(size_t(m_row));
    // The whole group text belongs to the first cell; the others are empty, so that a client
    // reading along the line hears it once.
    if (line.kind == GroupingCore::LineKind::Group)
        return m_column == 0 ? model.groupRowText(line.group) : QString();
    return model.lineText(size_t(m_row), logical);
}

QRect GroupingCellAccessible::rect() const
{
    if (!isValid())
        return {};
    const GroupingGrid *grid = m_table->grid();
    const int logical = m_table->logicalColumn(m_column);
    const QHeaderView *header = grid->header();
    if (m_row < 0) {
        // Section positions in the viewport already include the horizontal scroll, as the grid
        // sets the header's offset from the body's scroll bar.
        const QRect local(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), header->height());
        return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    const QRect line = m_table->lineRect(m_row);
    if (line.isEmpty())
        return {};
    QRect local = line;
    // The first cell of a group row keeps the full line's width. Other cells take the line's
    // height and top, and the left edge and width of their header section.
    if (grid->model().line(size_t(m_row)).kind != GroupingCore::LineKind::Group || m_column != 0)
        local =
            QRect(header->sectionViewportPosition(logical), line.top(), header->sectionSize(logical), line.height());
    return QRect(grid->bodyViewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role GroupingCellAccessible::role() const
{
    if (m_row < 0)
        return QAccessible::ColumnHeader;
    // A stale cell must not read its line, which may be past the end, so validity is tested before
    // the model is asked. The tree item role fits the expanded and collapsed states that state()
    // reports for the same cell.
    if (m_column == 0 && isValid()
        && m_table->grid()->model().line(size_t(m_row)).kind == GroupingCore::LineKind::Group)
        return QAccessible::TreeItem;
    return QAccessible::Cell;
}

QAccessible::State GroupingCellAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.readOnly = true;
    // lineRect() gives an empty rectangle for a line scrolled out of the viewport, and that shows
    // up here as off screen.
    if (rect().isEmpty())
        s.offscreen = true;
    // Headers have no line to read: the index below would be made from -1.
    if (m_row < 0)
        return s;
    const GroupingGrid *grid = m_table->grid();
    const GroupingModel &model = grid->model();
    const GroupingCore::Line line = model.line(size_t(m_row));
    if (line.kind == GroupingCore::LineKind::Data) {
        s.selectable = true;
        s.multiSelectable = true;
        s.selected = grid->isSelected(line.row);
    }
    if (line.kind == GroupingCore::LineKind::Group && m_column == 0) {
        s.expandable = true;
        s.expanded = model.isExpanded(line.group);
        s.collapsed = !s.expanded;
    }
    s.focusable = true;
    // The viewport's parent is the body, which holds the keyboard focus. The focused line decides,
    // so all cells of that line carry the flag.
    s.focused = grid->bodyViewport()->parentWidget()->hasFocus() && grid->focusedLine() == m_row;
    return s;
}

bool GroupingCellAccessible::isSelected() const
{
    return isValid() && m_table->isRowSelected(m_row);
}

QList<QAccessibleInterface *> GroupingCellAccessible::columnHeaderCells() const
{
    if (!isValid())
        return {};
    return {m_table->cell(-1, m_column)};
}

// ---------------------------------------------------------------- the other parts

namespace {

// The grid as one pane: its group panel, its rows and its footer; the
// titles are the rows' column headers.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(GroupingGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Pane)
    {
    }
    GroupingGrid *grid() const { return static_cast<GroupingGrid *>(widget()); }

    QList<QWidget *> parts() const
    {
        QList<QWidget *> out;
        // While the grid is hidden, isVisible() is false for its parts too, so the second test
        // lists them all instead of none. In a shown grid, a part hidden by itself is left out.
        for (QWidget *w : {grid()->groupPanel(), grid()->body(), grid()->footer()})
            if (w->isVisible() || !grid()->isVisible())
                out << w;
        return out;
    }
    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> all = parts();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *iface) const override
    {
        // Cells have no object, so they cast to null and are not found among the parts.
        return iface ? int(parts().indexOf(qobject_cast<QWidget *>(iface->object()))) : -1;
    }
};

// The group panel: the prompt while nothing is grouped, else the grouped
// columns from the outer level in.
class PanelAccessible : public QAccessibleWidget {
public:
    PanelAccessible(GroupPanel *panel, GroupingGrid *grid)
        : QAccessibleWidget(panel, QAccessible::StaticText)
        , m_grid(grid)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if ((t != QAccessible::Name && t != QAccessible::Value) || !m_grid)
            return QAccessibleWidget::text(t);
        // The panel answers the same text for name and value. Grouped by two columns titled
        // Country and City it reads "Country, City".
        const QList<int> groups = m_grid->groupColumns();
        if (groups.isEmpty())
            return m_grid->panelPrompt();
        QStringList titles;
        for (int c : groups)
            titles << m_grid->column(c).title;
        return titles.join(QStringLiteral(", "));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }

private:
    QPointer<GroupingGrid> m_grid;
};

// The summary footer: each summed column's title and total.
class FooterAccessible : public QAccessibleWidget {
public:
    FooterAccessible(GroupingFooter *footer, GroupingGrid *grid)
        : QAccessibleWidget(footer, QAccessible::Footer)
        , m_grid(grid)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if ((t != QAccessible::Name && t != QAccessible::Value) || !m_grid)
            return QAccessibleWidget::text(t);
        QStringList parts;
        // Columns without a total are skipped, so two summed columns read like "Price: 10; Amount:
        // 25", in the order shown on screen.
        for (int c : m_grid->visibleColumns())
            if (const QString total = m_grid->footerText(c); !total.isEmpty())
                parts << m_grid->column(c).title + QStringLiteral(": ") + total;
        return parts.join(QStringLiteral("; "));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }

private:
    QPointer<GroupingGrid> m_grid;
};

QAccessibleInterface *groupingFactory(const QString &, QObject *object)
{
    // Null tells Qt that this factory has nothing for the object. The class name Qt passes is
    // ignored; the object's own type decides.
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (auto *grid = qobject_cast<GroupingGrid *>(widget))
        return new GridAccessible(grid);
    // The parts are recognised under the grid as their direct parent; deeper widgets, such as
    // viewports, are left to others.
    auto *grid = qobject_cast<GroupingGrid *>(widget->parentWidget());
    if (!grid)
        return nullptr;
    if (auto *body = dynamic_cast<GroupingBody *>(widget))
        return new GroupingTableAccessible(body, grid);
    if (auto *panel = dynamic_cast<GroupPanel *>(widget))
        return new PanelAccessible(panel, grid);
    if (auto *footer = dynamic_cast<GroupingFooter *>(widget))
        return new FooterAccessible(footer, grid);
    return nullptr;
}

} // namespace

void installGroupingAccessibility()
{
    // A static local is initialised once, so the call made by each later grid's constructor does
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(groupingFactory);
        return true;
    }();
    (void)installed;
}

} // namespace widgets
