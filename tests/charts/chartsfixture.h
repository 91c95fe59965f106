#pragma once

#include "sqlreference.h"

#include "register/registerfixture.h"

#include <charts/failurefigures.h>

#include <gtest/gtest.h>

#include <string>

// A failure of a hand-made register: the column order of the failure table.
struct FailureRow {
    int64_t id;
    db::Value date;
    int64_t reactor = 2;
    int64_t name = 2;
    int64_t count = 1;
    const char *exact = "Уточнение";
    const char *cause = "Износ";
    int64_t group = 2;
    int64_t system = 2;
};

inline void addFailure(Register &r, const FailureRow &f)
{
    r.add("cliFaultek",
          {I(f.id), f.date, I(f.group), I(f.name), T(f.exact), T(f.cause), I(f.system), I(f.count), T("Замена"), I(2),
           I(f.reactor), T("Иванов"), T("Объект"), I(0)});
}

// Every figure the charts can show, against SQLite over the same rows.
void expectSameFigures(charts::FailureFigures &figures, db::DataSet &failures);
void expectSamePareto(charts::FailureFigures &figures, SqlReference &sql, charts::Dimension d, charts::Measure m);
void expectSameTrend(charts::FailureFigures &figures, SqlReference &sql, charts::Period p, charts::Dimension d,
                     charts::Measure m);
void expectSameReliability(charts::FailureFigures &figures, SqlReference &sql, charts::Dimension name);

class ChartsTest : public RegisterTest {
protected:
    void registerWindows() override;
};
