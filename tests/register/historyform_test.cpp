// The history window, opened from the failure list's menu and the record
// form's command, shows every version of the current failure.

#include "registerfixture.h"

#include "data/store.h"
#include "history/historyform.h"
#include "register/faultekviewform.h"
#include "register/recordviewform.h"

#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>

namespace {

// Both windows that can open the history are registered, so a test can reach it through the list's
// menu or through the form's command. The data module, dialogs and frame come from RegisterTest
// and are built anew for each test.
class HistoryFormTest : public RegisterTest {
protected:
    void registerWindows() override
    {
        host->registerWindow(frame::win::TFaultekViewForm,
                             [this] { return new TFaultekViewForm(*dm, dialogs, *host); });
        host->registerWindow(frame::win::TRecordViewForm, [this] { return new TRecordViewForm(*dm, dialogs, *host); });
    }
    // Lets pending events run first, then looks through the top-level widgets, since the history
    // is a window of its own and not a child of the frame's MDI area. The visibility check passes
    // over a form that was closed but still exists; nullptr means that no history is on screen.
    history::THistoryForm *openedHistory()
    {
        settle();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<history::THistoryForm *>(w); form && form->isVisible())
                return form;
        return nullptr;
    }
    // Flattens the two-level tree into lines: a version's heading as it stands, then its fields
    // indented as "name: old -> new". A count changed from 1 to 4 ends in ": 1 -> 4", while an
    // empty old value leaves two spaces between the colon and the arrow, which is why the pattern
    // further down says ": +->".
    static QStringList rows(QTreeWidget *tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *v = tree->topLevelItem(i);
            out << v->text(0);
            for (int k = 0; k < v->childCount(); ++k)
                out << "  " + v->child(k)->text(0) + ": " + v->child(k)->text(1) + " -> " + v->child(k)->text(2);
        }
        return out;
    }
};

} // namespace

TEST_F(HistoryFormTest, FailureListMenuAndRecordFormShowEveryVersion)
{
    host->open(frame::win::TFaultekViewForm);
    settle();
    // Failure 2 comes from Register::standard(), where its count is 1 and it has three parameter
    // values.
    ASSERT_TRUE(dm->cliFaultek.locate("ID_Faultek", {I(2)}));
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("NCount").setAsInteger(4);
    dm->cliFaultek.post();
    dialogs.answerYes();
    // No failure key is set on the new value: the test relies on the link made by restart(), which
    // ties the values to the current failure.
    dm->cliFaultekParamValue.insert();
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("3,2");
    dm->cliFaultekParamValue.post();

    QAction *fromMenu = host->sharedPopupMenu()->findChild<QAction *>("HistoryAction");
    ASSERT_TRUE(fromMenu);
    EXPECT_EQ(fromMenu->text(), "История изменений");
    fromMenu->trigger();
    history::THistoryForm *form = openedHistory();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "История изменений");
    // Two posts, two versions: the changed count and the added parameter value.
    EXPECT_EQ(form->versionCount(), 2);
    const QStringList shown = rows(form->Tree());
    // Stops the test here if the tree is too short, so that shown[0] below is never read from an
    // empty list.
    ASSERT_GE(shown.size(), 3);
    EXPECT_TRUE(shown[0].contains("— Изменение —")) << shown[0].toStdString();
    EXPECT_TRUE(shown.join('|').contains(": 1 -> 4")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.join('|').contains("Добавлен параметр")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.join('|').contains("-> 3,2")) << shown.join('\n').toStdString();
    // the parameter by its name; neither the value's own number nor its failure's as fields
    EXPECT_TRUE(shown.join('|').contains(QRegularExpression("Наименование параметра: +-> .+ \\(2\\)")))
        << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.join('|').contains("IFaultek")) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.join('|').contains("ID_FaultekParVal")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].contains(data::FileStore::currentUser())) << shown[0].toStdString();
    // The first window has to be gone before the form's command runs, or openedHistory() could
    // find it again and the second half would prove nothing.
    form->close();
    settle();

    // the record form's command shows the same failure's history
    auto *record = qobject_cast<TRecordViewForm *>(host->open(frame::win::TRecordViewForm));
    settle();
    ASSERT_TRUE(record);
    QAction *fromForm = record->findChild<QAction *>("HistoryAction");
    ASSERT_TRUE(fromForm);
    EXPECT_EQ(fromForm->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    fromForm->trigger();
    form = openedHistory();
    ASSERT_TRUE(form);
    // Still two: looking at the history and opening the record form have added no version.
    EXPECT_EQ(form->versionCount(), 2);
    form->close();
    settle();
}

TEST_F(HistoryFormTest, NoCurrentRowIsToldNotShown)
{
    // The keys in the register run from 2 to 6, so this filter leaves no row and thus no current
    // failure.
    dm->cliFaultek.setFilterText("ID_Faultek = 999");
    dm->cliFaultek.setFiltered(true);
    auto *record = qobject_cast<TRecordViewForm *>(host->open(frame::win::TRecordViewForm));
    settle();
    record->findChild<QAction *>("HistoryAction")->trigger();
    // openedHistory() settles before it looks, so a window that appears late would be caught as
    // well.
    EXPECT_FALSE(openedHistory());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("Нет текущей записи"));
}

// A picture of the history window for checking its looks by eye:
// FAULTEK_SCREENSHOT=<file.png> test_register --gtest_filter=HistoryFormTest.Screenshot
// (on a real display with a window manager, QT_QPA_PLATFORM=xcb).
TEST_F(HistoryFormTest, Screenshot)
{
    // An unset variable and an empty one both read as an empty string, so an ordinary run skips
    // this test.
    const QString target = qEnvironmentVariable("FAULTEK_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "set FAULTEK_SCREENSHOT to the picture's file name to take it";
    host->open(frame::win::TFaultekViewForm);
    settle();
    ASSERT_TRUE(dm->cliFaultek.locate("ID_Faultek", {I(2)}));
    const char *measures[] = {"Замена сальника", "Замена сальника и набивки", "Ревизия арматуры"};
    // Each pass posts by itself and so adds a step to the history: the count goes 1 to 2, 2 to 3
    // and 3 to 4, with another measure each time.
    for (int k = 0; k < 3; ++k) {
        dm->cliFaultek.edit();
        dm->cliFaultek.fieldByName("NCount").setAsInteger(2 + k);
        dm->cliFaultek.fieldByName("Action").setAsString(measures[k]);
        dm->cliFaultek.post();
    }
    dialogs.answerYes();
    dm->cliFaultekParamValue.insert();
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("12,5");
    dm->cliFaultekParamValue.post();
    // The same value is edited after its insertion, so the picture has both an added parameter and
    // a changed one, 12,5 to 13,0.
    dm->cliFaultekParamValue.edit();
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("13,0");
    dm->cliFaultekParamValue.post();
    host->sharedPopupMenu()->findChild<QAction *>("HistoryAction")->trigger();
    history::THistoryForm *form = openedHistory();
    ASSERT_TRUE(form);
    form->move(80, 60);
    QTest::qWait(500);
    EXPECT_TRUE(form->grab().save(target));
    if (QScreen *screen = form->screen()) {
        // grab() above renders the form alone, while window 0 stands for the whole screen, with
        // the window's frame. The suffix goes after the full name, so a.png gives a.png-screen.png
        // and the ending still tells Qt the picture format.
        EXPECT_TRUE(screen->grabWindow(0).save(target + QStringLiteral("-screen.png")));
    }
    form->close();
}
