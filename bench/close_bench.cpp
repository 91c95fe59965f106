// The close on the demo register scaled to N failures (default 1,000,000):
// six closes, each after a change, against one synced write of the same bytes
// (through the page cache, and past it), with the page cache and buffers
// dropped before each side; the data folder's size after them; and SQLite's
// backup of the same rows, in one run. Usage: bench_close [failures]
// (as root, so that the caches can be dropped).

#include "benchutil.h"
#include "demoregister.h"
#include "sqliteregister.h"
#include "sqliteutil.h"

#include <data/dm.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using bench::Stopwatch;

namespace {

// Both sides of the close start cold: what the disk holds is written out and
// the page cache and buffers are dropped (as root; otherwise said so).
bool dropCaches()
{
    ::sync();
    std::FILE *f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("3\n", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// With FAULTEK_PERF_CONTROL naming perf's control fifo (perf record -D -1
// --control fifo:NAME), only the first timed close is profiled.
void perfControl(const char *command)
{
    static const char *fifo = std::getenv("FAULTEK_PERF_CONTROL");
    if (!fifo)
        return;
    if (std::FILE *f = std::fopen(fifo, "w")) {
        std::fprintf(f, "%s\n", command);
        std::fclose(f);
    }
}

// One synced write of the bytes past the page cache, from an aligned buffer.
double rawDirectWrite(const std::string &path, size_t bytes)
{
    const size_t chunk = size_t(8) << 20;
    char *buffer = static_cast<char *>(std::aligned_alloc(4096, chunk));
    std::memset(buffer, 0x5a, chunk);
    Stopwatch t;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0644);
    size_t done = 0;
    while (fd >= 0 && done < bytes) {
        const size_t n = std::min(chunk, (bytes - done + 4095) / 4096 * 4096);
        if (::pwrite(fd, buffer, n, off_t(done)) != ssize_t(n))
            break;
        done += n;
    }
    if (fd >= 0) {
        ::ftruncate(fd, off_t(bytes));
        ::fsync(fd);
        ::close(fd);
    }
    const double ms = t.ms();
    ::unlink(path.c_str());
    std::free(buffer);
    return fd >= 0 ? ms : -1;
}

// What the data folder holds: the snapshot, its backups (with their
// checksums), and everything else (journal, history, lock).
struct FolderSize {
    size_t snapshot = 0, backups = 0, other = 0;
};
FolderSize folderSize(const QString &folder)
{
    FolderSize size;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = f.fileName();
        if (name == QLatin1String("faultek.bin"))
            size.snapshot += size_t(f.size());
        // ".bak" is another name of the newest dated backup
        else if (name == QLatin1String("faultek.bin.bak") || name == QLatin1String("faultek.bin.bak.sum"))
            continue;
        else if (name.startsWith(QLatin1String("faultek.bin."))
                 && (name.endsWith(QLatin1String(".bak")) || name.endsWith(QLatin1String(".bak.sum"))))
            size.backups += size_t(f.size());
        else
            size.other += size_t(f.size());
    }
    return size;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    bench::DemoRegister demo(dir.path(), failures);
    const size_t packets = bench::packetBytes(demo.snapshotPath().toStdString());
    std::printf("snapshot %.1f MB, its packets %.1f MB\n", QFile(demo.snapshotPath()).size() / 1e6, packets / 1e6);
    data::TDM &dm = demo.load();
    dm.linkParamValuesToFailures();

    // Six closes, each after a change, against one synced write of the same
    // bytes; both cold, the save's memory not warmed beforehand.
    const bool cold = dropCaches();
    if (!cold)
        std::printf("the page cache cannot be dropped (not root): the closes and the writes run warm\n");
    std::vector<double> ratios, directRatios, saves;
    bool saved = true;
    for (int run = 1; run <= 6; ++run) {
        demo.dialogs().answerYes();
        dm.cliReactor.insert();
        dm.cliReactor.fieldByName("Name_Reactor").setAsString("Реактор " + std::to_string(run));
        dm.cliReactor.post();
        demo.dialogs().clear();
        dropCaches();
        if (run == 1)
            perfControl("enable");
        Stopwatch t;
        saved = dm.saveSnapshot() && saved;
        const double engineSave = t.ms();
        saves.push_back(engineSave);
        if (run == 1)
            perfControl("disable");
        const size_t savedBytes = size_t(QFile(demo.snapshotPath()).size());
        dropCaches();
        const double raw = bench::rawWrite(dir.filePath("raw").toStdString(), savedBytes, true);
        dropCaches();
        const double direct = rawDirectWrite(dir.filePath("raw").toStdString(), savedBytes);
        ratios.push_back(raw > 0 ? engineSave / raw : 0);
        directRatios.push_back(direct > 0 ? engineSave / direct : 0);
        std::printf(
            "%-52s engine %10.1f ms   raw    %10.1f ms   ratio %6.2f  (direct raw %.1f ms, ratio %.2f; %.1f MB)\n",
            ("close " + std::to_string(run) + (saved ? "" : " (FAILED)") + " / one synced write of its bytes").c_str(),
            engineSave, raw, ratios.back(), direct, directRatios.back(), savedBytes / 1e6);
        std::fflush(stdout);
    }
    std::printf("%-52s median ratio %.2f (against a direct write %.2f), worst %.2f\n", "close / one synced write",
                median(ratios), median(directRatios), *std::max_element(ratios.begin(), ratios.end()));
    const FolderSize folder = folderSize(QFileInfo(demo.snapshotPath()).absolutePath());
    std::printf("data folder after six closes with changes: %.1f MB = snapshot %.1f MB + backups %.1f MB (%.2f x the "
                "packets' %.1f MB) + journal and history %.1f MB\n",
                (folder.snapshot + folder.backups + folder.other) / 1e6, folder.snapshot / 1e6, folder.backups / 1e6,
                double(folder.backups)
                    / double(std::max<size_t>(1, bench::packetBytes(demo.snapshotPath().toStdString()))),
                bench::packetBytes(demo.snapshotPath().toStdString()) / 1e6, folder.other / 1e6);
    // SQLite's backup of the same rows into a file, synced as the snapshot is
    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::useEngineCollation(sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    dm.cliFaultekParamValue.setMasterSource(nullptr);
    dm.cliFaultekParamValue.setMasterFields("");
    bench::copyRegister(sql, dm);
    dropCaches();
    const double sqliteSave = bench::backupTo(sql, dir.filePath("copy.db").toStdString());
    bench::report(std::string("close's save (median)") + (saved ? "" : " (FAILED)") + " / SQLite backup + fsync",
                  median(saves), sqliteSave);

    sqlite3_close(sql);
    return saved ? 0 : 2;
}
