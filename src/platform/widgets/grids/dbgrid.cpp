/*
 * Turns a table view over a data set into a grid with sort markers in the titles, columns frozen
 * at the left, a footer row, selection by kind and search while typing. The list of marked columns
 * holds the sort order, and the header, the footer and the layouts all work from it. Frozen
 * columns are a second view on the same model and selection, which must follow every change of
 * width, row height and scroll position in the main view. The footer lies in a margin kept free
 * below the viewport, so font, layout and resize changes end in the geometry updates.
 */
#include "dbgrid.h"

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/titleheader.h>

#include <platform/db/dataset.h>
#include <platform/db/errors.h>

#include <platform/widgets/guard.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace widgets {

// Column titles that act as buttons and show the sort markers. Sections are
// not "clickable" in Qt's sense, so a click selects no column by itself; a
// press and release on the same title without a resize is a title click.
class DbGridHeader : public TitleHeader {
public:
    explicit DbGridHeader(DbGrid *grid, QWidget *parent)
        : TitleHeader(Qt::Horizontal, parent)
        , m_grid(grid)
    {
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        // Any section resize between press and release marks the gesture as a resize, so dragging
        // a border never ends as a title click.
        connect(this, &QHeaderView::sectionResized, this, [this] { m_resized = true; });
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressPos = e->position().toPoint();
        // Only the left button arms a title click. -1 means no click is pending, and it is also
        // what logicalIndexAt gives beside the last section.
        m_pressed = e->button() == Qt::LeftButton ? logicalIndexAt(m_pressPos) : -1;
        m_resized = false;
        QHeaderView::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QHeaderView::mouseReleaseEvent(e);
        const QPoint pos = e->position().toPoint();
        const int section = m_pressed;
        // Cleared before the checks below, so a rejected release cannot leave a press armed for
        // the next one.
        m_pressed = -1;
        // The pointer may drift up to 4 pixels, counted as horizontal plus vertical distance: 2
        // across and 2 down still clicks, 3 across and 2 down does not.
        if (section < 0 || m_resized || logicalIndexAt(pos) != section || (pos - m_pressPos).manhattanLength() > 4)
            return;
        const int left = sectionViewportPosition(section);
        const int right = left + sectionSize(section);
        // right is one past the last pixel, so in a section of 100 pixels starting at 0 the clicks
        // at x 4 to 96 count.
        if (pos.x() - left <= 3 || right - pos.x() <= 3)
            return; // on a border: that is for resizing
        const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl or Shift selects columns instead of sorting. If column selection is not allowed,
        // the modifiers are ignored and the click counts as a plain one.
        if (mods && (m_grid->allowedSelections() & DbGrid::Selection::Columns)) {
            m_grid->selectColumnByTitle(section, mods);
            return;
        }
        m_grid->clickTitle(section);
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        TitleHeader::paintSection(painter, rect, logicalIndex);
        if (logicalIndex < 0 || logicalIndex >= m_grid->columnCount())
            return;
        const SortMarker marker = m_grid->sortMarker(logicalIndex);
        if (marker == SortMarker::None)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int h = kMarkerHalf;
        // The triangle is 8 pixels wide and its right corner stays 4 pixels inside the section.
        // reservedSpace() counts the same measures, so change both together.
        const int cx = rect.right() - h - kMarkerPad;
        const int cy = rect.center().y();
        QPainterPath path;
        // Ascending points up: its base lies 2 pixels below the middle and its tip 4 above.
        // Descending is the mirror image.
        if (marker == SortMarker::Ascending) {
            path.moveTo(cx - h, cy + h / 2.0);
            path.lineTo(cx + h, cy + h / 2.0);
            path.lineTo(cx, cy - h);
        } else {
            path.moveTo(cx - h, cy - h / 2.0);
            path.lineTo(cx + h, cy - h / 2.0);
            path.lineTo(cx, cy + h);
        }
        path.closeSubpath();
        painter->fillPath(path, palette().color(QPalette::ButtonText));
        // The position is worth showing only when several columns are marked. It stands directly
        // left of the triangle, in the width that numberWidth() gives.
        if (m_grid->markedColumns().size() > 1) {
            painter->setFont(numberFont());
            painter->setPen(palette().color(QPalette::ButtonText));
            const QRect numRect(cx - h - 1 - numberWidth(), rect.top(), numberWidth(), rect.height());
            painter->drawText(numRect, Qt::AlignRight | Qt::AlignVCenter,
                              QString::number(m_grid->sortPosition(logicalIndex)));
        }
        painter->restore();
    }

private:
    static constexpr int kMarkerHalf = 4;
    static constexpr int kMarkerPad = 4;

