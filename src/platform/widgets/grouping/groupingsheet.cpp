#include "groupingsheet.h"

#include <platform/db/value.h>

#include <cmath>
#include <functional>

namespace widgets {

namespace {

QDateTime dateTimeOf(double ms)
{
    const int32_t day = int32_t(std::floor(ms / db::kMsPerDay));
    const db::DateParts d = db::dateFromDayNumber(day);
    const qint64 msOfDay = qint64(std::llround(ms - double(day) * db::kMsPerDay));
    // as written, in no time zone: the file shows the day and hour the grid shows
    return QDateTime(QDate(d.year, d.month, d.day), QTime::fromMSecsSinceStartOfDay(int(msOfDay)), Qt::UTC);
}

exporting::Alignment alignmentOf(Qt::Alignment a)
{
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
    grid.lineCount(); // takes in pending changes of the dataset
    m_visible = grid.visibleColumns();
    for (int c : m_visible)
        m_columns.push_back({grid.column(c).title, grid.columnWidth(c), alignmentOf(grid.column(c).alignment)});
    m_entries.push_back({nullptr, db::kNoRow, Kind::Title});
    const GroupingCore &core = grid.core();
    const bool footers = grid.m_rowFooters;
    // the tree walked with every group open, whatever the screen shows
    std::function<bool(const GroupingCore::Node *)> walk = [&](const GroupingCore::Node *n) {
        const size_t start = m_entries.size();
        if (n->level >= 0)
            m_entries.push_back({n, db::kNoRow, Kind::Group});
        bool any = false;
        if (n->children.empty()) {
            for (db::RowId r : n->leafRows) {
                if (selectedOnly && !grid.isSelected(r))
                    continue;
                m_entries.push_back({n, r, Kind::Data});
                any = true;
            }
        } else {
            for (const auto &c : n->children)
                any = walk(c.get()) || any;
        }
        if (selectedOnly && !any) {
            m_entries.resize(start); // no selected row under this group
            return false;
        }
        if (n->level >= 0 && footers && !selectedOnly)
            m_entries.push_back({n, db::kNoRow, Kind::GroupFooter});
        return true;
    };
    walk(core.root());
    bool gridFooter = false;
    for (int c : m_visible)
        gridFooter = gridFooter || grid.summary(GroupingGrid::Place::GridFooter, c) != SummaryType::None;
    if (gridFooter && !selectedOnly && grid.footer()->isVisibleTo(&grid))
        m_entries.push_back({core.root(), db::kNoRow, Kind::GridFooter});
}

exporting::Cell GroupingSheet::typedCell(const db::Value &v, QString text) const
{
    using K = db::Value::Kind;
    exporting::Cell cell;
    cell.text = std::move(text);
    switch (v.kind()) {
    case K::Null:
    case K::Unassigned:
        cell.kind = cell.text.isEmpty() ? exporting::CellKind::Empty : exporting::CellKind::Text;
        break;
    case K::Int:
    case K::UInt:
    case K::Float:
    case K::Bcd:
        cell.kind = exporting::CellKind::Number;
        cell.number = v.toDouble();
        cell.decimals = v.kind() == K::Float || v.kind() == K::Bcd ? -1 : 0;
        break;
    case K::Date:
        cell.kind = exporting::CellKind::Date;
        cell.dateTime = dateTimeOf(v.dateTimeMs());
        break;
    case K::DateTime: {
        const double ms = v.dateTimeMs();
        const bool wholeDay = std::fmod(ms, db::kMsPerDay) == 0;
        cell.kind = wholeDay ? exporting::CellKind::Date : exporting::CellKind::DateTime;
        cell.dateTime = dateTimeOf(ms);
        break;
    }
    default:
        cell.kind = cell.text.isEmpty() ? exporting::CellKind::Empty : exporting::CellKind::Text;
    }
    return cell;
}

void GroupingSheet::fillRow(std::size_t index, exporting::Row &row) const
{
    const Entry &e = m_entries[index];
    row.cells.assign(m_visible.size(), exporting::Cell{});
    row.level = 0;
    switch (e.kind) {
    case Kind::Title:
        row.kind = exporting::RowKind::Title;
        for (size_t i = 0; i < m_columns.size(); ++i)
            row.cells[i] = exporting::Cell::fromText(m_columns[i].title);
        break;
    case Kind::Group:
        row.kind = exporting::RowKind::Group;
        row.level = e.node->level;
        if (!row.cells.empty())
            row.cells[0] = exporting::Cell::fromText(m_grid.groupRowText(e.node));
        break;
    case Kind::Data: {
        row.kind = exporting::RowKind::Data;
        static const db::Value null;
        const db::Table *table = m_grid.core().table();
        for (qsizetype i = 0; i < m_visible.size(); ++i) {
            const int column = m_grid.core().tableColumn(m_visible[i]);
            const db::Value &v = column >= 0 ? table->value(e.row, column) : null;
            QString text = m_grid.applyCellHook({GroupingCore::LineKind::Data, false, m_visible[i]},
                                                m_grid.valueText(m_visible[i], v));
            row.cells[size_t(i)] = typedCell(v, std::move(text));
        }
        break;
    }
    case Kind::GroupFooter:
    case Kind::GridFooter: {
        row.kind = exporting::RowKind::Footer;
        const bool grid = e.kind == Kind::GridFooter;
        row.level = grid ? 0 : e.node->level;
        const auto place = grid ? GroupingGrid::Place::GridFooter : GroupingGrid::Place::GroupFooter;
        for (qsizetype i = 0; i < m_visible.size(); ++i) {
            const int c = m_visible[i];
            const SummaryType t = m_grid.summary(place, c);
            if (t == SummaryType::None)
                continue;
            const QString text = grid ? m_grid.footerText(c) : m_grid.groupFooterText(e.node, c);
            row.cells[size_t(i)] = typedCell(m_grid.core().summaryValue(e.node, c, t), text);
        }
        break;
    }
    }
}

} // namespace widgets
