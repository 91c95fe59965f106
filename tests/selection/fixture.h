#pragma once

#include <data/dm.h>
#include <platform/ui/dialogs.h>

#include <QHash>
#include <QMdiArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The main window's stored values, kept in memory.
class MemoryStoredValues : public data::StoredValues {
public:
    QString read(const QString &name, const QString &defaultValue) override
    {
        return m_values.value(name, defaultValue);
    }
    void write(const QString &name, const QString &value) override { m_values.insert(name, value); }

private:
    QHash<QString, QString> m_values;
};

// A small register written as a snapshot and loaded by a real data module:
//
//  failure  date        location  category   group     name       cause        count  podpis
//  1        01.02.2005  РБМК-1    КИП        Насосы    Насос ЦН   износ        1      Иванов
//  2        15.06.2005  РБМК-2    Электрика  Насосы    Насос 'Б'  д'Артаньян   3      Петров
//  3        10.01.2006  РБМК-1    КИП        Арматура  Клапан     Износ        0      Иванов
//  4        20.03.2006  ВВЭР      <нет>      <нет>     <нет>      <нет>        2      Сидоров
//
//  parameter rows: 1: T 120 C, P 5 МПа;  2: T 5 C, P 7 МПа;  3: T 12 C;  4: none
//
// Every test starts with no stored window settings.
class QMdiSubWindow;

class RegisterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the snapshot in the folder again into a new data module, as a
    // restart of the program does (after saving the running one's).
    void restart();

    // Keys of the failure records visible now, in order.
    std::vector<int> visibleFailures();
    // Keys of the parameter rows the current failure's grid shows, ascending.
    std::vector<int> visibleParamRows();
    bool gotoFailure(int id);
    // Gives the failures these causes (BriefCase), posting each.
    void setCauses(const std::vector<std::pair<int, const char *>> &causes);

    QTemporaryDir m_dir;
    ui::ScriptedDialogs m_dialogs;
    MemoryStoredValues m_stored;
    std::unique_ptr<data::TDM> m_dm;

private:
    void writeSnapshot();
    void load();
};

// The register with an MDI area standing in for the main window: windows
// are put in sub-windows that free themselves when closed.
class WindowFixture : public RegisterFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    QMdiSubWindow *addChild(QWidget *window);
    // Closes the sub-window and runs the deletions it posted.
    static bool closeChild(QMdiSubWindow *frame);

    std::unique_ptr<QMdiArea> m_area;
};
