// The boxes of the start as a user meets them: each one in front, active and
// answered by keys, never hidden behind the loading window.
#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <app/splashform.h>
#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <data/snapshotfile.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>

#include <string>

namespace {
// Faults one a line, readable in a failure message.
std::string lines(const QStringList &faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}
} // namespace

namespace {

// The loading window, while it is up.
QWidget *visibleSplash()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<TSplashForm *>(top))
            return top;
    return nullptr;
}

// What a user could tell of a box when it came: whether it had the keyboard
// and whether the loading window lay over it.
struct BoxSeen {
    QString text;
    bool active = false;
    bool covered = false;
    bool behindBusy = false;
};

// Answers the next box by keys, once it is active, and notes how it came.
void answerSeeing(user::BoxAnswers &answers, std::vector<BoxSeen> &seen, const QString &keys,
                  const QString &shot = QStringLiteral("start-box"))
{
    answers.then([&seen, keys, shot](QWidget *box) {
        BoxSeen s;
        s.text = user::boxText(box);
        s.active = user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
        if (QWidget *splash = visibleSplash())
            s.covered = splash->frameGeometry().intersects(box->frameGeometry());
        for (QWidget *top : QApplication::topLevelWidgets())
            s.behindBusy = s.behindBusy || (top->isVisible() && top->objectName() == QLatin1String("BusyNotice"));
        user::screenshot(QStringLiteral("%1-%2").arg(shot).arg(seen.size() + 1));
        seen.push_back(s);
        user::activate(box);
        user::keys(keys);
    });
}

void expectAnswerable(const std::vector<BoxSeen> &seen, const QString &containing)
{
    ASSERT_FALSE(seen.empty()) << "no box came";
    for (const BoxSeen &s : seen) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(s.active) << "the box did not get the keyboard";
        EXPECT_FALSE(s.covered) << "the loading window covers the box";
    }
    EXPECT_TRUE(seen.front().text.contains(containing)) << seen.front().text.toStdString();
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Each start that stops on a box: the box is in front of the loading window,
// has the keyboard, and Return answers it; the program then ends or goes on
// as the answer says.
TEST(UserStart, BoxesOfTheStartComeInFrontAndTakeKeys)
{
    struct Case {
        const char *what;
        int failures; // -1: no snapshot at all
        std::function<void(UserProgram &)> prepare;
        QString boxSays;
        bool starts; // after Return
    };
    std::unique_ptr<QLockFile> held;
    const std::vector<Case> cases {
        {"a second copy holds the data folder", 20,
         [&](UserProgram &p) {
             held = std::make_unique<QLockFile>(p.folder() + QStringLiteral("/Data/faultek.lock"));
             ASSERT_TRUE(held->tryLock(0));
         },
         QStringLiteral("уже открыт другой копией программы"), false},
        {"the snapshot is missing", -1, [](UserProgram &) {}, QStringLiteral("Невозможно открыть файл"), false},
        {"the snapshot is damaged", 20,
         [](UserProgram &p) {
             QFile file(p.snapshotPath());
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             const QDateTime saved = file.fileTime(QFileDevice::FileModificationTime);
             QByteArray bytes = file.readAll();
             // one letter changed, as a bad sector would, the file's size and date kept
             const qsizetype at = bytes.size() / 2;
             bytes[at] = char(bytes[at] ^ 0x01);
             file.seek(0);
             file.write(bytes);
             file.close();
             setModified(p.snapshotPath(), saved);
         },
         // the save kept the snapshot's own compressed copy: it is offered and taken
         QStringLiteral("Файл данных"), true},
        {"the last save was interrupted", 20,
         [](UserProgram &p) {
             const QString fresh = p.snapshotPath() + QStringLiteral(".new");
             // complete, with the checksum a save writes beside it before anything else
             ASSERT_EQ(data::writeSnapshotFile(fresh, data::demoSnapshotStates(25)), QString());
             setModified(fresh, QFileInfo(p.snapshotPath()).lastModified().addSecs(60));
         },
         QStringLiteral("Прошлое сохранение данных было прервано"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserProgram program(c.failures);
        c.prepare(program);
        std::vector<BoxSeen> seen;
        user::BoxAnswers answers;
        const QString shot = QStringLiteral("start-%1").arg(&c - cases.data() + 1);
        answerSeeing(answers, seen, QStringLiteral("Return"), shot);
        // the damaged file may be offered as it is, or refused: either box is answered
        answerSeeing(answers, seen, QStringLiteral("Return"), shot);
        const bool started = program.start();
        EXPECT_EQ(started, c.starts);
        expectAnswerable(seen, c.boxSays);
        EXPECT_EQ(lines(answers.unexpected()), "");
        EXPECT_EQ(visibleSplash(), nullptr) << "the loading window outlives the start";
        if (started)
            program.quit();
        held.reset();
    }
}

// A save that fails at the close shows its error in front: the busy notice
// of the save is gone by then, the box has the keyboard, and "Нет" to
// closing without saving keeps the program open with its data.
TEST(UserClose, SaveErrorIsNotBehindTheBusyNotice)
{
    UserProgram program(20);
    ASSERT_TRUE(program.start());
    program.dm().setSaveStepHook(
        [](data::SaveStep step, const QString &) { return step == data::SaveStep::Create ? ENOSPC : 0; });
    std::vector<BoxSeen> seen;
    // the error, then the question whether to close without saving: Нет
    user::BoxAnswers replies;
    answerSeeing(replies, seen, QStringLiteral("Return"), QStringLiteral("save-error"));
    answerSeeing(replies, seen, QStringLiteral("Return"), QStringLiteral("save-error"));
    user::closeByWindowManager(&program.main());
    EXPECT_TRUE(user::waitFor([&] { return replies.pending() == 0; }, 10000));
    user::settle(200);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("Ошибка"))) << seen[0].text.toStdString();
    for (const BoxSeen &s : seen)
        EXPECT_TRUE(s.active) << s.text.toStdString();
    for (const BoxSeen &s : seen)
        EXPECT_FALSE(s.behindBusy) << "the busy notice stays up behind the box";
    EXPECT_TRUE(program.main().isVisible()) << "Нет to closing without saving closed the program";
    program.dm().setSaveStepHook({});
}
