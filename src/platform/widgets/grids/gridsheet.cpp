#include "gridsheet.h"

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>

#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/db/value.h>

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

namespace widgets {

namespace {

QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isNumberType(db::DataType type)
{
    using T = db::DataType;
    switch (type) {
    case T::Int8:
    case T::Int16:
    case T::Int32:
    case T::Int64:
    case T::UInt8:
    case T::UInt16:
    case T::UInt32:
    case T::UInt64:
    case T::Float:
    case T::Single:
    case T::Extended:
    case T::Bcd:
    case T::FmtBcd: return true;
    default: return false;
    }
}

QDateTime toDateTime(const db::Value &v)
{
    // wall-clock values: no time zone to look up for each cell
    const db::DateParts d = db::dateFromDayNumber(v.dayNumber());
    const QDate date(d.year, d.month, d.day);
    if (v.kind() == db::Value::Kind::Date)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    const double ms = v.dateTimeMs() - double(v.dayNumber()) * db::kMsPerDay;
    return QDateTime(date, QTime(0, 0).addMSecs(int(ms)), Qt::UTC);
}

} // namespace

QString displayText(const db::Value &v)
{
    if (v.isNull())
        return QString();
    if (v.isText()) {
        const std::string_view raw = v.rawString();
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    return toQt(v.toText());
}

GridSelection::GridSelection(DbGrid &grid, Scope scope)
    : m_grid(grid)
{
    DataSetModel &model = *grid.dataModel();
    const int rows = model.rowCount();
    if (scope == Scope::Whole) {
        // the titles print even over no rows: the page shows what the grid shows
        addRows(0, rows - 1);
        takeColumns(grid, 0, model.columnCount() - 1, nullptr);
        return;
    }
    const DbGrid::SelectionKind kind = grid.selectionKind();
    if (kind == DbGrid::SelectionKind::None || rows == 0)
        return; // nothing selected: nothing written, not even the titles

    int left = 0, right = model.columnCount() - 1;
    QList<int> chosen;
    switch (kind) {
    case DbGrid::SelectionKind::Rows: {
        std::vector<std::pair<int, int>> spans;
        for (const QItemSelectionRange &r : grid.selectionModel()->selection())
            spans.emplace_back(r.top(), r.bottom());
        std::sort(spans.begin(), spans.end());
        int first = -1, last = -2;
        for (const auto &[top, bottom] : spans) {
            if (top > last + 1) {
                if (first >= 0)
                    addRows(first, last);
                first = top;
                last = bottom;
            } else {
                last = std::max(last, bottom);
            }
        }
        if (first >= 0)
            addRows(first, last);
        break;
    }
    case DbGrid::SelectionKind::Rectangle: {
        const QRect r = grid.selectedRectangle();
        left = r.left();
        right = r.right();
        addRows(r.top(), r.bottom());
        break;
    }
    case DbGrid::SelectionKind::Columns:
        chosen = grid.selectedColumns();
        addRows(0, rows - 1);
        break;
    case DbGrid::SelectionKind::All:
    case DbGrid::SelectionKind::None: addRows(0, rows - 1); break;
    }

    takeColumns(grid, left, right, kind == DbGrid::SelectionKind::Columns ? &chosen : nullptr);
}

void GridSelection::takeColumns(DbGrid &grid, int left, int right, const QList<int> *chosen)
{
    for (int c = left; c <= right; ++c) {
        if (c < 0 || c >= grid.columnCount() || !grid.column(c).visible || grid.isColumnHidden(c))
            continue;
        if (chosen && !chosen->contains(c))
            continue;
        m_columns.push_back(c);
    }
    const QHeaderView *header = grid.horizontalHeader();
    std::stable_sort(m_columns.begin(), m_columns.end(),
                     [header](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    if (m_columns.empty()) {
        m_runs.clear();
        m_records = 0;
        return;
    }
    m_titles = !header->isHidden();
    m_footer = grid.footerVisible();
    for (int c : m_columns)
        m_fields.push_back(grid.columnField(c));
}

void GridSelection::addRows(int first, int last)
{
    if (last < first)
        return;
    m_runs.emplace_back(first, m_records);
    m_records += std::size_t(last - first + 1);
}

int GridSelection::modelRow(std::size_t record) const
{
    // sequential reads stay in the run of the previous one
    if (m_lastRun >= m_runs.size() || record < m_runs[m_lastRun].second
        || (m_lastRun + 1 < m_runs.size() && record >= m_runs[m_lastRun + 1].second)) {
        auto it =
            std::upper_bound(m_runs.begin(), m_runs.end(), record,
                             [](std::size_t r, const std::pair<int, std::size_t> &run) { return r < run.second; });
        m_lastRun = std::size_t(it - m_runs.begin()) - 1;
    }
    const auto &run = m_runs[m_lastRun];
    return run.first + int(record - run.second);
}

std::size_t GridSelection::rowCount() const
{
    return m_records + (m_titles ? 1 : 0) + (m_footer ? 1 : 0);
}

exporting::RowKind GridSelection::rowKind(std::size_t row) const
{
    if (m_titles && row == 0)
        return exporting::RowKind::Title;
    if (m_footer && row + 1 == rowCount())
        return exporting::RowKind::Footer;
    return exporting::RowKind::Data;
}

QString GridSelection::title(std::size_t column) const
{
    return m_grid.columnTitle(m_columns[column]);
}

QString GridSelection::footerText(std::size_t column) const
{
    return m_grid.footerText(m_columns[column]);
}

int GridSelection::widthPixels(std::size_t column) const
{
    return m_grid.columnWidth(m_columns[column]);
}

exporting::Alignment GridSelection::alignment(std::size_t column) const
{
    const db::Field *f = m_grid.columnField(m_columns[column]);
    return f && isNumberType(f->dataType()) ? exporting::Alignment::Right : exporting::Alignment::Left;
}

std::optional<db::InPlaceValue> GridSelection::value(std::size_t record, std::size_t column) const
{
    return m_grid.dataModel()->cellValue(modelRow(record), m_columns[column]);
}

void GridSelection::readRecord(std::size_t record,
                               const std::function<void(std::size_t, const db::Value *)> &cell) const
{
    const DataSetModel &model = *m_grid.dataModel();
    db::DataSet *ds = model.dataSet();
    const int row = modelRow(record);
    const int pos = ds && ds->active() && row < model.rowCount() ? model.recordPosition(row) : -1;
    // a row being edited shows its pending values, which the model knows
    const bool plain = pos >= 0 && pos < ds->recordCount() && !ds->isEditing();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (plain && m_fields[c]) {
            const db::InPlaceValue v = ds->valueAt(pos, *m_fields[c]);
            cell(c, &v);
            continue;
        }
        const std::optional<db::InPlaceValue> v = plain ? std::nullopt : model.cellValue(row, m_columns[c]);
        cell(c, v ? &*v : nullptr);
    }
}

QString GridSelection::text(std::size_t record, std::size_t column) const
{
    const std::optional<db::InPlaceValue> v = value(record, column);
    return v ? displayText(*v) : QString();
}

GridSheet::GridSheet(DbGrid &grid, QString title)
    : m_selection(grid)
    , m_title(std::move(title))
{
    for (std::size_t c = 0; c < m_selection.columns().size(); ++c)
        m_sheetColumns.push_back({m_selection.title(c), m_selection.widthPixels(c), m_selection.alignment(c)});
}

namespace {

void fillCell(exporting::Cell &cell, const db::Value *v)
{
    if (!v || v->isNull()) {
        cell.kind = exporting::CellKind::Empty;
        cell.text.clear();
        return;
    }
    cell.text = displayText(*v);
    using K = db::Value::Kind;
    switch (v->kind()) {
    case K::Int:
        cell.kind = exporting::CellKind::Number;
        cell.number = double(v->rawInt());
        break;
    case K::UInt:
        cell.kind = exporting::CellKind::Number;
        cell.number = double(v->rawUInt());
        break;
    case K::Float:
        cell.kind = exporting::CellKind::Number;
        cell.number = v->rawDouble();
        break;
    case K::Bool:
        cell.kind = exporting::CellKind::Boolean;
        cell.number = v->toBool() ? 1 : 0;
        break;
    case K::Date:
        cell.kind = exporting::CellKind::Date;
        cell.dateTime = toDateTime(*v);
        break;
    case K::DateTime:
        cell.kind = exporting::CellKind::DateTime;
        cell.dateTime = toDateTime(*v);
        break;
    default: cell.kind = exporting::CellKind::Text; break;
    }
}

} // namespace

void GridSheet::fillRow(std::size_t index, exporting::Row &row) const
{
    const std::size_t columns = m_sheetColumns.size();
    row.kind = m_selection.rowKind(index);
    row.level = 0;
    row.cells.resize(columns);
    for (exporting::Cell &cell : row.cells) {
        cell.number = 0;
        cell.decimals = -1;
        if (!cell.dateTime.isNull())
            cell.dateTime = QDateTime();
    }
    if (row.kind == exporting::RowKind::Data) {
        m_selection.readRecord(index - (m_selection.hasTitles() ? 1 : 0),
                               [&row](std::size_t c, const db::Value *v) { fillCell(row.cells[c], v); });
        return;
    }
    for (std::size_t c = 0; c < columns; ++c) {
        exporting::Cell &cell = row.cells[c];
        cell.text = row.kind == exporting::RowKind::Title ? m_selection.title(c) : m_selection.footerText(c);
        cell.kind = cell.text.isEmpty() ? exporting::CellKind::Empty : exporting::CellKind::Text;
    }
}

} // namespace widgets
