/*
 * Draws the visible parts of the grouping grid and turns their mouse, key and drag events into
 * calls on GroupingGrid. The parts keep little beyond the state of a press in progress: columns,
 * groups, sorting, focus and selection are read back from the grid or its GroupingModel at each
 * paint. Body and footer take their horizontal positions from the header's sections, so cells stay
 * under their titles. The panel, the header and the chooser list exchange columns through one mime
 * format, written by columnMime and checked by readColumnMime. A press is only noted at first:
 * movement past the drag distance turns it into a drag, a release before that into a click.
 */
#include "groupinggridparts.h"

#include <platform/widgets/texts.h>

#include <platform/db/dataset.h>
#include <platform/db/field.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QVBoxLayout>

namespace widgets {

namespace {

constexpr int kFilterButton = 13; // the filter drop-down at a title's right
constexpr int kMarker = 10; // the sort marker left of it

// The triangle has a fixed size, 8 wide and 5 high, around the centre of the rectangle, so a
// taller title does not stretch it. Y grows downwards, so the tip at c.y() - 3 points up for
// ascending order.
void drawSortMarker(QPainter &p, const QRect &r, Qt::SortOrder order, const QColor &color)
{
    const QPointF c = QRectF(r).center();
    QPolygonF tri;
    if (order == Qt::AscendingOrder)
        tri << QPointF(c.x() - 4, c.y() + 2) << QPointF(c.x() + 4, c.y() + 2) << QPointF(c.x(), c.y() - 3);
    else
        tri << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
    // Pen, brush and antialiasing are put back afterwards, because the callers go on drawing with
    // the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(tri);
    p.restore();
}

} // namespace

// ---------------------------------------------------------------- header model

QVariant GroupingHeaderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical requests and sections outside the grid's columns get an empty QVariant, so column()
    // is not indexed out of range.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_grid.columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_grid.column(section).title;
    return {};
}

// ---------------------------------------------------------------- group panel

GroupPanel::GroupPanel(GroupingGrid &grid)
    : QWidget(&grid)
    , m_grid(grid)
{
    setAcceptDrops(true);
    // paintEvent covers the whole rectangle itself or leaves that to the panel painter, so no
    // automatic fill is needed.
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GroupPanel::sizeHint() const
{
    // Leaves room for the stepped buttons: with a line height of 18 the hint is 40, while a button
    // on the lower step starts at 13 and is 20 high, which leaves 7 pixels below it.
    return {200, m_grid.lineHeight() + 22};
}

// Walks the levels from the left, since each button's position depends on the title widths before
// it. A title 50 pixels wide gives a button of 50 + 16 + 10 = 76, so level 0 starts at 8 and level
// 1 at 94. Painting and hit testing both use this, which keeps them in agreement.
QRect GroupPanel::buttonRect(int level) const
{
    const QFontMetrics fm = fontMetrics();
    int x = 8;
    const QList<int> groups = m_grid.groupColumns();
    const int h = m_grid.lineHeight() + 2;
    for (int l = 0; l < groups.size(); ++l) {
        const int w = fm.horizontalAdvance(m_grid.column(groups[l]).title) + 16 + kMarker;
        // each level a little lower, as steps
        const QRect r(x, 5 + (l % 2) * 8, w, h);
        if (l == level)
            return r;
        x += w + 10;
    }
    // A level outside the current groups gets a rectangle of no width just after the last button;
    // it contains no point, so it cannot be hit.
    return {x, 4, 0, h};
}

void GroupPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setBrush(palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Text));
    const QList<int> groups = m_grid.groupColumns();
    // The hook replaces only the background and the prompt. The group buttons below are drawn over
    // its result either way, so they stay usable with a custom panel.
    if (!m_grid.m_panelPainter || !m_grid.m_panelPainter(p, rect(), m_grid)) {
        p.fillRect(rect(), palette().color(QPalette::Base));
        if (groups.isEmpty())
            p.drawText(rect().adjusted(10, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, m_grid.panelPrompt());
    }
    for (int l = 0; l < groups.size(); ++l) {
        const QRect r = buttonRect(l);
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r.adjusted(6, 0, -kMarker - 4, 0), Qt::AlignLeft | Qt::AlignVCenter, m_grid.column(groups[l]).title);
        if (const auto order = m_grid.sortOrder(groups[l]))
            drawSortMarker(p, QRect(r.right() - kMarker - 2, r.top(), kMarker, r.height()), *order,
                           palette().color(QPalette::ButtonText));
        // Joins the button to the next one from centre to centre; the line slants because
        // neighbouring levels sit on different steps.
        if (l + 1 < groups.size()) {
            const QRect next = buttonRect(l + 1);
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(r.right() + 1, r.center().y(), next.left() - 1, next.center().y());
        }
    }
}

