/*
 * Builds the real widgets, reads their captions, tips and accessible names, and returns them in a
 * map from a description of the place to the text. Each collector makes its own widgets, and the
 * application object must exist before it is called. Blocking dialogs are read and closed by a
 * zero timer queued before they open. Where a collector looks for an optional part and does not
 * find it, the key is left out, and expectShown reports it if it was expected.
 */
#include "showntexts.h"

#include <common/qtenvironment.h>

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/qtdialogs.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/grouping/groupinggridparts.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/pagesetupdialog.h>
#include <platform/widgets/printing/printpreview.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace testenv {

namespace {

// Two towns, one row without one, a quantity and a day: enough for a page,
// a group row with each summary and an empty value in a filter list; more
// rows make pages that are counted while the program is idle.
struct Rows {
    db::DataSet ds {"Rows"};
    db::DataSource source {&ds};

    explicit Rows(int more = 0)
    {
        ds.setStoredDefinition({db::FieldDef {.name = "Town", .type = db::DataType::String, .size = 20},
                                db::FieldDef {.name = "Qty", .type = db::DataType::Int32},
                                db::FieldDef {.name = "Day", .type = db::DataType::Date}});
        ds.addField({.name = "Town", .type = db::DataType::String, .size = 20, .label = "Town"});
        ds.addField({.name = "Qty", .type = db::DataType::Int32, .label = "Qty"});
        ds.addField({.name = "Day", .type = db::DataType::Date, .label = "Day"});
        ds.createDataSet();
        // The two quantities of A give four different figures, sum 3, minimum 1, maximum 2 and
        // average 1.5, so a mixed-up summary shows.
        add("A", 1);
        add("A", 2);
        add("B", 3);
        add({}, 4);
        // The remainder keeps the quantity between 5 and 24, since add() also uses it as a day of
        // the month.
        for (int i = 0; i < more; ++i)
            add("C", 5 + i % 20);
        ds.first();
    }
    // qty is also the day in January 2024 and must lie between 1 and 31. An empty town leaves the
    // field unassigned, which makes the row with the empty value.
    void add(const std::string &town, int qty)
    {
        ds.append();
        if (!town.empty())
            ds.fieldByName("Town").setAsString(town);
        ds.fieldByName("Qty").setAsInteger(qty);
        ds.fieldByName("Day").setValue(db::Value::fromDate(db::dayNumber(2024, 1, qty)));
        ds.post();
    }
};

// Shared by the collectors whose widgets need one; being static, it outlives those widgets.
ui::ScriptedDialogs &noBoxes()
{
    static ui::ScriptedDialogs dialogs;
    return dialogs;
}

// Keeps the order of the menu, so a moved command changes the result as well as a renamed one. A
// submenu adds its own caption, not its entries.
QString actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out.join(QLatin1Char('|'));
}

// The title of the modal window that opens when run() runs; it is closed.
QString modalTitle(const std::function<void()> &run)
{
    QString title;
    // Queued before run(), because run() does not return while the window is open; the timer fires
    // in the window's own event loop. run() has to open such a loop, as the lambda writes to a
    // local variable. With no modal window the title stays empty.
    QTimer::singleShot(0, qApp, [&title] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            modal->close();
        }
    });
    run();
    return title;
}

} // namespace

