#pragma once

// A grid as the file writers see it: columns with titles and widths, and rows
// of cells that carry the text the grid displays plus, where the cell holds a
// number or a date, the typed value (so a workbook gets numbers as numbers and
// dates as dates). Rows are pulled one at a time by index, so a million-row
// export never holds a second copy of the grid.

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <vector>

namespace exporting {

enum class CellKind { Empty, Text, Number, Date, DateTime, Boolean };

struct Cell {
    CellKind kind = CellKind::Empty;
    QString text; // what the grid shows; always filled unless Empty
    double number = 0; // Number (also Boolean: 0 or 1)
    QDateTime dateTime; // Date (time part ignored) and DateTime
    int decimals = -1; // digits after the point the grid shows for a Number, -1 when free

    static Cell fromText(const QString &text);
};

enum class RowKind {
    Title, // the title row of the grid
    Data, // a record
    Group, // a group row of a grouping grid (one cell spanning the row in most formats)
    Footer, // a footer row: a group footer or the summary footer under the grid
};

struct Row {
    RowKind kind = RowKind::Data;
    int level = 0; // nesting depth of group rows and group footers, 0 for others
    std::vector<Cell> cells; // one per column; a Group row may carry its text in cells[0] only
};

enum class Alignment { Left, Right, Center };

struct Column {
    QString title;
    int widthPixels = 64; // as shown on screen; writers scale as their format needs
    Alignment alignment = Alignment::Left;
};

// What is written: the columns, then rows 0..rowCount()-1 in order (the title
// row, when the grid shows titles, is row 0 of kind Title).
class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual const std::vector<Column> &columns() const = 0;
    virtual std::size_t rowCount() const = 0;
    // Fills `row` (reused between calls to avoid allocations).
    virtual void fillRow(std::size_t index, Row &row) const = 0;
    // Shown as the sheet name or the document title; may be empty.
    virtual QString title() const { return {}; }
};

// A SheetSource over rows already in memory (tests, small grids).
class VectorSheet final : public SheetSource {
public:
    VectorSheet(std::vector<Column> columns, std::vector<Row> rows, QString title = {})
        : m_columns(std::move(columns))
        , m_rows(std::move(rows))
        , m_title(std::move(title))
    {
    }
    const std::vector<Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_rows.size(); }
    void fillRow(std::size_t index, Row &row) const override { row = m_rows[index]; }
    QString title() const override { return m_title; }

private:
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    QString m_title;
};

} // namespace exporting
