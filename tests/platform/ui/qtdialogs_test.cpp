/*
 * Drives the real Qt message and file dialogs without a user. A modal dialog blocks its caller, so
 * each test first queues a zero-delay timer and then opens the dialog; the timer fires inside the
 * dialog's own event loop, looks at the active modal widget and closes it. What the callback saw
 * goes into locals captured by reference, which the test checks once the call has returned. Queued
 * after the call instead, the timer would never get to close the box.
 */
#include <platform/ui/busynotice.h>
#include <platform/ui/qtdialogs.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ui::Button;

// Copies of what the box showed, kept because the box itself may be gone when the test compares.
// The defaults match no expected row, so a callback that found no box fails the comparisons.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions;
    QString defaultCaption;
};

// Looks at the message box once its modal loop runs, then presses the button
// with the given caption.
void pressWhenShown(const QString &caption, SeenBox &seen)
{
    // The work waits until an event loop next runs, which is the box's modal loop. The caption is
    // copied, but seen is held by reference and must outlive the call that opens the box.
    QTimer::singleShot(0, qApp, [caption, &seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A fatal assertion returns from the lambda alone; the test itself goes on with an
        // unfilled SeenBox.
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        QAbstractButton *toPress = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen.captions.append(button->text());
            if (button->text() == caption)
                toPress = button;
        }
        if (box->defaultButton())
            seen.defaultCaption = box->defaultButton()->text();
        // A caption that no button carries still closes the box through reject(); otherwise the
        // modal loop would not return and the test would hang.
        if (toPress)
            toPress->click();
        else
            box->reject();
    });
}

TEST(QtDialogs, ShowsItsButtonsAndCaptionWithTheRightIconAndDefault)
{
    // One row per way of opening a box. The call member turns bool and void results into a Button,
    // so that one comparison serves all rows.
    struct Case {
        const char *name;
        std::function<Button(ui::Dialogs &)> call;
        QMessageBox::Icon icon;
        QString title;
        QStringList captions;
        QString defaultCaption;
        QString press;
        Button result;
    };
    // Captions are compared as plain text, so a button with a mnemonic, such as "&Yes", would
    // match neither the press nor the expected list.
    const QString yes = QStringLiteral("Yes");
    const QString no = QStringLiteral("No");
    const QString ok = QStringLiteral("OK");
    const QString cancel = QStringLiteral("Cancel");
    const QString confirm = QStringLiteral("Подтверждение");
    const Case cases[] = {
        {"question answered yes",
         [](ui::Dialogs &d) { return d.question(QStringLiteral("Текст")) ? Button::Yes : Button::No; },
         QMessageBox::Question,
         confirm,
         {yes, no},
         yes,
         yes,
         Button::Yes},
        {"question with No by default",
         [](ui::Dialogs &d) { return d.question(QStringLiteral("Текст"), Button::No) ? Button::Yes : Button::No; },
         QMessageBox::Question,
         confirm,
         {yes, no},
         no,
         no,
         Button::No},
        {"ok or cancel",
         [](ui::Dialogs &d) { return d.ask(QStringLiteral("Текст"), Button::Ok | Button::Cancel, Button::Ok); },
         QMessageBox::Question,
         confirm,
         {ok, cancel},
         ok,
         cancel,
         Button::Cancel},
        {"warning",
         [](ui::Dialogs &d) {
             // Nothing is returned by warning(), so the lambda supplies Ok itself; this row's
             // weight lies in the title, icon and captions.
             d.warning(QStringLiteral("Текст"));
             return Button::Ok;
         },
         QMessageBox::Warning,
         QStringLiteral("Предупреждение"),
         {ok},
         ok,
         ok,
         Button::Ok},
        {"notice",
         [](ui::Dialogs &d) {
             d.notice(QStringLiteral("Текст"));
             return Button::Ok;
         },
         QMessageBox::Information,
         QStringLiteral("Информация"),
         {ok},
         ok,
         ok,
         Button::Ok},
        {"error",
         [](ui::Dialogs &d) {
             d.error(QStringLiteral("Текст"));
             return Button::Ok;
         },
         QMessageBox::Critical,
         QStringLiteral("Ошибка"),
         {ok},
         ok,
         ok,
         Button::Ok},
    };
    ui::QtDialogs dialogs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, because the callback appends to captions and leaves defaultCaption
        // alone when a box has no default button.
        SeenBox seen;
        pressWhenShown(c.press, seen);
        EXPECT_EQ(c.call(dialogs), c.result);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.text, QStringLiteral("Текст"));
        EXPECT_EQ(seen.icon, c.icon);
        // Both lists are sorted, so the order in which the box lists its buttons does not matter.
        QStringList captions = seen.captions;
        captions.sort();
        QStringList expected = c.captions;
        expected.sort();
        EXPECT_EQ(captions, expected);
        EXPECT_EQ(seen.defaultCaption, c.defaultCaption);
    }
}

