// The data module's start on the demo register at each given size (default
// 100,000, 1,000,000, 2,000,000 and 5,000,000 failures, about five parameter
// values each), as the program starts it: the integrity check on its own
// thread. Every phase timed, then what the start costs per 1,000 failures at
// each size, so that its growth shows.
// Usage: bench_start [failures...]   (FAULTEK_BENCH_CACHE keeps the registers)

#include "benchutil.h"
#include "demoregister.h"

#include <data/dm.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using bench::Stopwatch;

namespace {

struct Run {
    int failures;
    double start, link, checked;
    size_t memory, peak;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000, 2000000, 5000000};
    std::vector<Run> runs;
    for (int failures : sizes) {
        QTemporaryDir dir;
        bench::DemoRegister demo(dir.path(), failures);
        // the file comes from the page cache, as at a second start of the day
        {
            QFile f(demo.snapshotPath());
            if (f.open(QIODevice::ReadOnly))
                while (!f.read(64 << 20).isEmpty()) {
                }
        }
        const size_t before = bench::heldResidentBytes();
        std::mutex mutex;
        std::condition_variable over;
        bool checked = false;
        Stopwatch total;
        data::TDM &dm = demo.load([](data::TDM &m) { m.setIntegrityInBackground(true); });
        const double loaded = total.ms();
        Stopwatch link;
        dm.linkParamValuesToFailures();
        const double linked = link.ms();
        const double usable = total.ms();
        dm.whenIntegrityChecked([&] {
            const std::lock_guard lock(mutex);
            checked = true;
            over.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            over.wait(lock, [&] { return checked; });
        }
        const double checkedAt = total.ms();
        dm.reportIntegrity();
        std::printf("%d failures (%zu parameter values): data module %.1f ms, link %.1f ms, usable %.1f ms, "
                    "integrity checked at %.1f ms\n",
                    failures, dm.cliFaultekParamValue.table()->aliveCount(), loaded, linked, usable, checkedAt);
        for (const auto &p : dm.startPhases())
            if (p.ms >= 0.5)
                std::printf("  %-40s %8.1f ms\n", p.name.c_str(), p.ms);
        runs.push_back(
            {failures, usable, linked, checkedAt, bench::heldResidentBytes() - before, bench::peakResidentBytes()});
        std::fflush(stdout);
    }
    std::printf("\n%12s %12s %16s %14s %14s %14s\n", "failures", "usable, ms", "ms per 1000", "checked, ms", "held, MB",
                "peak RSS, MB");
    for (const Run &r : runs)
        std::printf("%12d %12.1f %16.3f %14.1f %14.1f %14.1f\n", r.failures, r.start, r.start * 1000 / r.failures,
                    r.checked, r.memory / 1e6, r.peak / 1e6);
    return 0;
}