    QFont numberFont() const
    {
        // The number is drawn at 70 percent of the header font, so 13 pixels become 9, but not
        // below 6 pixels or 5 points. A font sized in points reports a pixel size of -1 and takes
        // the second branch.
        QFont f = font();
        if (f.pixelSize() > 0)
            f.setPixelSize(std::max(6, f.pixelSize() * 7 / 10));
        else
            f.setPointSizeF(std::max(5.0, f.pointSizeF() * 0.7));
        return f;
    }

    int numberWidth() const
    {
        // Measured on the number of marked columns, which is the highest position there is, so
        // each marked title sets aside the same width whatever its own position.
        return QFontMetrics(numberFont())
            .horizontalAdvance(QString::number(std::max<qsizetype>(1, m_grid->markedColumns().size())));
    }

    // What the marker and its sort position take at the section's right.
    int reservedSpace(int logicalIndex) const override
    {
        if (logicalIndex < 0 || logicalIndex >= m_grid->columnCount()
            || m_grid->sortMarker(logicalIndex) == SortMarker::None)
            return 0;
        // A marker alone takes 8 + 4 + 2 = 14 pixels. With several marked columns the number and
        // its gap of one pixel come on top.
        int space = 2 * kMarkerHalf + kMarkerPad + 2;
        if (m_grid->markedColumns().size() > 1)
            space += numberWidth() + 1;
        return space;
    }

    DbGrid *m_grid;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_resized = false;
};

// The footer row below the cells, one text per column, scrolled with them.
class DbGridFooter : public QWidget {
public:
    explicit DbGridFooter(DbGrid *grid)
        : QWidget(grid)
        , m_grid(grid)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        QHeaderView *h = m_grid->horizontalHeader();
        // The footer starts at the grid's frame, under the row header, while section positions
        // count from the viewport. The width of a visible row header makes up the difference.
        const int offset = m_grid->verticalHeader()->isVisible() ? m_grid->verticalHeader()->width() : 0;
        auto drawOne = [&](int c, int x) {
            QRect r(offset + x, 0, h->sectionSize(c), height());
            // Each cell fills its own background first. The frozen cells drawn last rely on this
            // to cover the scrolled cells beneath them.
            p.fillRect(r, palette().color(QPalette::Button));
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            m_grid->drawFooterCell(p, r, c);
        };
        const int frozen = m_grid->frozenColumns();
        for (int c = 0; c < m_grid->columnCount(); ++c)
            if (!h->isSectionHidden(c) && c >= frozen)
                drawOne(c, h->sectionViewportPosition(c));
        // Frozen cells ignore the scroll position and are laid out from the left edge by adding up
        // the widths of the visible ones.
        int x = 0;
        for (int c = 0; c < frozen && c < m_grid->columnCount(); ++c)
            if (!h->isSectionHidden(c)) {
                drawOne(c, x);
                x += h->sectionSize(c);
            }
    }

private:
    DbGrid *m_grid;
};

DbGrid::DbGrid(ui::Dialogs &dialogs, QWidget *parent)
    : DbGridBase(dialogs, parent)
{
    m_header = new DbGridHeader(this, this);
    setHorizontalHeader(m_header);
    watchHeader();
    m_footer = new DbGridFooter(this);
    m_footer->hide();
    // one line a row: a long text ends in "…" (wrapping it in a row of one
    // line would show the same, at several times the cost of every paint)
    setWordWrap(false);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        // Hiding a section reports a size of 0. That is not passed on, because
        // updateFrozenColumns() hides columns in the frozen view itself.
        if (m_frozenView && c < m_frozen && size > 0)
            m_frozenView->setColumnWidth(c, size);
        updateFrozenGeometry();
        m_footer->update();
    });
    // Rows that are fitted or dragged to another height would otherwise drift out of line with the
    // frozen view.
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        if (m_frozenView)
            m_frozenView->setRowHeight(row, size);
    });
    // rows that fit their text fit it again when it changes
    connect(dataModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                if (m_rowsFitText)
                    for (int r = from.row(); r <= to.row(); ++r)
                        fitRow(r);
            });
    connect(dataModel(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (m_rowsFitText)
            for (int r = first; r <= last; ++r)
                fitRow(r);
    });
}

DbGrid::~DbGrid() = default;

// ---------------------------------------------------------------- titles and markers

void DbGrid::setTitleButtons(bool on)
{
    m_titleButtons = on;
}

QString DbGrid::shownTitle(int c) const
{
    // The rectangle has the section's size but starts at 0, so the answer does not depend on how
    // far the grid is scrolled.
    const QRect rect(0, 0, m_header->sectionSize(c), m_header->height());
    return m_header->shownText(c, rect);
}

