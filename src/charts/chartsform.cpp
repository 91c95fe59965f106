/*
 * Builds a window with three tabs that chart failures: a Pareto chart, a trend over periods, and a
 * reliability chart above a sortable table. A change in the data or in a control marks pages stale
 * and queues one refresh, which recalculates the visible page and swaps in a newly built chart.
 * The calculated figures stay in the form, where tooltips and clicks look them up by bar, series
 * or period number. A click turns into a filter condition that narrows the failure list. Saving,
 * printing and copying go through renderChart, which lays the chart out for its target and then
 * restores it.
 */
#include "chartsform.h"

#include "reliabilitymodel.h"

#include <data/dm.h>
#include <platform/db/value.h>
#include <platform/export/writers.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBarSeries>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegendMarker>
#include <QXYLegendMarker>
#include <QLineSeries>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace charts;

// Series told apart without colour: shades of grey from dark to light, each
// with its own hatching, and lines each with their own dashes.
const Qt::BrushStyle kPatterns[] = {Qt::SolidPattern,  Qt::BDiagPattern,  Qt::Dense4Pattern,    Qt::CrossPattern,
                                    Qt::FDiagPattern,  Qt::HorPattern,    Qt::DiagCrossPattern, Qt::VerPattern,
                                    Qt::Dense6Pattern, Qt::Dense2Pattern, Qt::SolidPattern};
// Taken in turn by line number, so the sixth line is solid again.
const Qt::PenStyle kDashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
// Shares its index with kPatterns: restyle takes both modulo kStyles, which is counted from this
// array. A colour added here needs a pattern there too, or the grey look would read past the end
// of kPatterns.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                           QColor(0x17, 0xbe, 0xcf), QColor(0x55, 0x55, 0x55)};
constexpr int kStyles = int(std::size(kColours));

// Steps of 37 wrapped at 180 keep the level between 40 and 219, so no shade is pure black or pure
// white. Styles 0 to 4 give 40, 77, 114, 151 and 188; style 5 wraps round to 45, where its
// hatching has to tell it from style 0.
QColor greyOf(int i)
{
    const int level = 40 + (i * 37) % 180;
    return QColor(level, level, level);
}

// Long group texts shortened on the axis; the tooltip gives them whole.
QString axisText(const QString &text, int letters = 28)
{
    // The ellipsis counts towards the limit: a text of 40 letters becomes its first 27 and "…", 28
    // in all. An empty group still gets a visible label.
    const QString shown = text.isEmpty() ? QStringLiteral("(пусто)") : text;
    return shown.size() > letters ? shown.left(letters - 1) + QStringLiteral("…") : shown;
}

// Makes a string literal for the filter. Quotes inside the text are doubled so that they don't end
// the literal early: it's becomes 'it''s'.
QString quoted(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString filterDate(int32_t day)
{
    // the filter reads a date in the program's short date format
    return quoted(QString::fromStdString(db::formatDate(day, db::formatSettings().shortDateFormat)));
}

// "field = 'a'", or "(field = 'a' or ...)" for several groups.
QString textCondition(const QString &field, const std::vector<QString> &members)
{
    // The members go in as they are, so an empty text is compared with '' and not with the
    // "(пусто)" shown on the chart.
    QStringList parts;
    for (const QString &m : members)
        parts << field + QStringLiteral(" = ") + quoted(m);
    if (parts.size() == 1)
        return parts.front();
    // The brackets matter because callers append " and ..." to the result; without them the last
    // alternative alone would be tied to what follows.
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString measureTitle(Measure m)
{
    return m == Measure::Count ? QStringLiteral("Число отказов") : QStringLiteral("Сумма «Количество»");
}

// The position of an item is its meaning: the drawing code casts currentIndex() to an enum or
// compares it with a number, so items must be passed in that order.
QComboBox *combo(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // a narrow window still shows every control: long items are cut, whole in the list
    c->setMinimumWidth(c->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 8);
    return c;
}

// The list position is cast to Dimension when a page is drawn, and the trend page selects its
// default by int(Dimension::Reactor). The order of dimensions() therefore has to match the enum's
// values.
QStringList dimensionTitles()
{
    QStringList out;
    for (const DimensionInfo &d : dimensions())
        out << QString::fromUtf8(d.title);
    return out;
}

// The dialog's filter ("text|mask|text|mask") as Qt's name filters.
QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Steps over pairs and keeps the text of each, dropping the mask: "A|*.a|B|*.b" gives "A" and
    // "B". A last text without a mask is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i];
    return out;
}

// The chart has no owner yet; replaceChart hands it to a view. With animations off, a chart
// rendered right after it was built shows its final state and not a frame on the way there.
QChart *newChart()
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    return chart;
}

// setChart releases the previous chart to the caller, so it is deleted here, and its series and
// their signal connections go with it. The deletion comes after the switch so that the view never
// holds a deleted chart.
void replaceChart(QChartView *view, QChart *chart)
{
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

QValueAxis *valueAxis(const QString &title, double max)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    // Leaves 5% of room above the highest value, so a maximum of 20 asks for 21 before rounding to
    // nice numbers. With nothing above zero the range is 0 to 1, since an axis from 0 to 0 would
    // have no extent.
    axis->setRange(0, max > 0 ? max * 1.05 : 1);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->applyNiceNumbers();
    return axis;
}

} // namespace

using namespace charts;

