// The filter, extended filter and search windows as a user works them: real
// keys and clicks under the window manager, at the screen size of the run.
#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/settings/formstorage.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/editors/dbspinedit.h>
#include <register/faultekviewform.h>
#include <selection/filterform.h>
#include <selection/filterform2.h>
#include <selection/searchform.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using Keys = std::set<int64_t>;

// A click where the pointer may already be: xdotool waits for a move that
// never comes when asked to move the pointer onto its own position.
void click(const QWidget *widget, QPoint local = QPoint(-1, -1))
{
    const QPoint at = widget->mapToGlobal(local.x() < 0 || local.y() < 0 ? widget->rect().center() : local);
    if (QCursor::pos() == at) {
        user::xdotool({QStringLiteral("mousemove"), QString::number(at.x() + 3), QString::number(at.y() + 3)});
        user::waitFor([&] { return QCursor::pos() != at; }, 1000);
    }
    user::click(widget, local);
}

std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

QStringList layoutFaults(const QWidget *window)
{
    return user::controlsOutside(window) + user::overlappingControls(window) + user::cutColumnTitles(window);
}

// The failure list with its failure grid focused by a click, so the
// selection commands have their window and grid.
TFaultekViewForm *openFailureList(UserProgram &program)
{
    QMdiSubWindow *frame = program.open(frame::cmd::OpenFaultek);
    auto *list = frame ? qobject_cast<TFaultekViewForm *>(frame->widget()) : nullptr;
    EXPECT_NE(list, nullptr);
    if (!list)
        return nullptr;
    widgets::DbGrid *grid = list->failureGrid();
    click(grid->viewport(), QPoint(grid->columnWidth(0) / 2 + 2, grid->verticalHeader()->defaultSectionSize() / 2));
    user::waitFor([grid] { return user::focused() == grid; });
    return list;
}

// Frames of the main window's client area: those showing a window of the
// class, and those left without any window.
int framesOf(UserProgram &program, const char *className)
{
    int n = 0;
    for (QMdiSubWindow *sub : program.main().mdiArea()->subWindowList()) {
        if (frame::isWindow(sub->widget(), frame::WindowId(className)))
            ++n;
    }
    return n;
}

int emptyFrames(UserProgram &program)
{
    int n = 0;
    for (QMdiSubWindow *sub : program.main().mdiArea()->subWindowList())
        n += sub->widget() ? 0 : 1;
    return n;
}

// Stored settings of a window class: gone, or a placement written as an
// earlier run would have left it.
void forgetStored(const QString &section)
{
    std::unique_ptr<QSettings> store = settings::FormStorage::openStore(settings::Store::IniFile);
    store->remove(section);
    store->sync();
}

void storePlacement(const QString &section, QRect rect)
{
    std::unique_ptr<QSettings> store = settings::FormStorage::openStore(settings::Store::IniFile);
    store->beginGroup(section);
    store->setValue(QStringLiteral("Left"), rect.left());
    store->setValue(QStringLiteral("Top"), rect.top());
    store->setValue(QStringLiteral("Width"), rect.width());
    store->setValue(QStringLiteral("Height"), rect.height());
    store->setValue(QStringLiteral("State"), 0);
    store->endGroup();
    store->sync();
}

// Presses Tab until the widget (or a part of it) has the focus.
bool tabTo(const QWidget *target, int presses = 40)
{
    for (int i = 0; i < presses; ++i) {
        QWidget *now = user::focused();
        if (now && (now == target || target->isAncestorOf(now)))
            return true;
        user::keys(QStringLiteral("Tab"));
    }
    QWidget *now = user::focused();
    return now && (now == target || target->isAncestorOf(now));
}

QString text(db::DataSet &ds, int pos, const char *field)
{
    return QString::fromStdString(ds.valueAt(pos, ds.fieldByName(field)).toText());
}

// The keys of the failures the dataset shows now.
Keys visibleFailures(db::DataSet &faults)
{
    Keys keys;
    const db::Field &id = faults.fieldByName("ID_Faultek");
    for (int pos = 0; pos < faults.recordCount(); ++pos)
        keys.insert(faults.valueAt(pos, id).toInt());
    return keys;
}

