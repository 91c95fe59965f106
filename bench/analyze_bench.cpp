// The statistics analysis window on the demo register scaled to N failures
// (default 1,000,000), offscreen: each step through the real window, then
// SQLite in memory doing the same work over the same rows, with the engine's
// Russian collation registered for its text columns and every index it uses
// paid for in the step that needs it. Usage: analyze_bench [failures]

#include "benchutil.h"
#include "guibench.h"
#include "demoregister.h"
#include "sqliteutil.h"

#include <common/testframe.h>

#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/export/writers.h>
#include <platform/ui/application.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/grouping/groupingsheet.h>
#include <analysis/analyzeform.h>

#include <QBuffer>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using bench::Stopwatch;
using widgets::GroupingGrid;

namespace {

// The frame the analysis window opens in. Its factory captures the data module and the dialogs by
// reference, so both must outlive the frame; main keeps that rule by declaring them before it.
class Frame : public TestFrame {
public:
    Frame(data::TDM &dm, ui::Dialogs &dialogs)
        : TestFrame(dialogs)
    {
        resize(1280, 1000);
        setChildSize(QSize(1200, 900));
        registerWindow(frame::win::TAnalyzeForm, [&dm, &dialogs] { return new TAnalyzeForm(dm, dialogs); });
    }
    // Null when the active child is missing or is some other window, so it is called right after
    // OpenChildWindow.
    TAnalyzeForm *form() const { return qobject_cast<TAnalyzeForm *>(activeChild()); }
};

// repaint() draws before it returns, where update() would only queue the work, so a stopwatch read
// after this call includes the drawing of the rows, the footer and the group panel.
void paint(GroupingGrid *grid)
{
    grid->bodyViewport()->repaint();
    grid->footer()->repaint();
    grid->groupPanel()->repaint();
}

// One group as both sides give it: location, name, count, sum.
std::string groupLine(const std::string &location, const std::string &name, long long count, long long sum)
{
    // One tab-separated line per group lets a single string comparison cover all four values, for
    // example "A", "B", 3 and 7 as "A\tB\t3\t7".
    return location + '\t' + name + '\t' + std::to_string(count) + '\t' + std::to_string(sum);
}
// Takes the pointers of sqlite3_column_text as they come: a NULL column arrives as a null pointer
// and is written as empty text.
std::string groupLine(const unsigned char *location, const unsigned char *name, long long count, long long sum)
{
    return groupLine(location ? reinterpret_cast<const char *>(location) : "",
                     name ? reinterpret_cast<const char *>(name) : "", count, sum);
}

bool sameLines(const char *what, const std::vector<std::string> &ours, const std::vector<std::string> &theirs)
{
    // Vector equality looks at order as well as content, so the same groups in another order count
    // as different. The two sizes printed after DIFFER may therefore be equal.
    const bool same = ours == theirs;
    std::printf("    %s: %s\n", what,
                same
                    ? ("the same " + std::to_string(ours.size()) + " groups in the same order").c_str()
                    : ("DIFFER (" + std::to_string(ours.size()) + " / " + std::to_string(theirs.size()) + ")").c_str());
    return same;
}

// A ratio above 1 means the window was slower: 30 ms against 12 ms prints 2.50. A SQLite time of
// zero prints 0.00 instead of dividing by it. The flush shows each result before the next long
// step begins.
void line(const std::string &what, double windowMs, double sqliteMs)
{
    std::printf("%-52s window %9.1f ms  sqlite %9.1f ms  window/sqlite %6.2f\n", what.c_str(), windowMs, sqliteMs,
                sqliteMs > 0 ? windowMs / sqliteMs : 0.0);
    std::fflush(stdout);
}

// The columns copied to SQLite and named in its SELECT lists. NDate has to stay first, because
// QuerySheet::fillRow turns the numbers of column 0 into dates.
const char *const kColumns[] = {"NDate",     "Reactor", "System", "GroupNaimen", "Naimen",  "ExectNaimen",
                                "BriefCase", "NCount",  "Action", "Document",    "DocRegN", "Podpis"};

// What SQLite hands the writers: the same columns and rows, as texts and numbers.
class QuerySheet final : public exporting::SheetSource {
public:
    // Runs the whole query and keeps all its rows, so a stopwatch around the construction covers
    // SQLite's sorting and fetching. The database is not needed afterwards.
    QuerySheet(sqlite3 *db, const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c)
            m_columns.push_back({QString::fromUtf8(sqlite3_column_name(st, c)), 100, exporting::Alignment::Left});
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                Cell cell;
                // The type is read before the value, since SQLite leaves it undefined once a
                // column read has converted the value.
                cell.type = sqlite3_column_type(st, c);
                // The byte count gives the length, so the text is not cut at an embedded zero. A
                // NULL goes to the other branch and reads as 0, but its type still marks it as
                // NULL for fillRow.
                if (cell.type == SQLITE_TEXT)
                    cell.text.assign(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                     size_t(sqlite3_column_bytes(st, c)));
                else
                    cell.number = sqlite3_column_double(st, c);
                m_cells.push_back(std::move(cell));
            }
        }
        sqlite3_finalize(st);
        m_width = size_t(n);
    }
    const std::vector<exporting::Column> &columns() const override { return m_columns; }
    // The extra row is the title: 24 cells in 12 columns make 3 rows. A query that yields no
    // columns leaves the width at 0, and the test then avoids a division by zero.
    std::size_t rowCount() const override { return m_width ? m_cells.size() / m_width + 1 : 1; }
    void fillRow(std::size_t index, exporting::Row &row) const override
    {
        // Resets the cells first, so a row object used again carries nothing over and a NULL
        // simply stays a default cell.
        row.cells.assign(m_width, {});
        if (index == 0) {
            row.kind = exporting::RowKind::Title;
            for (size_t c = 0; c < m_width; ++c)
                row.cells[c] = exporting::Cell::fromText(m_columns[c].title);
            return;
        }
        row.kind = exporting::RowKind::Data;
        for (size_t c = 0; c < m_width; ++c) {
            // The cells lie row after row in one vector and row 0 is the title, so with 12 columns
            // index 3, column 2 reads cell (3 - 1) * 12 + 2 = 26.
            const Cell &src = m_cells[(index - 1) * m_width + c];
            exporting::Cell &cell = row.cells[c];
            if (src.type == SQLITE_TEXT) {
                cell = exporting::Cell::fromText(QString::fromUtf8(src.text.data(), qsizetype(src.text.size())));
            } else if (src.type != SQLITE_NULL && c == 0) {
                // NDate, stored as days: a date in the file as on the grid's side
                const qint64 ms = qint64(src.number * 86400000.0);
                cell.kind = exporting::CellKind::Date;
                // Day 0 is 30.12.1899: a stored 1.5 becomes 129,600,000 ms, which is noon on
                // 31.12.1899. Counting in UTC keeps daylight saving shifts out of the sum.
                cell.dateTime = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
                cell.text = cell.dateTime.date().toString(QStringLiteral("dd.MM.yyyy"));
            } else if (src.type != SQLITE_NULL) {
                cell.kind = exporting::CellKind::Number;
                cell.number = src.number;
                cell.text = QString::number(src.number);
            }
        }
    }