TChartsForm::TChartsForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ChartsForm"));
    setWindowTitle(QStringLiteral("Диаграммы"));
    // Comes before the controls and the first refresh, because drawing a page and composing its
    // title both ask m_figures.
    m_figures = std::make_unique<FailureFigures>(m_dm.cliFaultek, m_dm.srcFaultek);
    for (db::DataSource *names : {&m_dm.srcReactor, &m_dm.srcSystem, &m_dm.srcGroupNaimen, &m_dm.srcNaimen})
        m_figures->watchNames(*names);
    // New data can alter all the charts, so the whole array turns stale, yet the queued pass draws
    // just the visible page. The others wait until their tab is opened.
    m_figures->changed = [this] {
        std::fill(std::begin(m_stale), std::end(m_stale), true);
        scheduleRefresh();
    };
    buildControls();
    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TChartsForm"));
    m_storage->setObjectName(QStringLiteral("FormStorage1"));
    // Kept as a replaceable callable, so the question can be answered without showing a window.
    // PrintExecute treats an empty one like a cancelled dialog.
    printDialog = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    // months for a short register, quarters or years for a longer one
    const int32_t first = m_figures->firstDay(), last = m_figures->lastDay();
    // Both end months count, hence the + 1: January of one year to December two years later is 36
    // months and still drawn by month. From 37 to 120 months the trend goes by quarter, above that
    // by year. Without a dated failure the first item stays selected.
    if (first != kNoDay) {
        const int months = periodIndex(last, Period::Month) - periodIndex(first, Period::Month) + 1;
        m_trendPeriod->setCurrentIndex(months <= 36 ? 0 : months <= 120 ? 1 : 2);
    }
    // Draws the first page at once, so the form doesn't appear with an empty chart while a queued
    // refresh waits for the event loop.
    refreshNow();
}

TChartsForm::~TChartsForm() = default;

// Creates the pages in the order of the Page enum, which the rest of the form relies on: the
// current tab's index is cast to Page and also used directly as an index into m_views. Signals are
// connected near the end, after the default selections are made, so setting those doesn't request
// a redraw.
void TChartsForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_save = bar->addAction(QStringLiteral("Сохранить..."));
    m_save->setObjectName(QStringLiteral("SaveAction"));
    m_save->setToolTip(QStringLiteral("Сохранить диаграмму в файл PNG, SVG или PDF"));
    m_print = bar->addAction(QStringLiteral("Печать..."));
    m_print->setObjectName(QStringLiteral("PrintChartAction"));
    m_print->setToolTip(QStringLiteral("Напечатать диаграмму"));
    m_copy = bar->addAction(QStringLiteral("Копировать"));
    m_copy->setObjectName(QStringLiteral("CopyAction"));
    m_copy->setToolTip(QStringLiteral("Копировать диаграмму в буфер обмена"));
    connect(m_save, &QAction::triggered, this, [this] { ui::runGuarded(m_dialogs, [this] { SaveExecute(); }); });
    connect(m_print, &QAction::triggered, this, [this] { ui::runGuarded(m_dialogs, [this] { PrintExecute(); }); });
    connect(m_copy, &QAction::triggered, this, [this] { ui::runGuarded(m_dialogs, [this] { CopyExecute(); }); });
    layout->addWidget(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_tabs, 1);
    // Returns the page's vertical layout for the chart and gives back, through the reference, the
    // row on top for the page's controls.
    auto page = [this](const QString &title, QHBoxLayout *&row) {
        auto *w = new QWidget(m_tabs);
        auto *v = new QVBoxLayout(w);
        row = new QHBoxLayout;
        v->addLayout(row);
        m_tabs->addTab(w, title);
        return v;
    };
    auto label = [](QHBoxLayout *row, const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, buddy->parentWidget());
        l->setBuddy(buddy);
        row->addWidget(l);
        // The controls were created as children of the form; adding them to the row moves them to
        // the page's own widget, so they show and hide with their tab.
        row->addWidget(buddy);
    };
    // Each view starts with an empty chart. That way chart() has something to return before the
    // first drawing, and replaceChart has an old chart to take out.
    auto view = [this](Page p) {
        auto *v = new QChartView(newChart(), this);
        v->setObjectName(QStringLiteral("ChartView%1").arg(int(p) + 1));
        v->setRenderHint(QPainter::Antialiasing);
        v->setMinimumSize(400, 260);
        m_views[p] = v;
        return v;
    };

    QHBoxLayout *row = nullptr;
    QVBoxLayout *pareto = page(QStringLiteral("Парето"), row);
    m_paretoColumn = combo(this, QStringLiteral("ParetoColumn"), dimensionTitles());
    m_paretoMeasure =
        combo(this, QStringLiteral("ParetoMeasure"), {measureTitle(Measure::Count), measureTitle(Measure::Quantity)});
    m_paretoLimit = new QSpinBox(this);
    m_paretoLimit->setObjectName(QStringLiteral("ParetoLimit"));
    m_paretoLimit->setRange(0, 200);
    m_paretoLimit->setValue(15);
    // The special text replaces the number at the spin box's minimum, so 0 reads "все" (all), and
    // 0 is what drawPareto passes on as the limit.
    m_paretoLimit->setSpecialValueText(QStringLiteral("все"));
    label(row, QStringLiteral("По колонке:"), m_paretoColumn);
    label(row, QStringLiteral("Величина:"), m_paretoMeasure);
    label(row, QStringLiteral("Столбцов:"), m_paretoLimit);
    row->addStretch();
    pareto->addWidget(view(ParetoPage), 1);

    QVBoxLayout *trend = page(QStringLiteral("Тренд"), row);
    m_trendPeriod = combo(this, QStringLiteral("TrendPeriod"),
                          {QStringLiteral("Месяц"), QStringLiteral("Квартал"), QStringLiteral("Год")});
    m_trendColumn = combo(this, QStringLiteral("TrendColumn"), dimensionTitles());
    // Set after filling the list, as its position is the enum's value, and before the signals are
    // connected.
    m_trendColumn->setCurrentIndex(int(Dimension::Reactor));
    m_trendMeasure =
        combo(this, QStringLiteral("TrendMeasure"), {measureTitle(Measure::Count), measureTitle(Measure::Quantity)});
    m_trendStyle =
        combo(this, QStringLiteral("TrendStyle"), {QStringLiteral("Столбцы с накоплением"), QStringLiteral("Линии")});
    label(row, QStringLiteral("Период:"), m_trendPeriod);
    label(row, QStringLiteral("Ряды по колонке:"), m_trendColumn);
    label(row, QStringLiteral("Величина:"), m_trendMeasure);
    label(row, QStringLiteral("Вид:"), m_trendStyle);
    row->addStretch();
    trend->addWidget(view(TrendPage), 1);

    QVBoxLayout *rel = page(QStringLiteral("Надежность"), row);
    m_reliabilityName = combo(this, QStringLiteral("ReliabilityName"),
                              {QString::fromUtf8(dimensionInfo(Dimension::Naimen).title),
                               QString::fromUtf8(dimensionInfo(Dimension::ExectNaimen).title)});
    m_reliabilityFigure = combo(this, QStringLiteral("ReliabilityFigure"),
                                {QStringLiteral("Отказов в год"), QStringLiteral("Наработка на отказ, сут"),
                                 QStringLiteral("Статистика Лапласа")});
    label(row, QStringLiteral("По:"), m_reliabilityName);
    label(row, QStringLiteral("На диаграмме:"), m_reliabilityFigure);
    row->addStretch();
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->addWidget(view(ReliabilityPage));
    m_model = new ReliabilityModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("ReliabilityGrid"));
    m_table->setModel(m_model);
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    // Sets the starting order, most failures first. The chart below takes its bars from the top
    // rows of this order, so the sort column also decides which rows are charted.
    m_table->horizontalHeader()->setSortIndicator(ReliabilityModel::Failures, Qt::DescendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setToolTip(QStringLiteral("Двойной щелчок по строке отбирает её отказы в таблице отказов"));
    split->addWidget(m_table);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setSizes({420, 260});
    rel->addWidget(split, 1);
    // The table shows m_model directly, with no sorting proxy between them, so the view's row
    // number is also the row number that reliabilityCondition expects.
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { ui::runGuarded(m_dialogs, [&] { clickReliability(index.row()); }); });
    // the chart follows the table's order
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        m_stale[ReliabilityPage] = true;
        scheduleRefresh();
    });

    // Makes a handler for one page. It marks just that page, so changing a Pareto control leaves
    // the trend and reliability figures as they were calculated.
    auto redraw = [this](Page p) {
        return [this, p] {
            m_stale[p] = true;
            scheduleRefresh();
        };
    };
    for (QComboBox *c : {m_paretoColumn, m_paretoMeasure})
        connect(c, &QComboBox::currentIndexChanged, this, redraw(ParetoPage));
    connect(m_paretoLimit, &QSpinBox::valueChanged, this, redraw(ParetoPage));
    for (QComboBox *c : {m_trendPeriod, m_trendColumn, m_trendMeasure, m_trendStyle})
        connect(c, &QComboBox::currentIndexChanged, this, redraw(TrendPage));
    for (QComboBox *c : {m_reliabilityName, m_reliabilityFigure})
        connect(c, &QComboBox::currentIndexChanged, this, redraw(ReliabilityPage));
    // A tab change marks nothing stale: the queued pass draws the page if something changed while
    // it was hidden, and otherwise returns without work.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { scheduleRefresh(); });
}