Keys failuresWhere(db::DataSet &faults, const std::function<bool(int pos)> &keep)
{
    Keys keys;
    const db::Field &id = faults.fieldByName("ID_Faultek");
    for (int pos = 0; pos < faults.recordCount(); ++pos) {
        if (keep(pos))
            keys.insert(faults.valueAt(pos, id).toInt());
    }
    return keys;
}

// The cell editor the grid has open, if any.
QWidget *cellEditor(const widgets::DbGrid *grid)
{
    QWidget *focus = user::focused();
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (w->parentWidget() == grid->viewport())
            return w;
    }
    return nullptr;
}

QComboBox *openPickList(const widgets::DbGrid *grid)
{
    for (QComboBox *box : grid->viewport()->findChildren<QComboBox *>()) {
        if (box->isVisible() && box->view()->isVisible())
            return box;
    }
    return nullptr;
}

struct Closing {
    const char *how;
    std::function<void(QMdiSubWindow *)> close;
};

// Every way a user closes one of these windows.
std::vector<Closing> closings(std::function<QPushButton *(QWidget *)> closeButton)
{
    return {
        {"its own button", [closeButton](QMdiSubWindow *w) { click(closeButton(w->widget())); }},
        {"the title bar's close", [](QMdiSubWindow *w) { user::clickTitleBarClose(w); }},
        {"Ctrl+W", [](QMdiSubWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
    };
}

struct SelectionWindow {
    frame::CommandId command;
    const char *className;
    const char *section;
    std::function<QPushButton *(QWidget *)> closeButton;
};

const std::vector<SelectionWindow> &selectionWindows()
{
    static const std::vector<SelectionWindow> all {
        {frame::cmd::FilterApply, "TFilterForm", "TFilterForm",
         [](QWidget *w) { return static_cast<TFilterForm *>(w)->CloseButton(); }},
        {frame::cmd::Filter2Apply, "TFilterForm2", "TFilterForm2",
         [](QWidget *w) { return static_cast<TFilterForm2 *>(w)->CloseButton(); }},
        {frame::cmd::LocateAction, "TSearchForm", "TSearchForm",
         [](QWidget *w) { return static_cast<TSearchForm *>(w)->CloseButton(); }},
    };
    return all;
}

} // namespace

// Each selection window closes whole by its own "Закрыть", by the title
// bar's close and by Ctrl+W, leaving no empty frame, and opens again as one
// window in one frame.
TEST(UserSelection, WindowsCloseEachWayAndReopenInOneFrame)
{
    UserProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_NE(openFailureList(program), nullptr);
    for (const SelectionWindow &window : selectionWindows()) {
        for (const Closing &closing : closings(window.closeButton)) {
            SCOPED_TRACE(std::string(window.className) + " closed by " + closing.how);
            QMdiSubWindow *frame = program.open(window.command);
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(framesOf(program, window.className), 1);
            closing.close(frame);
            EXPECT_TRUE(user::waitFor([&] {
                return framesOf(program, window.className) == 0 && emptyFrames(program) == 0;
            })) << framesOf(program, window.className)
                << " window(s) and " << emptyFrames(program) << " empty frame(s) left after closing";
            // back to the failure grid for the next command
            for (QMdiSubWindow *sub : program.main().mdiArea()->subWindowList()) {
                if (!sub->widget())
                    sub->close();
            }
            user::settle();
            ASSERT_NE(openFailureList(program), nullptr);
            QMdiSubWindow *again = program.open(window.command);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(framesOf(program, window.className), 1);
            EXPECT_EQ(emptyFrames(program), 0);
            EXPECT_TRUE(again->widget() && again->widget()->isVisible());
            again->close();
            user::waitFor([&] { return framesOf(program, window.className) == 0; });
            ASSERT_NE(openFailureList(program), nullptr);
        }
    }
}

// The extended filter filled in with the keyboard alone: three rows, each
// caption and criterion picked from its list, which closes after the pick so
// the next cell is reached; the apply narrows the failure list to them.
TEST(UserSelection, ExtendedFilterRowsMadeWithTheKeyboardAlone)
{
    // first, so that it also answers what comes up while the program ends
    user::BoxAnswers boxes;
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    data::TDM &dm = program.dm();
    ASSERT_NE(openFailureList(program), nullptr);

    // values of the register itself, so that the rows find something
    db::DataSet &faults = dm.cliFaultek;
    const int current = dm.cliFaultek.recNo() - 1;
    const QString group = text(faults, current, "GroupNaimen");
    const QString prefix = text(faults, current, "Naimen").left(6);
    const Keys expected = failuresWhere(faults, [&](int pos) {
        return text(faults, pos, "GroupNaimen") == group && text(faults, pos, "Naimen").startsWith(prefix)
            && faults.valueAt(pos, faults.fieldByName("NCount")).toInt() >= 1;
    });
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), size_t(faults.recordCount()));

    QMdiSubWindow *frame = program.open(frame::cmd::Filter2Apply);
    ASSERT_NE(frame, nullptr);
    auto *form = qobject_cast<TFilterForm2 *>(frame->widget());
    ASSERT_NE(form, nullptr);
    widgets::DbGrid *grid = form->rowGrid();
    ASSERT_EQ(dm.cliFilters.recordCount(), 0);
    user::screenshot(QStringLiteral("extended-filter-fresh"));

    const QStringList captions = form->pickList(TFilterForm2::ColumnNameColumn);
    const QStringList criteria = form->pickList(TFilterForm2::CriteriaColumn);
    struct Row {
        QString caption, criterion, value;
    };
    const std::vector<Row> rows {{QStringLiteral("Группа отказов"), QStringLiteral("="), group},
                                 {QStringLiteral("Наименование отказа"), QStringLiteral("=*"), prefix},
                                 {QStringLiteral("Количество"), QStringLiteral(">="), QStringLiteral("1")}};

    // picks an entry of the list that the cell's editing opened
    auto pick = [&](const QStringList &list, const QString &entry) {
        const int index = int(list.indexOf(entry));
        ASSERT_GE(index, 0) << entry.toStdString();
        ASSERT_TRUE(user::waitFor([&] { return openPickList(grid) != nullptr; })) << "the list did not open";
        QString sequence = QStringLiteral("Home");
        for (int i = 0; i < index; ++i)
            sequence += QStringLiteral(" Down");
        user::keys(sequence + QStringLiteral(" Return"));
        EXPECT_TRUE(user::waitFor([&] { return openPickList(grid) == nullptr; }, 1500))
            << "the list of " << entry.toStdString() << " opens again after the pick";
    };

    ASSERT_TRUE(tabTo(grid));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        boxes.thenKeys(QStringLiteral("Return")); // "Ввести новую запись?": Да
        user::keys(QStringLiteral("Insert"));
        ASSERT_TRUE(user::waitFor([&] { return dm.cliFilters.state() == db::DataSetState::Insert; }));
        user::keys(QStringLiteral("Home F2"));
        pick(captions, row.caption);
        user::keys(QStringLiteral("Tab"));
        ASSERT_TRUE(user::waitFor([&] { return grid->currentIndex().column() == TFilterForm2::CriteriaColumn; }))
            << "Tab does not reach \"Условие\"";
        pick(criteria, row.criterion);
        user::keys(QStringLiteral("Tab"));
        ASSERT_TRUE(user::waitFor([&] { return grid->currentIndex().column() == TFilterForm2::ValueColumn; }))
            << "Tab does not reach \"Значение\"";
        if (!cellEditor(grid))
            user::keys(QStringLiteral("F2"));
        ASSERT_TRUE(user::waitFor([&] { return cellEditor(grid) != nullptr; }));
        user::type(row.value);
        user::keys(QStringLiteral("Return"));
    }
    EXPECT_EQ(lines(boxes.unexpected()), "");
    user::screenshot(QStringLiteral("extended-filter-three-rows"));

    // out of the grid and onto "Применить" by Tab, pressed by the space bar
    ASSERT_TRUE(tabTo(form->ApplyButton())) << "Tab does not reach \"Применить\"";
    user::keys(QStringLiteral("space"));
    EXPECT_TRUE(user::waitFor([&] { return faults.filtered(); }));
    EXPECT_EQ(lines(boxes.unexpected()), "");

    ASSERT_EQ(dm.cliFilters.recordCount(), 3);
    for (int pos = 0; pos < 3; ++pos) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(text(dm.cliFilters, pos, "ColumnName"), rows[size_t(pos)].caption);
        EXPECT_EQ(text(dm.cliFilters, pos, "Criteria").trimmed(), rows[size_t(pos)].criterion);
        EXPECT_EQ(text(dm.cliFilters, pos, "Value"), rows[size_t(pos)].value);
    }
    EXPECT_EQ(visibleFailures(faults), expected);
}

