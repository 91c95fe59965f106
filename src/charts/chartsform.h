#pragma once

#include "failurefigures.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QPainter;
class QPrinter;
class QSpinBox;
class QTabWidget;
class QTableView;

class QChart;
class QChartView;

namespace data {
class TDM;
}
namespace settings {
class FormStorage;
}
namespace ui {
class Dialogs;
}

namespace charts {
class ReliabilityModel;
}

// Where failures come from and how often: a Pareto chart of any grouping
// column, the trend per period, and the reliability figures of each name at
// each location, over the failures the failure list shows. Kept up to date
// row by row; a click on a bar or a point narrows the failure list to its
// failures. Saved as PNG, SVG or PDF, printed, copied.
class TChartsForm : public QWidget {
    Q_OBJECT

public:
    enum Page { ParetoPage, TrendPage, ReliabilityPage };
    enum class Look { Screen, Grey };

    static inline const QString kSaveFilter =
        QStringLiteral("Рисунок PNG (*.png)|*.png|Рисунок SVG (*.svg)|*.svg|Документ PDF (*.pdf)|*.pdf");

    TChartsForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TChartsForm() override;

    QSize sizeHint() const override { return {1000, 680}; }

    // ---- controls
    QTabWidget *tabs() const { return m_tabs; }
    QComboBox *paretoColumn() const { return m_paretoColumn; }
    QComboBox *paretoMeasure() const { return m_paretoMeasure; }
    QSpinBox *paretoLimit() const { return m_paretoLimit; }
    QComboBox *trendPeriod() const { return m_trendPeriod; }
    QComboBox *trendColumn() const { return m_trendColumn; }
    QComboBox *trendMeasure() const { return m_trendMeasure; }
    QComboBox *trendStyle() const { return m_trendStyle; }
    QComboBox *reliabilityName() const { return m_reliabilityName; }
    QComboBox *reliabilityFigure() const { return m_reliabilityFigure; }
    QTableView *reliabilityTable() const { return m_table; }
    charts::ReliabilityModel *reliabilityModel() const { return m_model; }
    QChartView *chartView(Page page) const { return m_views[page]; }
    QChart *chart(Page page) const;
    QAction *saveAction() const { return m_save; }
    QAction *printAction() const { return m_print; }
    QAction *copyAction() const { return m_copy; }
    settings::FormStorage *storage() const { return m_storage; }

    // ---- what the charts show now (brought up to date first)
    const charts::Pareto &shownPareto();
    const charts::Trend &shownTrend();
    charts::FailureFigures &figures() { return *m_figures; }
    // How many times each chart has been drawn.
    int drawCount(Page page) const { return m_draws[page]; }

    // Brings the charts up to date now rather than when the event loop comes to it.
    void refreshNow();

    // ---- what a click does: narrows the failure list to the failures of a
    // bar or point (the filter in force stays and is narrowed)
    void clickPareto(int bar);
    void clickTrend(int series, int period);
    void clickReliability(int row); // a row of the table as sorted
    // The record expression a click adds to the filter in force.
    QString paretoCondition(int bar) const;
    QString trendCondition(int series, int period) const;
    QString reliabilityCondition(int row) const;

    // ---- output of the chart on the open page
    // Writes it; the format from the extension (png, svg, pdf). False with error set.
    bool saveChart(const QString &path, QString *error);
    void SaveExecute();
    void PrintExecute();
    void CopyExecute();
    // The dialog the print goes through; tests answer it. False: cancelled.
    std::function<bool(QPrinter &)> printDialog;
    // Draws the open page's chart into target, in the look given.
    void renderChart(QPainter &painter, const QRectF &target, Look look);

private:
    void buildControls();
    void scheduleRefresh();
    void refreshPage(Page page);
    void drawPareto();
    void drawTrend();
    void drawReliability();
    void narrow(const QString &condition);
    QString groupCondition(charts::Dimension d, const std::vector<QString> &members) const;
    QString chartTitle() const;
    void restyle(QChart *chart, Look look);

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    std::unique_ptr<charts::FailureFigures> m_figures;
    QTabWidget *m_tabs = nullptr;
    QComboBox *m_paretoColumn = nullptr;
    QComboBox *m_paretoMeasure = nullptr;
    QSpinBox *m_paretoLimit = nullptr;
    QComboBox *m_trendPeriod = nullptr;
    QComboBox *m_trendColumn = nullptr;
    QComboBox *m_trendMeasure = nullptr;
    QComboBox *m_trendStyle = nullptr;
    QComboBox *m_reliabilityName = nullptr;
    QComboBox *m_reliabilityFigure = nullptr;
    QTableView *m_table = nullptr;
    charts::ReliabilityModel *m_model = nullptr;
    QChartView *m_views[3] = {};
    QAction *m_save = nullptr;
    QAction *m_print = nullptr;
    QAction *m_copy = nullptr;
    settings::FormStorage *m_storage = nullptr;
    int m_saveFilterIndex = 1;

    charts::Pareto m_pareto;
    charts::Trend m_trend;
    charts::Reliability m_reliability;
    std::vector<int> m_reliabilityChartRows; // the table rows the chart's bars stand for
    bool m_stale[3] = {true, true, true};
    bool m_refreshQueued = false;
    int m_draws[3] = {};
};