QChart *TChartsForm::chart(Page page) const
{
    return m_views[page]->chart();
}

// One pass when the event loop comes to it, however many rows changed meanwhile.
void TChartsForm::scheduleRefresh()
{
    // A pass already waiting will see the newest stale marks, so a second one would add nothing.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so that a change arriving during the drawing can queue
            // another pass. The page is looked up here and not when the call was queued, because
            // the user may have switched tabs meanwhile.
            m_refreshQueued = false;
            ui::runGuarded(m_dialogs, [this] { refreshPage(Page(m_tabs->currentIndex())); });
        },
        Qt::QueuedConnection);
}

// The same as the queued pass but without waiting, for callers that need the chart current before
// their next step, such as renderChart.
void TChartsForm::refreshNow()
{
    refreshPage(Page(m_tabs->currentIndex()));
}

void TChartsForm::refreshPage(Page page)
{
    if (!m_stale[page])
        return;
    // Cleared before the drawing, so a mark set while the page is drawn is kept for the next pass.
    m_stale[page] = false;
    // Counts real drawings, not requests: a call that finds the page fresh has already returned.
    ++m_draws[page];
    switch (page) {
    case ParetoPage: drawPareto(); break;
    case TrendPage: drawTrend(); break;
    case ReliabilityPage: drawReliability(); break;
    }
}

// Brings the Pareto page up to date first, whether or not its tab is open. The reference is to the
// form's own member, so the next drawing of the page replaces what it shows.
const Pareto &TChartsForm::shownPareto()
{
    refreshPage(ParetoPage);
    return m_pareto;
}

const Trend &TChartsForm::shownTrend()
{
    refreshPage(TrendPage);
    return m_trend;
}

// The part of the title common to the pages: the number of failures, and the dates of the first
// and last one. When no failure has a date, the period is left out and the count stands alone.
QString TChartsForm::chartTitle() const
{
    const int64_t n = m_figures->failureCount();
    QString period;
    if (const int32_t first = m_figures->firstDay(); first != kNoDay)
        period = QStringLiteral(", с %1 по %2").arg(dayText(first), dayText(m_figures->lastDay()));
    return QStringLiteral("%1 отказов%2").arg(QLocale(QLocale::Russian).toString(qlonglong(n)), period);
}

// ---------------------------------------------------------------- drawing

