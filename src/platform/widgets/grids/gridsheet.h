#pragma once

// What printing and export take of a register grid: the whole grid (its rows
// in its order, its visible columns) for printing, or for the export its
// current selection resolved to the visible columns it covers and the runs of
// rows it covers; with the title row first when the grid shows titles and the footer row
// last when it shows one. Taken once, when the output starts; cells are read
// from the dataset when asked for, so a million selected rows cost a few
// integers per run of rows, not a copy of the grid.

#include <platform/db/value.h>
#include <platform/export/sheet.h>

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace db {
class Field;
}

namespace widgets {

class DbGrid;

// The text a grid shows for a value (text values without a copy on the way).
QString displayText(const db::Value &value);

class GridSelection {
public:
    enum class Scope {
        Selection, // what is selected: rows, a rectangle, columns or everything
        Whole, // every row and every visible column, whatever is selected
    };
    explicit GridSelection(DbGrid &grid, Scope scope = Scope::Selection);

    DbGrid &grid() const { return m_grid; }
    // Model columns in display order.
    const std::vector<int> &columns() const { return m_columns; }
    bool hasTitles() const { return m_titles; }
    bool hasFooter() const { return m_footer; }
    std::size_t recordCount() const { return m_records; }
    // The model row of the record'th selected record.
    int modelRow(std::size_t record) const;
    // Title row, records, footer row.
    std::size_t rowCount() const;
    exporting::RowKind rowKind(std::size_t row) const;

    QString title(std::size_t column) const;
    QString footerText(std::size_t column) const;
    int widthPixels(std::size_t column) const;
    exporting::Alignment alignment(std::size_t column) const;
    // The text the grid shows in a cell of a selected record.
    QString text(std::size_t record, std::size_t column) const;
    // The cell's value as the grid holds it (the pending one for a row being
    // edited); none when the cell is empty or gone (see DataSetModel::cellValue).
    std::optional<db::InPlaceValue> value(std::size_t record, std::size_t column) const;
    // Reads a whole record in one pass: each cell's value (nullptr when
    // empty) goes to cell before the next is read.
    void readRecord(std::size_t record, const std::function<void(std::size_t, const db::Value *)> &cell) const;

private:
    void addRows(int first, int last);
    void takeColumns(DbGrid &grid, int left, int right, const QList<int> *chosen);

    DbGrid &m_grid;
    std::vector<int> m_columns;
    std::vector<db::Field *> m_fields; // of the columns
    // Runs of model rows: first row and the number of records before the run.
    std::vector<std::pair<int, std::size_t>> m_runs;
    std::size_t m_records = 0;
    bool m_titles = false;
    bool m_footer = false;
    mutable std::size_t m_lastRun = 0;
};

// The selection as the file writers see it, with typed values for numbers and dates.
class GridSheet final : public exporting::SheetSource {
public:
    explicit GridSheet(DbGrid &grid, QString title = {});

    const GridSelection &selection() const { return m_selection; }
    const std::vector<exporting::Column> &columns() const override { return m_sheetColumns; }
    std::size_t rowCount() const override { return m_selection.rowCount(); }
    void fillRow(std::size_t index, exporting::Row &row) const override;
    QString title() const override { return m_title; }

private:
    GridSelection m_selection;
    std::vector<exporting::Column> m_sheetColumns;
    QString m_title;
};

} // namespace widgets