void DbGrid::clickTitle(int c)
{
    if (c < 0 || c >= columnCount())
        return;
    if (!m_titleButtons) {
        selectColumnByTitle(c, Qt::NoModifier);
        return;
    }
    // Sent before the marker moves on, so a directly connected handler still sees the old one. The
    // marker is read again afterwards, and the cycle none, ascending, descending, none goes on
    // from whatever the handler left.
    emit titleClicked(c);
    if (m_autoSortMarking) {
        const SortMarker next = sortMarker(c) == SortMarker::None ? SortMarker::Ascending
            : sortMarker(c) == SortMarker::Ascending              ? SortMarker::Descending
                                                                  : SortMarker::None;
        setSortMarker(c, next);
        // Only a click on a title notifies here. setSortMarker() does not do so itself, so code
        // that sets markers gets no such call back.
        notifySortMarkersChanged();
    }
}

void DbGrid::setSortMarker(int c, SortMarker marker)
{
    if (c < 0 || c >= columnCount())
        return;
    GridColumn &col = mutableColumn(c);
    // With single marking a new marker takes away all others, both in the columns and in the list.
    // Setting None touches only this column.
    if (marker != SortMarker::None && !m_multiSortMarking) {
        for (const GridColumn *other : std::as_const(m_marked))
            if (other != &col)
                const_cast<GridColumn *>(other)->marker = SortMarker::None;
        m_marked.removeIf([&](const GridColumn *o) { return o != &col; });
    }
    col.marker = marker;
    // The order of m_marked is the sort order. Changing a marked column from ascending to
    // descending keeps its place, while removing its marker and setting it again puts it last.
    if (marker == SortMarker::None)
        m_marked.removeAll(&col);
    else if (!m_marked.contains(&col))
        m_marked.append(&col);
    m_header->viewport()->update();
    if (m_frozenView)
        m_frozenView->horizontalHeader()->viewport()->update();
}

QList<int> DbGrid::markedColumns() const
{
    // Gives column indexes in sort order, not in column order. The list holds columns rather than
    // indexes, so it stays valid when columns are moved.
    QList<int> out;
    for (const GridColumn *c : m_marked) {
        int i = columnIndex(c);
        if (i >= 0)
            out << i;
    }
    return out;
}

int DbGrid::sortPosition(int c) const
{
    if (c < 0 || c >= columnCount())
        return 0;
    // Positions count from 1. 0 stands for a column without a marker or an index out of range.
    const qsizetype i = m_marked.indexOf(&column(c));
    return i < 0 ? 0 : int(i) + 1;
}

void DbGrid::setSortPosition(int c, int position)
{
    if (c < 0 || c >= columnCount())
        return;
    const GridColumn *col = &column(c);
    const qsizetype from = m_marked.indexOf(col);
    if (from < 0 || position < 1)
        return;
    // A position past the end means the last place. With A, B, C marked, moving A to position 2
    // gives B, A, C. An unmarked column or a position below 1 was already turned away above.
    m_marked.move(from, std::min<qsizetype>(position - 1, m_marked.size() - 1));
    m_header->viewport()->update();
}

void DbGrid::clearSortMarkers()
{
    for (auto &c : m_columns)
        c->marker = SortMarker::None;
    m_marked.clear();
    m_header->viewport()->update();
    if (m_frozenView)
        m_frozenView->horizontalHeader()->viewport()->update();
}

void DbGrid::columnsReset()
{
    // columns may have been replaced
    m_marked.removeIf([this](const GridColumn *c) { return columnIndex(c) < 0; });
    // Row heights and the frozen view are worked out from the current columns, so both are brought
    // up to date here. updateFrozenColumns() also lowers the frozen count if fewer columns are
    // left.
    applyRowHeight();
    updateFrozenColumns();
    m_footer->update();
}

// ---------------------------------------------------------------- layouts

DbGrid::ColumnLayout DbGrid::columnLayout(int c) const
{
    const GridColumn &col = column(c);
    // The marker is stored as the number of its enum value, and applyColumnLayouts() reads 1 as
    // descending and 2 as ascending. Renumbering the enum would change the meaning of stored
    // layouts.
    return ColumnLayout {
        c, col.width, int(col.marker), col.visible ? 1 : 0, sortPosition(c), col.dropDownRows, col.dropDownWidth};
}

