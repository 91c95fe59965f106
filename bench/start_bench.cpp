// The data module's start on the demo register at each given size (default
// 100,000, 1,000,000, 2,000,000 and 5,000,000 failures, about five parameter
// values each): every phase of the start timed, and what each costs per failure.
// Usage: bench_start [failures...]

#include "benchutil.h"
#include "demoregister.h"

#include <data/dm.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::Stopwatch;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000, 2000000, 5000000};
    for (int failures : sizes) {
        QTemporaryDir dir;
        bench::DemoRegister demo(dir.path(), failures);
        Stopwatch total;
        data::TDM &dm = demo.load();
        const double loaded = total.ms();
        Stopwatch link;
        dm.linkParamValuesToFailures();
        const double linked = link.ms();
        std::printf("%d failures: start %.1f ms, link %.1f ms\n", failures, loaded, linked);
        for (const auto &p : dm.startPhases())
            if (p.ms >= 1)
                std::printf("  %-40s %8.1f ms\n", p.name.c_str(), p.ms);
    }
    return 0;
}