void GroupPanel::mousePressEvent(QMouseEvent *event)
{
    // Cleared before the button test, so a press of another button also cancels a left press that
    // was pending.
    m_pressLevel = -1;
    if (event->button() != Qt::LeftButton)
        return;
    for (int l = 0; l < m_grid.groupColumns().size(); ++l)
        if (buttonRect(l).contains(event->position().toPoint()))
            m_pressLevel = l;
    m_pressPos = event->position().toPoint();
}

void GroupPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressLevel < 0
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // The groups may have changed since the press, so a level that no longer exists gives -1 and
    // no drag starts.
    const int column = m_grid.groupColumns().value(m_pressLevel, -1);
    // Must be cleared before exec(), which runs its own event loop until the drop; a release
    // arriving later is then not taken for a click.
    m_pressLevel = -1;
    if (column < 0)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(GroupingGrid::columnMime(&m_grid, column, QStringLiteral("panel")));
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    // The result is MoveAction when a drop handler took the column and IgnoreAction when nothing
    // did; the grid needs it to tell a move from a button thrown away.
    m_grid.groupButtonDragFinished(column, result);
}

void GroupPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The level is still set only when no drag began, so this was a click. It goes through
    // titleClicked as a click in the header does, with the same modifiers.
    if (m_pressLevel >= 0 && event->button() == Qt::LeftButton) {
        // a click on a group button turns its order round
        const int column = m_grid.groupColumns().value(m_pressLevel, -1);
        if (column >= 0)
            m_grid.titleClicked(column, event->modifiers());
    }
    m_pressLevel = -1;
}

void GroupPanel::dragEnterEvent(QDragEnterEvent *event)
{
    int column = -1;
    QString from;
    // A button from the panel is already a level and is only being moved, so canGroupBy is asked
    // only for columns that come from elsewhere.
    if (GroupingGrid::readColumnMime(event->mimeData(), &m_grid, column, from)
        && (from == QLatin1String("panel") || m_grid.canGroupBy(column)))
        event->acceptProposedAction();
}

void GroupPanel::dragMoveEvent(QDragMoveEvent *event)
{
    // Needs no check of its own: Qt sends move events only to a widget that accepted the enter
    // event.
    event->acceptProposedAction();
}

