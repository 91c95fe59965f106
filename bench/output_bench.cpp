// Output of the failure list on the demo register scaled to N failures
// (default 1,000,000), all rows selected, offscreen: the export to each
// format through the real grid, against SQLite in memory writing the same
// display texts as the same bytes from a SELECT by a buffered loop (both
// files compared, RTF but for its measured column widths); then the
// print preview opened until its first page is painted, and its page count
// laid out to the end, with the memory they take.
// Usage: bench_output [failures] [folder for the files, default a temporary one] [preview: the preview alone]

#include "benchutil.h"
#include "guibench.h"
#include "demoregister.h"
#include "failurelistframe.h"
#include "sheetsqlite.h"
#include "sqliteutil.h"

#include <common/testframe.h>

#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/export/writers.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/grids/gridsheet.h>
#include <platform/widgets/printing/printpreview.h>
#include <register/faultekviewform.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

using bench::Stopwatch;

namespace {

// The failure list's columns computed by SQLite from the stored tables, as
// the grid computes them: the row number, the date in the short format and
// the names of the referenced rows.
const char *const joinQuery =
    "SELECT f.ID_Faultek, row_number() OVER (ORDER BY f.rowid), "
    "strftime('%d.%m.%Y', julianday('0001-01-01') + f.NDate - 1), r.Name_Reactor, s.Name_System, "
    "g.Name_GroupNaimen, n.Name_Naimen, f.ExectNaimen, f.BriefCase, f.NCount, f.Action, d.Name_Document, "
    "d.RegNumber, f.Podpis FROM faultek f LEFT JOIN reactor r ON r.ID_Reactor = f.IReactor "
    "LEFT JOIN system s ON s.ID_System = f.ISystem LEFT JOIN groupnaimen g ON g.ID_GroupNaimen = f.IGroupNaimen "
    "LEFT JOIN naimen n ON n.ID_Naimen = f.INaimen LEFT JOIN document d ON d.ID_Document = f.IDocument "
    "ORDER BY f.rowid";

// The table and column names given here are the ones joinQuery uses, so a change in one place has
// to be made in the other. Filling all the tables inside one transaction saves a commit per
// statement.
void loadTables(sqlite3 *db, data::TDM &dm)
{
    bench::useEngineCollation(db);
    bench::exec(db, "BEGIN");
    // joinQuery numbers and sorts its rows by this table's rowid. It reads NDate as a day number
    // in which 1 is 0001-01-01 and adds NDate - 1 days: 1 gives 01.01.0001, and 32 gives
    // 01.02.0001.
    bench::copyTable(db, dm.cliFaultek, "faultek",
                     {"ID_Faultek", "NDate", "IReactor", "ISystem", "IGroupNaimen", "INaimen", "ExectNaimen",
                      "BriefCase", "NCount", "Action", "IDocument", "Podpis"});
    bench::copyTable(db, dm.cliReactor, "reactor", {"ID_Reactor", "Name_Reactor"});
    bench::copyTable(db, dm.cliSystem, "system", {"ID_System", "Name_System"});
    bench::copyTable(db, dm.cliGroupNaimen, "groupnaimen", {"ID_GroupNaimen", "Name_GroupNaimen"});
    bench::copyTable(db, dm.cliNaimen, "naimen", {"ID_Naimen", "Name_Naimen"});
    bench::copyTable(db, dm.cliDocument, "document", {"ID_Document", "Name_Document", "RegNumber"});
    bench::exec(db, "COMMIT");
    // The indexes are built after the rows are in, which is cheaper than updating them on every
    // insert. They let the LEFT JOINs look names up by ID instead of scanning, and being unique
    // they keep a failure from matching two rows and appearing twice.
    for (const char *index :
         {"CREATE UNIQUE INDEX r_id ON reactor(ID_Reactor)", "CREATE UNIQUE INDEX s_id ON system(ID_System)",
          "CREATE UNIQUE INDEX g_id ON groupnaimen(ID_GroupNaimen)", "CREATE UNIQUE INDEX n_id ON naimen(ID_Naimen)",
          "CREATE UNIQUE INDEX d_id ON document(ID_Document)"})
        bench::exec(db, index);
}

// A device that takes every byte and keeps none.
class Discard final : public QIODevice {
public:
    // QIODevice refuses writes until it is open, so the constructor opens it and a new object can
    // be handed straight to a writer.
    Discard() { open(QIODevice::WriteOnly); }

protected:
    // The base class requires this override; -1 reports that there is nothing to read.
    qint64 readData(char *, qint64) override { return -1; }
    // Reporting the full size tells the writer that all its bytes were taken; a smaller number
    // would look like a short write.
    qint64 writeData(const char *, qint64 size) override { return size; }
};

// Call it just before the step to be measured. If the file cannot be opened nothing changes, and
// the peak read later still covers everything the process did before.
void resetPeak()
{
    // writing 5 to clear_refs resets the kernel's high-water mark
    if (std::FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        // stdio buffers the text, so the 5 reaches the kernel at the latest with this close.
        std::fclose(refs);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first, so it is destroyed last: the folder is removed after the application, the
    // demo data and the windows are gone.
    QTemporaryDir dir;
    // Has to stay ahead of the application object, because Qt chooses its platform plugin while
    // that object is constructed.
    bench::isolateGui(dir.path());
    ui::Application app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.path();
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    dm.linkParamValuesToFailures();
    std::printf("%d failures, all rows of the failure list selected\n", dm.cliFaultek.recordCount());

    bench::FailureListFrame frame(dm, demo.dialogs());
    frame.show();
    frame.OpenChildWindow(frame::win::TFaultekViewForm);
    // Works on the window opened just above, so no other window may become the active child in
    // between.
    auto *form = qobject_cast<TFaultekViewForm *>(frame.activeChild());
    widgets::DbGrid &grid = *form->failureGrid();
    grid.setFocus();
    // Lets the pending show, layout and focus events run before the rows are selected.
    app.processEvents();
    grid.selectAll();

    // ---- export
    const widgets::GridSheet probe(grid);
    const int columns = int(probe.columns().size());
    Stopwatch load;
    // A reference into probe, which therefore has to live as long as the lambda below uses it.
    const widgets::GridSelection &sel = probe.selection();
    // Row 0 holds the column titles, hence recordCount() + 1 rows, and row i holds record i - 1.
    // With 3 records, rows 1 to 3 take records 0 to 2.
    sqlite3 *db = bench::sqliteOfTexts(sel.recordCount() + 1, columns, [&sel](std::size_t i, int c) {
        return (i == 0 ? sel.title(std::size_t(c)) : sel.text(i - 1, std::size_t(c))).toStdString();
    });
    std::printf("SQLite loaded with the grid's display texts in %.0f ms (not counted)\n", load.ms());
    Stopwatch loadTablesTime;
    loadTables(db, dm);
    std::printf("SQLite loaded with the stored tables in %.0f ms (not counted)\n", loadTablesTime.ms());
    std::vector<std::string> titles;
    bench::SheetLayout layout;
    layout.columns = probe.columns();
    // Must equal the title given to GridSheet for the exports, or a format that writes the title
    // would differ and the run would end with exit code 2.
    layout.title = QStringLiteral("Таблица отказов");
    for (const exporting::Column &c : probe.columns()) {
        titles.push_back(c.title.toStdString());
        // the grid aligns its number columns right, and only those
        layout.typed.push_back(c.alignment == exporting::Alignment::Right ? bench::SheetLayout::Typed::Number
                                                                          : bench::SheetLayout::Typed::Text);
    }
    bool shownOld = false;
    const struct {
        exporting::Format format;
        const char *name;
        bool reference;
    } formats[] = {{exporting::Format::Text, "txt", true},
                   {exporting::Format::Csv, "csv", true},
                   {exporting::Format::Html, "htm", true},
                   {exporting::Format::Rtf, "rtf", true},
                   {exporting::Format::Xls, "xls", false}};
    const bool previewOnly = argc > 3 && std::strcmp(argv[3], "preview") == 0;
    // A mismatch is only remembered, so the remaining formats and the preview are still measured
    // before the exit code reports it.
    bool failed = false;
    if (!previewOnly) {
        // the grid's share of every export below: each selected row's cells
        // read as the writers read them, nothing written
        Stopwatch pull;
        const widgets::GridSheet sheet(grid, QStringLiteral("Таблица отказов"));
        exporting::Row row;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < sheet.rowCount(); ++i) {
            sheet.fillRow(i, row);
            for (const exporting::Cell &cell : row.cells)
                chars += std::size_t(cell.text.size());
        }
        std::printf(
            "the grid's rows read alone (its share of every export below): %.1f ms for %zu rows, %zu characters\n",
            pull.ms(), sheet.rowCount(), chars);
    }
    for (const auto &f : formats) {
        if (previewOnly)
            break;
        const QString path = QDir(out).filePath(QStringLiteral("bench.") + QString::fromLatin1(f.name));
        resetPeak();
        // Taken after the reset and before the sheet exists, so the peak printed below includes
        // the memory of the sheet itself.
        const std::size_t before = bench::residentBytes();
        Stopwatch sw;
        QString error;
        {
            const widgets::GridSheet sheet(grid, QStringLiteral("Таблица отказов"));
            // A failed save ends the run at once with exit code 1, since the size and the
            // comparison below need the file.
            if (!exporting::saveSheet(f.format, sheet, path, &error)) {
                std::fprintf(stderr, "%s\n", error.toUtf8().constData());
                return 1;
            }
        }
        // Read after the sheet's scope has closed, so both building and destroying the sheet
        // count.
        const double ours = sw.ms();
        // Both values are unsigned. Should the peak read lower than the starting size, the
        // subtraction below would wrap to a huge number; taking the larger one gives +0.0 MB
        // instead.
        const std::size_t peak = std::max(bench::peakResidentBytes(), before);
        const qint64 size = QFileInfo(path).size();
        double alone = 0;
        {
            // the same export to a device that keeps nothing: the grid and the writer, no file
            Discard discard;
            Stopwatch w;
            const widgets::GridSheet sheet(grid, QStringLiteral("Таблица отказов"));
            exporting::writeSheet(f.format, sheet, discard);
            // Read while the sheet still exists, so unlike the time of the whole export this one
            // leaves out the sheet's destruction.
            alone = w.ms();
        }
        // Bytes / 1000 / milliseconds equals MB/s: 50,000,000 bytes in 500 ms are 50,000 / 500 =
        // 100 MB/s.
        std::printf(
            "%s: %.1f MB, the whole export %.1f ms (%.0f MB/s), without the file %.1f ms; peak memory +%.1f MB\n",
            f.name, size / 1e6, ours, size / 1e3 / ours, alone, double(peak - before) / 1e6);
        if (f.reference) {
            const QString textsPath = path + QStringLiteral(".texts"), joinPath = path + QStringLiteral(".join");
            const double texts = bench::sqliteWrite(db, f.format, textsPath, layout);
            const double joined = bench::sqliteWrite(db, f.format, joinPath, layout, joinQuery);
            const bool rtf = f.format == exporting::Format::Rtf;
            // Compare before the block below runs: it writes the older layout to the same two
            // paths.
            const bool sameTexts = bench::sameFiles(path, textsPath, rtf),
                       sameJoin = bench::sameFiles(path, joinPath, rtf);
            std::printf("  SQLite's files %.1f MB; the same bytes as the grid's%s: display texts %s, JOIN %s\n",
                        QFileInfo(joinPath).size() / 1e6, rtf ? " (but for the measured column widths)" : "",
                        sameTexts ? "yes" : "NO", sameJoin ? "yes" : "NO");
            if (!sameTexts || !sameJoin)
                failed = true;
            // exchange returns the old value and sets the flag, so the block runs for the first
            // format with a reference, txt in the present order, and is skipped for the others.
            if (!std::exchange(shownOld, true)) {
                // the reference before it wrote the grid's bytes: its own markup and escaping
                const double oldTexts = bench::sqliteWriteOwnLayout(db, f.format, textsPath, columns);
                // The titles are passed for the JOIN alone, because its result has no title row,
                // while the stored display texts carry the titles as their first row.
                const double oldJoin = bench::sqliteWriteOwnLayout(db, f.format, joinPath, columns, joinQuery, &titles);
                std::printf("  SQLite's reference for %s: before (its own layout) %.1f ms texts, %.1f ms JOIN; "
                            "now (the grid's bytes) %.1f ms, %.1f ms\n",
                            f.name, oldTexts, oldJoin, texts, joined);
            }
            // Removing the files after each format keeps the disk space needed down to one
            // format's files and leaves none of them in a folder the user named.
            QFile::remove(textsPath);
            QFile::remove(joinPath);
            QFile::remove(path);
            bench::report(std::string("export ") + f.name + " vs SQLite: the display texts", ours, texts);
            bench::report(std::string("export ") + f.name + " vs SQLite: the same columns by JOIN", ours, joined);
        } else {
            QFile::remove(path);
            std::printf("  %s: %.1f ms (no SQLite writer of this format)\n", f.name, ours);
        }
    }

    // ---- preview
    widgets::GridPrinter printer;
    printer.setGrid(&grid);
    // Starts a new peak, without the exports. It is not reset again, so the peak printed at the
    // end spans both opening the preview and laying out all its pages.
    resetPeak();
    const std::size_t before = bench::residentBytes();
    Stopwatch open;
    widgets::PrintPreviewWindow *preview = printer.preview(&frame);
    // Runs the event loop until the window is exposed or the wait times out; a timeout is reported
    // and the run goes on.
    if (!QTest::qWaitForWindowExposed(preview))
        std::fprintf(stderr, "the preview window was not shown\n");
    // repaint() paints before it returns, whereas update() would only queue the work and the clock
    // would miss it.
    preview->view()->viewport()->repaint();
    const double firstPage = open.ms();
    const bool painted = preview->view()->paintedPages().contains(0);
    const std::size_t afterOpen = bench::residentBytes();
    Stopwatch ref;
    sqlite3_stmt *st = nullptr;
    bench::check(sqlite3_prepare_v2(db, (std::string(joinQuery) + " LIMIT 80").c_str(), -1, &st, nullptr), db);
    std::size_t bytes = 0;
    // Asking for the byte count makes SQLite turn numbers into text as well, so the reference
    // includes producing the text of the cells.
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            bytes += std::size_t(sqlite3_column_bytes(st, c));
    // The statement has to be finalized before the database is closed, as sqlite3_close refuses
    // while one is open.
    sqlite3_finalize(st);
    const double reference = ref.ms();
    std::printf(
        "preview: first page painted %s in %.1f ms, memory +%.1f MB (SQLite: the page's rows SELECTed in %.2f ms)\n",
        painted ? "yes" : "NO", firstPage, double(afterOpen - before) / 1e6, reference);
    bench::report("preview until the first page is painted", firstPage, reference);
    Stopwatch all;
    preview->job().layoutAll();
    const double counted = all.ms();
    const std::size_t afterAll = bench::residentBytes();
    // Memory can shrink during the layout, so both sizes become double before the subtraction: 690
    // MB after 700 MB prints as -10.0, where unsigned values would wrap.
    std::printf("preview: all %d pages laid out in %.0f ms (in idle slices in the window), memory +%.1f MB over the "
                "opened preview, peak +%.1f MB\n",
                preview->job().pageCount(), counted, (double(afterAll) - double(afterOpen)) / 1e6,
                double(bench::peakResidentBytes() - before) / 1e6);
    Stopwatch last;
    // Pages count from 0, so the last of 120 is page 119. The count is complete here because
    // layoutAll() has already run.
    preview->view()->goToPage(preview->job().pageCount() - 1);
    preview->view()->viewport()->repaint();
    std::printf("preview: last page painted in %.1f ms\n", last.ms());
    preview->close();
    sqlite3_close(db);
    (void)bytes;
    if (failed)
        std::printf("SOME EXPORTS DIFFER from SQLite's files\n");
    // Exit code 0 means that every compared file matched, 2 that at least one differed; 1 is
    // returned earlier when an export cannot be saved.
    return failed ? 2 : 0;
}