void DbGrid::applyColumnLayouts(const QHash<QString, ColumnLayout> &byFieldName)
{
    // Layouts are found by the field name of the column now at this index. A column without an
    // entry keeps its settings, and an entry without a column is ignored.
    auto layoutOf = [&](int c) -> const ColumnLayout * {
        auto it = byFieldName.constFind(column(c).fieldName);
        return it == byFieldName.constEnd() ? nullptr : &it.value();
    };
    for (int c = 0; c < columnCount(); ++c) {
        const ColumnLayout *l = layoutOf(c);
        if (!l)
            continue;
        // Each value is optional. A missing one leaves the column as it is, and a width of 0 or
        // less is treated as missing.
        if (l->width && *l->width > 0)
            setColumnWidthPixels(c, *l->width);
        if (l->visible)
            setColumnVisible(c, *l->visible != 0);
        if (l->dropDownRows)
            mutableColumn(c).dropDownRows = *l->dropDownRows;
        if (l->dropDownWidth)
            mutableColumn(c).dropDownWidth = *l->dropDownWidth;
    }
    // markers: the stored ones replace the column's, in sort position order
    QList<QPair<int, const GridColumn *>> marks;
    for (int c = 0; c < columnCount(); ++c) {
        const ColumnLayout *l = layoutOf(c);
        if (!l || !l->marker)
            continue;
        // Taking the marker off also takes the column out of the sort list, so the loop below can
        // append the columns in the stored order.
        setSortMarker(c, SortMarker::None);
        // The key sorts by position first and by column index within it. Among 5 columns, column 3
        // at position 2 gets 2003, and column 1 without a position gets 6001 and comes later.
        if (*l->marker == 1 || *l->marker == 2)
            marks.append({l->sortPosition.value_or(columnCount() + 1) * 1000 + c, &column(c)});
    }
    std::sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &m : marks) {
        const int c = columnIndex(m.second);
        setSortMarker(c, *layoutOf(c)->marker == 1 ? SortMarker::Descending : SortMarker::Ascending);
    }
    // positions last: a column without one keeps its place among the others
    QList<QPair<int, int>> keys;
    for (int c = 0; c < columnCount(); ++c) {
        const ColumnLayout *l = layoutOf(c);
        // A column without a stored position uses its current index, and the stable sort settles
        // ties by current order. If only C of A, B, C is stored, at position 0, the keys are 0, 1,
        // 0 and the result is A, C, B.
        keys.append({l && l->position ? *l->position : c, c});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<int> order;
    for (const auto &k : keys)
        order << k.second;
    setColumnOrder(order);
}

// ---------------------------------------------------------------- rows

void DbGrid::fontChanged()
{
    applyRowHeight();
    updateFrozenColumns();
}

void DbGrid::setRowHeight(int pixels)
{
    // A height in pixels takes precedence over the number of lines until setRowLines() sets it
    // back to 0.
    m_rowHeight = std::max(1, pixels);
    applyRowHeight();
}

int DbGrid::rowHeight() const
{
    // This is the common height of rows, not that of a certain row. A row fitted to its text may
    // be higher.
    return verticalHeader()->defaultSectionSize();
}

void DbGrid::setRowLines(int lines)
{
    m_rowLines = std::max(1, lines);
    m_rowHeight = 0;
    setWordWrap(m_rowLines > 1);
    applyRowHeight();
}

void DbGrid::setRowsFitText(bool on)
{
    m_rowsFitText = on;
    setWordWrap(on || m_rowLines > 1);
    applyRowHeight();
}

void DbGrid::applyRowHeight()
{
    // Without a fixed height the rows follow the font: two lines at a line spacing of 16 give 2 *
    // 16 + 6 = 38 pixels.
    const int h = m_rowHeight > 0 ? m_rowHeight : m_rowLines * fontMetrics().lineSpacing() + 6;
    // The minimum is only ever lowered, so that rows as low as h are possible. A larger h leaves
    // it alone.
    verticalHeader()->setMinimumSectionSize(std::min(h, verticalHeader()->minimumSectionSize()));
    // the header walks every row when its default changes: a million on the failure list
    if (verticalHeader()->defaultSectionSize() != h)
        verticalHeader()->setDefaultSectionSize(h);
    // The frozen view has its own row header and needs the same minimum and default, or its rows
    // would not line up with the grid's.
    if (m_frozenView) {
        m_frozenView->verticalHeader()->setMinimumSectionSize(verticalHeader()->minimumSectionSize());
        m_frozenView->verticalHeader()->setDefaultSectionSize(h);
    }
    // fitting every row is for grids of a few rows (the parameters of one record)
    if (m_rowsFitText && dataModel()->rowCount() <= 1000)
        for (int r = 0; r < dataModel()->rowCount(); ++r)
            fitRow(r);
}

bool DbGrid::rowWraps(int row) const
{
    const QFontMetrics fm = fontMetrics();
    // The space that the style keeps free on both sides of a cell's text. Without it a text that
    // just misses fitting would be taken to fit.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    for (int c = 0; c < dataModel()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const QString text = dataModel()->data(dataModel()->index(row, c)).toString();
        const int room = columnWidth(c) - margins;
        if (text.contains(QLatin1Char('\n')))
            return true;
        // most texts are short enough to fit on any measure
        if (text.size() * fm.maxWidth() > room && fm.horizontalAdvance(text) > room)
            return true;
    }
    return false;
}

