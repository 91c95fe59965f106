#pragma once

#include <charts/failurefigures.h>

#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace db {
class DataSet;
}

// The failures a dataset shows, copied into SQLite in memory with the
// engine's Russian collation, and every figure of the charts computed there
// by plain SQL: what the charts' own numbers are checked against.
class SqlReference {
public:
    explicit SqlReference(db::DataSet &failures);
    ~SqlReference();
    SqlReference(const SqlReference &) = delete;
    SqlReference &operator=(const SqlReference &) = delete;

    struct Group {
        std::string label;
        long long value = 0;
        long long failures = 0;
        double cumulativePercent = 0;
    };
    // Every group, descending by value, ties in Russian order.
    std::vector<Group> pareto(charts::Dimension d, charts::Measure m);
    // (series text, period index) -> value, periods as periodIndex numbers them.
    std::map<std::pair<std::string, int>, long long> trend(charts::Dimension series, charts::Period p,
                                                           charts::Measure m);
    std::pair<int, int> periodRange(charts::Period p);

    struct Pair {
        long long failures = 0;
        int firstDay = 0, lastDay = 0;
        double mtbf = NAN; // mean of the gaps between consecutive failures
        double perYear = NAN;
        double laplace = NAN;
    };
    std::map<std::pair<std::string, std::string>, Pair> reliability(charts::Dimension name);
    long long count();

    sqlite3 *db() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};