// Takes two previews with one grid and one printer: a few rows with every page counted, then 5004
// rows caught before the counting ends. If a window does not appear, what has been read so far is
// returned.
ShownTexts previewTexts()
{
    Rows rows;
    widgets::DbGrid grid(noBoxes());
    grid.setDataSource(&rows.source);
    widgets::GridPrinter printer;
    printer.setGrid(&grid);
    // The window may be deleted after close(), and a QPointer then becomes null instead of
    // dangling.
    QPointer<widgets::PrintPreviewWindow> window = printer.preview();
    ShownTexts out;
    if (!window)
        return out;
    window->action(QStringLiteral("PreviewLast"))->trigger(); // every page counted
    out["window title"] = window->windowTitle();
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("PreviewToolBar"));
    out["tool bar"] = bar->windowTitle();
    for (const char *name :
         {"PreviewPrint", "PreviewPageSetup", "PreviewFirst", "PreviewPrior", "PreviewNext", "PreviewLast",
          "PreviewZoomOut", "PreviewZoomIn", "PreviewOnePage", "PreviewTwoPages", "PreviewManyPages", "PreviewClose"}) {
        const QAction *a = window->action(QString::fromLatin1(name));
        out[std::string(name) + " text"] = a->text();
        out[std::string(name) + " tip"] = a->toolTip();
        // widgetForAction gives null for an action the bar does not hold, and wants a non-const
        // pointer. Only a button with an accessible name gets a key, so a name added or lost
        // changes the set of keys.
        if (QWidget *button = bar->widgetForAction(const_cast<QAction *>(a));
            button && !button->accessibleName().isEmpty())
            out[std::string(name) + " accessible name"] = button->accessibleName();
    }
    auto *page = window->findChild<QSpinBox *>(QStringLiteral("PreviewPage"));
    out["PreviewPage tip"] = page->toolTip();
    out["PreviewPage accessible name"] = page->accessibleName();
    auto *zoom = window->findChild<QComboBox *>(QStringLiteral("PreviewZoom"));
    out["PreviewZoom tip"] = zoom->toolTip();
    out["PreviewZoom accessible name"] = zoom->accessibleName();
    out["PreviewZoom first items"] = zoom->itemText(0) + QLatin1Char('|') + zoom->itemText(1);
    out["PreviewPageCount"] = window->findChild<QLabel *>(QStringLiteral("PreviewPageCount"))->text();
    out["PreviewPageStatus"] = window->findChild<QLabel *>(QStringLiteral("PreviewPageStatus"))->text();
    // Qt's own button for commands that do not fit in the bar; should there be several, the last
    // name is kept.
    for (auto *more : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        out["more commands accessible name"] = more->accessibleName();
    if (QAccessibleInterface *view =
            QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(QStringLiteral("PageView")))) {
        out["pages name"] = view->text(QAccessible::Name);
        out["pages value"] = view->text(QAccessible::Value);
        if (QAccessibleInterface *first = view->child(0)) {
            out["page name"] = first->text(QAccessible::Name);
            out["page description"] = first->text(QAccessible::Description);
        }
    }
    // close() may only hide the window and post its deletion; processEvents() carries that out
    // before the next preview is made.
    window->close();
    processEvents();

    // the preview of many rows, before their pages are counted
    Rows many(5000);
    grid.setDataSource(&many.source);
    window = printer.preview();
    // Nothing here runs the event loop between preview() and the reads below, as idle work would
    // go on counting pages. If the count is already complete, the keys for this state are left
    // out.
    if (!window || window->job().isComplete())
        return out;
    out["while counting: PreviewPageCount"] = window->findChild<QLabel *>(QStringLiteral("PreviewPageCount"))->text();
    // the pages known so far as N
    QString status = window->findChild<QLabel *>(QStringLiteral("PreviewPageStatus"))->text();
    const QString known = QString::number(window->job().knownPages());
    // How many pages are known at this moment can vary, so the number is replaced to allow a fixed
    // expected text. The last occurrence is taken: with 1 known page, a text like 1 / 1 would
    // become 1 / N.
    status.replace(status.lastIndexOf(known), known.size(), QStringLiteral("N"));
    out["while counting: PreviewPageStatus"] = status;
    if (QAccessibleInterface *view =
            QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(QStringLiteral("PageView"))))
        if (QAccessibleInterface *first = view->child(0))
            out["while counting: page name"] = first->text(QAccessible::Name);
    window->close();
    processEvents();
    return out;
}

// Uses two dialogs, one with default settings and one with a font set, to read the font label in
// both states.
ShownTexts pageSetupTexts()
{
    ShownTexts out;
    {
        widgets::PageSetupDialog dialog {widgets::PrintSettings {}};
        out["window title"] = dialog.windowTitle();
        QStringList boxes, labels, radios;
        for (const QGroupBox *box : dialog.findChildren<QGroupBox *>())
            boxes << box->title();
        // The font label shows the state of a setting rather than a fixed caption, and has keys of
        // its own.
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            if (label != dialog.fontLabel())
                labels << label->text();
        for (const QRadioButton *radio : dialog.findChildren<QRadioButton *>())
            radios << radio->text();
        out["group boxes"] = boxes.join(QLatin1Char('|'));
        out["labels"] = labels.join(QLatin1Char('|'));
        out["orientations"] = radios.join(QLatin1Char('|'));
        out["fit to page width"] = dialog.fitToPageWidth()->text();
        out["wrap lines"] = dialog.wrapLines()->text();
        out["colour"] = dialog.colour()->text();
        out["optimal widths"] = dialog.optimalWidths()->text();
        out["page numbers"] = dialog.pageNumbers()->text();
        out["font button"] = dialog.fontButton()->text();
        out["grid font button"] = dialog.gridFontButton()->text();
        out["font without one chosen"] = dialog.fontLabel()->text();
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        out["ok button"] = buttons->button(QDialogButtonBox::Ok)->text();
        out["cancel button"] = buttons->button(QDialogButtonBox::Cancel)->text();
        out["font dialog title"] = modalTitle([&] { dialog.fontButton()->click(); });
    }
    widgets::PrintSettings withFont;
    withFont.font = QFont(QStringLiteral("Sans"), 10);
    const widgets::PageSetupDialog dialog {withFont};
    out["font chosen"] = dialog.fontLabel()->text();
    return out;
}