// The search box completes a typed text only from values with the same
// letters, case included, as the search itself compares them.
TEST(UserSelection, SearchCompletionFollowsLetterCase)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    forgetStored(QStringLiteral("TSearchForm"));
    ASSERT_NE(openFailureList(program), nullptr);
    QMdiSubWindow *frame = program.open(frame::cmd::LocateAction);
    ASSERT_NE(frame, nullptr);
    auto *form = qobject_cast<TSearchForm *>(frame->widget());
    ASSERT_NE(form, nullptr);

    // the column by mouse: open the list, click the failure name
    QComboBox *columns = form->ComboFieldList();
    const int naimen = columns->findText(QStringLiteral("Наименование отказа"));
    ASSERT_GT(naimen, 0);
    click(columns);
    ASSERT_TRUE(user::waitFor([&] { return columns->view()->isVisible(); }));
    columns->view()->scrollTo(columns->model()->index(naimen, 0));
    user::settle();
    click(columns->view()->viewport(), columns->view()->visualRect(columns->model()->index(naimen, 0)).center());
    ASSERT_TRUE(user::waitFor([&] { return columns->currentIndex() == naimen; }));

    QComboBox *box = form->ComboSearch();
    ASSERT_GT(box->count(), 0);
    const QString value = box->itemText(0);
    const QString typedRight = value.left(5);
    const QString typedWrong = typedRight.toLower() == typedRight ? typedRight.toUpper() : typedRight.toLower();
    ASSERT_NE(typedWrong, typedRight);
    for (int i = 0; i < box->count(); ++i)
        ASSERT_FALSE(box->itemText(i).startsWith(typedWrong)) << box->itemText(i).toStdString();

    ASSERT_TRUE(tabTo(box));
    user::type(typedWrong);
    EXPECT_EQ(box->currentText(), typedWrong) << "a value differing in letter case took the place of the typed text";
    user::screenshot(QStringLiteral("search-typed-other-case"));

    // the search then reports what was typed, and the record stays
    const int before = program.dm().cliFaultek.recNo();
    user::BoxAnswers boxes;
    QString shown;
    boxes.then([&](QWidget *b) {
        shown = user::boxText(b);
        user::activate(b);
        user::keys(QStringLiteral("Return"));
    });
    user::keys(QStringLiteral("Return"));
    EXPECT_TRUE(user::waitFor([&] { return boxes.pending() == 0; }));
    EXPECT_TRUE(shown.contains(QStringLiteral("Строка: ") + typedWrong)) << shown.toStdString();
    EXPECT_EQ(program.dm().cliFaultek.recNo(), before);

    // with the value's own letters it completes; Enter takes the completion,
    // the next one finds the first failure of that name
    db::DataSet &faults = program.dm().cliFaultek;
    int first = -1;
    int other = -1;
    for (int pos = 0; pos < faults.recordCount(); ++pos) {
        const bool match = text(faults, pos, "Naimen").startsWith(typedRight);
        if (match && first < 0)
            first = pos;
        if (!match)
            other = pos;
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(other, 0);
    faults.setRecNo(other + 1);
    user::keys(QStringLiteral("ctrl+a BackSpace"));
    user::type(typedRight);
    EXPECT_TRUE(box->currentText().startsWith(typedRight)) << box->currentText().toStdString();
    user::keys(QStringLiteral("Return Return"));
    EXPECT_TRUE(user::waitFor([&] { return faults.recNo() == first + 1; }));
    EXPECT_EQ(lines(boxes.unexpected()), "");

    // another column by the keyboard starts a new text
    user::keys(QStringLiteral("shift+Tab"));
    ASSERT_TRUE(user::waitFor([&] { return user::focused() == columns; }));
    user::keys(QStringLiteral("Down"));
    EXPECT_TRUE(user::waitFor([&] { return columns->currentIndex() == naimen + 1; }));
    EXPECT_EQ(box->currentText(), QString());
}

