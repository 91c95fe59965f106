/*
 * Flattens a grouping grid into a list of rows for export and fills each row on request. The
 * constructor walks the groups once and records only group references and row ids; fillRow later
 * reads texts and values through the grid's model. The grid must therefore outlive the sheet, and
 * its groups and columns must stay as they were while rows are being read.
 */
#include "groupingsheet.h"

#include <platform/db/value.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace widgets {

namespace {

QDateTime dateTimeOf(double ms)
{
    // Floor, not truncation, keeps the time of day from going negative before day 0: one hour
    // before it, -3600000 ms, gives day -1 and 82800000 ms, which is 23:00.
    const int32_t day = int32_t(std::floor(ms / db::kMsPerDay));
    const db::DateParts d = db::dateFromDayNumber(day);
    const qint64 msOfDay = qint64(std::llround(ms - double(day) * db::kMsPerDay));
    // as written, in no time zone: the file shows the day and hour the grid shows
    return QDateTime(QDate(d.year, d.month, d.day), QTime::fromMSecsSinceStartOfDay(int(msOfDay)), Qt::UTC);
}

exporting::Alignment alignmentOf(Qt::Alignment a)
{
    // The flags are tested bit by bit because a vertical alignment may be set along with them;
    // anything neither right nor centred counts as left.
    if (a & Qt::AlignRight)
        return exporting::Alignment::Right;
    if (a & Qt::AlignHCenter)
        return exporting::Alignment::Center;
    return exporting::Alignment::Left;
}

} // namespace

GroupingSheet::GroupingSheet(const GroupingGrid &grid, bool selectedOnly, QString title)
    : m_grid(grid)
    , m_title(std::move(title))
{
    const GroupingModel &model = grid.model(); // takes in pending changes of the dataset
    m_visible = grid.visibleColumns();
    // m_columns runs parallel to m_visible: the same index means the same column in both, and in
    // the cells of a row.
    for (int c : m_visible)
        m_columns.push_back({grid.column(c).title, grid.columnWidth(c), alignmentOf(grid.column(c).alignment)});
    m_entries.push_back({{}, db::kNoRow, Kind::Title});
    const bool footers = grid.m_rowFooters;
    // every group open, whatever the screen shows; for the selection, the
    // groups without a selected row are taken back when they end
    struct Open {
        size_t start;
        bool any;
    };
    std::vector<Open> open;
    GroupingCore::Visitor visitor;
    visitor.enter = [&](GroupRef group) {
        // The start is taken before the group's own entry is added, so cutting back to it removes
        // the group row too.
        open.push_back({m_entries.size(), false});
        m_entries.push_back({group, db::kNoRow, Kind::Group});
    };
    visitor.row = [&](GroupRef group, db::RowId r) {
        if (selectedOnly && !grid.isSelected(r))
            return;
        m_entries.push_back({group, r, Kind::Data});
        // Every open group is marked, not just the innermost, so the outer group rows of a
        // selected row stay as well.
        for (Open &o : open)
            o.any = true;
    };
    visitor.leave = [&](GroupRef group) {
        const Open o = open.back();
        open.pop_back();
        // Groups end innermost first, so whatever lies from start on belongs to this group. With
        // the title at 0, A at 1 and B at 2, leaving B without a selected row cuts the list to 2
        // entries; a selected row in the next subgroup still keeps A.
        if (selectedOnly && !o.any)
            m_entries.resize(o.start);
        else if (footers && !selectedOnly)
            m_entries.push_back({group, db::kNoRow, Kind::GroupFooter});
    };
    model.visit(visitor);
    bool gridFooter = false;
    for (int c : m_visible)
        gridFooter = gridFooter || grid.summary(GroupingGrid::Place::GridFooter, c) != SummaryType::None;
    // isVisibleTo asks whether the footer would show along with the grid, so the answer holds even
    // while the grid itself is not on screen.
    if (gridFooter && !selectedOnly && grid.footer()->isVisibleTo(&grid))
        m_entries.push_back({{}, db::kNoRow, Kind::GridFooter});
}

