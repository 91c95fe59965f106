#include "qt_env.h"

#include <app/fontdialog.h>
#include <frame/imagelist.h>
#include <app/mainform.h>
#include <app/managerform.h>

#include <platform/ui/dialogs.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Stand-ins for other windows: the frame knows them by the id they are
// registered under, whatever their class.
namespace fake {

// A Q_OBJECT class in a .cpp file needs the generated mainform_test.moc, included at the end;
// without it the program does not link.
class TFaultekViewForm : public QWidget {
    Q_OBJECT
public:
    // The window menu lists a child by this title, so the expected "&2 Таблица отказов" depends on
    // it.
    TFaultekViewForm() { setWindowTitle(QStringLiteral("Таблица отказов")); }
};

class TReactorForm : public QWidget {
    Q_OBJECT
public:
    TReactorForm()
    {
        setWindowTitle(QStringLiteral("Таблица \"Расположения\""));
        // Belongs to the form through its parent. The clipboard and status bar tests find it as
        // the form's one line edit.
        new QLineEdit(this);
    }
};

} // namespace fake

namespace {

// Separators become "-", so one list comparison checks the captions, their order and where the
// groups are divided.
QStringList itemTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (QAction *a : actions)
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Looks only at the menu's own items, not deeper, and passes over a plain command with the same
// caption. Returns null if there is no such submenu.
QMenu *subMenu(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions()) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

class MainFormTest : public ::testing::Test {
protected:
    // Settings and dialog record are cleared before the window is built, so its construction
    // already runs from a known state and anything it shows is recorded.
    void SetUp() override
    {
        testDialogs().clear();
        clearStoredSettings();
        main = std::make_unique<TMainForm>(testDialogs());
    }
    // The window is destroyed first and the pending events, deferred deletions among them, are run
    // before the check, so failures recorded during shutdown are caught too.
    void TearDown() override
    {
        main.reset();
        processEvents();
        EXPECT_TRUE(testDialogs().failures().isEmpty()) << testDialogs().failures().join('\n').toStdString();
    }
    // Enabled states are computed by updateActions() and not on reading, so it is called first;
    // otherwise the answer could date from before the last change.
    bool enabled(const char *name)
    {
        main->updateActions();
        return main->action(frame::CommandId(name))->isEnabled();
    }
    // Shortcuts and the focused widget work only in the active window. A failed assertion returns
    // from this helper alone, and the test continues.
    void showActive()
    {
        main->show();
        QApplication::setActiveWindow(main.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }

    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(MainFormTest, CaptionCarriesTheVersion)
{
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Учет отказов оборудования  Версия 1.4"));
    EXPECT_EQ(main->versionText(), QStringLiteral("1.4"));
}

TEST_F(MainFormTest, CommandTable)
{
    // A sample of 12 commands from different categories; the total is checked separately below. An
    // empty shortcut string equals an empty QKeySequence, so "" means that the command must have
    // none.
    const struct {
        const char *name, *category, *caption, *hint, *shortcut;
    } expected[] = {
        {"FileOpen1", "File", "Открыть..", "Открыть форму", "Ctrl+O"},
        {"OpenHelp", "File", "Справка", "Запустить справку", "F1"},
        {"EditCut1", "Edit", "Вырезать", "Вырезать в буфер", "Ctrl+X"},
        {"EditCopy1", "Edit", "Копировать", "Копировать в буфер", "Ctrl+C"},
        {"EditPaste1", "Edit", "Вставить", "Вставить из буфера", "Ctrl+V"},
        {"LocateAction", "Edit", "Поиск", "Найти значение", "F5"},
        {"PreviewAction", "View", "Предварительный просмотр", "Просмотреть отчет", ""},
        {"OpenSystemParam", "Open", "Параметры по категориям", "Открыть таблицу параметров по категориям", ""},
        {"DataSetEdit1", "Dataset", "Редакт.", "Edit", ""},
        {"FontEdit1", "Dialog", "Шрифт", "Font Select", ""},
        {"WindowArrangeAll1", "Window", "Выстроить все", "Расположить в ряд", ""},
        {"OpenCharts", "Open", "Диаграммы", "Диаграммы отказов: Парето, тренд, надежность", ""},
    };
    for (const auto &e : expected) {
        // Adds the command's name to any failure message inside the loop, which would otherwise
        // show only the differing values.
        SCOPED_TRACE(e.name);
        QAction *a = main->action(frame::CommandId(e.name));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(e.category));
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(e.hint));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
    }
    // Adding or removing a command changes this number.
    EXPECT_EQ(main->commandActions().size(), 46);
    // Every picture comes from the one shared list.
    const frame::ImageList &images = main->pictures();
    for (QAction *a : main->commandActions()) {
        const int index = a->property("imageIndex").toInt();
        // A negative index means that the command has no picture.
        if (index >= 0) {
            // Copies of one QIcon share their data and report the same cache key, while an icon
            // loaded a second time would have another. Equal keys therefore prove that the shared
            // list was used.
            EXPECT_EQ(a->icon().cacheKey(), images.icon(index).cacheKey()) << a->objectName().toStdString();
        }
    }
    // A QIcon made from a missing resource is not an error in itself; it shows only when a pixmap
    // is asked for and comes back null.
    for (int i = 0; i < images.count(); ++i)
        EXPECT_FALSE(images.icon(i).pixmap(16, 16).isNull()) << frame::ImageList::resourceName(i).toStdString();
}

TEST_F(MainFormTest, MenuTreeAndToolBar)
{
    EXPECT_EQ(itemTexts(main->menuBar()->actions()),
              QStringList({"Файл", "Правка", "Вид", "Данные", "Сервис", "Окно", "Справка"}));
    // Captions are looked up level by level, since "Открыть" is a submenu of "Файл" and
    // "Справочники" a submenu of that.
    QMenu *file = main->MainMenuItem(QStringLiteral("Файл"));
    QMenu *open = subMenu(file, QStringLiteral("Открыть"));
    ASSERT_TRUE(open);
    EXPECT_EQ(itemTexts(open->actions()), QStringList({"Отказы", "Справочники", "-", "Менеджер проекта"}));
    EXPECT_EQ(itemTexts(subMenu(open, QStringLiteral("Справочники"))->actions()),
              QStringList({"Расположения", "Категории", "Параметры по категориям", "Группы наименований", "Параметры",
                           "Размерности", "Документы"}));
    EXPECT_EQ(itemTexts(file->actions()),
              QStringList(
                  {"Открыть", "Сохранить данные как", "Параметры страницы", "Предварительный просмотр", "-", "Выход"}));
    EXPECT_EQ(itemTexts(main->MainMenuItem(QStringLiteral("Вид"))->actions()),
              QStringList({"Таблица", "Форма", "Отчет"}));
    QMenu *data = main->MainMenuItem(QStringLiteral("Данные"));
    EXPECT_EQ(itemTexts(data->actions()),
              QStringList({"Фильтр", "Расширенный фильтр", "Поиск", "Выбор, сортировка", "Анализ статистики",
                           "Диаграммы", "Запись"}));
    EXPECT_EQ(itemTexts(subMenu(data, QStringLiteral("Запись"))->actions()),
              QStringList({"Первая", "Предыдущая", "Следующая", "Последняя", "Добавить", "Редакт.", "Удалить",
                           "Принять", "Отменить"}));
    EXPECT_EQ(itemTexts(main->MainMenuItem(QStringLiteral("Справка"))->actions()),
              QStringList({"Справка", "-", "О программе"}));
    EXPECT_EQ(itemTexts(main->sharedPopupMenu()->actions()),
              QStringList({"Вырезать", "Копировать", "Вставить", "Выделить все", "-", "Предварительный просмотр",
                           "Сохранить данные как"}));

    QStringList bar;
    // Buttons are compared by object name, which is the command's id, so a change of caption does
    // not disturb this list.
    for (QAction *a : main->toolBar()->actions())
        bar.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(bar,
              QStringList({"OpenFaultek", "FaultekFormShowAction", "OpenManager", "-", "EditCut1", "EditCopy1",
                           "EditPaste1", "-", "FilterApply", "Filter2Apply", "LocateAction", "CheckColumnAction", "-",
                           "PreviewAction", "PrintAction", "OpenAnalyze", "OpenCharts", "-", "OpenHelp"}));
    // Ctrl+O's command is on no menu and no button.
    for (QMenu *menu : main->findChildren<QMenu *>())
        EXPECT_FALSE(menu->actions().contains(main->action(frame::cmd::FileOpen1)));
}

TEST_F(MainFormTest, EnablingWithNoChild)
{
    // These act on a record, an editor, a report or a failure window, and with no child open there
    // is none of them.
    for (const char *name :
         {"DataSetFirst1", "DataSetPrior1", "DataSetNext1", "DataSetLast1", "DataSetInsert1", "DataSetDelete1",
          "DataSetEdit1", "DataSetPost1", "DataSetCancel1", "EditCut1", "EditCopy1", "EditPaste1", "PreviewAction",
          "PrintAction", "PrinterSetupAction", "FileSaveAs1", "OpenAnalyze", "OpenCharts"})
        EXPECT_FALSE(enabled(name)) << name;
    // These work without a child. The font and colour commands belong here because they then apply
    // to the main window itself.
    for (const char *name : {"SelectAll", "OpenManager", "FileOpen1", "OpenHelp", "FileExit1", "FontEdit1",
                             "ColorSelect1", "WindowCascade1", "HelpAbout1"})
        EXPECT_TRUE(enabled(name)) << name;
    // A window that is not there yet keeps its command disabled...
    EXPECT_FALSE(enabled("OpenFaultek"));
    EXPECT_FALSE(enabled("FaultekFormShowAction"));
    // ...until it is registered.
    main->registerWindow(frame::win::TFaultekViewForm, [] { return new fake::TFaultekViewForm; });
    // Registering the factory is enough; the window need not have been opened.
    EXPECT_TRUE(enabled("OpenFaultek"));
    // Nothing happens on SelectAll without a child.
    main->action(frame::cmd::SelectAll)->trigger();
    EXPECT_TRUE(testDialogs().shown().isEmpty());
}

TEST_F(MainFormTest, ClipboardCommandsFollowTheFocusedEditor)
{
    main->registerWindow(frame::win::TReactorForm, [] { return new fake::TReactorForm; });
    showActive();
    main->OpenChildWindow(frame::win::TReactorForm);
    auto *edit = main->activeChild()->findChild<QLineEdit *>();
    edit->setFocus();
    // setText() leaves nothing selected, so copy and cut must be disabled until selectAll().
    edit->setText(QStringLiteral("Реактор"));
    // With the clipboard emptied first, the text found in it later can only have come from the
    // cut.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(enabled("EditCopy1"));
    EXPECT_FALSE(enabled("EditCut1"));
    edit->selectAll();
    EXPECT_TRUE(enabled("EditCopy1"));
    // A disabled QAction ignores trigger(), so the emptied editor also proves that the command was
    // really enabled.
    main->action(frame::cmd::EditCut1)->trigger();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Реактор"));
    EXPECT_TRUE(enabled("EditPaste1"));
    main->action(frame::cmd::EditPaste1)->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("Реактор"));
    // A line edit is no data-aware control.
    EXPECT_FALSE(enabled("DataSetInsert1"));
}

