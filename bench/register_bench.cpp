// The failure list window on the demo register scaled to N failures (default
// 1,000,000, about five parameter values each), offscreen: each step through
// the real window, then the bare engine doing the same work, then SQLite
// answering the same question over the same rows in memory with suitable
// indexes. Every index or order either side builds for a step is timed in
// that step: SQLite's index for the two-key sort is built in the sort step,
// as the engine builds its order there. Usage: register_bench [failures]

#include "benchutil.h"
#include "guibench.h"
#include "demoregister.h"
#include "failurelistframe.h"
#include "sqliteutil.h"

#include <common/testframe.h>

#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/db/dataset.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <register/faultekviewform.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QSettings>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using bench::Stopwatch;

namespace {

void paint(TFaultekViewForm *form)
{
    form->failureGrid()->viewport()->repaint();
    form->paramGrid()->viewport()->repaint();
}

// Counts the pixels Qt paints in a widget, to show what a move repaints.
class PaintMeter : public QObject {
public:
    explicit PaintMeter(QWidget *w)
        : m_widget(w)
    {
        w->installEventFilter(this);
    }
    double screens() const
    {
        const double whole = double(m_widget->width()) * m_widget->height();
        return whole > 0 ? m_pixels / whole : 0.0;
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                m_pixels += double(r.width()) * r.height();
        return false;
    }

private:
    QWidget *m_widget;
    double m_pixels = 0;
};

// What the grids read for a screen: the visible rows of both datasets.
const char *const kListFields[] = {"ID_Faultek",  "RecN",     "NDate",       "Reactor",   "System",
                                   "GroupNaimen", "Naimen",   "ExectNaimen", "BriefCase", "NCount",
                                   "Action",      "Document", "DocRegN",     "Podpis"};
constexpr int kScreenRows = 30;

size_t readScreen(db::DataSet &faultek, db::DataSet &params, int firstPos)
{
    size_t bytes = 0;
    for (const char *name : kListFields) {
        const db::Field &f = faultek.fieldByName(name);
        for (int pos = firstPos; pos < std::min(firstPos + kScreenRows, faultek.recordCount()); ++pos)
            bytes += faultek.valueAt(pos, f).toText().size();
    }
    for (const char *name : {"RecN", "Param", "Value", "Dimention"}) {
        const db::Field &f = params.fieldByName(name);
        for (int pos = 0; pos < params.recordCount(); ++pos)
            bytes += params.valueAt(pos, f).toText().size();
    }
    return bytes;
}

void line(const std::string &what, double windowMs, double engineMs, double sqliteMs, double qtMs)
{
    std::printf("%-44s window %9.1f ms  engine %9.1f ms  overhead %+6.1f%%  sqlite %9.1f ms  window/sqlite %6.2f  "
                "qt-sql window %9.1f ms  window/qt-sql %6.2f\n",
                what.c_str(), windowMs, engineMs, engineMs > 0 ? (windowMs / engineMs - 1) * 100 : 0.0, sqliteMs,
                sqliteMs > 0 ? windowMs / sqliteMs : 0.0, qtMs, qtMs > 0 ? windowMs / qtMs : 0.0);
    std::fflush(stdout);
}

// What a Qt developer would build instead: the failures and the current
// failure's parameter values in two QTableViews over QSqlQueryModels on the
// same SQLite rows, the detail queried again whenever the current row moves.
class QtSqlWindow : public QWidget {
public:
    QtSqlWindow(QSqlDatabase db, std::string columns)
        : m_db(db)
        , m_columns(std::move(columns))
    {
        auto *layout = new QHBoxLayout(this);
        m_master = new QTableView;
        m_detail = new QTableView;
        layout->addWidget(m_master, 3);
        layout->addWidget(m_detail, 1);
        m_masterModel = new QSqlQueryModel(this);
        m_detailModel = new QSqlQueryModel(this);
        resize(1200, 900);
    }
    void open(const std::string &order)
    {
        setOrder(order);
        m_master->setModel(m_masterModel);
        m_detail->setModel(m_detailModel);
        connect(m_master->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) { showDetail(current.row()); });
        show();
        m_master->setCurrentIndex(m_masterModel->index(0, 0));
    }
    void setOrder(const std::string &order)
    {
        m_masterModel->setQuery(QString::fromStdString("SELECT " + m_columns + " FROM faultek ORDER BY " + order),
                                m_db);
        if (m_masterModel->lastError().isValid())
            std::fprintf(stderr, "qt-sql: %s\n", m_masterModel->lastError().text().toUtf8().constData());
        if (m_master->selectionModel())
            m_master->setCurrentIndex(m_masterModel->index(0, 0));
    }
    void showDetail(int row)
    {
        const qlonglong id = m_masterModel->data(m_masterModel->index(row, 0)).toLongLong();
        m_detailModel->setQuery(QStringLiteral("SELECT RecN, Param, Value, Dimention FROM parval WHERE IFaultek = %1 "
                                               "ORDER BY Param")
                                    .arg(id),
                                m_db);
    }
    void last()
    {
        while (m_masterModel->canFetchMore())
            m_masterModel->fetchMore();
        m_master->setCurrentIndex(m_masterModel->index(m_masterModel->rowCount() - 1, 0));
        m_master->scrollToBottom();
    }
    void next()
    {
        const int row = m_master->currentIndex().row() + 1;
        if (row >= m_masterModel->rowCount() && m_masterModel->canFetchMore())
            m_masterModel->fetchMore();
        m_master->setCurrentIndex(m_masterModel->index(row, 0));
    }
    void paint()
    {
        m_master->viewport()->repaint();
        m_detail->viewport()->repaint();
    }
    // The ids of the first rows shown, to compare with the engine's order.
    std::vector<long long> firstIds(int n) const
    {
        std::vector<long long> out;
        for (int r = 0; r < n && r < m_masterModel->rowCount(); ++r)
            out.push_back(m_masterModel->data(m_masterModel->index(r, 0)).toLongLong());
        return out;
    }

private:
    QSqlDatabase m_db;
    std::string m_columns;
    QTableView *m_master;
    QTableView *m_detail;
    QSqlQueryModel *m_masterModel;
    QSqlQueryModel *m_detailModel;
};

