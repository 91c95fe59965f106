#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

namespace {

// A window's layout as a user sees it: nothing outside, nothing covered.
void expectUsableLayout(QWidget *window, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(user::controlsOutside(window), QStringList());
    EXPECT_EQ(user::overlappingControls(window), QStringList());
    EXPECT_EQ(user::cutColumnTitles(window), QStringList());
}

struct Closing {
    const char *how;
    std::function<void(QMdiSubWindow *)> close;
};

const std::vector<Closing> &closings()
{
    static const std::vector<Closing> all {
        {"Ctrl+W", [](QMdiSubWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
        {"the title bar's close", [](QMdiSubWindow *w) { user::clickTitleBarClose(w); }},
    };
    return all;
}

} // namespace

// Each reference window opens, lies whole inside the frame, and closes each
// way a user closes it, leaving no empty frame behind.
TEST(UserWindows, ReferenceWindowsOpenAndCloseEachWay)
{
    UserProgram program;
    ASSERT_TRUE(program.start());
    for (frame::CommandId command : {frame::cmd::OpenReactor, frame::cmd::OpenSystem, frame::cmd::OpenParam,
                                     frame::cmd::OpenDimention, frame::cmd::OpenGroupNaimen}) {
        for (const Closing &closing : closings()) {
            SCOPED_TRACE(std::string(command.name()) + " closed by " + closing.how);
            QMdiSubWindow *window = program.open(command);
            ASSERT_NE(window, nullptr);
            expectUsableLayout(window, QString::fromLatin1(command.name()));
            user::screenshot(QString::fromLatin1(command.name()));
            closing.close(window);
            EXPECT_TRUE(user::waitFor([&] { return program.main().mdiArea()->subWindowList().isEmpty(); }))
                << "a frame is left after closing";
        }
    }
}