exporting::Cell GroupingSheet::typedCell(const db::Value &v, QString text) const
{
    using K = db::Value::Kind;
    exporting::Cell cell;
    cell.text = std::move(text);
    switch (v.kind()) {
    case K::Null:
    // A null can still have a text, since the cell hook may supply one; it is then exported as
    // text.
    case K::Unassigned: cell.kind = cell.text.isEmpty() ? exporting::CellKind::Empty : exporting::CellKind::Text; break;
    case K::Int:
    case K::UInt:
    case K::Float:
    case K::Bcd:
        cell.kind = exporting::CellKind::Number;
        // The number is not rounded as the text is: 12.3456 keeps its full value beside a text of
        // 12.35.
        cell.number = v.toDouble();
        cell.decimals = v.kind() == K::Float || v.kind() == K::Bcd ? -1 : 0;
        break;
    case K::Date:
        cell.kind = exporting::CellKind::Date;
        cell.dateTime = dateTimeOf(v.dateTimeMs());
        break;
    case K::DateTime: {
        const double ms = v.dateTimeMs();
        // A date and time at exactly midnight is exported as a plain date. This works before day 0
        // too, where fmod gives -0, which equals 0.
        const bool wholeDay = std::fmod(ms, db::kMsPerDay) == 0;
        cell.kind = wholeDay ? exporting::CellKind::Date : exporting::CellKind::DateTime;
        cell.dateTime = dateTimeOf(ms);
        break;
    }
    default: cell.kind = cell.text.isEmpty() ? exporting::CellKind::Empty : exporting::CellKind::Text;
    }
    return cell;
}

void GroupingSheet::fillRow(std::size_t index, exporting::Row &row) const
{
    const Entry &e = m_entries[index];
    const GroupingModel &model = m_grid.model();
    // The caller's row may still hold an earlier one, so all cells start out empty; the branches
    // below fill only those that have something to show.
    row.cells.assign(m_visible.size(), exporting::Cell {});
    row.level = 0;
    switch (e.kind) {
    case Kind::Title:
        row.kind = exporting::RowKind::Title;
        for (size_t i = 0; i < m_columns.size(); ++i)
            row.cells[i] = exporting::Cell::fromText(m_columns[i].title);
        break;
    case Kind::Group:
        row.kind = exporting::RowKind::Group;
        row.level = std::max(0, model.levelOf(e.group));
        // With no visible columns there is no first cell to take the group text.
        if (!row.cells.empty())
            row.cells[0] = exporting::Cell::fromText(model.groupRowText(e.group));
        break;
    case Kind::Data: {
        row.kind = exporting::RowKind::Data;
        for (qsizetype i = 0; i < m_visible.size(); ++i) {
            // Read once for both the text and the typed value.
            const db::InPlaceValue v = model.cellValue(e.row, m_visible[i]);
            row.cells[size_t(i)] = typedCell(v, model.cellTextOf(m_visible[i], v));
        }
        break;
    }
    case Kind::GroupFooter:
    case Kind::GridFooter: {
        row.kind = exporting::RowKind::Footer;
        const bool grid = e.kind == Kind::GridFooter;
        row.level = grid ? 0 : std::max(0, model.levelOf(e.group));
        const auto place = grid ? GroupingGrid::Place::GridFooter : GroupingGrid::Place::GroupFooter;
        for (qsizetype i = 0; i < m_visible.size(); ++i) {
            const int c = m_visible[i];
            const SummaryType t = m_grid.summary(place, c);
            if (t == SummaryType::None)
                continue;
            const QString text = grid ? model.footerText(c) : model.groupFooterText(e.group, c);
            row.cells[size_t(i)] = typedCell(model.summaryValue(place, e.group, c), text);
        }
        break;
    }
    }
}

} // namespace widgets