// Every control of each selection window lies inside it and none covers
// another, at first opening, reopened on its stored placement, and on a
// cramped placement an earlier run may have stored; Tab reaches each editor.
TEST(UserSelection, WindowsLayOutTheirControlsFreshAndStored)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    ASSERT_NE(openFailureList(program), nullptr);
    for (const SelectionWindow &window : selectionWindows()) {
        forgetStored(QString::fromLatin1(window.section));
        for (const char *stage : {"fresh", "stored", "cramped"}) {
            SCOPED_TRACE(std::string(window.className) + " " + stage);
            if (std::string(stage) == "cramped")
                // the size an earlier version gave the search window
                storePlacement(QString::fromLatin1(window.section), QRect(10, 10, 208, 178));
            QMdiSubWindow *frame = program.open(window.command);
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(framesOf(program, window.className), 1);
            user::settle(150);
            const QStringList layout = layoutFaults(frame);
            EXPECT_TRUE(layout.isEmpty()) << lines(layout);
            if (auto *filter2 = qobject_cast<TFilterForm2 *>(frame->widget())) {
                // the columns fit the grid: no cell, nor its editor's button, out of view
                EXPECT_FALSE(filter2->rowGrid()->horizontalScrollBar()->isVisible());
            }
            const QStringList tab = user::editorsNotReachedByTab(frame);
            EXPECT_TRUE(tab.isEmpty()) << lines(tab);
            user::screenshot(QString::fromLatin1(window.className) + QStringLiteral("-") + QString::fromLatin1(stage));
            frame->close();
            ASSERT_TRUE(user::waitFor([&] { return framesOf(program, window.className) == 0; }));
            ASSERT_NE(openFailureList(program), nullptr);
        }
    }
}

