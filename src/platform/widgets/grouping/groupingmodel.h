#pragma once

#include <platform/grouping/groupingcore.h>

#include <QString>

namespace widgets {

class GroupingGrid;

// What a grouping grid shows, as its rows, its accessible table and the sheet
// for the writers and the printer all read it: the lines, the groups they
// belong to, and the texts and values of every cell and summary. It reads the
// grid's core as it is and changes nothing; the grid takes in pending changes
// before it hands the model out.
class GroupingModel {
public:
    using Line = GroupingCore::Line;
    using LineKind = GroupingCore::LineKind;
    using Place = GroupingCore::Place;

    explicit GroupingModel(const GroupingGrid &grid)
        : m_grid(grid)
    {
    }

    // ---- lines and groups
    size_t lineCount() const { return core().lineCount(); }
    Line line(size_t index) const { return core().line(index); }
    void forEachLine(size_t from, size_t count, const std::function<void(size_t, const Line &)> &f) const
    {
        core().forEachLine(from, count, f);
    }
    long long lineOfRow(db::RowId row) const { return core().lineOfRow(row); }
    long long lineOfGroup(GroupRef group) const { return core().lineOfGroup(group); }
    long long lineOfGroupFooter(GroupRef group) const { return core().lineOfGroupFooter(group); }
    GroupRef parentOf(GroupRef group) const { return core().parentOf(group); }
    int levelOf(GroupRef group) const { return core().levelOf(group); }
    bool isExpanded(GroupRef group) const { return core().isExpanded(group); }
    size_t groupRowCount(GroupRef group) const { return core().groupRowCount(group); }
    const db::Value &groupValue(GroupRef group) const { return core().groupValue(group); }
    std::vector<GroupRef> topGroups() const { return core().topGroups(); }
    GroupId idOf(GroupRef group) const { return core().idOf(group); }
    GroupRef find(const GroupId &id) const { return core().find(id); }
    GroupRef neighbourOf(const GroupId &gone) const { return core().neighbourOf(gone); }
    // Every group and row with every group open, whatever the screen shows.
    void visit(const GroupingCore::Visitor &visitor) const { core().visit(visitor); }
    void forEachRow(const std::function<void(db::RowId)> &f) const { core().forEachRow(f); }

    // ---- texts and values
    // The text drawn for a cell of a data or footer line, or for a group row (column -1).
    QString lineText(size_t index, int column) const;
    QString groupRowText(GroupRef group) const;
    QString groupFooterText(GroupRef group, int column) const;
    QString footerText(int column) const; // as drawn under the grid
    QString cellText(db::RowId row, int column) const;
    // The text of a data cell holding that value.
    QString cellTextOf(int column, const db::Value &v) const;
    // The stored value (null for none), read in place.
    db::InPlaceValue cellValue(db::RowId row, int column) const;
    // A summary's value: of the group for group rows and footers, of every row for the grid footer.
    db::Value summaryValue(Place place, GroupRef group, int column) const;
    // A value as the grid writes it.
    QString valueText(const db::Value &v) const;

private:
    const GroupingCore &core() const;
    QString summaryToken(SummaryType type) const;

    const GroupingGrid &m_grid;
};

} // namespace widgets
