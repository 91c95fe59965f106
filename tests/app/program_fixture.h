#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
namespace data {
class TDM;
}
class TMainForm;
namespace frame {
class Frame;
}

namespace app {
class Program;
}
namespace db {
class DataSet;
}

// The program started on a data folder of its own: "<temp>/faultek" with
// "<temp>/Data/faultek.bin" beside it.
class TestProgram {
public:
    // Without registrations the program registers its reference windows.
    explicit TestProgram(std::vector<std::function<void(frame::Frame &, data::TDM &)>> registrations = {});
    ~TestProgram();

    QString executablePath() const;
    QString snapshotPath() const;
    void writeSnapshot(const std::vector<std::string> &states);
    void writeNewSnapshot();

    // Start-up up to the message loop; then the main window is shown. The
    // program is given to prepare (options) before its start.
    bool start(const std::function<void(app::Program &)> &prepare = {});
    // Closes the main window the way the user does and ends the program.
    void stop();

    TMainForm &main() const;
    data::TDM &dm() const;
    app::Program *program() const { return m_program.get(); }
    // Opens a window through its command and returns it.
    QWidget *open(const char *command);

private:
    QTemporaryDir m_dir;
    std::vector<std::function<void(frame::Frame &, data::TDM &)>> m_registrations;
    std::unique_ptr<app::Program> m_program;
};

// Inserts a row answering Yes to the insert question, sets the fields by
// name and posts it. Returns the new row's key.
int64_t addRow(db::DataSet &ds, const char *keyField, const std::vector<std::pair<const char *, std::string>> &values);