TEST_F(MainFormTest, OpenOrActivateOneWindowPerClass)
{
    main->registerWindow(frame::win::TFaultekViewForm, [] { return new fake::TFaultekViewForm; });
    // FindAndShowChild() only looks for an open window. It returns false here and creates nothing,
    // although a factory is registered.
    EXPECT_FALSE(main->FindAndShowChild(frame::win::TFaultekViewForm));
    main->action(frame::cmd::OpenManager)->trigger();
    main->action(frame::cmd::OpenFaultek)->trigger();
    ASSERT_EQ(main->childWindows().size(), 2);
    EXPECT_TRUE(frame::isWindow(main->activeChild(), frame::win::TFaultekViewForm));
    EXPECT_EQ(main->activeChild()->objectName(), QString()); // a stand-in names itself nothing

    // The manager is already open, so the command brings it to the front and the count stays at 2.
    main->action(frame::cmd::OpenManager)->trigger();
    ASSERT_EQ(main->childWindows().size(), 2);
    auto *manager = qobject_cast<TManagerForm *>(main->activeChild());
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->objectName(), QStringLiteral("ManagerForm"));
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("Таблицы"));
    // The second way to the same window: it must find the open manager and not add another.
    main->action(frame::cmd::FileOpen1)->trigger();
    EXPECT_EQ(main->childWindows().size(), 2);
    EXPECT_EQ(main->activeChild(), manager);

    // The window menu lists the children and marks the active one.
    emit main->WindowMenu()->aboutToShow();
    // The list is filled in when the menu is about to show, so it is read after the signal above,
    // which stands in for the user opening the menu.
    const QStringList items = itemTexts(main->WindowMenu()->actions());
    EXPECT_EQ(items,
              QStringList({"Каскад", "Горизонтально", "Вертикально", "Свернуть все", "Выстроить все", "-", "&1 Таблицы",
                           "&2 Таблица отказов"}));
    // Five arranging commands and a separator take places 0 to 5, so the children start at 6, in
    // the order they were opened. The manager is active and so has the mark.
    QList<QAction *> entries = main->WindowMenu()->actions();
    EXPECT_TRUE(entries[6]->isChecked());
    EXPECT_FALSE(entries[7]->isChecked());
    entries[7]->trigger();
    EXPECT_TRUE(frame::isWindow(main->activeChild(), frame::win::TFaultekViewForm));

    // A closed window is gone at once; opening again makes a fresh one.
    QPointer<QWidget> old = main->activeChild();
    main->mdiArea()->activeSubWindow()->close();
    // Checked before events run: the frame must forget the window during close() itself. The
    // widget is deleted later, when processEvents() runs, and the QPointer then turns null.
    EXPECT_FALSE(main->FindAndShowChild(frame::win::TFaultekViewForm));
    processEvents();
    EXPECT_TRUE(old.isNull());
    main->action(frame::cmd::OpenFaultek)->trigger();
    // The manager and the newly made window.
    EXPECT_EQ(main->childWindows().size(), 2);
}