void TChartsForm::drawPareto()
{
    const Dimension d = Dimension(m_paretoColumn->currentIndex());
    const Measure m = Measure(m_paretoMeasure->currentIndex());
    // Kept in the form because the handlers connected below get just a bar number and find the
    // group, its members and its values here. It is replaced together with the chart, so numbers
    // and bars belong to the same calculation.
    m_pareto = m_figures->pareto(d, m, m_paretoLimit->value());
    QChart *chart = newChart();
    chart->setTitle(QStringLiteral("Парето: %1 — %2 (%3)")
                        .arg(QString::fromUtf8(dimensionInfo(d).title), measureTitle(m).toLower(), chartTitle()));
    // Without bars there are no categories or maximum to build axes from, so the new chart carries
    // a message in its title. It still has to replace the old one, or outdated bars would stay on
    // view.
    if (m_pareto.bars.empty()) {
        chart->setTitle(chart->title() + QStringLiteral("<br>Нет отказов для показа"));
        replaceChart(m_views[ParetoPage], chart);
        return;
    }
    auto *set = new QBarSet(measureTitle(m));
    QStringList labels;
    int64_t top = 0;
    for (const ParetoBar &b : m_pareto.bars) {
        *set << double(b.value);
        labels << axisText(b.label);
        top = std::max(top, b.value);
    }
    auto *bars = new QBarSeries;
    bars->append(set);
    // Above 30 bars the numbers would crowd each other; the tooltip still gives them.
    bars->setLabelsVisible(m_pareto.bars.size() <= 30);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    auto *cumulative = new QLineSeries;
    cumulative->setName(QStringLiteral("Накопленный процент"));
    cumulative->setPointsVisible(true);
    // A category axis centres bar i on x = i, so the point for a bar's running percentage falls in
    // the middle of that bar.
    for (size_t i = 0; i < m_pareto.bars.size(); ++i)
        cumulative->append(double(i), m_pareto.bars[i].cumulativePercent);
    auto *mark = new QLineSeries;
    // The name does more than fill the legend: restyle recognises the threshold line by exactly
    // this text and gives it its own colour, width and dashes.
    mark->setName(QStringLiteral("80%"));
    // Runs half a category past the first and last centres, so it spans the full width: from -0.5
    // to 2.5 for three bars.
    mark->append(-0.5, 80);
    mark->append(double(m_pareto.bars.size()) - 0.5, 80);
    // Series and axes must both belong to the chart before attachAxis can join them, hence the
    // order here. Bars go first also because restyle numbers the lines' colours after the bar sets
    // it has already passed.
    chart->addSeries(bars);
    chart->addSeries(cumulative);
    chart->addSeries(mark);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    x->setTitleText(QString::fromUtf8(dimensionInfo(d).title));
    if (labels.size() > 6)
        x->setLabelsAngle(-60);
    chart->addAxis(x, Qt::AlignBottom);
    QValueAxis *y = valueAxis(measureTitle(m), double(top));
    chart->addAxis(y, Qt::AlignLeft);
    // A second vertical axis, as percentages and values have different scales. Six ticks over 0 to
    // 100 fall every 20, which puts the 80% line on a tick.
    auto *percent = new QValueAxis;
    percent->setRange(0, 100);
    percent->setTickCount(6);
    percent->setLabelFormat(QStringLiteral("%.0f"));
    percent->setTitleText(QStringLiteral("Накопленный процент, %"));
    chart->addAxis(percent, Qt::AlignRight);
    bars->attachAxis(x);
    bars->attachAxis(y);
    for (QLineSeries *s : {cumulative, mark}) {
        s->attachAxis(x);
        s->attachAxis(percent);
    }
    connect(set, &QBarSet::clicked, this, [this](int i) { ui::runGuarded(m_dialogs, [&] { clickPareto(i); }); });
    // A click on the line gives a point, not a bar, so the nearest centre is taken: x = 2.4 means
    // bar 2. A number outside the bars yields an empty condition, which narrow ignores.
    connect(cumulative, &QLineSeries::clicked, this,
            [this](const QPointF &p) { ui::runGuarded(m_dialogs, [&] { clickPareto(int(std::lround(p.x()))); }); });
    connect(set, &QBarSet::hovered, this, [this](bool on, int i) {
        // Leaving a bar hides the tooltip, and so does a number that no longer fits m_pareto.
        if (!on || i < 0 || i >= int(m_pareto.bars.size())) {
            QToolTip::hideText();
            return;
        }
        const ParetoBar &b = m_pareto.bars[size_t(i)];
        QString text = QStringLiteral("%1\n%2: %3\nОтказов: %4\nНакопленный процент: %5%")
                           .arg(b.label.isEmpty() ? QStringLiteral("(пусто)") : b.label,
                                measureTitle(Measure(m_paretoMeasure->currentIndex())))
                           .arg(b.value)
                           .arg(b.failures)
                           .arg(QLocale(QLocale::Russian).toString(b.cumulativePercent, 'f', 1));
        // The bar of remaining groups stands for several at once, so its tooltip also says how
        // many.
        if (b.others)
            text += QStringLiteral("\nГрупп: %1").arg(b.members.size());
        QToolTip::showText(QCursor::pos(), text + QStringLiteral("\nЩелчок — отобрать эти отказы"));
    });
    // Done once all the series are in the chart, since restyle walks through those it finds there.
    restyle(chart, Look::Screen);
    replaceChart(m_views[ParetoPage], chart);
}

