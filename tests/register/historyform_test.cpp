// The history window, opened from the failure list's menu and the record
// form's command, shows every version of the current failure.

#include "registerfixture.h"

#include "history/historyform.h"
#include "register/faultekviewform.h"
#include "register/recordviewform.h"

#include <QTreeWidget>

namespace {

class HistoryFormTest : public RegisterTest {
protected:
    void registerWindows() override
    {
        host->registerWindow(frame::win::TFaultekViewForm,
                             [this] { return new TFaultekViewForm(*dm, dialogs, *host); });
        host->registerWindow(frame::win::TRecordViewForm,
                             [this] { return new TRecordViewForm(*dm, dialogs, *host); });
    }
    history::THistoryForm *openedHistory()
    {
        settle();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<history::THistoryForm *>(w); form && form->isVisible())
                return form;
        return nullptr;
    }
    static QStringList rows(QTreeWidget *tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *v = tree->topLevelItem(i);
            out << v->text(3);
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
    ASSERT_TRUE(dm->cliFaultek.locate("ID_Faultek", {I(2)}));
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("NCount").setAsInteger(4);
    dm->cliFaultek.post();
    dialogs.answerYes();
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
    EXPECT_EQ(form->versionCount(), 2);
    const QStringList shown = rows(form->Tree());
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown[0], "Изменение");
    EXPECT_TRUE(shown.join('|').contains(": 1 -> 4")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.join('|').contains("Добавлен параметр")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.join('|').contains("-> 3,2")) << shown.join('\n').toStdString();
    EXPECT_FALSE(form->Tree()->topLevelItem(0)->text(1).isEmpty()); // the user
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
    EXPECT_EQ(form->versionCount(), 2);
    form->close();
    settle();
}

TEST_F(HistoryFormTest, NoCurrentRowIsToldNotShown)
{
    dm->cliFaultek.setFilterText("ID_Faultek = 999");
    dm->cliFaultek.setFiltered(true);
    auto *record = qobject_cast<TRecordViewForm *>(host->open(frame::win::TRecordViewForm));
    settle();
    record->findChild<QAction *>("HistoryAction")->trigger();
    EXPECT_FALSE(openedHistory());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("Нет текущей записи"));
}