TEST_F(MainFormTest, CtrlOOpensTheManager)
{
    // A shortcut fires only in an active window, so keyClick() would do nothing without this.
    showActive();
    QTest::keyClick(main.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(main->childWindows().size(), 1);
    EXPECT_TRUE(qobject_cast<TManagerForm *>(main->activeChild()));
    // The key and the menu command lead to the same window, so neither adds a second one.
    QTest::keyClick(main.get(), Qt::Key_O, Qt::ControlModifier);
    main->action(frame::cmd::OpenManager)->trigger();
    EXPECT_EQ(main->childWindows().size(), 1);
}

TEST_F(MainFormTest, F1WithoutTheHelpFile)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // An empty folder as the current one ensures that the help file is not found there. The old
    // path is restored as soon as the key is handled, before any assertion can leave the test and
    // while the temporary folder still exists.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    showActive();
    QTest::keyClick(main.get(), Qt::Key_F1);
    QDir::setCurrent(previous);
    // Must be an ASSERT, since first() on an empty list is undefined.
    ASSERT_EQ(testDialogs().shown().size(), 1);
    const ui::Box box = testDialogs().shown().first();
    EXPECT_EQ(box.kind, ui::BoxKind::Error);
    // The expected text is the system's own message for a missing file, so the comparison holds in
    // whatever language the system reports it.
    EXPECT_EQ(box.text, QString::fromStdString(std::system_category().message(ENOENT)));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainFormTest, ManagerTreeDoubleClickRules)
{
    main->registerWindow(frame::win::TFaultekViewForm, [] { return new fake::TFaultekViewForm; });
    main->registerWindow(frame::win::TReactorForm, [] { return new fake::TReactorForm; });
    // The manager is one of the children, so the window counts below start at 1.
    main->OpenChildWindow(frame::win::TManagerForm);
    auto *manager = qobject_cast<TManagerForm *>(main->activeChild());
    ASSERT_TRUE(manager);
    QTreeWidget *tree = manager->tableTree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *failures = tree->topLevelItem(0);
    QTreeWidgetItem *references = tree->topLevelItem(1);
    EXPECT_FALSE(references->isExpanded());
    QStringList children;
    for (int i = 0; i < references->childCount(); ++i)
        children.append(references->child(i)->text(0));
    // The tree has captions of its own: the third reads "Параметры в категориях", while the menu
    // says "Параметры по категориям".
    EXPECT_EQ(children,
              QStringList({"Расположения", "Категории", "Параметры в категориях", "Группы наименований", "Параметры",
                           "Размерности", "Документы"}));
    const frame::ImageList &images = main->pictures();
    EXPECT_EQ(failures->icon(0).cacheKey(), images.icon(frame::ImageList::Table).cacheKey());

    // Nothing selected: nothing opens.
    manager->tableTreeDoubleClicked();
    EXPECT_EQ(main->childWindows().size(), 1);

    // The folder opens nothing and shows the open picture while selected.
    tree->setCurrentItem(references);
    // The picture follows the current item and not the expanded state: the folder is still closed
    // here, yet shows the open picture.
    EXPECT_EQ(references->icon(0).cacheKey(), images.icon(frame::ImageList::FolderOpen).cacheKey());
    manager->tableTreeDoubleClicked();
    EXPECT_EQ(main->childWindows().size(), 1);

    // "Расположения" opens only under "Справочники".
    auto *stray = new QTreeWidgetItem(failures, {QStringLiteral("Расположения")});
    // The item has the right caption but hangs under the failures item, so the double click must
    // look at the parent too. Moving the selection here also gives the folder its closed picture
    // back.
    tree->setCurrentItem(stray);
    EXPECT_EQ(references->icon(0).cacheKey(), images.icon(frame::ImageList::Folder).cacheKey());
    manager->tableTreeDoubleClicked();
    EXPECT_EQ(main->childWindows().size(), 1);
    // The first child is the genuine "Расположения", with the same caption as the stray item, and
    // this one opens.
    tree->setCurrentItem(references->child(0));
    manager->tableTreeDoubleClicked();
    ASSERT_EQ(main->childWindows().size(), 2);
    EXPECT_TRUE(frame::isWindow(main->activeChild(), frame::win::TReactorForm));

    // "Таблица отказов" opens under any parent, by a real double-click too.
    main->OpenChildWindow(frame::win::TManagerForm);
    auto *elsewhere = new QTreeWidgetItem(references, {QStringLiteral("Таблица отказов")});
    // An item under a closed parent has no visible rectangle, and the double click would have
    // nothing to hit.
    references->setExpanded(true);
    tree->setCurrentItem(elsewhere);
    const QRect rect = tree->visualItemRect(elsewhere);
    // visualItemRect() is in the viewport's coordinates, so the viewport gets the event and not
    // the tree widget.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(main->childWindows().size(), 3);
    EXPECT_TRUE(frame::isWindow(main->activeChild(), frame::win::TFaultekViewForm));
}