private:
    // The type says which member holds the value: text for SQLITE_TEXT, number for the numeric
    // types, neither for NULL.
    struct Cell {
        int type = SQLITE_NULL;
        std::string text;
        double number = 0;
    };
    std::vector<exporting::Column> m_columns;
    std::vector<Cell> m_cells;
    size_t m_width = 0;
};

} // namespace

// The steps depend on their order. The grouping made in step 2 stays for all later steps, its
// index serves SQLite in them, and the edit of step 5 must reach both sides before the files are
// written. Comparisons of groups gather in same, which decides the exit code: 0 when equal, 2 when
// not.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last, after the application and the register that is given
    // its path.
    QTemporaryDir dir;
    bench::isolateGui(dir.path());
    ui::Application app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    db::DataSet &faultek = dm.cliFaultek;
    std::printf("%d failures\n", faultek.recordCount());

    // the data module's own part of an edit, before the window is there
    auto editOne = [&] {
        // Adds 5 to the count of the current record. The UPDATE in step 5 adds the same 5, and the
        // two must change together or the comparison after the edit fails.
        faultek.edit();
        faultek.fieldByName("NCount").setAsInteger(faultek.fieldByName("NCount").asInteger() + 5);
        faultek.post();
    };
    // The first edit is left untimed, so the measured one does not pay for one-time work. Both
    // come before the copy to SQLite, which therefore starts with them included.
    faultek.setRecNo(faultek.recordCount() / 4);
    editOne();
    Stopwatch e0;
    editOne();
    const double engineEdit = e0.ms();

    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    // Must come before the statements that name COLLATE RU, because SQLite looks a collation up
    // when it prepares them.
    bench::useEngineCollation(sql);
    // One transaction around the copy spares a commit per inserted row, and a database in memory
    // has no use for a journal to recover from.
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    // The key is copied but kept out of list: it serves to compare orders and to find the edited
    // row, and is not part of what the pages and files show.
    std::vector<std::string> cols {"ID_Faultek"};
    std::string list;
    for (const char *c : kColumns) {
        cols.emplace_back(c);
        list += std::string(list.empty() ? "" : ", ") + c;
    }
    bench::copyTable(sql, faultek, "faultek", cols);
    bench::exec(sql, "COMMIT");
    // Lets step 5 find its row by key without a scan; built after the copy so that the inserts
    // need not maintain it.
    bench::exec(sql, "CREATE UNIQUE INDEX faultek_id ON faultek(ID_Faultek)");

    Frame frame(dm, demo.dialogs());
    // The frame is shown and its events are handled before the first memory reading and stopwatch,
    // so step 1 does not pay for the frame's own appearance.
    frame.show();
    app.processEvents();
    const size_t rssBefore = bench::residentBytes();

    // 1. opening the window until painted: every row in the grid's order by location
    Stopwatch w1;
    frame.OpenChildWindow(frame::win::TAnalyzeForm);
    TAnalyzeForm *form = frame.form();
    GroupingGrid *grid = form->groupingGrid();
    paint(grid);
    const double window1 = w1.ms();
    const size_t rssOpen = bench::residentBytes();
    Stopwatch s1;
    // No index on Reactor exists yet, so SQLite has to sort the rows here. The result goes into
    // sink, which is printed at the end so that the queries' results are used.
    long long sink = bench::rows(sql, "SELECT " + list + " FROM faultek ORDER BY Reactor COLLATE RU");
    const double sqlite1 = s1.ms();
    line("open the window until painted (ORDER BY Reactor)", window1, sqlite1);
    {
        // the same order on both sides, ties in the order of the keys
        std::vector<long long> shown;
        const std::shared_ptr<db::Table> table = grid->dataSet()->table();
        const int idColumn = faultek.fieldByName("ID_Faultek").column();
        // Collects the keys in the order the grid's model walks its rows. The query compared with
        // them adds ID_Faultek to its ORDER BY, which gives equal locations one definite order.
        grid->model().forEachRow([&](db::RowId r) { shown.push_back(table->value(r, idColumn).toInt()); });
        bench::sameOrder("the grid's order and ORDER BY Reactor", shown,
                         bench::ids(sql, "SELECT ID_Faultek FROM faultek ORDER BY Reactor COLLATE RU, ID_Faultek"));
    }

    // 2. grouping by location, then by failure name, with counts and sums
    const int reactor = grid->columnOf(QStringLiteral("Reactor"));
    const int naimen = grid->columnOf(QStringLiteral("Naimen"));
    Stopwatch w2;
    // The order of the two calls sets the levels: Reactor becomes level 0 and Naimen level 1,
    // which innerOf relies on below.
    grid->groupBy(reactor);
    grid->groupBy(naimen);
    paint(grid);
    const double window2 = w2.ms();
    const size_t rssGrouped = bench::residentBytes();
    Stopwatch s2;
    // the index serves the opening, paging and updating steps below
    bench::exec(sql, "CREATE INDEX faultek_groups ON faultek(Reactor COLLATE RU, Naimen COLLATE RU)");
    // Keyed by the location's name, holding its row count and its sum, so the check below can look
    // locations up whatever their order.
    std::map<std::string, std::pair<long long, long long>> outer;
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(sql,
                           "SELECT Reactor, COUNT(*), SUM(NCount) FROM faultek GROUP BY Reactor COLLATE RU "
                           "ORDER BY Reactor COLLATE RU",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            outer[reinterpret_cast<const char *>(sqlite3_column_text(st, 0))] = {sqlite3_column_int64(st, 1),
                                                                                 sqlite3_column_int64(st, 2)};
        sqlite3_finalize(st);
    }
    std::vector<std::string> inner;
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(sql,
                           "SELECT Reactor, Naimen, COUNT(*), SUM(NCount) FROM faultek GROUP BY Reactor COLLATE RU, "
                           "Naimen COLLATE RU ORDER BY Reactor COLLATE RU, Naimen COLLATE RU",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            inner.push_back(groupLine(sqlite3_column_text(st, 0), sqlite3_column_text(st, 1),
                                      sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)));
        sqlite3_finalize(st);
    }
    sink += (long long)inner.size();
    const double sqlite2 = s2.ms();
    line("group by Reactor, Naimen with counts and sums", window2, sqlite2);
    std::printf(
        "    the process grew by %.1f bytes a row opening the window, %.1f grouping (freed temporaries included)\n",
        double(rssOpen - rssBefore) / faultek.recordCount(), double(rssGrouped - rssOpen) / faultek.recordCount());
    // the same answers on both sides
    const widgets::GroupingModel &model = grid->model();
    const std::vector<widgets::GroupRef> locations = model.topGroups();
    // Equal sizes together with a match for each of the grid's locations show that neither side
    // has one the other lacks. A name unknown to SQLite gets a 0 and 0 entry from the map and
    // fails against a group that has rows.
    bool same = locations.size() == outer.size();
    const int ncount = grid->columnOf(QStringLiteral("NCount"));
    for (widgets::GroupRef g : locations) {
        const std::string name = model.groupValue(g).toText();
        // the group rows carry the sums
        const db::Value sum = model.summaryValue(GroupingGrid::Place::GroupRow, g, ncount);
        same = same && outer[name].first == (long long)model.groupRowCount(g) && outer[name].second == sum.toInt();
    }
    std::printf("    %zu locations, the same counts and sums as SQLite: %s\n", outer.size(), same ? "yes" : "NO");
    // every inner group in order: its location, name, count and sum (of
    // one location's only, when given)
    const auto innerOf = [&](widgets::GroupRef onlyIn) {
        std::vector<std::string> out;
        widgets::GroupingCore::Visitor visitor;
        visitor.enter = [&](widgets::GroupRef g) {
            // Level 1 holds the names within a location. An empty onlyIn lets them all through,
            // otherwise only those whose parent is that location. The model is read anew on each
            // call, so step 5 gets the figures after the edit.
            if (model.levelOf(g) != 1 || (onlyIn && model.parentOf(g) != onlyIn))
                return;
            out.push_back(groupLine(model.groupValue(model.parentOf(g)).toText(), model.groupValue(g).toText(),
                                    (long long)model.groupRowCount(g),
                                    model.summaryValue(GroupingGrid::Place::GroupRow, g, ncount).toInt()));
        };
        model.visit(visitor);
        return out;
    };
    // The comparison stands left of && so that it runs and prints its line even when an earlier
    // one has failed. The later checks do the same.
    same = sameLines("every location and name with its count and sum", innerOf({}), inner) && same;

    // 3. opening and closing a group (the largest location)
    widgets::GroupRef big = locations.front();
    // The strict comparison keeps the first of several equally large locations.
    for (widgets::GroupRef g : locations)
        if (model.groupRowCount(g) > model.groupRowCount(big))
            big = g;
    const std::string bigName = model.groupValue(big).toText();
    Stopwatch w3;
    // The time covers both directions, each with its own painting, while SQLite's side is the one
    // query for the opened group's names.
    grid->setGroupExpanded(big, true);
    paint(grid);
    grid->setGroupExpanded(big, false);
    paint(grid);
    const double window3 = w3.ms();
    Stopwatch s3;
    std::vector<std::string> opened;
    {
        sqlite3_stmt *st = nullptr;
        // The index of step 2 has both columns under RU, so SQLite can go straight to the location
        // and meet its names already in order.
        sqlite3_prepare_v2(sql,
                           "SELECT Reactor, Naimen, COUNT(*), SUM(NCount) FROM faultek WHERE Reactor = ?1 COLLATE RU "
                           "GROUP BY Naimen COLLATE RU ORDER BY Naimen COLLATE RU",
                           -1, &st, nullptr);
        // SQLITE_STATIC makes SQLite use the string in place without copying it, so bigName must
        // stay unchanged until the statement is finalized.
        sqlite3_bind_text(st, 1, bigName.c_str(), int(bigName.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            opened.push_back(groupLine(sqlite3_column_text(st, 0), sqlite3_column_text(st, 1),
                                       sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)));
        sqlite3_finalize(st);
    }
    const double sqlite3t = s3.ms();
    line("open and close a group", window3, sqlite3t);
    same = sameLines("the opened group's names with their counts and sums", innerOf(big), opened) && same;

    // 4. scrolling one page with every group open
    grid->expandAll();
    paint(grid);
    QScrollBar *bar = static_cast<QAbstractScrollArea *>(grid->body())->verticalScrollBar();
    // Starts halfway down to leave room for the pages that follow. The scroll bar stops at its
    // maximum, so with a very small register the later steps may not move.
    bar->setValue(bar->maximum() / 2);
    paint(grid);
    const int page = bar->pageStep();
    constexpr int kPages = 20;
    Stopwatch w4;
    for (int i = 0; i < kPages; ++i) {
        // a scroll repaints the rows alone
        bar->setValue(bar->value() + page);
        grid->bodyViewport()->repaint();
    }
    const double window4 = w4.ms() / kPages;
    Stopwatch s4;
    // Pages from the middle as well: with 1,000,000 rows and a page of 40 the offsets run 500000,
    // 500040 and on to 500760. SQLite has to step over the skipped rows each time.
    for (int i = 0; i < kPages; ++i)
        sink +=
            bench::rows(sql,
                        "SELECT " + list + " FROM faultek ORDER BY Reactor COLLATE RU, Naimen COLLATE RU LIMIT "
                            + std::to_string(page) + " OFFSET " + std::to_string(faultek.recordCount() / 2 + i * page));
    const double sqlite4 = s4.ms() / kPages;
    line("scroll one page (all groups open)", window4, sqlite4);

    // 5. one failure edited elsewhere (its count) until the grid shows it
    faultek.setRecNo(faultek.recordCount() / 3);
    const int64_t id = faultek.fieldByName("ID_Faultek").asInteger();
    Stopwatch w5;
    // No turn of the event loop comes between the post and the painting, so the time is that of
    // the edit, the grid's reaction to it and the drawing.
    editOne();
    paint(grid);
    const double window5 = w5.ms();
    Stopwatch s5;
    bench::exec(sql, "UPDATE faultek SET NCount = NCount + 5 WHERE ID_Faultek = " + std::to_string(id));
    // SQLite's share of the same work has three parts: the update, the new count and sum of the
    // group the row belongs to, and the visible page read again.
    sink += bench::rows(sql,
                        "SELECT Reactor, Naimen, COUNT(*), SUM(NCount) FROM faultek WHERE (Reactor, Naimen) = "
                        "(SELECT Reactor, Naimen FROM faultek WHERE ID_Faultek = "
                            + std::to_string(id) + ") GROUP BY Reactor COLLATE RU, Naimen COLLATE RU");
    sink += bench::rows(sql,
                        "SELECT " + list + " FROM faultek ORDER BY Reactor COLLATE RU, Naimen COLLATE RU LIMIT "
                            + std::to_string(page) + " OFFSET " + std::to_string(faultek.recordCount() / 2));
    const double sqlite5 = s5.ms();
    line("one failure edited elsewhere until shown", window5, sqlite5);
    {
        // every group again after the edit
        const std::vector<std::string> shown = innerOf({});
        std::vector<std::string> theirs;
        sqlite3_stmt *st = nullptr;
        // Groups the whole table again instead of just the edited group, so a change that landed
        // in a wrong group would show too.
        sqlite3_prepare_v2(sql,
                           "SELECT Reactor, Naimen, COUNT(*), SUM(NCount) FROM faultek GROUP BY Reactor COLLATE RU, "
                           "Naimen COLLATE RU ORDER BY Reactor COLLATE RU, Naimen COLLATE RU",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            theirs.push_back(groupLine(sqlite3_column_text(st, 0), sqlite3_column_text(st, 1),
                                       sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)));
        sqlite3_finalize(st);
        same = sameLines("every group after the edit", shown, theirs) && same;
    }
    // Timed before the window was opened, so the difference from the step's time is roughly what
    // the open window adds.
    std::printf("    of which the data module's post alone: %.2f ms\n", engineEdit);

    std::printf("    the grid's own structures: %.1f bytes a row\n",
                double(grid->memoryBytes()) / faultek.recordCount());

    // 6. writing all rows to each format (grouped: group rows and footers too)
    for (const auto &[name, format] :
         {std::pair {"HTML", exporting::Format::Html}, std::pair {"XML", exporting::Format::Xml},
          std::pair {"XLS", exporting::Format::Xls}}) {
        const QString path = dir.filePath(QStringLiteral("out"));
        // the machine is shared: each side twice, in turns, the quicker run counts
        double window6 = 1e300, sqlite6 = 1e300;
        QString error;
        bool ok = true;
        // The best times start at 1e300, so the first round always replaces them. A failed write
        // on the window's side ends the rounds, and its error is printed in place of the times.
        for (int round = 0; round < 2 && ok; ++round) {
            Stopwatch w6;
            // Built inside the timed part, just as QuerySheet runs its query inside SQLite's. Both
            // then go through the same saveSheet, so the times differ by where the rows come from.
            const widgets::GroupingSheet sheet(*grid, false);
            ok = exporting::saveSheet(format, sheet, path, &error);
            window6 = std::min(window6, w6.ms());
            Stopwatch s6;
            const QuerySheet rows(sql,
                                  "SELECT " + list + " FROM faultek ORDER BY Reactor COLLATE RU, Naimen COLLATE RU");
            exporting::saveSheet(format, rows, path + QStringLiteral(".sqlite"), &error);
            sqlite6 = std::min(sqlite6, s6.ms());
        }
        if (!ok) {
            std::printf("%-52s %s\n", (std::string("write all rows as ") + name).c_str(), error.toUtf8().constData());
            continue;
        }
        line(std::string("write all rows as ") + name, window6, sqlite6);
    }
    std::printf("(%lld)\n", sink % 2);
    sqlite3_close(sql);
    std::printf(same ? "all results equal\n" : "RESULTS DIFFER\n");
    return same ? 0 : 2;
}
