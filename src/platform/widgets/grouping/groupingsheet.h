#pragma once

#include <platform/widgets/grouping/groupinggrid.h>

#include <platform/export/sheet.h>

#include <vector>

namespace widgets {

// A grouping grid as the file writers see it: the visible columns in their
// order, the title row, then every group row, data row and group footer with
// all groups open (or, for the selection, the selected rows under the group
// rows they belong to), then the grid footer when it has summaries. Cells
// carry the grid's texts and, for numbers and dates, their values.
class GroupingSheet final : public exporting::SheetSource {
public:
    GroupingSheet(const GroupingGrid &grid, bool selectedOnly, QString title = {});

    const std::vector<exporting::Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_entries.size(); }
    void fillRow(std::size_t index, exporting::Row &row) const override;
    QString title() const override { return m_title; }

private:
    enum class Kind : uint8_t { Title, Group, Data, GroupFooter, GridFooter };
    struct Entry {
        GroupRef group;
        db::RowId row = db::kNoRow;
        Kind kind = Kind::Data;
    };
    exporting::Cell typedCell(const db::Value &v, QString text) const;

    const GroupingGrid &m_grid;
    QList<int> m_visible;
    std::vector<exporting::Column> m_columns;
    std::vector<Entry> m_entries;
    QString m_title;
};

} // namespace widgets