void TChartsForm::drawTrend()
{
    const Period p = Period(m_trendPeriod->currentIndex());
    const Dimension d = Dimension(m_trendColumn->currentIndex());
    const Measure m = Measure(m_trendMeasure->currentIndex());
    const bool lines = m_trendStyle->currentIndex() == 1;
    // Also read later by the tooltips and by trendCondition, which address it by series and period
    // number.
    m_trend = m_figures->trend(p, d, m, 10);
    QChart *chart = newChart();
    chart->setTitle(
        QStringLiteral("Тренд: %1 по периодам (%2; ряды: %3)")
            .arg(measureTitle(m).toLower(), chartTitle(), QString::fromUtf8(dimensionInfo(d).title).toLower()));
    // Only dated failures can fall into a period, so this can be empty while the title still
    // counts failures.
    if (m_trend.periods.empty()) {
        chart->setTitle(chart->title() + QStringLiteral("<br>Нет отказов с датой для показа"));
        replaceChart(m_views[TrendPage], chart);
        return;
    }
    QStringList labels;
    for (const PeriodSpan &s : m_trend.periods)
        labels << s.label;
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    x->setTitleText(QStringLiteral("Период"));
    if (labels.size() > 12)
        x->setLabelsAngle(-90);
    chart->addAxis(x, Qt::AlignBottom);
    int64_t top = 0;
    // Running total for each period across the series, which is the height a stacked bar has
    // reached so far.
    std::vector<int64_t> stacked(m_trend.periods.size(), 0);
    for (const TrendSeries &s : m_trend.series)
        for (size_t i = 0; i < s.values.size(); ++i) {
            stacked[i] += s.values[i];
            // Lines need room for the highest single value, stacked bars for the highest total.
            // Two series with 3 and 4 in the same period give 4 for lines and 7 for bars.
            top = std::max(top, lines ? s.values[i] : stacked[i]);
        }
    QValueAxis *y = valueAxis(measureTitle(m), double(top));
    chart->addAxis(y, Qt::AlignLeft);
    // Shared by both styles and copied into each connection. It checks both numbers against the
    // current m_trend, because a position rounded from a line's point may lie outside the periods.
    auto tooltip = [this](int series, int period) {
        if (series < 0 || series >= int(m_trend.series.size()) || period < 0 || period >= int(m_trend.periods.size()))
            return;
        const PeriodSpan &span = m_trend.periods[size_t(period)];
        const TrendSeries &s = m_trend.series[size_t(series)];
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1\nс %2 по %3\n%4: %5\nЩелчок — отобрать эти отказы")
                               .arg(s.label.isEmpty() ? QStringLiteral("(пусто)") : s.label, dayText(span.firstDay),
                                    dayText(span.endDay - 1), measureTitle(Measure(m_trendMeasure->currentIndex())))
                               .arg(s.values[size_t(period)]));
    };
    if (lines) {
        for (size_t si = 0; si < m_trend.series.size(); ++si) {
            const TrendSeries &s = m_trend.series[si];
            auto *line = new QLineSeries;
            line->setName(axisText(s.label, 40));
            line->setPointsVisible(true);
            for (size_t i = 0; i < s.values.size(); ++i)
                line->append(double(i), double(s.values[i]));
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
            // Copied by value into the handlers, which run long after the loop has ended. It is
            // the position in m_trend.series, so the handlers can find the series again.
            const int series = int(si);
            connect(line, &QLineSeries::clicked, this, [this, series](const QPointF &pt) {
                ui::runGuarded(m_dialogs, [&] { clickTrend(series, int(std::lround(pt.x()))); });
            });
            connect(line, &QLineSeries::hovered, this, [tooltip, series](const QPointF &pt, bool on) {
                if (on)
                    tooltip(series, int(std::lround(pt.x())));
                else
                    QToolTip::hideText();
            });
        }
    } else {
        // One stacked series holds a bar set for each trend series, added in the same order, so
        // the stack grows in the order in which the totals were summed above.
        auto *bars = new QStackedBarSeries;
        for (size_t si = 0; si < m_trend.series.size(); ++si) {
            const TrendSeries &s = m_trend.series[si];
            auto *set = new QBarSet(axisText(s.label, 40));
            for (int64_t v : s.values)
                *set << double(v);
            bars->append(set);
            const int series = int(si);
            connect(set, &QBarSet::clicked, this,
                    [this, series](int i) { ui::runGuarded(m_dialogs, [&] { clickTrend(series, i); }); });
            connect(set, &QBarSet::hovered, this, [tooltip, series](bool on, int i) {
                if (on)
                    tooltip(series, i);
                else
                    QToolTip::hideText();
            });
        }
        chart->addSeries(bars);
        bars->attachAxis(x);
        bars->attachAxis(y);
    }
    restyle(chart, Look::Screen);
    replaceChart(m_views[TrendPage], chart);
}

