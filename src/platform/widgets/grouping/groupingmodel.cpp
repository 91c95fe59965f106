/*
 * Turns the grid's grouped data into the values and texts of lines, cells and summaries. cellValue
 * and summaryValue fetch from the core, valueText writes the value out, and the grid's cell hook
 * then has the last word on the text; lineText picks the path by the kind of line. Nothing is
 * cached, so each call reflects the core as it stands.
 */
#include "groupingmodel.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/grouping/groupinggrid.h>

#include <platform/db/table.h>

#include <QStringList>

#include <cmath>

namespace widgets {

namespace {

QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

const GroupingCore &GroupingModel::core() const
{
    return *m_grid.m_core;
}

// Group rows name their summaries in the user's language; the count keeps its
// neutral token, which the window that shows the grid renames as it likes.
QString GroupingModel::summaryToken(SummaryType type) const
{
    switch (type) {
    case SummaryType::Sum: return texts().grouping.sumToken;
    case SummaryType::Min: return texts().grouping.minToken;
    case SummaryType::Max: return texts().grouping.maxToken;
    case SummaryType::Count: return QStringLiteral("COUNT");
    case SummaryType::Average: return texts().grouping.averageToken;
    case SummaryType::None: break;
    }
    return {};
}

// Null gives an empty text, and text is decoded straight from its stored bytes. Kinds without a
// branch of their own, such as dates, take the general toText at the end.
QString GroupingModel::valueText(const db::Value &v) const
{
    if (v.isNull())
        return {};
    if (v.isText()) {
        const std::string_view raw = v.rawString();
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    if (v.kind() == db::Value::Kind::Int)
        return QString::number(v.rawInt());
    if (v.kind() == db::Value::Kind::Float) {
        // averages and sums of fractions: two places are what a reader needs
        const double d = std::round(v.rawDouble() * 100.0) / 100.0;
        return toQt(db::Value::fromDouble(d).toText());
    }
    return toQt(v.toText());
}

db::Value GroupingModel::summaryValue(Place place, GroupRef group, int column) const
{
    // The type is the one set for this place and column. The group is ignored for the grid footer,
    // which is why footerText passes an empty one.
    const SummaryType t = core().summary(place, column);
    return place == Place::GridFooter ? core().totalValue(column, t) : core().summaryValue(group, column, t);
}

QString GroupingModel::footerText(int column) const
{
    if (core().summary(Place::GridFooter, column) == SummaryType::None)
        return {};
    // Both footers reach the hook as GroupFooter; the second field tells them apart, true here and
    // false in groupFooterText.
    return m_grid.applyCellHook({LineKind::GroupFooter, true, column},
                                valueText(summaryValue(Place::GridFooter, {}, column)));
}

QString GroupingModel::groupFooterText(GroupRef group, int column) const
{
    if (core().summary(Place::GroupFooter, column) == SummaryType::None)
        return {};
    return m_grid.applyCellHook({LineKind::GroupFooter, false, column},
                                valueText(summaryValue(Place::GroupFooter, group, column)));
}

// Builds a text such as "City : Rome (COUNT=3)"; without summaries the brackets are left out.
QString GroupingModel::groupRowText(GroupRef group) const
{
    const int column = core().groupColumnOf(group);
    if (column < 0)
        return {};
    QString text = m_grid.column(column).title + QStringLiteral(" : ") + valueText(core().groupValue(group));
    // a count is the group's number of rows, so it is listed once however
    // many columns ask for it
    QStringList parts;
    bool counted = false;
    for (int c : m_grid.visibleColumns()) {
        const SummaryType t = core().summary(Place::GroupRow, c);
        // With counts on columns A and C and a sum on B, the list holds the count from A and the
        // sum from B, and C is skipped.
        if (t == SummaryType::None || (t == SummaryType::Count && counted))
            continue;
        counted = counted || t == SummaryType::Count;
        parts << summaryToken(t) + QLatin1Char('=') + valueText(core().summaryValue(group, c, t));
    }
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return m_grid.applyCellHook({LineKind::Group, false, -1}, text);
}

db::InPlaceValue GroupingModel::cellValue(db::RowId row, int column) const
{
    const db::Table *table = core().table();
    // The column range is checked first, so tableColumn is asked only about columns that exist. A
    // column without a table column, or a row no longer alive, reads as null.
    if (column < 0 || column >= core().columnCount() || !table || core().tableColumn(column) < 0
        || !table->rowAlive(row))
        return {};
    return table->value(row, core().tableColumn(column));
}

QString GroupingModel::cellText(db::RowId row, int column) const
{
    return cellTextOf(column, cellValue(row, column));
}

// Lets a caller that already holds the value, as GroupingSheet::fillRow does, get its text without
// a second lookup.
QString GroupingModel::cellTextOf(int column, const db::Value &v) const
{
    return m_grid.applyCellHook({LineKind::Data, false, column}, valueText(v));
}

QString GroupingModel::lineText(size_t index, int column) const
{
    if (index >= lineCount())
        return {};
    const Line l = line(index);
    switch (l.kind) {
    case LineKind::Group: return groupRowText(l.group);
    // Only group rows have a text for column -1; the other lines need a real column.
    case LineKind::GroupFooter: return column < 0 ? QString() : groupFooterText(l.group, column);
    case LineKind::Data: return column < 0 ? QString() : cellText(l.row, column);
    }
    return {};
}

} // namespace widgets
