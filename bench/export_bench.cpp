// The file writers on a generated sheet of N rows (default 1,000,000) and 12
// columns, like the analysis grid's. For each format: the writer alone (to a
// device that keeps nothing), the whole export with saveSheet (temporary
// file, synced, renamed), the disk's own time for as many bytes, and, for
// every format but the workbook, SQLite in memory: a SELECT of the same
// display texts written by a buffered loop as the same bytes, compared with
// our file byte for byte (RTF: but for the column widths, which our writer
// measures from the texts). Each time is the best of a few runs.
// Usage: bench_export [rows] [folder for the files, default the current one] [only this format [alone]]

#include "benchutil.h"
#include "sheetsqlite.h"

#include <platform/export/writers.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace exporting;
using bench::Stopwatch;

namespace {

constexpr int kColumns = 12;
const char *kTitles[kColumns] = {"Дата",         "Реактор",     "Система",          "Группа",
                                 "Наименование", "Исполнитель", "Краткое описание", "Количество",
                                 "Мероприятия",  "Документ",    "Рег. номер",       "Подпись"};
// distinct texts of each text column
const int kPool[kColumns] = {0, 8, 40, 200, 2000, 100, 5000, 0, 3000, 500, 20000, 300};
const char *kWords[] = {"насос",    "агрегат", "клапан",        "задвижка",    "обратный",         "давление",
                        "датчик",   "реактор", "теплообменник", "трубопровод", "охлаждения",       "контура",
                        "вибрация", "течь",    "уплотнения",    "питательный", "электродвигатель", "отказ",
                        "сальник",  "привод",  "\"арматура\"",  "защиты"};

// A grid stand-in: every text prepared once, each row filled from them as a
// grid fills display texts, without copying characters: each cell's text
// refers to the prepared one without sharing its count of references, so
// filling a cell costs no atomic operation (the texts outlive the export).
class Generated final : public SheetSource {
public:
    explicit Generated(std::size_t rows)
        : m_rows(rows)
    {
        for (int c = 0; c < kColumns; ++c) {
            m_columns.push_back(
                {QString::fromUtf8(kTitles[c]), c == 6 ? 240 : 100, c == 7 ? Alignment::Right : Alignment::Left});
            std::vector<QString> pool;
            for (int i = 0; i < kPool[c]; ++i) {
                QString s;
                for (int w = 0; w < 1 + (i * 7 + c) % 5; ++w)
                    s += (w ? " " : "") + QString::fromUtf8(kWords[(i * 13 + w * 5 + c) % std::size(kWords)]);
                pool.push_back(s + " " + QString::number(i));
            }
            m_texts.push_back(std::move(pool));
        }
        for (int d = 0; d < 9000; ++d) {
            Cell cell;
            cell.kind = CellKind::Date;
            cell.dateTime = QDateTime(QDate(2000, 1, 1).addDays(d), QTime(0, 0));
            cell.text = cell.dateTime.date().toString(u"dd.MM.yyyy");
            m_dates.push_back(cell);
        }
        for (int n = 0; n < 17; ++n) {
            Cell cell;
            cell.kind = CellKind::Number;
            cell.number = n;
            cell.decimals = 0;
            cell.text = QString::number(n);
            m_numbers.push_back(cell);
        }
    }
    const std::vector<Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_rows; }
    QString title() const override { return QStringLiteral("Анализ статистики"); }
    void fillRow(std::size_t index, Row &row) const override
    {
        row.cells.resize(kColumns);
        if (index == 0) {
            row.kind = RowKind::Title;
            for (int c = 0; c < kColumns; ++c)
                row.cells[std::size_t(c)] = Cell::fromText(m_columns[std::size_t(c)].title);
            return;
        }
        row.kind = RowKind::Data;
        for (int c = 0; c < kColumns; ++c) {
            Cell &cell = row.cells[std::size_t(c)];
            const Cell &from = c == 0 ? m_dates[(index * 7) % m_dates.size()]
                : c == 7              ? m_numbers[index % m_numbers.size()]
                                      : Cell();
            if (c == 0 || c == 7) {
                cell.kind = from.kind;
                cell.number = from.number;
                cell.decimals = from.decimals;
                cell.dateTime = from.dateTime;
            } else {
                cell.kind = CellKind::Text;
            }
            const QString &shown = cellText(index, c);
            cell.text = QString::fromRawData(shown.constData(), shown.size());
        }
    }
    const QString &text(std::size_t index, int c) const
    {
        const auto &pool = m_texts[std::size_t(c)];
        return pool[(index * 2654435761u + std::size_t(c)) % pool.size()];
    }
    const QString &cellText(std::size_t index, int c) const
    {
        if (c == 0)
            return m_dates[(index * 7) % m_dates.size()].text;
        if (c == 7)
            return m_numbers[index % m_numbers.size()].text;
        return text(index, c);
    }

private:
    std::size_t m_rows;
    std::vector<Column> m_columns;
    std::vector<std::vector<QString>> m_texts;
    std::vector<Cell> m_dates, m_numbers;
};

// The disk's own time for `bytes`: 1 MB writes, synced.
double diskWrite(const QString &path, qint64 bytes)
{
    Stopwatch sw;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const QByteArray chunk(1 << 20, 'x');
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    fsync(f.handle());
    f.close();
    return sw.ms();
}

// A device that takes every byte and keeps none: the writer's own speed.
class Discard final : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override { return size; }
};