// A row is as high as the font wants unless a text of it wraps: only then
// is it measured.
void DbGrid::fitRow(int row)
{
    if (rowWraps(row))
        resizeRowToContents(row);
    else if (QTableView::rowHeight(row) != verticalHeader()->defaultSectionSize())
        QTableView::setRowHeight(row, verticalHeader()->defaultSectionSize());
}

// ---------------------------------------------------------------- frozen columns

void DbGrid::setFrozenColumns(int count)
{
    // The count is limited to the columns present at the time of the call, so calling this before
    // there are columns freezes none.
    m_frozen = std::clamp(count, 0, std::max(0, columnCount()));
    updateFrozenColumns();
    m_footer->update();
}

int DbGrid::frozenWidth() const
{
    int w = 0;
    for (int c = 0; c < m_frozen && c < columnCount(); ++c)
        if (!isColumnHidden(c))
            w += columnWidth(c);
    return w;
}

void DbGrid::updateFrozenColumns()
{
    // The lower count is kept: columns added later do not become frozen again by themselves.
    if (m_frozen > columnCount())
        m_frozen = columnCount();
    if (m_frozen == 0) {
        dropFrozenView();
        return;
    }
    if (!m_frozenView)
        makeFrozenView();
    m_frozenView->horizontalHeader()->setFont(horizontalHeader()->font());
    m_frozenView->horizontalHeader()->setPalette(horizontalHeader()->palette());
    m_frozenView->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    // The frozen view shows the whole model with the other columns hidden, so a column index means
    // the same in both views.
    for (int c = 0; c < dataModel()->columnCount(); ++c) {
        const bool shown = c < m_frozen && !isColumnHidden(c);
        m_frozenView->setColumnHidden(c, !shown);
        if (shown)
            m_frozenView->setColumnWidth(c, columnWidth(c));
    }
    m_frozenView->setSelectionBehavior(selectionBehavior());
    m_frozenView->show();
    updateFrozenGeometry();
}

// A second view over the same model and selection, laid over the left
// columns; it exists only while columns are frozen, since every model change
// costs it as much as the grid itself.
void DbGrid::makeFrozenView()
{
    m_frozenView = new QTableView(this);
    m_frozenView->setModel(dataModel());
    // This has to follow setModel(), which gives the view a selection model of its own. Sharing
    // the grid's makes a selection in either view appear in both.
    m_frozenView->setSelectionModel(selectionModel());
    m_frozenView->setItemDelegate(itemDelegate());
    m_frozenView->setHorizontalHeader(new DbGridHeader(this, m_frozenView));
    // Keyboard input and editing stay with the grid. The frozen view shows cells and takes mouse
    // input only.
    m_frozenView->setFocusPolicy(Qt::NoFocus);
    m_frozenView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frozenView->verticalHeader()->hide();
    m_frozenView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozenView->verticalHeader()->setMinimumSectionSize(verticalHeader()->minimumSectionSize());
    m_frozenView->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    // Copies the row heights that already differ from the default. Later changes arrive through
    // the row header's resize signal. The limit of 1000 keeps this short on long lists and matches
    // the one for fitting rows.
    for (int r = 0; r < dataModel()->rowCount() && r < 1000; ++r)
        if (QTableView::rowHeight(r) != verticalHeader()->defaultSectionSize())
            m_frozenView->setRowHeight(r, QTableView::rowHeight(r));
    m_frozenView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozenView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setSelectionMode(selectionMode());
    m_frozenView->setSelectionBehavior(selectionBehavior());
    m_frozenView->setWordWrap(wordWrap());
    // The frozen view must lie above the viewport to cover the columns that scroll beneath it.
    viewport()->stackUnder(m_frozenView);
    m_frozenView->verticalScrollBar()->setValue(verticalScrollBar()->value());
    // The scroll bars drive each other, so the wheel works over either view. This does not loop,
    // since setting a scroll bar to the value it already has sends no signal.
    connect(m_frozenView->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozenView->verticalScrollBar(),
            &QAbstractSlider::setValue);
}

void DbGrid::dropFrozenView()
{
    if (!m_frozenView)
        return;
    m_frozenView->hide();
    // deleteLater() leaves the view alive until control is back in the event loop. Until then it
    // must neither show nor follow the model, and the null pointer tells the other methods that it
    // is gone.
    m_frozenView->setModel(nullptr);
    m_frozenView->deleteLater();
    m_frozenView = nullptr;
}