void GroupPanel::dropEvent(QDropEvent *event)
{
    int column = -1;
    QString from;
    if (!GroupingGrid::readColumnMime(event->mimeData(), &m_grid, column, from))
        return;
    m_grid.dropOnPanel(column, event->position().toPoint());
    // This action is what exec() returns on the dragging side, where it tells
    // groupButtonDragFinished that the button landed somewhere.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---------------------------------------------------------------- titles

GroupingHeader::GroupingHeader(GroupingGrid &grid)
    : QHeaderView(Qt::Horizontal, &grid)
    , m_grid(grid)
{
    setModel(new GroupingHeaderModel(grid));
    // Clicking, moving and the sort indicator of QHeaderView are switched off because the handlers
    // below do these themselves; only resizing by the edges is left to the base class.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(16);
    setAcceptDrops(true);
    // In a scroll area the viewport is the widget under the pointer, so it has to accept drops too
    // for the drag handlers to be reached.
    viewport()->setAcceptDrops(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The clickable box of the drop-down, in viewport coordinates, so it follows sideways scrolling. A
// section at 100 with a width of 80 gives x = 165, covering 165 to 177. paintSection places the
// arrow from its own rectangle, so a change of the margin belongs in both.
QRect GroupingHeader::filterButtonRect(int logical) const
{
    const int x = sectionViewportPosition(logical) + sectionSize(logical) - kFilterButton - 2;
    return {x, 2, kFilterButton, height() - 4};
}

void GroupingHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logical;
    // The style draws only the empty section; the title is drawn by hand below so that it can keep
    // clear of the marker and the arrow.
    opt.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    const GroupingGrid::Column &c = m_grid.column(logical);
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    // Reserves 13 + 10 + 6 = 29 pixels at the right whether or not the column is sorted, so the
    // title does not shift when a marker appears. With a right edge at 179 the text ends at 150,
    // the marker starts at 152 and the arrow box at 164.
    const QRect textRect = rect.adjusted(4, 0, -(kFilterButton + kMarker + 6), 0);
    const QString text = fontMetrics().elidedText(c.title, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, int((c.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), text);
    if (const auto order = m_grid.sortOrder(logical))
        drawSortMarker(*painter, QRect(rect.right() - kFilterButton - kMarker - 4, rect.top(), kMarker, rect.height()),
                       *order, palette().color(QPalette::ButtonText));
    // the filter drop-down: blue while the column filters the rows
    const QRect f(rect.right() - kFilterButton - 2, rect.top() + 2, kFilterButton, rect.height() - 4);
    const bool filtering = m_grid.columnFilter(logical).has_value();
    const QPointF mid = QRectF(f).center();
    QPolygonF arrow;
    arrow << QPointF(mid.x() - 3, mid.y() - 1.5) << QPointF(mid.x() + 3, mid.y() - 1.5)
          << QPointF(mid.x(), mid.y() + 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(filtering ? QColor(0, 0, 255) : palette().color(QPalette::Mid));
    painter->drawPolygon(arrow);
    painter->restore();
}

// Looks for a visible section whose right end is within 3 pixels of x: an end at 180 matches 177
// to 183. Left ends need no test, because each one after the first is also the end of the section
// before it.
bool GroupingHeader::onSectionEdge(int x) const
{
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (isSectionHidden(logical))
            continue;
        const int end = sectionViewportPosition(logical) + sectionSize(logical);
        if (std::abs(x - end) <= 3)
            return true;
    }
    return false;
}

void GroupingHeader::mousePressEvent(QMouseEvent *event)
{
    // Both marks are cleared first, so a press that returns early leaves neither a click nor a
    // resize behind for the move and release handlers.
    m_pressSection = -1;
    m_resizing = false;
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    // The edge is tested before the filter button because the two zones can touch: for a section
    // ending at 180, x = 177 lies in both, and the resize wins.
    if (onSectionEdge(pos.x())) {
        m_resizing = true;
        QHeaderView::mousePressEvent(event);
        return;
    }
    const int logical = logicalIndexAt(pos.x());
    if (logical < 0)
        return;
    if (filterButtonRect(logical).contains(pos)) {
        QMenu *menu = m_grid.filterMenu(logical);
        // The menu opens at the title's lower left corner. m_pressSection stays -1 here, so the
        // release that follows does not sort the column.
        m_grid.popupMenu(menu, viewport()->mapToGlobal(QPoint(sectionViewportPosition(logical), height())));
        return;
    }
    m_pressSection = logical;
    m_pressPos = pos;
}

void GroupingHeader::mouseMoveEvent(QMouseEvent *event)
{
    // The base class needs these moves: while resizing it changes the width, and without a press
    // it sets the cursor over an edge.
    if (m_resizing || m_pressSection < 0) {
        QHeaderView::mouseMoveEvent(event);
        return;
    }
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int column = m_pressSection;
    // Cleared before exec() for the same reason as in the panel: the end of the drag must not
    // count as a click on the title.
    m_pressSection = -1;
    auto *drag = new QDrag(this);
    drag->setMimeData(GroupingGrid::columnMime(&m_grid, column, QStringLiteral("header")));
    QPixmap image(sectionSize(column), height());
    image.fill(palette().color(QPalette::Button));
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter p(&image);
        p.setPen(palette().color(QPalette::ButtonText));
        // A one-pixel outline reaches one pixel past the rectangle's size, so it is drawn one
        // smaller to keep its right and bottom sides inside the image.
        p.drawRect(image.rect().adjusted(0, 0, -1, -1));
        p.drawText(image.rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid.column(column).title);
    }
    drag->setPixmap(image);
    // The result is not used: a title dropped nowhere simply stays where it is, unlike a group
    // button.
    drag->exec(Qt::MoveAction);
}

void GroupingHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizing) {
        QHeaderView::mouseReleaseEvent(event);
        m_resizing = false;
        return;
    }
    // A click counts only when the button is released over the title it was pressed on, so sliding
    // to a neighbour before letting go cancels it.
    if (m_pressSection >= 0 && event->button() == Qt::LeftButton
        && logicalIndexAt(event->position().toPoint().x()) == m_pressSection)
        m_grid.titleClicked(m_pressSection, event->modifiers());
    m_pressSection = -1;
}

void GroupingHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    // a double click on a title's edge fits the column before it
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && onSectionEdge(pos.x())) {
        // Edges match up to 3 pixels to either side, so stepping back 4 lands in the column that
        // ends there: for an edge at 180, 177 to 183 becomes 173 to 179.
        const int logical = logicalIndexAt(pos.x() - 4);
        if (logical >= 0)
            m_grid.bestFitColumn(logical);
        return;
    }
    // Qt sends a double click in place of the second press. Treating it as a press lets two quick
    // clicks on a title count as two.
    mousePressEvent(event);
}

void GroupingHeader::dragEnterEvent(QDragEnterEvent *event)
{
    int column = -1;
    QString from;
    // Any column of this grid may be dropped here, whether it comes from a title, the panel or the
    // chooser; canGroupBy plays no part.
    if (GroupingGrid::readColumnMime(event->mimeData(), &m_grid, column, from))
        event->acceptProposedAction();
}

void GroupingHeader::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void GroupingHeader::dropEvent(QDropEvent *event)
{
    int column = -1;
    QString from;
    if (!GroupingGrid::readColumnMime(event->mimeData(), &m_grid, column, from))
        return;
    m_grid.dropOnHeader(column, event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---------------------------------------------------------------- rows

GroupingBody::GroupingBody(GroupingGrid &grid)
    : QAbstractScrollArea(&grid)
    , m_grid(grid)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // paintEvent fills only the lines it draws, so the area below the last line depends on this
    // automatic background.
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// How far Page Up and Page Down move. It reckons as if every line had a preview, so it rather
// underestimates: a viewport of 400 with 18 + 18 per line gives 11. The result is at least 1, so
// paging moves even in a tiny viewport.
int GroupingBody::pageLines() const
{
    const int h = m_grid.lineHeight() + m_grid.previewHeight();
    return std::max(1, viewport()->height() / std::max(1, h));
}

long long GroupingBody::lineAtY(int y) const
{
    const GroupingModel &model = m_grid.model();
    const size_t count = model.lineCount();
    int top = 0;
    for (size_t i = size_t(verticalScrollBar()->value()); i < count; ++i) {
        const int h = m_grid.lineHeightOf(model.line(i));
        if (y >= top && y < top + h)
            return (long long)i;
        top += h;
        if (top > viewport()->height())
            break;
    }
    return -1;
}

// Group rows span the grid and stay where they are when the columns scroll
// sideways, so their texts can be read whatever the scroll.
QRect GroupingBody::expanderRect(const GroupingCore::Line &line, int top) const
{
    const int lh = m_grid.lineHeight();
    // Level 1 with an indent of 16 and a line height of 18 gives x = 20 and y = top + 4. The odd
    // size of 9 leaves a true middle pixel for the strokes of the plus sign.
    return {line.level * m_grid.groupIndent() + 4, top + (lh - 9) / 2, 9, 9};
}

void GroupingBody::paintEvent(QPaintEvent *)
{
    const GroupingModel &model = m_grid.model();
    QPainter p(viewport());
    p.setFont(font());
    const size_t count = model.lineCount();
    // Whatever is the same for all lines is worked out once per paint, so paintLine does not look
    // up positions, focus or the preview field again for each row.
    PaintContext ctx;
    const QHeaderView *header = m_grid.m_header;
    for (int c : m_grid.visibleColumns()) {
        const int x = header->sectionViewportPosition(c);
        const int w = header->sectionSize(c);
        // Columns scrolled wholly out of view are dropped here, so their texts are never fetched;
        // partly visible ones stay.
        if (x + w >= 0 && x <= viewport()->width())
            ctx.cells.push_back({c, x, w, m_grid.column(c).alignment & Qt::AlignHorizontal_Mask});
    }
    // Without keyboard focus this is -1, which matches no line index, so neither the focus frame
    // nor the highlight of a group row is drawn.
    ctx.focused = hasFocus() ? m_grid.focusedLine() : -1;
    if (m_grid.m_preview) {
        db::DataSet *ds = m_grid.dataSet();
        db::Field *f = ds ? ds->findField(m_grid.m_previewField.toStdString()) : nullptr;
        // With no dataset or no such field the column is -1, and paintLine then draws no preview
        // text.
        ctx.previewColumn = f ? f->column() : -1;
    }
    int top = 0;
    // Starts at the first line shown and stops at the bottom of the viewport, so the cost follows
    // the window's height and not the number of rows.
    for (size_t i = size_t(verticalScrollBar()->value()); i < count && top < viewport()->height(); ++i) {
        const GroupingCore::Line l = model.line(i);
        const int h = m_grid.lineHeightOf(l);
        paintLine(p, model, ctx, l, (long long)i, top, h);
        top += h;
    }
}

namespace {

// Draws a text cut with "…" only when it does not fit; placed by hand, which
// is much quicker than laying it out in a rectangle.
void drawFitted(QPainter &p, const QFontMetrics &fm, const QRect &r, Qt::Alignment align, const QString &text)
{
    if (text.isEmpty())
        return;
    // Centres the font's height and steps down to the baseline: a height of 18 with a font of 14
    // and an ascent of 11 gives top + 2 + 11.
    const int baseline = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
    const int w = fm.horizontalAdvance(text);
    // A text that is too wide starts at the left whatever its alignment, so its beginning stays
    // readable and only the end is cut.
    if (w > r.width()) {
        p.drawText(QPoint(r.left(), baseline), fm.elidedText(text, Qt::ElideRight, r.width()));
        return;
    }
    int x = r.left();
    // QRect::right() is the last pixel inside, hence the + 1: with left 3, width 94 and a text of
    // 40, x is 57 and the text fills 57 to 96.
    if (align & Qt::AlignRight)
        x = r.right() + 1 - w;
    else if (align & Qt::AlignHCenter)
        x = r.left() + (r.width() - w) / 2;
    p.drawText(QPoint(x, baseline), text);
}

} // namespace

// Draws one line at the position paintEvent worked out. The top line height holds the cells or the
// group's text; whatever height exceeds that belongs to the preview. Group rows ignore the
// columns, while data rows and group footers share the cell loop and differ in where the text
// comes from.
void GroupingBody::paintLine(QPainter &p, const GroupingModel &model, const PaintContext &ctx,
                             const GroupingCore::Line &line, long long index, int top, int height)
{
    const QPalette &pal = palette();
    const int lh = m_grid.lineHeight();
    const int width = viewport()->width();
    const QFontMetrics fm = fontMetrics();
    const bool focused = index == ctx.focused;
    const QColor gridLine = pal.color(QPalette::Midlight);
    using K = GroupingCore::LineKind;
    if (line.kind == K::Group) {
        // a group row with the focus is marked as a selected row is
        p.fillRect(0, top, width, height, focused ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        const QRect box = expanderRect(line, top);
        p.setPen(pal.color(QPalette::Dark));
        p.setBrush(pal.color(QPalette::Base));
        p.drawRect(box);
        p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
        // The second stroke turns the minus into a plus, the sign of a closed group.
        if (!model.isExpanded(line.group))
            p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
        QFont bold = p.font();
        bold.setBold(true);
        // The bold font must not reach the lines drawn after this one with the same painter, so it
        // is undone once the text is out.
        p.save();
        p.setFont(bold);
        p.setPen(pal.color(focused ? QPalette::HighlightedText : QPalette::Text));
        drawFitted(p, QFontMetrics(bold), QRect(box.right() + 6, top, width - box.right() - 8, lh), Qt::AlignLeft,
                   model.groupRowText(line.group));
        p.restore();
        p.setPen(gridLine);
        p.drawLine(0, top + height - 1, width, top + height - 1);
    } else {
        const bool footer = line.kind == K::GroupFooter;
        // Footers stand for a group and not a row, so only data lines ask for the selection.
        const bool selected = !footer && m_grid.isSelected(line.row);
        const QColor back = footer ? pal.color(QPalette::Button)
            : selected             ? pal.color(QPalette::Highlight)
                                   : pal.color(QPalette::Base);
        const QColor fore = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        p.fillRect(0, top, width, height, back);
        for (const PaintContext::Cell &c : ctx.cells) {
            const QRect cell(c.x, top, c.width, lh);
            const QString text =
                footer ? model.groupFooterText(line.group, c.column) : model.cellText(line.row, c.column);
            // A column without a summary text gets no box, so the frames mark only the cells that
            // hold a value.
            if (footer && !text.isEmpty()) {
                p.setPen(pal.color(QPalette::Mid));
                p.drawRect(cell.adjusted(1, 1, -2, -2));
            }
            p.setPen(fore);
            drawFitted(p, fm, cell.adjusted(3, 0, -3, 0), c.alignment, text);
            p.setPen(gridLine);
            p.drawLine(c.x + c.width - 1, top, c.x + c.width - 1, top + lh - 1);
        }
        if (!footer && height > lh && ctx.previewColumn >= 0) {
            // the preview text under the row
            const QString text =
                QString::fromStdString(m_grid.dataSet()->table()->value(line.row, ctx.previewColumn).toText());
            p.setPen(selected ? fore : QColor(0, 0, 160));
            // The preview starts 24 pixels in and moves with the columns when they scroll
            // sideways, where group rows stay put.
            drawFitted(p, fm, QRect(24 - horizontalScrollBar()->value(), top + lh, width - 28, height - lh),
                       Qt::AlignLeft, text);
        }
        p.setPen(gridLine);
        p.drawLine(0, top + height - 1, width, top + height - 1);
    }
    // Drawn last, so that neither the background nor the separators cover the frame.
    if (focused && hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = QRect(0, top, width, height);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void GroupingBody::mousePressEvent(QMouseEvent *event)
{
    // Comes before the button test, so a press of any mouse button brings the keyboard here.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const long long line = lineAtY(pos.y());
    if (line < 0)
        return;
    const GroupingModel &model = m_grid.model();
    const GroupingCore::Line l = model.line(size_t(line));
    if (l.kind == GroupingCore::LineKind::Group) {
        // lineAtY gives only an index, so the top of the row is added up again from the first line
        // shown in order to place its expander.
        int top = 0;
        for (long long i = verticalScrollBar()->value(); i < line; ++i)
            top += m_grid.lineHeightOf(model.line(size_t(i)));
        // Three pixels of slack on each side make the small box a target of 15 by 15.
        if (expanderRect(l, top).adjusted(-3, -3, 3, 3).contains(pos)) {
            // The focus is set while the index from the hit test still holds; opening or closing
            // the group changes the lines after it. The early return keeps Shift and Ctrl from
            // having a say on an expander click.
            m_grid.setFocusedLine(line);
            m_grid.setGroupExpanded(l.group, !m_grid.model().isExpanded(l.group));
            return;
        }
    }
    m_grid.setFocusedLine(line, event->modifiers());
}

void GroupingBody::mouseMoveEvent(QMouseEvent *event)
{
    // dragging with the button held selects a range
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const long long line = lineAtY(event->position().toPoint().y());
    // Moves within the focused line are skipped, so the range is not rebuilt for every pixel.
    // Outside the lines lineAtY gives -1 and the range stays as it was.
    if (line >= 0 && line != m_grid.focusedLine())
        m_grid.setFocusedLine(line, Qt::ShiftModifier);
}

void GroupingBody::mouseDoubleClickEvent(QMouseEvent *event)
{
    const long long line = lineAtY(event->position().toPoint().y());
    if (line < 0 || event->button() != Qt::LeftButton)
        return;
    const GroupingCore::Line l = m_grid.model().line(size_t(line));
    // The first click of the pair has already gone through mousePressEvent. On the text it only
    // set the focus, so this opens or closes the group; on the expander it toggled the group, and
    // this toggles it back.
    if (l.kind == GroupingCore::LineKind::Group)
        m_grid.setGroupExpanded(l.group, !m_grid.model().isExpanded(l.group));
}

void GroupingBody::keyPressEvent(QKeyEvent *event)
{
    const long long count = (long long)m_grid.lineCount();
    // Everything below relies on at least one line: count - 1 is used as an upper bound and a
    // current line is fetched.
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    long long line = std::max(0LL, m_grid.focusedLine());
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Shift extends the selection; Ctrl moves without selecting
    const Qt::KeyboardModifiers moveMods = mods & Qt::ShiftModifier ? Qt::ShiftModifier
        : mods & Qt::ControlModifier                                ? Qt::KeyboardModifiers(Qt::ControlModifier)
                                                                    : Qt::NoModifier;
    auto moveTo = [&](long long target) {
        if (moveMods == Qt::ControlModifier) {
            // keep the selection; only the focus moves
            const auto keep = m_grid.m_anchorLine;
            m_grid.focusOnly(std::clamp(target, 0LL, count - 1));
            m_grid.m_anchorLine = keep;
            m_grid.scrollToLine(std::clamp(target, 0LL, count - 1));
            viewport()->update();
            return;
        }
        m_grid.setFocusedLine(target, moveMods);
    };
    const GroupingModel &model = m_grid.model();
    // Bounded once more, so a focus beyond the last line cannot index past the end.
    const GroupingCore::Line current = model.line(size_t(std::min(line, count - 1)));
    const bool onGroup = current.kind == GroupingCore::LineKind::Group;
    switch (event->key()) {
    case Qt::Key_Down: moveTo(line + 1); break;
    case Qt::Key_Up: moveTo(line - 1); break;
    case Qt::Key_PageDown: moveTo(line + pageLines()); break;
    case Qt::Key_PageUp: moveTo(line - pageLines()); break;
    case Qt::Key_Home: moveTo(0); break;
    case Qt::Key_End: moveTo(count - 1); break;
    case Qt::Key_Plus:
    case Qt::Key_Right:
        if (onGroup)
            m_grid.setGroupExpanded(current.group, true);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Left:
        // An open group is closed first. From a closed group the focus goes to its parent, and
        // from a data row or footer to the row of its own group; Minus then closes that one too.
        // An outermost group has no parent, so the condition fails and nothing happens.
        if (onGroup && model.isExpanded(current.group)) {
            m_grid.setGroupExpanded(current.group, false);
        } else if (const GroupRef parent = onGroup ? model.parentOf(current.group) : current.group) {
            // from inside a group to its own row
            m_grid.setFocusedLine(model.lineOfGroup(parent));
            if (event->key() == Qt::Key_Minus)
                m_grid.setGroupExpanded(parent, false);
        }
        break;
    case Qt::Key_Space:
        // Takes the same path as a Ctrl click on the focused line. Space without Ctrl is swallowed
        // and does nothing.
        if (mods & Qt::ControlModifier)
            m_grid.setFocusedLine(line, Qt::ControlModifier);
        break;
    case Qt::Key_A:
        // An A without Ctrl falls through to the base class like any other unhandled key.
        if (mods & Qt::ControlModifier) {
            m_grid.selectAll();
            break;
        }
        [[fallthrough]];
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

void GroupingBody::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // How many lines fit depends on the viewport's height, so the ranges have to follow each
    // change of size.
    m_grid.updateScrollBars();
}

void GroupingBody::scrollContentsBy(int, int)
{
    // The offsets come in scroll bar steps, and a vertical step is a whole line of varying height.
    // Group rows also stay put sideways, so shifting the old pixels would give a wrong picture;
    // everything is drawn anew.
    viewport()->update();
}

// ---------------------------------------------------------------- footer

GroupingFooter::GroupingFooter(GroupingGrid &grid)
    : QWidget(&grid)
    , m_grid(grid)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GroupingFooter::sizeHint() const
{
    return {200, m_grid.lineHeight() + 6};
}

void GroupingFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const QHeaderView *header = m_grid.m_header;
    const GroupingModel &model = m_grid.model();
    for (int c : m_grid.visibleColumns()) {
        // Positions come from the header's viewport, so the footer has to share its left edge and
        // be repainted when the header scrolls or a width changes.
        const int x = header->sectionViewportPosition(c);
        const int w = header->sectionSize(c);
        // Set in by a pixel on each side, so the frames of neighbouring columns do not touch: a
        // section at 100 with a width of 80 gives a cell from 101 to 178.
        const QRect cell(x + 1, 2, w - 2, height() - 4);
        const QString text = model.footerText(c);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        const QRect textRect = cell.adjusted(3, 0, -3, 0);
        p.drawText(textRect, int((m_grid.column(c).alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                   fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
}

// ---------------------------------------------------------------- column chooser

namespace {

// The chooser's list, which can only be dragged from. Its own startDrag puts the grid's column
// format in place of the usual item data, so the panel and the header can read what is dropped on
// them.
class ChooserList : public QListWidget {
public:
    ChooserList(GroupingGrid &grid, QWidget *parent)
        : QListWidget(parent)
        , m_grid(grid)
    {
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        QListWidgetItem *item = currentItem();
        if (!item)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(
            GroupingGrid::columnMime(&m_grid, item->data(Qt::UserRole).toInt(), QStringLiteral("chooser")));
        // The result is ignored and the entry stays: QListWidget's own drag would remove it after
        // a move, but here the list changes only through refresh().
        drag->exec(Qt::MoveAction);
    }

private:
    GroupingGrid &m_grid;
};

} // namespace

ColumnChooser::ColumnChooser(GroupingGrid &grid)
    : QWidget(&grid, Qt::Tool)
    , m_grid(grid)
{
    setWindowTitle(texts().grouping.chooserTitle);
    // Closing the window destroys it, so a holder must not keep a plain pointer; the grid's
    // QPointer becomes null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_list = new ChooserList(grid, this);
    layout->addWidget(m_list);
    // The entry's data holds the grid's column index, not its place in the list. It is read before
    // the call, so the item is not touched afterwards should the list be rebuilt.
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { m_grid.setColumnVisible(item->data(Qt::UserRole).toInt(), true); });
    resize(180, 220);
}

void ColumnChooser::placeBeside(const QWidget &grid)
{
    // the title bar holds the title in a bold face, an icon and three buttons
    QFont titleFont = font();
    titleFont.setBold(true);
    // Four squares of 24 for the icon and the buttons plus 24 to spare: a title of 100 pixels
    // needs 220, and short titles keep the width of 180.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 4 * 24 + 24;
    resize(std::max(titleWidth, 180), height());
    const QScreen *screen = grid.screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // room for the window manager's frame around the window
    const QSize frame(width() + 12, height() + 40);
    const QRect area(grid.mapToGlobal(QPoint(0, 0)), grid.size());
    // right of the grid when the screen has room there, else just inside its right edge
    int x = area.right() + 4;
    // With the screen ending at 1919, the grid at 1800 and a frame of 232, x = 1804 would reach
    // 2036, so the window goes to 1800 - 232 - 24 = 1544, over the grid.
    if (x + frame.width() > avail.right())
        x = area.right() - frame.width() - 24;
    int y = area.top() + 24;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. On a screen smaller than the window the left and top edges win, so the title bar
    // can still be reached.
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() - frame.width()));
    y = std::clamp(y, avail.top(), std::max(avail.top(), avail.bottom() - frame.height()));
    move(x, y);
}

// Builds the list anew from the grid's present state, so it has to run again after columns are
// shown, hidden, grouped or replaced; until then the stored indexes describe the old state.
void ColumnChooser::refresh()
{
    m_list->clear();
    for (int c = 0; c < m_grid.columnCount(); ++c) {
        // Grouped columns are left out even when hidden, as they already have a button on the
        // panel. With columns 1 and 3 hidden and 3 grouped, the list has one entry, which carries
        // index 1.
        if (m_grid.column(c).visible || m_grid.groupColumns().contains(c))
            continue;
        auto *item = new QListWidgetItem(m_grid.column(c).title, m_list);
        item->setData(Qt::UserRole, c);
    }
}

} // namespace widgets