// The filter window filled in by the keyboard (typed texts, a date, a count)
// and by the mouse (a pick from a drop-down list, the match mode), each time
// applied, narrows the failure list to the failures meeting every entry.
TEST(UserSelection, FilterWindowFilledByKeyboardAndByMouse)
{
    user::BoxAnswers boxes;
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    forgetStored(QStringLiteral("TFilterForm"));
    data::TDM &dm = program.dm();
    ASSERT_NE(openFailureList(program), nullptr);

    db::DataSet &faults = dm.cliFaultek;
    const int current = faults.recNo() - 1;
    const QString prefix = text(faults, current, "Naimen").left(6);
    const QString group = text(faults, current, "GroupNaimen");
    const QDate from(2006, 1, 1);
    auto dateOf = [&](int pos) {
        QDate d;
        widgets::DbDateEdit::parse(text(faults, pos, "NDate"), d);
        return d;
    };
    const Keys byKeyboard = failuresWhere(faults, [&](int pos) {
        return text(faults, pos, "Naimen").startsWith(prefix) && dateOf(pos) >= from
            && faults.valueAt(pos, faults.fieldByName("NCount")).toInt() >= 1;
    });
    const Keys byMouse = failuresWhere(faults, [&](int pos) { return text(faults, pos, "GroupNaimen") == group; });
    ASSERT_FALSE(byKeyboard.empty());
    ASSERT_FALSE(byMouse.empty());
    ASSERT_LT(byMouse.size(), size_t(faults.recordCount()));

    QMdiSubWindow *frame = program.open(frame::cmd::FilterApply);
    ASSERT_NE(frame, nullptr);
    auto *form = qobject_cast<TFilterForm *>(frame->widget());
    ASSERT_NE(form, nullptr);

    // by keyboard
    ASSERT_TRUE(tabTo(form->ComboNaimen()));
    user::type(prefix);
    ASSERT_TRUE(tabTo(form->ComboDateFrom()));
    user::type(widgets::DbDateEdit::format(from));
    ASSERT_TRUE(tabTo(form->ComboNCountFrom()));
    user::keys(QStringLiteral("ctrl+a"));
    user::type(QStringLiteral("1"));
    ASSERT_TRUE(tabTo(form->ApplyButton())) << "Tab does not reach \"Применить\"";
    user::screenshot(QStringLiteral("filter-by-keyboard"));
    user::keys(QStringLiteral("space"));
    EXPECT_TRUE(user::waitFor([&] { return faults.filtered(); }));
    EXPECT_EQ(form->ComboNaimen()->currentText(), prefix);
    EXPECT_EQ(visibleFailures(faults), byKeyboard) << faults.filterText();

    // by mouse: everything cleared, the exact mode, a group picked from its list
    click(form->findChild<QToolButton *>(QStringLiteral("sbClearAll")));
    EXPECT_TRUE(user::waitFor([&] { return form->ComboNaimen()->currentText().isEmpty(); }));
    click(form->sbExectPart());
    EXPECT_TRUE(form->sbExectPart()->isChecked());
    widgets::DbLookupCombo *groups = form->ComboGroupNaimen();
    click(groups, QPoint(groups->width() - 8, groups->height() / 2));
    QTableView *list = groups->listView();
    ASSERT_TRUE(user::waitFor([&] { return list->isVisible(); })) << "the list of groups did not drop down";
    QModelIndex row;
    for (int r = 0; r < list->model()->rowCount() && !row.isValid(); ++r) {
        if (list->model()->index(r, 0).data().toString() == group)
            row = list->model()->index(r, 0);
    }
    ASSERT_TRUE(row.isValid()) << group.toStdString();
    list->scrollTo(row);
    user::settle();
    click(list->viewport(), list->visualRect(row).center());
    EXPECT_TRUE(user::waitFor([&] { return groups->currentText() == group && !list->isVisible(); }));
    user::screenshot(QStringLiteral("filter-by-mouse"));
    click(form->ApplyButton());
    EXPECT_TRUE(user::waitFor([&] { return visibleFailures(faults) == byMouse; })) << faults.filterText();
    EXPECT_EQ(lines(boxes.unexpected()), "");
}

