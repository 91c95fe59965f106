#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QTemporaryDir;

namespace ui {
class Application;
}

namespace testenv {

// The application object for every test of one test program, made once before
// the first test: stored settings in a temporary configuration folder, the
// Russian locale and its short dates. A test program registers it (or a
// subclass with its own extras) from its qt_env.cpp. A program above the
// platform passes the function that fills in its texts, run before anything
// else, as its main() runs it.
class QtEnvironment : public ::testing::Environment {
public:
    explicit QtEnvironment(const char *programName, void (*installTexts)() = nullptr);
    ~QtEnvironment() override;
    void SetUp() override;
    void TearDown() override;

private:
    const char *m_name;
    void (*m_installTexts)();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::Application> m_app;
};

} // namespace testenv

// The temporary folder that stands in for the user's configuration folder.
QString testConfigDir();
// Deletes the windows closed with deleteLater and runs pending idle work.
void processEvents();
// Removes every stored setting, so that each test starts as a first run.
void clearStoredSettings();