std::vector<long long> firstViewIds(db::DataSet &ds, int n)
{
    std::vector<long long> out;
    const db::Field &f = ds.fieldByName("ID_Faultek");
    for (int pos = 0; pos < n && pos < ds.recordCount(); ++pos)
        out.push_back(ds.valueAt(pos, f).toInt());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bench::isolateGui(dir.path());
    ui::Application app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    db::DataSet &faultek = dm.cliFaultek;
    db::DataSet &params = dm.cliFaultekParamValue;
    std::printf("%d failures, %d parameter values\n", faultek.recordCount(), params.recordCount());

    // one SQLite in memory, reached both through its C interface and through Qt's driver
    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    qdb.setDatabaseName(QStringLiteral(":memory:"));
    if (!qdb.open()) {
        std::fprintf(stderr, "Qt's SQLite driver is missing\n");
        return 1;
    }
    sqlite3 *sql = *static_cast<sqlite3 *const *>(qdb.driver()->handle().constData());
    bench::useEngineCollation(sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    bench::copyTable(sql, faultek, "faultek",
                     {"ID_Faultek", "RecN", "NDate", "Reactor", "System", "GroupNaimen", "Naimen", "ExectNaimen",
                      "BriefCase", "NCount", "Action", "Document", "DocRegN", "Podpis"});
    bench::copyTable(sql, params, "parval",
                     {"ID_FaultekParVal", "IFaultek", "IParam", "Value", "RecN", "Param", "Dimention"});
    bench::exec(sql, "COMMIT");
    bench::exec(sql, "CREATE UNIQUE INDEX faultek_id ON faultek(ID_Faultek)");
    bench::exec(sql, "CREATE INDEX parval_ifaultek ON parval(IFaultek, Param)");
    dm.linkParamValuesToFailures();
    const std::string cols = "ID_Faultek, RecN, NDate, Reactor, System, GroupNaimen, Naimen, ExectNaimen, BriefCase, "
                             "NCount, Action, Document, DocRegN, Podpis";

    struct Step {
        std::string what;
        double window, engine, sqlite;
    };
    std::vector<Step> steps;
    bench::FailureListFrame frame(dm, demo.dialogs());
    // a menu bar, as the program's main window has: the process's text
    // system is ready before either window opens, as it is for a user
    frame.menuBar()->addMenu(QStringLiteral("Файл"));
    frame.menuBar()->addMenu(QStringLiteral("Справка"));
    frame.show();
    app.processEvents();
    {
        // and a table painted once, as the main window's own grids are: the
        // style's caches and the painter's fill threads are then ready for
        // whichever window opens first
        QStandardItemModel rows(40, 6);
        for (int r = 0; r < rows.rowCount(); ++r)
            for (int c = 0; c < rows.columnCount(); ++c)
                rows.setItem(r, c, new QStandardItem(QStringLiteral("Строка %1").arg(r * 10 + c)));
        QTableView table;
        table.setModel(&rows);
        table.resize(900, 700);
        table.show();
        table.viewport()->repaint();
        app.processEvents();
    }

    // 1. opening the window until its first rows are painted
    Stopwatch w1;
    frame.OpenChildWindow(frame::win::TFaultekViewForm);
    TFaultekViewForm *form = frame.form();
    paint(form);
    const double window1 = w1.ms();
    Stopwatch e1;
    faultek.addIndexDef({.name = "Bench", .fields = "", .descFields = ""});
    faultek.setIndexName("Bench");
    faultek.first();
    size_t sink = readScreen(faultek, params, 0);
    const double engine1 = e1.ms();
    Stopwatch s1;
    sink += size_t(bench::rows(sql, "SELECT " + cols + " FROM faultek ORDER BY ID_Faultek LIMIT 30"));
    sink += size_t(bench::rows(sql, "SELECT * FROM parval WHERE IFaultek = 1 ORDER BY Param"));
    const double sqlite1 = s1.ms();
    steps.push_back({"open the list until painted", window1, engine1, sqlite1});
    // each step's rows compared after it, outside the timings
    bool same = bench::sameOrder(
        "first screen", firstViewIds(faultek, kScreenRows),
        bench::ids(sql, "SELECT ID_Faultek FROM faultek ORDER BY ID_Faultek LIMIT " + std::to_string(kScreenRows)));

    // 2. sorting on two columns from the sort menu until repainted
    widgets::DbGrid *grid = form->failureGrid();
    Stopwatch w2;
    grid->clickTitle(grid->columnIndex(QStringLiteral("NDate")));
    form->SortDesc()->trigger();
    grid->clickTitle(grid->columnIndex(QStringLiteral("Reactor")));
    form->SortAsc()->trigger();
    form->sortMenu()->hide();
    paint(form);
    const double window2 = w2.ms();
    // the window's sort made the table's order of the text column: the bare
    // engine makes its own, as the window did
    faultek.table()->dropOrderedIndexes();
    Stopwatch e2;
    faultek.addIndexDef({.name = "Bench", .fields = "NDate", .descFields = "NDate"});
    faultek.setIndexName("Bench");
    faultek.addIndexDef({.name = "Bench", .fields = "NDate;Reactor", .descFields = "NDate"});
    faultek.setIndexName("Bench");
    sink += readScreen(faultek, params, 0);
    const double engine2 = e2.ms();
    const std::string sortIndex = "CREATE INDEX faultek_date_reactor ON faultek(NDate DESC, Reactor)";
    Stopwatch s2;
    bench::exec(sql, sortIndex);
    sink += size_t(bench::rows(sql, "SELECT ID_Faultek FROM faultek ORDER BY NDate DESC"));
    sink += size_t(bench::rows(sql, "SELECT ID_Faultek FROM faultek ORDER BY NDate DESC, Reactor"));
    const double sqlite2 = s2.ms();
    steps.push_back({"sort by NDate desc, Reactor asc (whole order)", window2, engine2, sqlite2});
    const std::vector<long long> sortedIds =
        bench::ids(sql, "SELECT ID_Faultek FROM faultek ORDER BY NDate DESC, Reactor, ID_Faultek");
    same = bench::sameOrder("the whole sorted order", bench::viewIds(faultek, "ID_Faultek"), sortedIds) && same;
    // the window's sort index back in place for the moves below
    grid->notifySortMarkersChanged();
    faultek.first();

    // 3. moving to the last row
    Stopwatch w3;
    form->failureNavigator()->click(widgets::DbNavigator::Button::Last);
    paint(form);
    const double window3 = w3.ms();
    faultek.first();
    Stopwatch e3;
    faultek.last();
    sink += readScreen(faultek, params, std::max(0, faultek.recordCount() - kScreenRows));
    const double engine3 = e3.ms();
    const std::string lastScreen =
        "SELECT " + cols + " FROM faultek ORDER BY NDate ASC, Reactor DESC, ID_Faultek DESC LIMIT 30";
    Stopwatch s3;
    sink += size_t(bench::rows(sql, lastScreen));
    const double sqlite3t = s3.ms();
    steps.push_back({"move to the last row", window3, engine3, sqlite3t});
    {
        std::vector<long long> engineLast = bench::viewIds(faultek, "ID_Faultek");
        engineLast.erase(engineLast.begin(),
                         engineLast.end() - std::min<std::ptrdiff_t>(kScreenRows, std::ssize(engineLast)));
        std::vector<long long> sqliteLast = bench::ids(sql, lastScreen);
        std::reverse(sqliteLast.begin(), sqliteLast.end());
        same = bench::sameOrder("last screen", engineLast, sqliteLast) && same;
    }

    // 4. moving the current failure, the parameter grid following
    constexpr int kMoves = 200;
    faultek.first();
    paint(form);
    app.processEvents();
    // a move is painted the way a user's click is: Qt repaints what the grids
    // marked dirty when control returns to the event loop
    PaintMeter listPainted(form->failureGrid()->viewport()), paramsPainted(form->paramGrid()->viewport());
    Stopwatch w4;
    for (int i = 0; i < kMoves; ++i) {
        form->failureNavigator()->click(widgets::DbNavigator::Button::Next);
        app.processEvents();
    }
    const double window4 = w4.ms();
    std::printf("a move repaints %.2f of the list grid and %.2f of the parameter grid\n",
                listPainted.screens() / kMoves, paramsPainted.screens() / kMoves);
    faultek.first();
    // both sides read the parameter values of the same failures: the next
    // ones in the sorted order
    std::vector<long long> engineValues, sqliteValues;
    const db::Field &valueId = params.fieldByName("ID_FaultekParVal");
    Stopwatch e4;
    for (int i = 0; i < kMoves; ++i) {
        faultek.next();
        sink += readScreen(faultek, params, std::max(0, faultek.recNo() - kScreenRows));
        for (int pos = 0; pos < params.recordCount(); ++pos)
            engineValues.push_back(params.valueAt(pos, valueId).toInt());
    }
    const double engine4 = e4.ms();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(sql, "SELECT * FROM parval WHERE IFaultek = ? ORDER BY Param", -1, &st, nullptr);
    Stopwatch s4;
    for (int i = 0; i < kMoves && i + 1 < int(sortedIds.size()); ++i) {
        sqlite3_bind_int64(st, 1, sortedIds[std::size_t(i) + 1]);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++sink;
            sqliteValues.push_back(sqlite3_column_int64(st, 0));
        }
        sqlite3_reset(st);
    }
    const double sqlite4 = s4.ms();
    same = bench::sameOrder("parameter values of the failures moved to", engineValues, sqliteValues) && same;
    sqlite3_finalize(st);
    steps.push_back({"move the current failure " + std::to_string(kMoves) + " times", window4, engine4, sqlite4});

    // the same steps in the window a Qt developer would build on SQLite
    const std::string order = "NDate DESC, Reactor, ID_Faultek";
    const std::vector<long long> engineFirst = firstViewIds(faultek, kScreenRows);
    frame.hide();
    std::vector<double> qt;
    // the qt-sql window builds its sort index in its own sort step
    bench::exec(sql, "DROP INDEX faultek_date_reactor");
    {
        Stopwatch q1;
        QtSqlWindow window(qdb, cols);
        window.open("ID_Faultek");
        window.paint();
        qt.push_back(q1.ms());
        Stopwatch q2;
        // the same two picks from the sort menu
        bench::exec(sql, sortIndex);
        window.setOrder("NDate DESC, ID_Faultek");
        window.paint();
        window.setOrder(order);
        window.paint();
        qt.push_back(q2.ms());
        const bool sameWindows =
            bench::sameOrder("sorted list's first screen (window / qt-sql)", engineFirst, window.firstIds(kScreenRows));
        same = sameWindows && same;
        Stopwatch q3;
        window.last();
        window.paint();
        qt.push_back(q3.ms());
        window.setOrder(order);
        window.paint();
        app.processEvents();
        Stopwatch q4;
        for (int i = 0; i < kMoves; ++i) {
            window.next();
            app.processEvents();
        }
        qt.push_back(q4.ms());
        if (!sameWindows)
            std::printf("    the two windows show different rows\n");
    }
    for (size_t i = 0; i < steps.size(); ++i)
        line(steps[i].what, steps[i].window, steps[i].engine, steps[i].sqlite, i < qt.size() ? qt[i] : 0.0);

    std::printf("(checksum %zu) peak RSS %.1f MB\n", sink, bench::peakResidentBytes() / 1e6);
    std::printf(same ? "all results equal\n" : "RESULTS DIFFER\n");
    return same ? 0 : 2;
}