ShownTexts navigatorTexts()
{
    using B = widgets::DbNavigator::Button;
    // One table supplies both the buttons to show and the names in the keys, so a button added
    // here is covered by both loops.
    const std::pair<B, const char *> buttons[] = {{B::First, "first"},
                                                  {B::PriorPage, "prior page"},
                                                  {B::Prior, "prior"},
                                                  {B::Next, "next"},
                                                  {B::NextPage, "next page"},
                                                  {B::Last, "last"},
                                                  {B::Insert, "insert"},
                                                  {B::Delete, "delete"},
                                                  {B::Edit, "edit"},
                                                  {B::Post, "post"},
                                                  {B::Cancel, "cancel"},
                                                  {B::Refresh, "refresh"},
                                                  {B::SaveBookmark, "save bookmark"},
                                                  {B::RestoreBookmark, "restore bookmark"}};
    widgets::DbNavigator navigator(noBoxes());
    QList<B> all;
    for (const auto &[button, name] : buttons)
        all << button;
    navigator.setButtons(all);
    ShownTexts out;
    for (const auto &[button, name] : buttons) {
        out[std::string(name) + " tip"] = navigator.button(button)->toolTip();
        out[std::string(name) + " status tip"] = navigator.button(button)->statusTip();
    }
    return out;
}

ShownTexts gridAndEditorTexts()
{
    ShownTexts out;
    const widgets::DbGrid grid(noBoxes());
    if (auto *corner = grid.findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        out["grid corner accessible name"] = corner->accessibleName();
    const widgets::DbDateEdit date(noBoxes());
    if (auto *button = date.findChild<QToolButton *>())
        out["date button accessible name"] = button->accessibleName();
    return out;
}

// The column indexes follow setColumns: 0 is Town, 1 is Qty, 2 is Day. The menus are read without
// being shown, and the caller owns them, so each is held in a unique_ptr.
ShownTexts groupingGridTexts()
{
    Rows rows;
    widgets::GroupingGrid grid(noBoxes());
    grid.setDataSource(&rows.source);
    grid.setColumns({QStringLiteral("Town"), QStringLiteral("Qty"), QStringLiteral("Day")});
    grid.resize(600, 400);
    ShownTexts out;
    const std::unique_ptr<QMenu> column(grid.columnMenu(0));
    out["column menu"] = actionTexts(column.get());
    // Every submenu writes the same key, so with more than one the last would be kept.
    for (const QAction *a : column->actions())
        if (a->menu())
            out["alignment menu"] = actionTexts(a->menu());
    const std::unique_ptr<QMenu> summaries(grid.summaryMenu(widgets::GroupingGrid::Place::GroupRow, 1));
    out["summary menu"] = actionTexts(summaries.get());
    const std::unique_ptr<QMenu> groups(grid.groupMenu({}));
    out["group menu"] = actionTexts(groups.get());
    const std::unique_ptr<QMenu> filter(grid.filterMenu(0));
    out["filter menu first"] = filter->actions().value(0) ? filter->actions()[0]->text() : QString();
    out["filter values"] = grid.filterValues(0).join(QLatin1Char('|'));
    grid.setColumnChooserShown(true);
    // The chooser may be a window of its own or a child of the grid, so both lists are searched.
    QWidgetList windows = QApplication::topLevelWidgets();
    windows += grid.findChildren<QWidget *>();
    for (QWidget *w : windows)
        if (dynamic_cast<widgets::ColumnChooser *>(w))
            out["column chooser title"] = w->windowTitle();
    grid.setColumnChooserShown(false);
    // Grouping by Town comes before the summaries, which are set for group rows. The loop then
    // reads the same line after each change of the summary on Qty.
    grid.groupBy(0);
    for (const auto &[type, name] :
         {std::pair {widgets::SummaryType::Sum, "sum"}, std::pair {widgets::SummaryType::Min, "min"},
          std::pair {widgets::SummaryType::Max, "max"}, std::pair {widgets::SummaryType::Average, "average"}}) {
        grid.setSummary(widgets::GroupingGrid::Place::GroupRow, 1, type);
        out[std::string("group row with ") + name] = grid.lineText(1, -1);
    }
    return out;
}

ShownTexts messageBoxTexts()
{
    ShownTexts out;
    ui::QtDialogs dialogs;
    const std::pair<ui::Buttons, const char *> asks[] = {{ui::Button::Yes | ui::Button::No, "yes and no"},
                                                         {ui::Button::Ok | ui::Button::Cancel, "ok and cancel"}};
    for (const auto &[buttons, name] : asks) {
        QStringList captions;
        // ask() blocks while its box is open, so the reader is queued first; reject() ends the
        // box, and the answer is not used.
        QTimer::singleShot(0, qApp, [&captions] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (const QAbstractButton *button : box->buttons())
                    captions << button->text();
                box->reject();
            }
        });
        dialogs.ask(QStringLiteral("?"), buttons, ui::Button::None);
        out[name] = captions.join(QLatin1Char('|'));
    }
    return out;
}

// Compares in both directions, so a text that disappears and a text that is new both fail. The
// checks are not fatal, so one run lists every difference.
void expectShown(const ShownTexts &shown, const ShownTexts &expected)
{
    for (const auto &[where, text] : expected) {
        const auto it = shown.find(where);
        if (it == shown.end())
            ADD_FAILURE() << where << ": not shown";
        else
            EXPECT_EQ(it->second.toStdString(), text.toStdString()) << where;
    }
    for (const auto &[where, text] : shown)
        EXPECT_TRUE(expected.count(where)) << where << " is shown as " << text.toStdString() << " but not expected";
}

} // namespace testenv