// CPU time of this process (user and system) in ms.
double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The best of `runs` runs of `work`, in ms.
template<class Work>
double best(int runs, Work work)
{
    double least = 1e300;
    for (int i = 0; i < runs; ++i) {
        Stopwatch sw;
        work();
        least = std::min(least, sw.ms());
    }
    return least;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t rows = argc > 1 ? std::size_t(std::atoll(argv[1])) : 1000000;
    QTemporaryDir dir(
        QDir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath()).filePath("export_bench-XXXXXX"));
    const Generated sheet(rows);
    const int runs = 3;
    std::printf("export of %zu rows x %d columns, best of %d runs\n", rows, kColumns, runs);
    // SQLite only where it is compared, and not at all with "alone" after the format
    const bool compare =
        argc <= 3 || (std::strcmp(argv[3], "xls") != 0 && (argc <= 4 || std::strcmp(argv[4], "alone") != 0));
    sqlite3 *db = compare
        ? bench::sqliteOfTexts(
            sheet.rowCount(), kColumns,
            [&](std::size_t i, int c) { return i == 0 ? std::string(kTitles[c]) : sheet.cellText(i, c).toStdString(); })
        : nullptr;
    bench::SheetLayout layout;
    layout.columns = sheet.columns();
    layout.title = sheet.title();
    for (int c = 0; c < kColumns; ++c)
        layout.typed.push_back(c == 0       ? bench::SheetLayout::Typed::Date
                                   : c == 7 ? bench::SheetLayout::Typed::Number
                                            : bench::SheetLayout::Typed::Text);
    {
        // the source's own share: every row pulled, nothing written
        std::size_t cells = 0;
        const double pulled = best(runs, [&] {
            Row row;
            for (std::size_t i = 0; i < sheet.rowCount(); ++i) {
                sheet.fillRow(i, row);
                cells += row.cells.size();
            }
        });
        std::printf("rows pulled alone (the generated grid's share of every figure below): %.1f ms for %zu cells\n",
                    pulled, cells / runs);
    }

    const struct {
        Format format;
        const char *name;
        bool sqlite;
    } formats[] = {{Format::Text, "text", true}, {Format::Csv, "csv", true}, {Format::Html, "html", true},
                   {Format::Xml, "xml", true},   {Format::Rtf, "rtf", true}, {Format::Xls, "xls", false}};
    bool allSame = true;
    for (const auto &f : formats) {
        if (argc > 3 && std::strcmp(argv[3], f.name) != 0)
            continue;
        const QString path = dir.filePath(QString("sheet.") + f.name);
        // the peak from here on: writing 5 to clear_refs resets the kernel's high-water mark
        if (std::FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        const std::size_t before = bench::residentBytes();
        const double cpuBefore = cpuMs();
        QString error;
        bool saved = true;
        const double ours = best(runs, [&] { saved = saved && saveSheet(f.format, sheet, path, &error); });
        if (!saved) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        const double cpu = (cpuMs() - cpuBefore) / runs;
        const std::size_t peak = std::max(bench::peakResidentBytes(), before);
        const qint64 size = QFileInfo(path).size();
        // on a shared machine the wall time counts the waits for a processor
        // too: the writer's own processor time is given beside it
        double aloneCpu = 1e300;
        const double alone = best(runs, [&] {
            const double cpuStart = cpuMs();
            Discard discard;
            writeSheet(f.format, sheet, discard);
            aloneCpu = std::min(aloneCpu, cpuMs() - cpuStart);
        });
        const double disk = best(2, [&] { diskWrite(dir.filePath("disk"), size); });
        QFile::remove(dir.filePath("disk"));
        std::printf("%-5s %7.1f MB  writer alone %7.1f ms %6.0f MB/s (cpu %7.1f ms %6.0f MB/s) | whole export %7.1f ms"
                    " %6.0f MB/s (cpu %7.1f ms) | disk alone %7.1f ms %6.0f MB/s | limit: %s   peak memory +%.1f MB\n",
                    f.name, size / 1e6, alone, size / 1e3 / alone, aloneCpu, size / 1e3 / aloneCpu, ours,
                    size / 1e3 / ours, cpu, disk, size / 1e3 / disk, alone >= disk ? "the writer" : "the disk",
                    double(peak - before) / 1e6);
        if (f.sqlite && db) {
            const QString theirs = path + ".sqlite";
            const double reference = best(runs, [&] { bench::sqliteWrite(db, f.format, theirs, layout); });
            const bool same = bench::sameFiles(path, theirs, f.format == Format::Rtf);
            allSame = allSame && same;
            std::printf("      SQLite's file %s ours%s\n", same ? "has the same bytes as" : "DIFFERS from",
                        f.format == Format::Rtf ? " (but for the measured column widths)" : "");
            const double ownLayout = best(1, [&] { bench::sqliteWriteOwnLayout(db, f.format, theirs, kColumns); });
            std::printf("      SQLite's reference: before, its own short markup %.1f ms; now our bytes %.1f ms\n",
                        ownLayout, reference);
            bench::report(std::string("  ") + f.name + ": saveSheet vs SELECT written as the same bytes", ours,
                          reference);
            QFile::remove(theirs);
        }
        QFile::remove(path);
    }
    sqlite3_close(db);
    if (!allSame)
        std::printf("SOME FILES DIFFER from SQLite's\n");
    return allSame ? 0 : 2;
}