// Without a title the same call shows "Ошибка", as in the table above; a title that is passed
// appears unchanged in its place.
TEST(QtDialogs, GivenTitleReplacesTheApplicationName)
{
    ui::QtDialogs dialogs;
    SeenBox seen;
    pressWhenShown(QStringLiteral("OK"), seen);
    dialogs.error(QStringLiteral("Нет файла"), QStringLiteral(">>>"));
    EXPECT_EQ(seen.title, QStringLiteral(">>>"));
}

// A window marked to step aside (a splash, a busy notice, both above every
// other window) is hidden while a box is up, so that it covers neither the
// box's text nor its buttons, and comes back once the box is answered.
TEST(QtDialogs, MarkedWindowsStepAsideWhileABoxIsUp)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    // Only the splash below is marked by this test; the busy notice is expected to step aside
    // without that.
    ui::BusyNotice notice(&main, QStringLiteral("Сохранение данных..."));
    QWidget splash(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    ui::stepAsideForBoxes(splash);
    splash.show();
    QWidget other;
    other.show();
    // Each flag starts at the value its check rejects, so a callback that never ran would fail the
    // test.
    bool busyUp = true, splashUp = true, otherUp = false;
    QTimer::singleShot(0, qApp, [&] {
        busyUp = notice.window()->isVisible();
        splashUp = splash.isVisible();
        otherUp = other.isVisible();
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    ui::QtDialogs dialogs;
    dialogs.error(QStringLiteral("Невозможно создать файл"));
    EXPECT_FALSE(busyUp) << "the busy notice covers the box";
    EXPECT_FALSE(splashUp) << "the splash covers the box";
    EXPECT_TRUE(otherUp) << "an unmarked window was hidden";
    EXPECT_TRUE(notice.window()->isVisible());
    EXPECT_TRUE(splash.isVisible());
}

} // namespace

// The save dialog starts where the last one was accepted; before any, and
// when that folder has gone, in the user's documents (or home).
TEST(QtDialogs, SaveDialogStartsInTheLastFolderElseTheDocuments)
{
    // The expected folder is worked out on the spot, because the machine running the test may have
    // no documents folder; home then takes its place.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();
    ui::QtDialogs dialogs;
    EXPECT_EQ(dialogs.saveFolder(), documents);
    QString startedIn;
    // Lives to the end of the test, so the folder still exists when saveFolder() is asked about it
    // after the dialog.
    QTemporaryDir chosen;
    QTimer::singleShot(0, qApp, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        startedIn = dialog->directory().absolutePath();
        dialog->selectFile(QDir(chosen.path()).filePath(QStringLiteral("report")));
        // QFileDialog declares accept() protected, while QDialog has it public. The call through
        // the base is virtual and still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();
    });
    ui::SaveFileQuestion question;
    question.fileName = QStringLiteral("file1");
    question.filters << QStringLiteral("Text (*.txt)");
    const auto answer = dialogs.saveFile(question);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(startedIn, QDir(documents).absolutePath());
    // The name chosen in the dialog wins over the suggested "file1", and no suffix is added from
    // the "*.txt" filter.
    EXPECT_EQ(answer->fileName, QDir(chosen.path()).filePath(QStringLiteral("report")));
    EXPECT_EQ(dialogs.saveFolder(), QDir(chosen.path()).absolutePath());
    // No folder "gone" is created inside the temporary one, so saveFolder() passes over it and
    // answers with the documents again.
    dialogs.setSaveFolder(QDir(chosen.path()).filePath(QStringLiteral("gone")));
    EXPECT_EQ(dialogs.saveFolder(), documents);
}