void TChartsForm::drawReliability()
{
    // The list offers two dimensions that aren't taken by enum value, so the index is translated
    // by hand. reliabilityCondition repeats this choice and must stay in step with it.
    const Dimension name = m_reliabilityName->currentIndex() == 1 ? Dimension::ExectNaimen : Dimension::Naimen;
    m_reliability = m_figures->reliability(name);
    // the table keeps its sort: the figures come in, the model orders them
    m_model->setRows(m_reliability.rows);
    m_table->resizeColumnsToContents();
    const int figure = m_reliabilityFigure->currentIndex();
    // The table's column that holds the chosen figure. Values and tooltip text for the chart are
    // read through the model with it, so chart and table show the same numbers.
    const int column = figure == 0 ? ReliabilityModel::PerYear
        : figure == 1              ? ReliabilityModel::Mtbf
                                   : ReliabilityModel::Laplace;
    QChart *chart = newChart();
    QString period;
    if (m_reliability.startDay != kNoDay)
        period =
            QStringLiteral(", период с %1 по %2").arg(dayText(m_reliability.startDay), dayText(m_reliability.endDay));
    chart->setTitle(QStringLiteral("Надежность: %1 (%2 по наименованиям и расположениям%3)")
                        .arg(m_reliabilityFigure->currentText().toLower())
                        .arg(m_reliability.rows.size())
                        .arg(period));
    // the first rows of the table as it is sorted, those with the figure
    m_reliabilityChartRows.clear();
    for (int r = 0; r < m_model->rowCount() && m_reliabilityChartRows.size() < 15; ++r)
        if (!std::isnan(ReliabilityModel::number(m_model->row(r), column)))
            m_reliabilityChartRows.push_back(r);
    if (m_reliabilityChartRows.empty()) {
        chart->setTitle(chart->title() + QStringLiteral("<br>Нет данных для показа"));
        replaceChart(m_views[ReliabilityPage], chart);
        return;
    }
    auto *set = new QBarSet(m_reliabilityFigure->currentText());
    QStringList labels;
    // Both start at zero, so the axis includes zero even when all the figures lie on one side of
    // it.
    double low = 0, high = 0;
    // the first row on top
    for (auto it = m_reliabilityChartRows.rbegin(); it != m_reliabilityChartRows.rend(); ++it) {
        const ReliabilityRow &r = m_model->row(*it);
        const double v = ReliabilityModel::number(r, column);
        *set << v;
        low = std::min(low, v);
        high = std::max(high, v);
        labels << axisText(r.name, 24) + QStringLiteral(" — ") + axisText(r.location, 14);
    }
    auto *bars = new QHorizontalBarSeries;
    bars->append(set);
    bars->setLabelsVisible(true);
    bars->setLabelsPrecision(3);
    chart->addSeries(bars);
    auto *y = new QBarCategoryAxis;
    y->append(labels);
    chart->addAxis(y, Qt::AlignLeft);
    auto *x = new QValueAxis;
    x->setTitleText(m_reliabilityFigure->currentText());
    // Unlike the counts on the other pages, a figure here may be negative, so the axis can extend
    // to the left as well. Values from -2 to 3 ask for -2.2 to 3.3, and rounding to nice numbers
    // follows.
    x->setRange(low < 0 ? low * 1.1 : 0, high > 0 ? high * 1.1 : 1);
    x->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    bars->attachAxis(x);
    bars->attachAxis(y);
    // Captured by the handlers to turn a bar number back into an entry of m_reliabilityChartRows.
    const int shown = int(m_reliabilityChartRows.size());
    connect(set, &QBarSet::clicked, this, [this, shown](int i) {
        ui::runGuarded(m_dialogs, [&] { clickReliability(m_reliabilityChartRows[size_t(shown - 1 - i)]); });
    });
    connect(set, &QBarSet::hovered, this, [this, shown, column](bool on, int i) {
        if (!on || i < 0 || i >= shown) {
            QToolTip::hideText();
            return;
        }
        const ReliabilityRow &r = m_model->row(m_reliabilityChartRows[size_t(shown - 1 - i)]);
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1\n%2\nОтказов: %3, с %4 по %5\n%6: %7\nЩелчок — отобрать эти отказы")
                               .arg(r.name, r.location)
                               .arg(r.failures)
                               .arg(dayText(r.firstDay), dayText(r.lastDay),
                                    m_model->headerData(column, Qt::Horizontal).toString(),
                                    ReliabilityModel::text(r, column)));
    });
    // There is a single bar set, and its name is already the title of the value axis.
    chart->legend()->hide();
    restyle(chart, Look::Screen);
    replaceChart(m_views[ReliabilityPage], chart);
}

// Colours on the screen; shades of grey with hatching and dashes for a
// black-and-white print, so every series stays told apart.
void TChartsForm::restyle(QChart *chart, Look look)
{
    // the theme sets the series' looks: ours go on after it
    chart->setTheme(QChart::ChartThemeLight);
    chart->setBackgroundBrush(Qt::white);
    const QList<QAbstractSeries *> all = chart->series();
    const bool linesOnly = std::none_of(
        all.begin(), all.end(), [](QAbstractSeries *s) { return qobject_cast<QAbstractBarSeries *>(s) != nullptr; });
    // Counted apart: bar sets number fills and lines number dashes. The bar count runs on across
    // all bar series of the chart, so sets in different series don't start again from the first
    // colour.
    int barStyle = 0, lineStyle = 0;
    for (QAbstractSeries *s : all) {
        if (auto *barSeries = qobject_cast<QAbstractBarSeries *>(s)) {
            for (QBarSet *set : barSeries->barSets()) {
                // Wraps after the last style, so a twelfth set looks like the first.
                const int i = barStyle++ % kStyles;
                set->setBrush(look == Look::Grey ? QBrush(greyOf(i), kPatterns[i]) : QBrush(kColours[i]));
                // In grey, a black outline keeps the edges of light or sparsely hatched bars
                // visible; in colour, a darker shade of the fill does this.
                set->setPen(QPen(look == Look::Grey ? QColor(Qt::black) : kColours[i].darker(130), 1));
                set->setLabelColor(Qt::black);
            }
        } else if (auto *line = qobject_cast<QLineSeries *>(s)) {
            // lines beside bars (a Pareto chart's) take the colours after the bars'
            const int dash = lineStyle++;
            // On a Pareto chart the one bar set takes colour 0, so the cumulative line, with dash
            // 0, gets colour 1. On a chart of lines alone the first line starts at colour 0.
            const int colour = (linesOnly ? dash : barStyle + dash) % kStyles;
            // The 80% line is a threshold and not data, so it keeps a fixed colour and dashes
            // whatever number it has.
            const bool mark = line->name() == QLatin1String("80%");
            QPen pen(look == Look::Grey ? (mark ? QColor(Qt::black) : greyOf(colour).darker(150))
                                        : (mark ? QColor(Qt::darkRed) : kColours[colour]));
            pen.setWidthF(mark ? 1.5 : 2.0);
            pen.setStyle(mark ? Qt::DashLine : kDashes[size_t(dash) % std::size(kDashes)]);
            line->setPen(pen);
        }
    }
    // lines are told apart in the legend by their dashes, bars by their fill
    for (QLegendMarker *marker : chart->legend()->markers())
        if (qobject_cast<QXYLegendMarker *>(marker))
            marker->setShape(QLegend::MarkerShapeFromSeries);
}

// ---------------------------------------------------------------- clicks

