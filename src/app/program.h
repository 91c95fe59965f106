#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TAboutBox;
namespace data {
class TDM;
}
class TMainForm;
class TSplashForm;

namespace frame {
class Frame;
}
namespace ui {
class Dialogs;
}

namespace app {

class MainFormValues;

// The program's start-up and its application-wide objects: the splash
// window, the main window, the About box and the data module, created in
// that order.
class Program {
public:
    // Registers windows with the main window once the data module exists;
    // each part of the program that brings windows has one.
    using Registration = std::function<void(frame::Frame &, data::TDM &)>;

    // executablePath: the program's file; its data folder is "Data" beside it.
    // With no registrations given, the reference windows are registered.
    Program(ui::Dialogs &dialogs, const QString &executablePath, std::vector<Registration> registrations = {});
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // A shared register: the database to open instead of the local snapshot
    // (a libpq connection string or service name), as --database gives it.
    void setDatabase(const QString &conninfo) { m_database = conninfo; }

    // Everything up to the message loop. False when the program must end:
    // the data module could not be created (the user has been told).
    bool start();
    // Shows the main window and runs the message loop until it closes.
    int exec();

    TMainForm *mainForm() const { return m_mainForm.get(); }
    TAboutBox *aboutBox() const { return m_aboutBox.get(); }
    data::TDM *dataModule() const { return m_dm.get(); }
    bool splashExists() const { return bool(m_splash); }

private:
    bool createDataModule();

    ui::Dialogs &m_dialogs;
    QString m_executablePath;
    QString m_database;
    std::vector<Registration> m_registrations;
    std::unique_ptr<TSplashForm> m_splash;
    std::unique_ptr<MainFormValues> m_values;
    // Where the data module's later news is posted to the message loop; it
    // outlives the data module, which ends its own threads when destroyed.
    std::unique_ptr<QObject> m_events;
    std::unique_ptr<data::TDM> m_dm;
    // Destroyed before the data module: its windows are bound to it.
    std::unique_ptr<TAboutBox> m_aboutBox;
    std::unique_ptr<TMainForm> m_mainForm;
};

// The value of the "--database" option ("--database X" or "--database=X"),
// empty when not given.
QString databaseOption(const QStringList &arguments);

// The program's entry: start-up, then the message loop.
int runProgram(int argc, char **argv, const std::vector<Program::Registration> &registrations);

} // namespace app