TEST_F(MainFormTest, FontAndColourCommands)
{
    // An empty answer stands for a cancelled dialog. The lambda below captures both variables by
    // reference, so the test changes the reply between commands and sees what the dialog would
    // have opened with.
    std::optional<TMainForm::FontChoice> answer;
    TMainForm::FontChoice seen;
    main->setFontChooser([&](QWidget *, const TMainForm::FontChoice &initial) {
        seen = initial;
        return answer;
    });
    QFont font(QStringLiteral("Serif"));
    font.setPointSize(10);
    font.setUnderline(true);
    answer = TMainForm::FontChoice {font, Qt::darkGreen};

    // No child: the main window's font changes.
    main->action(frame::cmd::FontEdit1)->trigger();
    // Before any choice is accepted, the dialog is offered a font of 11 pixels.
    EXPECT_EQ(seen.font.pixelSize(), 11);
    EXPECT_TRUE(main->font().underline());
    EXPECT_EQ(main->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));

    // Two children: only the active one's colour changes.
    main->registerWindow(frame::win::TFaultekViewForm, [] { return new fake::TFaultekViewForm; });
    main->OpenChildWindow(frame::win::TManagerForm);
    // Opened last, so this one is the active child and the manager the one that must stay
    // untouched.
    main->OpenChildWindow(frame::win::TFaultekViewForm);
    QWidget *active = main->activeChild();
    QWidget *other = main->findChildWindow(frame::win::TManagerForm)->widget();
    // Taken before the colour command, since the manager's colour may already have been changed
    // through the main window by the font command above.
    const QColor otherBefore = other->palette().color(QPalette::WindowText);
    main->setColorChooser([](QWidget *, const QColor &) { return std::optional<QColor>(Qt::red); });
    main->action(frame::cmd::ColorSelect1)->trigger();
    EXPECT_EQ(active->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(other->palette().color(QPalette::WindowText), otherBefore);

    // The next font dialog opens with the last accepted font; cancel changes nothing.
    answer.reset();
    const QFont activeBefore = active->font();
    main->action(frame::cmd::FontEdit1)->trigger();
    // The underline comes from the font accepted for the main window, so the last choice is
    // remembered across windows and is not read from the active child.
    EXPECT_TRUE(seen.font.underline());
    EXPECT_EQ(active->font(), activeBefore);
}