void DbGrid::updateFrozenGeometry()
{
    if (m_frozen == 0 || !m_frozenView)
        return;
    const int left = (verticalHeader()->isVisible() ? verticalHeader()->width() : 0) + frameWidth();
    // Covers the titles as well as the rows, since the view has its own header. With a row header
    // of 30, a frame of 1 and frozen widths of 80 and 60, it starts at 31 and is 141 wide.
    m_frozenView->setGeometry(left, frameWidth(), frozenWidth() + 1,
                              viewport()->height() + horizontalHeader()->height());
    m_frozenView->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
}

void DbGrid::resizeEvent(QResizeEvent *event)
{
    DbGridBase::resizeEvent(event);
    updateFrozenGeometry();
    updateFooterGeometry();
}

void DbGrid::scrollContentsBy(int dx, int dy)
{
    DbGridBase::scrollContentsBy(dx, dy);
    // The footer is not part of the viewport and does not scroll with it. Vertical scrolling
    // changes nothing in it.
    if (m_footerVisible && dx != 0)
        m_footer->update();
}

QModelIndex DbGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex current = DbGridBase::moveCursor(action, modifiers);
    if (m_frozen > 0 && action == MoveLeft && current.column() >= m_frozen
        && visualRect(current).topLeft().x() < frozenWidth()) {
        // Moving left can end on a cell hidden under the frozen columns. With a scroll value of
        // 200, the cell at 100 and a frozen width of 140, the new value is 160, which puts the
        // cell right beside them.
        const int v = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozenWidth();
        horizontalScrollBar()->setValue(v);
    }
    return current;
}

void DbGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (m_frozen > 0 && index.isValid() && index.column() < m_frozen) {
        // a frozen column never scrolls sideways: only the rows follow
        const int beside = horizontalHeader()->logicalIndexAt(frozenWidth() + 1);
        // The base gets the same row with the column just right of the frozen ones, because the
        // frozen column's own place in the grid may be scrolled far away. If there is no column
        // beside them, the index is used as it is.
        DbGridBase::scrollTo(dataModel()->index(index.row(), beside >= 0 ? beside : index.column()), hint);
        return;
    }
    DbGridBase::scrollTo(index, hint);
}

void DbGrid::updateGeometries()
{
    DbGridBase::updateGeometries();
    if (m_footerVisible) {
        QMargins m = viewportMargins();
        // The footer's strip is reserved after the base has laid out its headers. It is set only
        // when it differs, because new margins cause another layout and would bring control back
        // here.
        if (m.bottom() != rowHeight()) {
            m.setBottom(rowHeight());
            setViewportMargins(m);
        }
    }
    updateFooterGeometry();
    updateFrozenGeometry();
}

// ---------------------------------------------------------------- footer

void DbGrid::setFooterVisible(bool on)
{
    m_footerVisible = on;
    m_footer->setVisible(on);
    // Gives the strip back to the rows. Only the bottom margin is touched, since the others hold
    // the headers. Switching on needs no such step, as updateGeometries() reserves the strip.
    if (!on) {
        QMargins m = viewportMargins();
        m.setBottom(0);
        setViewportMargins(m);
    }
    updateGeometries();
    updateFooterGeometry();
}

void DbGrid::setFooterText(int c, const QString &text)
{
    if (c < 0 || c >= columnCount())
        return;
    // The text belongs to the column and not to the index, so it moves along when columns are
    // reordered.
    mutableColumn(c).footerText = text;
    m_footer->update();
}

void DbGrid::setFooterHook(FooterHook hook)
{
    m_footerHook = std::move(hook);
    m_footer->update();
}

void DbGrid::drawFooterCell(QPainter &painter, const QRect &rect, int c) const
{
    // A footer cell has no row, hence -1. The text and the default flag are read only after the
    // hook has run, and the default drawing happens only if the flag is still set.
    CellDraw cell {column(c), columnField(c), -1, column(c).footerText, false, true};
    if (m_footerHook)
        m_footerHook(painter, rect, cell);
    if (cell.drawDefault)
        painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, cell.text);
}

void DbGrid::updateFooterGeometry()
{
    if (!m_footerVisible)
        return;
    const int h = rowHeight();
    const QRect vp = viewport()->geometry();
    // Sits directly below the viewport, in the margin reserved by updateGeometries(), and reaches
    // from the frame to the viewport's right edge, so it also runs under the row header.
    m_footer->setGeometry(frameWidth(), vp.bottom() + 1, vp.right() + 1 - frameWidth(), h);
    m_footer->raise();
}

// ---------------------------------------------------------------- selection

void DbGrid::setAllowedSelections(Selections s)
{
    m_allowed = s;
}

