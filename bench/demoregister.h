#pragma once

#include <data/dm.h>
#include <platform/ui/dialogs.h>

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace bench {

// The data module's stored values, kept in memory for a benchmark run.
class MemoryValues : public data::StoredValues {
public:
    QString read(const QString &name, const QString &def) override { return m_values.value(name, def); }
    void write(const QString &name, const QString &value) override { m_values[name] = value; }

private:
    QMap<QString, QString> m_values;
};

// The demo register of a benchmark: written into <folder>/Data at once, loaded
// into a data module when asked. Either step ends the run when it fails.
class DemoRegister {
public:
    DemoRegister(const QString &folder, int failures);
    // prepare runs on the data module before its start (a benchmark's settings).
    data::TDM &load(const std::function<void(data::TDM &)> &prepare = {});
    QString snapshotPath() const { return m_folder + QStringLiteral("/Data/faultek.bin"); }
    ui::ScriptedDialogs &dialogs() { return m_dialogs; }

private:
    QString m_folder;
    ui::ScriptedDialogs m_dialogs;
    MemoryValues m_values;
    std::unique_ptr<data::TDM> m_dm;
};

} // namespace bench