TEST_F(MainFormTest, StatusBarShowsTheHintUnderThePointer)
{
    main->registerWindow(frame::win::TReactorForm, [] { return new fake::TReactorForm; });
    showActive();
    QWidget *button = main->toolBar()->widgetForAction(main->action(frame::cmd::OpenHelp));
    ASSERT_TRUE(button);
    // The pointer is not really moved. The event is built by hand and sent to the button, which
    // makes the result independent of where the pointer is on the screen.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(main->statusBar()->currentMessage(), QStringLiteral("Запустить справку"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    // Leaving must clear the message, or the hint would stay after the pointer has gone.
    EXPECT_EQ(main->statusBar()->currentMessage(), QString());

    // A control of a child with only a tooltip shows that.
    main->OpenChildWindow(frame::win::TReactorForm);
    auto *edit = main->activeChild()->findChild<QLineEdit *>();
    edit->setToolTip(QStringLiteral("Первая строка"));
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(main->statusBar()->currentMessage(), QStringLiteral("Первая строка"));
}

TEST_F(MainFormTest, WindowCommandsArrangeTheChildren)
{
    main->registerWindow(frame::win::TReactorForm, [] { return new fake::TReactorForm; });
    showActive();
    main->OpenChildWindow(frame::win::TManagerForm);
    main->OpenChildWindow(frame::win::TReactorForm);
    // The list is kept for the whole test, so index 0 and 1 mean the same two windows after each
    // rearrangement, even if activation changes.
    const QList<QMdiSubWindow *> children = main->childWindows();
    const QRect area = main->mdiArea()->viewport()->rect();

    main->action(frame::cmd::WindowTileHorizontal1)->trigger();
    EXPECT_EQ(children[0]->geometry().width(), area.width());
    // QRect::bottom() is the last row inside the rectangle: a window at 0 with a height of 300 has
    // its bottom at 299 and the next one starts at 300. The + 1 thus checks that the windows meet
    // without gap or overlap.
    EXPECT_EQ(children[0]->geometry().bottom() + 1, children[1]->geometry().top());
    main->action(frame::cmd::WindowTileVertical1)->trigger();
    EXPECT_EQ(children[0]->geometry().height(), area.height());
    // right() counts the same way, so side by side the windows must touch as well.
    EXPECT_EQ(children[0]->geometry().right() + 1, children[1]->geometry().left());
    main->action(frame::cmd::WindowCascade1)->trigger();
    // Cascaded windows overlap, so only their different corners are checked and not the size of
    // the step.
    EXPECT_NE(children[0]->geometry().topLeft(), children[1]->geometry().topLeft());

    main->action(frame::cmd::WindowMinimizeAll1)->trigger();
    EXPECT_TRUE(children[0]->isMinimized() && children[1]->isMinimized());
    main->action(frame::cmd::WindowArrangeAll1)->trigger();
    // Arranging lines up the minimized windows from the left along the bottom edge, each starting
    // where the one before it ends.
    EXPECT_EQ(children[0]->geometry().left(), 0);
    EXPECT_EQ(children[0]->geometry().bottom(), children[1]->geometry().bottom());
    EXPECT_EQ(children[1]->geometry().left(), children[0]->geometry().right() + 1);
    EXPECT_EQ(children[0]->geometry().bottom(), area.bottom());
}

