/*
 * Shows reliability rows as a Qt table that reads every column in two ways: text() gives what a
 * cell displays, number() what the numeric columns are ordered by. New rows and sort requests both
 * end in applySort(), which reorders m_rows itself, so a model row is a direct index into that
 * vector. The chosen column and order outlast a reload, and NaN stands throughout for a figure
 * that could not be had.
 */
#include "reliabilitymodel.h"

#include <platform/db/collation.h>

#include <QLocale>

#include <algorithm>

namespace charts {

namespace {

// With one decimal, 12.34 reads "12,3"; NaN gives a dash, so a missing figure can't pass for zero.
QString figure(double v, int decimals)
{
    return std::isnan(v) ? QStringLiteral("—") : QLocale(QLocale::Russian).toString(v, 'f', decimals);
}

} // namespace

void ReliabilityModel::setRows(std::vector<ReliabilityRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Sorted inside the reset, so views never see the rows in their incoming order.
    applySort();
    endResetModel();
}

int ReliabilityModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReliabilityModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

double ReliabilityModel::number(const ReliabilityRow &r, int column)
{
    switch (column) {
    case Failures: return double(r.failures);
    case First: return r.firstDay;
    case Last: return r.lastDay;
    case Mtbf: return r.mtbfDays;
    case PerYear: return r.perYear;
    case Laplace:
    // The sign column sorts by the statistic itself, so rows showing the same word still line up
    // by its size.
    case TrendSign: return r.laplace;
    case Significant: return std::isnan(r.laplace) ? NAN : (trendSignificant(r.laplace) ? 1.0 : 0.0);
    default: return NAN;
    }
}

QString ReliabilityModel::text(const ReliabilityRow &r, int column)
{
    switch (column) {
    case Name: return r.name;
    case Location: return r.location;
    case Failures: return QString::number(r.failures);
    case First: return dayText(r.firstDay);
    case Last: return dayText(r.lastDay);
    case Mtbf: return figure(r.mtbfDays, 1);
    case PerYear: return figure(r.perYear, 2);
    case Laplace: return figure(r.laplace, 2);
    case TrendSign: return trendText(r.laplace);
    case Significant:
        return std::isnan(r.laplace) ? QStringLiteral("—")
                                     : (trendSignificant(r.laplace) ? QStringLiteral("да") : QStringLiteral("нет"));
    default: return {};
    }
}

QVariant ReliabilityModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const ReliabilityRow &r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return text(r, index.column());
    // Relies on the enum's order: everything from Failures on is right-aligned.
    if (role == Qt::TextAlignmentRole)
        return int((index.column() >= Failures ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() >= Laplace)
        return QStringLiteral("Критерий Лапласа: больше 0 — отказы учащаются, меньше 0 — становятся реже; "
                              "по модулю больше 1,96 — с доверием 95%");
    return {};
}

QVariant ReliabilityModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Must follow the order of Column, which indexes it.
    static const char *const titles[] = {
        "Наименование",  "Расположение",       "Отказов", "Первый отказ", "Последний отказ", "Наработка на отказ, сут",
        "Отказов в год", "Статистика Лапласа", "Тренд",   "Значим (5%)"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void ReliabilityModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    m_sortColumn = column;
    m_sortOrder = order;
    applySort();
    emit layoutChanged();
}

void ReliabilityModel::applySort()
{
    if (m_sortColumn < 0)
        return;
    const int c = m_sortColumn;
    const bool desc = m_sortOrder == Qt::DescendingOrder;
    // Stable, so rows equal in this column keep the order of the previous sort.
    std::stable_sort(m_rows.begin(), m_rows.end(), [c, desc](const ReliabilityRow &a, const ReliabilityRow &b) {
        if (c == Name || c == Location) {
            const int cmp = db::compareText(text(a, c).toStdString(), text(b, c).toStdString());
            return desc ? cmp > 0 : cmp < 0;
        }
        // NaN compares false with every number and would break the strict ordering the sort needs,
        // so it is handled apart: 3, NaN, 5 becomes 5, 3, NaN descending and 3, 5, NaN ascending.
        const double x = number(a, c), y = number(b, c);
        // rows without the figure stay last either way
        if (std::isnan(x) || std::isnan(y))
            return !std::isnan(x) && std::isnan(y);
        return desc ? x > y : x < y;
    });
}

} // namespace charts
