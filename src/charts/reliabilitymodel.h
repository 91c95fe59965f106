#pragma once

#include "failurefigures.h"

#include <QAbstractTableModel>

namespace charts {

// The reliability figures as a table, sortable on every column; a sort in
// force is kept when the figures come again.
class ReliabilityModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Location, Failures, First, Last, Mtbf, PerYear, Laplace, TrendSign, Significant, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<ReliabilityRow> rows);
    const std::vector<ReliabilityRow> &rows() const { return m_rows; }
    const ReliabilityRow &row(int i) const { return m_rows[size_t(i)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The number behind a cell (NaN where there is none), what the sort orders by.
    static double number(const ReliabilityRow &r, int column);
    static QString text(const ReliabilityRow &r, int column);

private:
    void applySort();

    std::vector<ReliabilityRow> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace charts