// Every part registers through the frame by ids; a wrong id is a
// programming error and fails at once instead of leaving a dead command.
TEST_F(MainFormTest, RegistryIdsFailLoudly)
{
    // Ids can be built from any text; building one checks nothing, and the error comes when it is
    // used.
    const frame::CommandId unknown("NoSuchCommand");
    const frame::WindowId unregistered("TNoSuchForm");
    const struct {
        const char *what;
        std::function<void()> code;
    } cases[] = {
        {"command registered twice", [&] { main->registerCommand(frame::cmd::SelectAll, [] {}); }},
        {"command a part registered twice",
         [&] {
             // The first call must succeed, since the main window leaves this command to others;
             // the second one throws. SelectAll above fails at the first call because the main
             // window has already given it its behaviour.
             main->registerCommand(frame::cmd::OpenAnalyze, [] {});
             main->registerCommand(frame::cmd::OpenAnalyze, [] {});
         }},
        {"behaviour for no command", [&] { main->registerCommand(unknown, [] {}); }},
        {"look-up of no command", [&] { main->action(unknown); }},
        {"window registered twice",
         [&] { main->registerWindow(frame::win::TManagerForm, [] { return new QWidget; }); }},
        {"opening a window nobody registered", [&] { main->OpenChildWindow(unregistered); }},
    };
    // All cases run on the same window, so what one registers stays for those after it.
    for (const auto &c : cases)
        EXPECT_THROW(c.code(), frame::RegistryError) << c.what;

    // Every command of the list is there; one no part gave behaviour stays disabled.
    for (frame::CommandId id : frame::commandIds())
        EXPECT_EQ(main->action(id)->objectName(), id.toString());
    EXPECT_FALSE(enabled("PrintAction"));
    // Given without an enabling rule, so having a behaviour is enough to enable the command.
    main->registerCommand(frame::cmd::PrintAction, [] {});
    EXPECT_TRUE(enabled("PrintAction"));
}

