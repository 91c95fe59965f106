#pragma once

#include <data/dm.h>

#include <QMap>

namespace bench {

// The data module's stored values, kept in memory for a benchmark run.
class MemoryValues : public StoredValues {
public:
    QString read(const QString &name, const QString &def) override { return m_values.value(name, def); }
    void write(const QString &name, const QString &value) override { m_values[name] = value; }

private:
    QMap<QString, QString> m_values;
};

} // namespace bench
