#include "demoregister.h"

#include <data/newsnapshot.h>
#include <data/snapshot.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace bench {

DemoRegister::DemoRegister(const QString &folder, int failures)
    : m_folder(folder)
{
    QDir().mkpath(m_folder + QStringLiteral("/Data"));
    // A run at several sizes may keep each size's file (and its checksum) for
    // the next run in the folder FAULTEK_BENCH_CACHE names: the same seed
    // gives the same bytes.
    const QString cache = qEnvironmentVariable("FAULTEK_BENCH_CACHE");
    const QString kept = cache.isEmpty() ? QString() : cache + QStringLiteral("/demo-%1.bin").arg(failures);
    const auto copy = [](const QString &from, const QString &to) {
        for (const QString &suffix : {QString(), QStringLiteral(".sum")}) {
            QFile::remove(to + suffix);
            if (!QFile::copy(from + suffix, to + suffix))
                return false;
        }
        return true;
    };
    if (!kept.isEmpty() && QFile::exists(kept + QStringLiteral(".sum")) && copy(kept, snapshotPath()))
        return;
    std::printf("writing the demo register with %d failures...\n", failures);
    const QString err = data::writeSnapshotFile(snapshotPath(), data::demoSnapshotStates(failures));
    if (!err.isEmpty()) {
        std::fprintf(stderr, "%s\n", err.toUtf8().constData());
        std::exit(1);
    }
    if (!kept.isEmpty()) {
        QDir().mkpath(cache);
        copy(snapshotPath(), kept);
    }
}

data::TDM &DemoRegister::load(const std::function<void(data::TDM &)> &prepare)
{
    m_dm.reset(); // the one before lets go of the folder first
    m_dm = std::make_unique<data::TDM>(m_dialogs, m_values, m_folder + QStringLiteral("/faultek"));
    if (prepare)
        prepare(*m_dm);
    if (!m_dm->DataModuleCreate()) {
        std::fprintf(stderr, "the snapshot did not load\n");
        std::exit(1);
    }
    return *m_dm;
}

} // namespace bench