// A name column computed from a reference key is matched by its keys: the
// stored copies of a renamed reference's name follow only as rows are
// computed again, while the key always says what the row names.
QString TChartsForm::groupCondition(Dimension d, const std::vector<QString> &members) const
{
    const DimensionInfo &info = dimensionInfo(d);
    // Falls back to comparing the text when the dimension has no key field, or when none of the
    // members leads to a key.
    const std::vector<int64_t> keys = info.keyField ? m_figures->referenceKeys(d, members) : std::vector<int64_t>();
    if (keys.empty())
        return textCondition(QString::fromLatin1(info.field), members);
    QStringList parts;
    for (int64_t k : keys)
        parts << QString::fromLatin1(info.keyField) + QStringLiteral(" = ") + QString::number(k);
    // One key gives "K = 3", several give "(K = 3 or K = 7)". As in textCondition, the brackets
    // keep the alternatives together when a caller adds more.
    return parts.size() == 1 ? parts.front() : QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString TChartsForm::paretoCondition(int bar) const
{
    // An empty condition means that there is nothing to narrow by, and narrow does nothing with
    // it.
    if (bar < 0 || bar >= int(m_pareto.bars.size()))
        return {};
    const Dimension field = Dimension(m_paretoColumn->currentIndex());
    const ParetoBar &b = m_pareto.bars[size_t(bar)];
    if (!b.others)
        return groupCondition(field, b.members);
    // "Прочие": what no bar before it names
    std::vector<QString> named;
    for (const ParetoBar &other : m_pareto.bars)
        if (!other.others)
            named.insert(named.end(), other.members.begin(), other.members.end());
    // When the remaining groups are the sole bar, there are no named groups to exclude, so its own
    // members are listed in place of a "not" around nothing.
    if (named.empty())
        return groupCondition(field, b.members);
    // With bars A, B and the remainder, a click on the last one asks for what is neither A nor B,
    // which stays short however many groups the remainder holds.
    return QStringLiteral("not (") + groupCondition(field, named) + QLatin1Char(')');
}

QString TChartsForm::trendCondition(int series, int period) const
{
    if (series < 0 || series >= int(m_trend.series.size()) || period < 0 || period >= int(m_trend.periods.size()))
        return {};
    const Dimension field = Dimension(m_trendColumn->currentIndex());
    const TrendSeries &s = m_trend.series[size_t(series)];
    QString group;
    if (!s.others) {
        group = groupCondition(field, s.members);
    } else {
        // As on the Pareto page, the remainder is described by excluding the members of the series
        // that are shown by name.
        std::vector<QString> named;
        for (const TrendSeries &other : m_trend.series)
            if (!other.others)
                named.insert(named.end(), other.members.begin(), other.members.end());
        group = QStringLiteral("not (") + groupCondition(field, named) + QLatin1Char(')');
    }
    // The upper bound is exclusive, so a January span asks for dates from 1 January up to but not
    // including 1 February, and neighbouring periods never share a day. Failures without a date
    // were not charted by period.
    const PeriodSpan &span = m_trend.periods[size_t(period)];
    return group + QStringLiteral(" and NDate >= ") + filterDate(span.firstDay) + QStringLiteral(" and NDate < ")
        + filterDate(span.endDay);
}

// A row stands for a name at a location, so both parts are required. The location is matched
// through the Reactor dimension, and groupCondition uses keys for either part where it finds them.
QString TChartsForm::reliabilityCondition(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const ReliabilityRow &r = m_model->row(row);
    const Dimension name = m_reliabilityName->currentIndex() == 1 ? Dimension::ExectNaimen : Dimension::Naimen;
    return groupCondition(name, {r.name}) + QStringLiteral(" and ") + groupCondition(Dimension::Reactor, {r.location});
}

void TChartsForm::clickPareto(int bar)
{
    narrow(paretoCondition(bar));
}
void TChartsForm::clickTrend(int series, int period)
{
    narrow(trendCondition(series, period));
}
void TChartsForm::clickReliability(int row)
{
    narrow(reliabilityCondition(row));
}

// The failure list's filter in force, narrowed by the condition; the filter
// window's cancel takes it all away as it does any filter.
void TChartsForm::narrow(const QString &condition)
{
    if (condition.isEmpty())
        return;
    db::DataSet &failures = m_dm.cliFaultek;
    // A filter text counts only while the filter is switched on; otherwise the condition stands
    // alone and doesn't bring an inactive filter back.
    const QString now = failures.filtered() ? QString::fromStdString(failures.filterText()).trimmed() : QString();
    // Both sides get brackets, as either may contain "or". With "A = 1 or B = 2" in force and a
    // click on C = 3, the result is "(A = 1 or B = 2) and (C = 3)", so each click can only narrow
    // the list further.
    const QString record =
        now.isEmpty() ? condition : QLatin1Char('(') + now + QStringLiteral(") and (") + condition + QLatin1Char(')');
    // The filter on parameter values is set by the same call, so the one in force is handed back
    // unchanged; otherwise narrowing the failures would drop it.
    const QString param = m_dm.cliFaultekParamValue.filtered()
        ? QString::fromStdString(m_dm.cliFaultekParamValue.filterText())
        : QString();
    m_dm.ApplyRecordFilter(record, param);
}

// ---------------------------------------------------------------- output

void TChartsForm::renderChart(QPainter &painter, const QRectF &target, Look look)
{
    QChartView *view = m_views[m_tabs->currentIndex()];
    refreshNow();
    // Fetched after refreshNow, because a stale page gets a new chart there and the old one is
    // deleted.
    QChart *chart = view->chart();
    // laid out for the picture at no less than a page's width of text, so that
    // a small window's shortened labels and legend come out whole
    QSizeF logical = target.size();
    // Scales both sides to keep the shape: a target of 600 by 400 is laid out as 1200 by 800. The
    // lower bound of 1 avoids dividing by a zero width.
    if (logical.width() < 1200)
        logical *= 1200 / std::max(logical.width(), 1.0);
    // A wide, low target gets extra height for its labels even though this changes its shape: 800
    // by 200 becomes 1200 by 300 and then 1200 by 600, and the rendering below fits that inside
    // the target without distortion.
    if (logical.height() < 600)
        logical.setHeight(600);
    const QSizeF onScreen = chart->size();
    const QPointF at = chart->pos();
    if (look == Look::Grey)
        restyle(chart, Look::Grey);
    // The source rectangle for rendering starts at the scene's origin, so the chart has to stand
    // there too.
    chart->setPos(0, 0);
    chart->resize(logical);
    // laid out now, not when the event loop would come to it
    chart->layout()->activate();
    chart->scene()->render(&painter, target, QRectF(QPointF(0, 0), logical), Qt::KeepAspectRatio);
    chart->setPos(at);
    // Sets the on-screen size again and lays it out at once, so the view doesn't show the enlarged
    // layout afterwards.
    chart->resize(onScreen);
    chart->layout()->activate();
    if (look == Look::Grey)
        restyle(chart, Look::Screen);
}

// Writes the current tab's chart in the format given by the path's suffix: svg, pdf, and PNG for
// anything else. On failure it returns false and fills error if the caller passed one.
bool TChartsForm::saveChart(const QString &path, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Writes to a temporary file that takes the target's place only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    QChartView *view = m_views[m_tabs->currentIndex()];
    const QSize size = view->viewport()->size();
    const QString title = view->chart()->title();
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // The view box equals the size, so one drawing unit is one pixel of the view.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        svg.setTitle(windowTitle());
        svg.setDescription(title);
        // Declared after the generator so that it is destroyed first and finishes the drawing
        // while the generator and the file still exist. The PDF branch below relies on the same
        // order, and both are closed before commit.
        QPainter painter(&svg);
        renderChart(painter, QRectF(QPointF(0, 0), size), Look::Screen);
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(&file);
        pdf.setTitle(windowTitle());
        pdf.setCreator(QStringLiteral("faultek"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        // the screen's resolution: the chart's fonts keep their size against its drawing
        pdf.setResolution(96);
        QPainter painter(&pdf);
        // The page inside its margins, in units of 96 to the inch: for A4 on its side less 10 mm
        // all round, about 1047 by 718.
        const QRect page = painter.viewport();
        // The largest size with the view's proportions that fits the page. A view of 800 by 400
        // fills the width of about 1047 and takes half of that in height.
        const QSizeF fit = QSizeF(size).scaled(page.size(), Qt::KeepAspectRatio);
        renderChart(painter, QRectF(page.topLeft(), fit), Look::Screen);
    } else {
        // twice the screen's pixels, so the picture stays sharp in a document
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderChart(painter, QRectF(QPointF(0, 0), QSizeF(size * 2)), Look::Screen);
        }
        image.setText(QStringLiteral("Title"), title);
        // The format is named here because the image is written to a device, and the path may end
        // in another suffix.
        if (!image.save(&file, "PNG")) {
            if (error)
                *error = QStringLiteral("Не удалось записать рисунок в файл \"%1\"").arg(path);
            // Gives up the temporary file, so that a half-written picture can't replace an
            // existing one.
            file.cancelWriting();
            return false;
        }
    }
    // The file appears under its real name here. Write errors from the SVG and PDF branches, which
    // don't check their own output, also surface at this point.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void TChartsForm::SaveExecute()
{
    ui::SaveFileQuestion question;
    question.title = QStringLiteral("Сохранить диаграмму");
    question.fileName = QStringLiteral("диаграмма");
    question.filters = nameFilters(kSaveFilter);
    // The form counts filters from 1 and the dialog from 0, hence the shift here and the opposite
    // one when the answer is remembered.
    question.filterIndex = m_saveFilterIndex - 1;
    const std::optional<ui::SaveFileAnswer> answer = m_dialogs.saveFile(question);
    if (!answer)
        return;
    m_saveFilterIndex = answer->filterIndex + 1;
    // Follows the order of the entries in kSaveFilter, since the chosen entry's number picks the
    // extension, and the extension in turn decides the format in saveChart.
    static const char *const extensions[] = {"png", "svg", "pdf"};
    const int entry = std::clamp(answer->filterIndex, 0, 2);
    const QString path = exporting::withExtension(answer->fileName, QString::fromLatin1(extensions[entry]));
    ui::WaitCursor wait;
    QString error;
    if (!saveChart(path, &error))
        m_dialogs.error(error);
}

void TChartsForm::PrintExecute()
{
    // at the screen's resolution the chart's fonts keep their size against its
    // drawing; what is drawn stays lines and text, printed at the printer's own
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setDocName(windowTitle());
    printer.setPageOrientation(QPageLayout::Landscape);
    // the program prints in black and white
    printer.setColorMode(QPrinter::GrayScale);
    // Asked before the wait cursor is shown and before painting begins, so a cancelled dialog
    // starts no print job.
    if (!printDialog || !printDialog(printer))
        return;
    ui::WaitCursor wait;
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_dialogs.error(QStringLiteral("Не удалось начать печать на принтере \"%1\"").arg(printer.printerName()));
        return;
    }
    const QRect page = painter.viewport();
    // Fits the view's proportions to the page, so the print has the shape seen on screen, placed
    // at the top left.
    const QSizeF size =
        QSizeF(m_views[m_tabs->currentIndex()]->viewport()->size()).scaled(page.size(), Qt::KeepAspectRatio);
    renderChart(painter, QRectF(page.topLeft(), size), Look::Grey);
    // Ends the print job while the printer object still exists.
    painter.end();
}

// Puts the chart on the clipboard in three forms, so the receiving program can take the one it
// supports: a bitmap, an SVG drawing and the title as plain text.
void TChartsForm::CopyExecute()
{
    QChartView *view = m_views[m_tabs->currentIndex()];
    const QSize size = view->viewport()->size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderChart(painter, QRectF(QPointF(0, 0), QSizeF(size)), Look::Screen);
    }
    QByteArray svgBytes;
    {
        QBuffer buffer(&svgBytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        QPainter painter(&svg);
        renderChart(painter, QRectF(QPointF(0, 0), QSizeF(size)), Look::Screen);
    }
    auto *mime = new QMimeData;
    mime->setImageData(image);
    mime->setData(QStringLiteral("image/svg+xml"), svgBytes);
    // Read after the renderings, which refresh a stale page, so the text matches the picture.
    mime->setText(view->chart()->title());
    // The clipboard takes ownership of the data object, so it isn't deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}