// The extended filter filled in by the mouse alone: a row inserted by the
// navigator, its caption, criterion and value picked from the cells' lists.
TEST(UserSelection, ExtendedFilterRowMadeWithTheMouse)
{
    user::BoxAnswers boxes;
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    data::TDM &dm = program.dm();
    ASSERT_NE(openFailureList(program), nullptr);
    db::DataSet &faults = dm.cliFaultek;
    const QString naimen = text(faults, faults.recNo() - 1, "Naimen");
    const Keys expected =
        failuresWhere(faults, [&](int pos) { return text(faults, pos, "Naimen").startsWith(naimen); });
    ASSERT_FALSE(expected.empty());

    QMdiSubWindow *frame = program.open(frame::cmd::Filter2Apply);
    ASSERT_NE(frame, nullptr);
    auto *form = qobject_cast<TFilterForm2 *>(frame->widget());
    ASSERT_NE(form, nullptr);
    widgets::DbGrid *grid = form->rowGrid();

    boxes.thenKeys(QStringLiteral("Return")); // "Ввести новую запись?": Да
    click(form->navigator()->button(widgets::DbNavigator::Button::Insert));
    ASSERT_TRUE(user::waitFor([&] { return dm.cliFilters.state() == db::DataSetState::Insert; }));

    // opens the cell's editor by a double click and picks from its list
    auto pickInCell = [&](int column, const QString &entry, bool listOpensItself) {
        const QModelIndex cell = grid->model()->index(grid->currentIndex().row(), column);
        const QPoint at = grid->visualRect(cell).center();
        // a click makes the cell current, a further one starts its editing
        if (grid->currentIndex() != cell) {
            click(grid->viewport(), at);
            user::settle(QApplication::doubleClickInterval() + 100);
        }
        if (!cellEditor(grid))
            click(grid->viewport(), at);
        ASSERT_TRUE(user::waitFor([&] { return cellEditor(grid) != nullptr; })) << "no editor in column " << column;
        // the editor goes when the pick ends its editing
        QPointer<QComboBox> box = qobject_cast<QComboBox *>(cellEditor(grid));
        ASSERT_FALSE(box.isNull()) << "column " << column << " has no list";
        if (!listOpensItself)
            click(box, QPoint(box->width() - 6, box->height() / 2));
        ASSERT_TRUE(user::waitFor([&] { return box && box->view()->isVisible(); }))
            << "the list did not open" << (box ? "" : ": the editor is gone");
        const int index = box->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        const QModelIndex item = box->model()->index(index, 0);
        box->view()->scrollTo(item);
        user::settle();
        click(box->view()->viewport(), box->view()->visualRect(item).center());
        EXPECT_TRUE(user::waitFor([&] { return !box || !box->view()->isVisible(); }, 1500)) << "the list opens again";
        EXPECT_EQ(box ? box->currentText() : grid->model()->index(cell.row(), column).data().toString(), entry);
    };
    pickInCell(TFilterForm2::ColumnNameColumn, QStringLiteral("Наименование отказа"), true);
    pickInCell(TFilterForm2::CriteriaColumn, QStringLiteral("=*"), true);
    EXPECT_EQ(form->pickList(TFilterForm2::CriteriaColumn),
              (QStringList {QStringLiteral("="), QStringLiteral("=*"), QStringLiteral("*=*")}));
    pickInCell(TFilterForm2::ValueColumn, naimen, false);
    user::screenshot(QStringLiteral("extended-filter-by-mouse"));
    click(form->ApplyButton());
    EXPECT_TRUE(user::waitFor([&] { return faults.filtered(); }));

    ASSERT_EQ(dm.cliFilters.recordCount(), 1);
    EXPECT_EQ(text(dm.cliFilters, 0, "ColumnName"), QStringLiteral("Наименование отказа"));
    EXPECT_EQ(text(dm.cliFilters, 0, "Criteria").trimmed(), QStringLiteral("=*"));
    EXPECT_EQ(text(dm.cliFilters, 0, "Value"), naimen);
    EXPECT_EQ(visibleFailures(faults), expected);
    EXPECT_EQ(lines(boxes.unexpected()), "");
}