void DbGrid::selectRows(int first, int last)
{
    if (!(m_allowed & Selection::Rows) || dataModel()->rowCount() == 0 || dataModel()->columnCount() == 0)
        return;
    // The rows may come in either order and may lie outside the grid. In a grid of 10 rows, 12 and
    // 7 select rows 7 to 9.
    first = std::clamp(first, 0, dataModel()->rowCount() - 1);
    last = std::clamp(last, 0, dataModel()->rowCount() - 1);
    QItemSelection sel(dataModel()->index(std::min(first, last), 0),
                       dataModel()->index(std::max(first, last), dataModel()->columnCount() - 1));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void DbGrid::selectRectangle(int top, int left, int bottom, int right)
{
    if (!(m_allowed & Selection::Rectangle) || dataModel()->rowCount() == 0)
        return;
    // The corners are used as given, neither clamped nor swapped, so callers must pass valid
    // indexes with the top left corner first.
    QItemSelection sel(dataModel()->index(top, left), dataModel()->index(bottom, right));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void DbGrid::selectColumns(int first, int last)
{
    if (!(m_allowed & Selection::Columns) || dataModel()->rowCount() == 0)
        return;
    // The two columns may come in either order, but both must exist, as they are not clamped.
    QItemSelection sel(dataModel()->index(0, std::min(first, last)),
                       dataModel()->index(dataModel()->rowCount() - 1, std::max(first, last)));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void DbGrid::selectColumnByTitle(int c, Qt::KeyboardModifiers modifiers)
{
    const int rows = dataModel()->rowCount();
    if (!(m_allowed & Selection::Columns) || rows == 0 || c < 0 || c >= dataModel()->columnCount())
        return;
    auto whole = [&](int column) {
        return QItemSelection(dataModel()->index(0, column), dataModel()->index(rows - 1, column));
    };
    // only a selection of whole columns is added to; any other starts anew
    const bool adding = (modifiers & Qt::ControlModifier) && selectionKind() == SelectionKind::Columns;
    // Shift selects from the anchor to the clicked title in the order shown on screen, leaving out
    // hidden columns. The anchor stays put: from place 2, a click on 5 selects 2 to 5, and a
    // further one on 1 selects 1 to 2. With Ctrl as well, the range is added.
    if ((modifiers & Qt::ShiftModifier) && m_columnAnchor >= 0 && m_columnAnchor < dataModel()->columnCount()) {
        const QHeaderView *header = horizontalHeader();
        int from = header->visualIndex(m_columnAnchor), to = header->visualIndex(c);
        if (from > to)
            std::swap(from, to);
        QItemSelection range;
        for (int v = from; v <= to; ++v) {
            const int column = header->logicalIndex(v);
            if (column >= 0 && !isColumnHidden(column))
                range.merge(whole(column), QItemSelectionModel::Select);
        }
        selectionModel()->select(range, adding ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
        return;
    }
    // Ctrl toggles the column: a selected one is taken out, another is added.
    if (adding)
        selectionModel()->select(
            whole(c), selectedColumns().contains(c) ? QItemSelectionModel::Deselect : QItemSelectionModel::Select);
    else
        selectionModel()->select(whole(c), QItemSelectionModel::ClearAndSelect);
    // A click without a usable Shift range sets the anchor for the next one, even when it has just
    // deselected the column.
    m_columnAnchor = c;
}

void DbGrid::selectAll()
{
    if (!(m_allowed & Selection::All) || dataModel()->rowCount() == 0 || dataModel()->columnCount() == 0)
        return;
    QItemSelection sel(dataModel()->index(0, 0),
                       dataModel()->index(dataModel()->rowCount() - 1, dataModel()->columnCount() - 1));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void DbGrid::clearGridSelection()
{
    // Works whatever selections are allowed, and leaves the current cell where it is.
    selectionModel()->clearSelection();
}

DbGrid::SelectionKind DbGrid::selectionKind() const
{
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty())
        return SelectionKind::None;
    const int rows = dataModel()->rowCount();
    const int cols = dataModel()->columnCount();
    bool wholeRows = true, wholeColumns = true;
    // Counted in a wide type, since rows times columns of a long list can exceed an int.
    qsizetype cells = 0;
    // Each range is judged alone, and one that does not span the grid rules the kind out. Columns
    // 0 and 3 in full are still Columns, but a column selected in two separate halves counts as
    // Rectangle.
    for (const QItemSelectionRange &r : sel) {
        wholeRows = wholeRows && r.left() == 0 && r.right() == cols - 1;
        wholeColumns = wholeColumns && r.top() == 0 && r.bottom() == rows - 1;
        cells += qsizetype(r.width()) * r.height();
    }
    if (wholeRows && wholeColumns && cells >= qsizetype(rows) * cols)
        return SelectionKind::All;
    // Rows are tested before columns, which matters in tiny grids: in a grid of one column, a
    // single selected cell among several is already a whole row.
    if (wholeRows)
        return SelectionKind::Rows;
    if (wholeColumns)
        return SelectionKind::Columns;
    return SelectionKind::Rectangle;
}

QRect DbGrid::selectedRectangle() const
{
    QRect out;
    // The smallest rectangle around all ranges, with columns as x and rows as y. It may take in
    // cells that are not selected, and it is empty when nothing is selected.
    for (const QItemSelectionRange &r : selectionModel()->selection())
        out |= QRect(QPoint(r.left(), r.top()), QPoint(r.right(), r.bottom()));
    return out;
}

QList<int> DbGrid::selectedColumns() const
{
    QList<int> out;
    const int rows = dataModel()->rowCount();
    for (const QItemSelectionRange &r : selectionModel()->selection())
        if (r.top() == 0 && r.bottom() == rows - 1)
            for (int c = r.left(); c <= r.right(); ++c)
                if (!out.contains(c))
                    out << c;
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- search, keys, menu, painting

bool DbGrid::searchKey(const QString &text)
{
    db::DataSet *ds = dataSet();
    int c = currentColumn();
    // Without a current cell the search runs in the first visible column.
    if (c < 0)
        for (c = 0; c < columnCount() && isColumnHidden(c); ++c) {
        }
    db::Field *f = columnField(c);
    if (!ds || !ds->active() || !f)
        return false;
    // locate() may move the current cell. The flag tells currentChanged() that the move comes from
    // the search, so that the text typed so far is kept.
    m_searching = true;
    bool found = false;
    guarded(dialogs(), [&] {
        try {
            // Matches the beginning of the value whatever the case, so "sm" finds "Smith".
            found = ds->locate(f->fieldName(), {db::Value::fromText(text.toStdString())},
                               db::LocateOptions {.caseInsensitive = true, .partialKey = true});
        } catch (const db::DataSetError &) {
            found = false; // a text the column cannot hold matches nothing
        }
    });
    m_searching = false;
    return found;
}

void DbGrid::keyPressEvent(QKeyEvent *event)
{
    if (m_incrementalSearch && state() != QAbstractItemView::EditingState) {
        const QString t = event->text();
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Searches again with the shorter text. When the last character goes, the current row
        // stays where it is.
        if (plain && event->key() == Qt::Key_Backspace && !m_searchText.isEmpty()) {
            m_searchText.chop(1);
            if (!m_searchText.isEmpty())
                searchKey(m_searchText);
            event->accept();
            return;
        }
        if (plain && !t.isEmpty() && t.at(0).isPrint()) {
            const QString candidate = m_searchText + t;
            // A character is kept only if the longer text is found. If "smi" matches and "smix"
            // does not, the x is swallowed, and a following t tries "smit".
            if (searchKey(candidate))
                m_searchText = candidate;
            event->accept();
            return;
        }
        // Another key ends the search and goes on to the normal handling.
        m_searchText.clear();
    }
    DbGridBase::keyPressEvent(event);
}

void DbGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Moving to another cell by other means starts the next search from nothing.
    if (!m_searching && (current.column() != previous.column() || current.row() != previous.row()))
        m_searchText.clear();
    DbGridBase::currentChanged(current, previous);
}

void DbGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const int c = columnAt(event->pos().x());
    if (m_contextMenuHook) {
        // The hook takes precedence over the popup menu. The column is -1 when the click lies
        // beside the columns. With neither in place the event is ignored, so the parent can handle
        // it.
        m_contextMenuHook(event->globalPos(), c);
        event->accept();
    } else if (m_popupMenu) {
        m_popupMenu->exec(event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

void DbGrid::paintEvent(QPaintEvent *event)
{
    DbGridBase::paintEvent(event);
    // a grid without rows still shows one empty line for the drawing hook
    db::DataSet *ds = dataSet();
    // Needs an open data set, a drawing hook and no rows. In any other case the base has already
    // painted all there is.
    if (!hasCellHook() || dataModel()->rowCount() > 0 || !ds || !ds->active())
        return;
    QPainter p(viewport());
    for (int c = 0; c < columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        QRect r(columnViewportPosition(c), 0, columnWidth(c), rowHeight());
        CellDraw cell {column(c), columnField(c), -1, QString(), false, true};
        drawCell(p, r, cell);
        // The text starts out empty, so something is written here only if drawCell() filled it in
        // and left the default drawing on.
        if (cell.drawDefault && !cell.text.isEmpty())
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, cell.text);
    }
}

} // namespace widgets