// Which window a child is, is a type test: an object name proves nothing.
TEST(FrameTypes, FailureWindowsAreKnownByType)
{
    // The extra base class marks the widget's role, and the check looks for that base. A new
    // failure window has to derive from one of the two, or the commands for failures stay disabled
    // over it.
    class List : public QWidget, public frame::FailureListWindow { };
    class Form : public QWidget, public frame::FailureWindow { };
    List list;
    Form form;
    QWidget named;
    named.setObjectName(QStringLiteral("FaultekViewForm"));
    EXPECT_TRUE(frame::isFailureWindow(&list));
    // The list check is the narrower one: it accepts the list and refuses the record form, while
    // isFailureWindow() accepts both.
    EXPECT_TRUE(frame::isFailureListWindow(&list));
    EXPECT_TRUE(frame::isFailureWindow(&form));
    EXPECT_FALSE(frame::isFailureListWindow(&form));
    EXPECT_FALSE(frame::isFailureWindow(&named));
    // Null is a permitted argument and gives false, so a caller need not test for a child first.
    EXPECT_FALSE(frame::isFailureWindow(nullptr));
}

TEST(FontDialog, OffersSizesSixToTwelveOnly)
{
    TMainForm::FontChoice initial {QFont(), Qt::black};
    // A size in pixels has to be converted for a list in points: 11 * 72 / 96 = 8.25, which gives
    // 8.
    initial.font.setPixelSize(11);
    TFontDialog dialog(initial);
    EXPECT_EQ(dialog.sizes(), QStringList({"6", "7", "8", "9", "10", "11", "12"}));
    EXPECT_EQ(dialog.choice().font.pointSize(), 8); // 11 pixels at 96 dots per inch
    // Setting a point size replaces the pixel size set above. 20 lies over the list and is brought
    // down to 12, its largest entry, and 3 below is raised to 6.
    initial.font.setPointSize(20);
    EXPECT_EQ(TFontDialog(initial).choice().font.pointSize(), 12);
    initial.font.setPointSize(3);
    initial.color = Qt::red;
    const TMainForm::FontChoice small = TFontDialog(initial).choice();
    EXPECT_EQ(small.font.pointSize(), 6);
    // The colour comes back as it was passed in, even though the size was adjusted.
    EXPECT_EQ(small.color, QColor(Qt::red));
}

#include "mainform_test.moc"
