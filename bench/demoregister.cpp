/*
 * Writes the demo snapshot in the constructor and loads it only in load(), so a benchmark can time
 * the loading apart from the writing.
 */
#include "demoregister.h"

#include <data/newsnapshot.h>
#include <data/snapshot.h>

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace bench {

DemoRegister::DemoRegister(const QString &folder, int failures) : m_folder(folder)
{
    QDir().mkpath(m_folder + QStringLiteral("/Data"));
    std::printf("writing the demo register with %d failures...\n", failures);
    const QString err = data::writeSnapshotFile(snapshotPath(), data::demoSnapshotStates(failures));
    if (!err.isEmpty()) {
        std::fprintf(stderr, "%s\n", err.toUtf8().constData());
        std::exit(1);
    }
}

data::TDM &DemoRegister::load()
{
    // A second call destroys the earlier module, so references from the first load() become
    // invalid.
    m_dm = std::make_unique<data::TDM>(m_dialogs, m_values, m_folder + QStringLiteral("/faultek"));
    if (!m_dm->DataModuleCreate()) {
        std::fprintf(stderr, "the snapshot did not load\n");
        std::exit(1);
    }
    return *m_dm;
}

} // namespace bench