namespace {

struct LookupEntry {
    widgets::DbLookupCombo *(TFilterForm::*editor)() const;
    const char *field;
    bool param;
};

const LookupEntry kLookupEntries[] = {
    {&TFilterForm::ComboReactor, "Reactor", false},         {&TFilterForm::ComboSystem, "System", false},
    {&TFilterForm::ComboGroupNaimen, "GroupNaimen", false}, {&TFilterForm::ComboNaimen, "Naimen", false},
    {&TFilterForm::ComboExectNaimen, "ExectNaimen", false}, {&TFilterForm::ComboBriefCase, "BriefCase", false},
    {&TFilterForm::ComboAction, "Action", false},           {&TFilterForm::ComboDocument, "DocRegN", false},
    {&TFilterForm::ComboPodpis, "Podpis", false},           {&TFilterForm::ComboParam, "Param", true},
    {&TFilterForm::ComboDimention, "Dimention", true},
};

} // namespace

// Every editor of the filter window takes what the user gives it, first all
// by the keyboard, then all by the mouse, and each comes into the applied
// filter as its condition.
TEST(UserSelection, FilterWindowEveryEditorByKeyboardThenByMouse)
{
    user::BoxAnswers boxes;
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    forgetStored(QStringLiteral("TFilterForm"));
    data::TDM &dm = program.dm();
    ASSERT_NE(openFailureList(program), nullptr);
    QMdiSubWindow *frame = program.open(frame::cmd::FilterApply);
    ASSERT_NE(frame, nullptr);
    auto *form = qobject_cast<TFilterForm *>(frame->widget());
    ASSERT_NE(form, nullptr);
    auto expectConditions = [&](const std::vector<std::pair<bool, QString>> &conditions) {
        const QString record = QString::fromStdString(dm.cliFaultek.filterText());
        const QString param = QString::fromStdString(dm.cliFaultekParamValue.filterText());
        for (const auto &[isParam, condition] : conditions)
            EXPECT_TRUE((isParam ? param : record).contains(condition))
                << condition.toStdString() << " is not in " << (isParam ? param : record).toStdString();
    };

    // by the keyboard: a text in every box, both dates and both counts
    std::vector<std::pair<bool, QString>> conditions;
    int n = 0;
    for (const LookupEntry &entry : kLookupEntries) {
        widgets::DbLookupCombo *combo = (form->*entry.editor)();
        const QString typed = QStringLiteral("ж%1").arg(++n);
        ASSERT_TRUE(tabTo(combo)) << entry.field;
        user::type(typed);
        conditions.emplace_back(
            entry.param, QString::fromLatin1(entry.field) + QStringLiteral(" like '") + typed + QStringLiteral("%'"));
    }
    ASSERT_TRUE(tabTo(form->ComboValue()));
    user::type(QStringLiteral("12"));
    conditions.emplace_back(true, QStringLiteral("Value like '12%'"));
    const QString from = widgets::DbDateEdit::format(QDate(2005, 2, 1));
    const QString to = widgets::DbDateEdit::format(QDate(2007, 12, 31));
    ASSERT_TRUE(tabTo(form->ComboDateFrom()));
    user::type(from);
    ASSERT_TRUE(tabTo(form->ComboDateTo()));
    user::type(to);
    conditions.emplace_back(false, QStringLiteral("NDate >= '") + from + QStringLiteral("'"));
    conditions.emplace_back(false, QStringLiteral("NDate <= '") + to + QStringLiteral("'"));
    for (const auto &[spin, value] :
         {std::pair {form->ComboNCountFrom(), "2"}, std::pair {form->ComboNCountTo(), "7"}}) {
        ASSERT_TRUE(tabTo(spin));
        user::keys(QStringLiteral("ctrl+a"));
        user::type(QString::fromLatin1(value));
    }
    conditions.emplace_back(false, QStringLiteral("NCount >= '2'"));
    conditions.emplace_back(false, QStringLiteral("NCount <= '7'"));
    ASSERT_TRUE(tabTo(form->ApplyButton()));
    user::screenshot(QStringLiteral("filter-every-editor-by-keyboard"));
    user::keys(QStringLiteral("space"));
    EXPECT_TRUE(user::waitFor([&] { return dm.cliFaultek.filtered(); }));
    expectConditions(conditions);

    // by the mouse: a row of every list, a day of each calendar, the counts' arrows
    conditions.clear();
    for (const LookupEntry &entry : kLookupEntries) {
        SCOPED_TRACE(entry.field);
        widgets::DbLookupCombo *combo = (form->*entry.editor)();
        click(combo, QPoint(combo->width() - 8, combo->height() / 2));
        QTableView *list = combo->listView();
        ASSERT_TRUE(user::waitFor([&] { return list->isVisible(); })) << "the list did not drop down";
        const int rows = list->model()->rowCount();
        ASSERT_GT(rows, 0);
        const QModelIndex row = list->model()->index(rows - 1, 0);
        list->scrollTo(row);
        user::settle();
        click(list->viewport(), list->visualRect(row).center());
        EXPECT_TRUE(user::waitFor([&] { return !list->isVisible(); }));
        const QString picked = row.data().toString();
        EXPECT_EQ(combo->currentText(), picked);
        conditions.emplace_back(entry.param,
                                QString::fromLatin1(entry.field) + QStringLiteral(" like '") + picked.left(10));
    }
    for (widgets::DbDateEdit *date : {form->ComboDateFrom(), form->ComboDateTo()}) {
        click(date->dropDownButton());
        QCalendarWidget *calendar = date->calendar();
        ASSERT_TRUE(user::waitFor([&] { return calendar->isVisible(); })) << "the calendar did not open";
        auto *days = calendar->findChild<QTableView *>();
        ASSERT_NE(days, nullptr);
        // a day in the middle of the month shown
        const QModelIndex day = days->model()->index(3, 3);
        click(days->viewport(), days->visualRect(day).center());
        EXPECT_TRUE(user::waitFor([&] { return !calendar->isVisible(); }));
        EXPECT_TRUE(date->date().isValid());
        conditions.emplace_back(false,
                                QStringLiteral("NDate ")
                                    + QString::fromLatin1(date == form->ComboDateFrom() ? ">=" : "<=")
                                    + QStringLiteral(" '") + date->text() + QStringLiteral("'"));
    }
    for (widgets::DbSpinEdit *spin : {form->ComboNCountFrom(), form->ComboNCountTo()}) {
        const int before = spin->value();
        click(spin, QPoint(spin->width() - 6, 4)); // the up arrow
        EXPECT_TRUE(user::waitFor([&] { return spin->value() == before + 1; }));
    }
    conditions.emplace_back(false, QStringLiteral("NCount >= '3'"));
    conditions.emplace_back(false, QStringLiteral("NCount <= '8'"));
    user::screenshot(QStringLiteral("filter-every-editor-by-mouse"));
    click(form->ApplyButton());
    user::settle(200);
    expectConditions(conditions);
    EXPECT_EQ(lines(boxes.unexpected()), "");
}
