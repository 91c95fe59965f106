/*
 * Lets the user write a filter as rows of column, criterion and value, and applies them in order
 * to the failure records and their parameter values. The rows live in the data module's cliFilters
 * dataset, which the grid and the navigator both show, so they do not belong to the window. On
 * apply, rows() posts a pending row and reads them all, resolve() decides for each caption whether
 * it is a record or a parameter field, and buildExtendedFilter makes the two expressions. The pick
 * lists are set on show and adjusted as cells are clicked, and an event filter on the grid handles
 * the keyboard and the column widths.
 */
#include "filterform2.h"

#include "filterapply.h"
#include "pictures.h"

#include <data/fields.h>
#include <data/dm.h>
#include <frame/frame.h>
#include <platform/db/dataset.h>
#include <platform/db/errors.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/actionbutton.h>
#include <platform/ui/actionupdater.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dbnavigator.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace data::fields;

const QString TFilterForm2::kLegend =
    QStringLiteral("=    равно или точное совпадение   >      больше\r\n"
                   "=*   совпадение от начала строки   <      меньше\r\n"
                   "*=*  совпадение в любой части        >=    больше или равно\r\n"
                   "<>   не равно                                     <=     меньше или равно");

// The full list, offered until a click on a criterion cell narrows it to one of the two lists
// below by the type of the row's column. FormShow puts it back.
const QStringList TFilterForm2::kCriteria = {
    QStringLiteral("=*"), QStringLiteral("*=*"), QStringLiteral("="),  QStringLiteral("<>"),
    QStringLiteral(">"),  QStringLiteral("<"),   QStringLiteral(">="), QStringLiteral("<="),
};
const QStringList TFilterForm2::kTextCriteria = {QStringLiteral("="), QStringLiteral("=*"), QStringLiteral("*=*")};
// For columns that are not text: comparisons by order replace the matches on part of a text.
const QStringList TFilterForm2::kOtherCriteria = {
    QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<"), QStringLiteral(">="), QStringLiteral("<="),
};

namespace {

QString text(const db::Field &f)
{
    return QString::fromStdString(f.asString());
}

} // namespace

// The grid is created before its event filters and the updater before the listener, since their
// callbacks use these members without a null check.
TFilterForm2::TFilterForm2(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FilterForm2"));
    setWindowTitle(QStringLiteral("Расширенный фильтр"));
    resize(520, 380);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("RxLabel1"));
    // the stored text keeps its line ends; a label breaks lines on "\n" alone
    m_legend->setText(QString(kLegend).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    layout->addWidget(m_legend);

    auto *bar = new QHBoxLayout;
    m_navigator = new widgets::DbNavigator(m_dialogs, this);
    m_navigator->setObjectName(QStringLiteral("wwDBNavigator1"));
    using B = widgets::DbNavigator::Button;
    m_navigator->setButtons({B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete,
                             B::Cancel, B::SaveBookmark, B::RestoreBookmark});
    const std::pair<B, const char *> hints[] = {
        {B::First, "Первая строка"},
        {B::PriorPage, "Назад 10 строк"},
        {B::Prior, "Предыдущая строка"},
        {B::Next, "Следующая строка"},
        {B::NextPage, "Следующие 10 строк"},
        {B::Last, "Последняя строка"},
        {B::Insert, "Добавить строку"},
        {B::Delete, "Удалить строку"},
        {B::Cancel, "Отменить ввод"},
        {B::SaveBookmark, "Сделать закладку"},
        {B::RestoreBookmark, "Перейти к закладке"},
    };
    for (const auto &[button, hint] : hints)
        m_navigator->setHint(button, QString::fromUtf8(hint));
    // The navigator asks before it deletes a row; the grid's own Ctrl+Delete asks separately in
    // gridKey.
    m_navigator->setConfirmDelete(true);
    // The same source as the grid's, so the buttons act on the row that is current in the grid.
    m_navigator->setDataSource(&m_dm.srcFilters);
    bar->addWidget(m_navigator);

    m_clearAll = new QAction(QStringLiteral("Очистить фильтр"), this);
    m_clearAll->setObjectName(QStringLiteral("ClearAll"));
    m_clearAll->setToolTip(QStringLiteral("Очистить фильтр"));
    connect(m_clearAll, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { ClearAllExecute(); }); });
    m_sbClearAll = new QToolButton(this);
    m_sbClearAll->setObjectName(QStringLiteral("sbClearAll"));
    m_sbClearAll->setDefaultAction(m_clearAll);
    m_sbClearAll->setAutoRaise(true);
    // a picture, as in the filter window: a text set on the button would give
    // way to the action's own whenever the action changes
    selection::showPictureOnly(*m_sbClearAll, *m_clearAll, selection::clearAllIcon());
    bar->addWidget(m_sbClearAll);
    bar->addStretch(1);
    layout->addLayout(bar);

    m_grid = new widgets::DbGrid(m_dialogs, this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataSource(&m_dm.srcFilters);
    // The order of these three calls must match ColumnNameColumn, CriteriaColumn and ValueColumn,
    // which are used as indexes into the grid.
    m_grid->addColumn(cliFilters::ColumnName);
    m_grid->addColumn(cliFilters::Criteria, QString(), 8);
    m_grid->addColumn(cliFilters::Value);
    m_grid->setColumnPickList(CriteriaColumn, kCriteria);
    m_grid->setTabKeyNavigation(true);
    // Typing, the edit key, a double click or a click on the selected cell starts editing. Merely
    // moving to a cell does not, so going through the cells by Tab opens no pick list.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // no stretched last column: fitColumns shares the width among all
    m_grid->horizontalHeader()->setStretchLastSection(false);
    m_grid->setShowGrid(true);
    // Both objects are watched because key presses are taken from the grid itself, while the width
    // available to the columns changes with its viewport.
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { ui::runGuarded(m_dialogs, [&] { rowGridCellClicked(index); }); });
    // The pick lists open as soon as a cell's editing starts, once: a list
    // closed by a pick, Enter, Esc or a click leaves the cell to the keyboard.
    m_grid->setColumnAutoDropDown(ColumnNameColumn, true);
    m_grid->setColumnAutoDropDown(CriteriaColumn, true);
    // room for a few rows however small the window
    m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height()
                             + 4 * m_grid->verticalHeader()->defaultSectionSize() + 2 * m_grid->frameWidth()
                             + m_grid->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(m_grid, 1);

    m_apply = new QAction(QStringLiteral("Применить"), this);
    m_apply->setObjectName(QStringLiteral("Apply"));
    m_apply->setToolTip(QStringLiteral("Применить фильтр"));
    connect(m_apply, &QAction::triggered, this, [this] { ui::runGuarded(m_dialogs, [this] { ApplyExecute(); }); });
    m_closeFilter = new QAction(QStringLiteral("Закрыть"), this);
    m_closeFilter->setObjectName(QStringLiteral("CloseFilter"));
    m_closeFilter->setToolTip(QStringLiteral("Закрыть фильтр"));
    connect(m_closeFilter, &QAction::triggered, this, [this] { frame::closeChildWindow(this); });
    m_applyButton = ui::actionButton(m_apply, QStringLiteral("ApplyButton"), this);
    m_closeButton = ui::actionButton(m_closeFilter, QStringLiteral("CloseButton"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_applyButton);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);

    m_updater = new ui::ActionUpdater(this);
    // Clearing is disabled while a row is being edited or inserted, so ClearAllExecute, when
    // started by its action, meets no pending row.
    m_updater->add(m_clearAll, [this] { return !m_dm.cliFilters.isEditing(); });
    // StateChanged reports the start and end of editing, on which the condition above depends.
    m_stateListener = m_dm.srcFilters.addListener([this](db::DataEvent e, db::Field *) {
        if (e == db::DataEvent::StateChanged || e == db::DataEvent::DataSetChanged)
            m_updater->requestUpdate();
    });
    m_updater->updateNow();

    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TFilterForm2"));
}

// The source outlives the window, so the listener, which captures this, has to be removed. The
// filter rows themselves are left in the data module.
TFilterForm2::~TFilterForm2()
{
    m_dm.srcFilters.removeListener(m_stateListener);
    delete m_storage;
}

// Gives the list the grid offers at the moment, which for the criterion column may be the one
// narrowed by the last click.
QStringList TFilterForm2::pickList(Column column) const
{
    return m_grid->column(column).pickList;
}

// Rebuilds the column captions from the present fields. They are the display labels, the same
// texts that resolve later has to find a field by.
void TFilterForm2::FormShow()
{
    QStringList captions;
    for (const auto &f : m_dm.cliFaultek.fields()) {
        if (f->visible())
            captions.append(QString::fromStdString(f->displayLabel()));
    }
    // Of the parameter values only these three fields are offered, and one that the dataset does
    // not have is left out.
    for (const data::FieldName &name :
         {cliFaultekParamValue::Param, cliFaultekParamValue::Value, cliFaultekParamValue::Dimention}) {
        if (const db::Field *f = m_dm.cliFaultekParamValue.findField(name.name))
            captions.append(QString::fromStdString(f->displayLabel()));
    }
    m_grid->setColumnPickList(ColumnNameColumn, captions);
    m_grid->setColumnPickList(CriteriaColumn, kCriteria);
}

// Prepares the list of the clicked cell from the current row. The column names need nothing here,
// as FormShow has set their list.
void TFilterForm2::rowGridCellClicked(const QModelIndex &index)
{
    db::DataSet &filters = m_dm.cliFilters;
    if (!filters.active() || index.column() == ColumnNameColumn)
        return;
    const db::Field *columnName = filters.findField(cliFilters::ColumnName.name);
    if (!columnName)
        return;
    const QString caption = text(*columnName);
    if (index.column() == ValueColumn) {
        if (caption.isEmpty())
            return;
        const QString fieldName = text(data::field(filters, cliFilters::FieldName));
        // The failure records are asked first and the parameter values only when that gives no
        // answer. If neither knows the field, the list stays as it was.
        std::optional<QStringList> values = m_dm.DistinctFieldValues(m_dm.cliFaultek, fieldName);
        if (!values)
            values = m_dm.DistinctFieldValues(m_dm.cliFaultekParamValue, fieldName);
        if (values)
            m_grid->setColumnPickList(ValueColumn, *values);
    } else if (index.column() == CriteriaColumn) {
        // Emptied before the type is looked up, so that if the look-up throws, the choices made
        // for another row's type are not left on offer.
        m_grid->setColumnPickList(CriteriaColumn, {});
        const db::DataType type = m_dm.FieldTypeByCaption(caption);
        m_grid->setColumnPickList(CriteriaColumn, db::isTextType(type) ? kTextCriteria : kOtherCriteria);
    }
}

// Failure fields are tried first, so a caption found in both datasets means the record field.
// FieldByCaption reports an unknown caption by DataSetError, which is caught here; other
// exceptions pass through. The empty answer makes buildExtendedFilter throw with the caption in
// its message.
std::optional<selection::ResolvedColumn> TFilterForm2::resolve(const QString &caption)
{
    try {
        return selection::ResolvedColumn {
            selection::ResolvedColumn::Record,
            QString::fromStdString(data::TDM::FieldByCaption(m_dm.cliFaultek, caption).fieldName())};
    } catch (const db::DataSetError &) {
        // not a column of the failure: perhaps one of its parameter values
    }
    try {
        return selection::ResolvedColumn {
            selection::ResolvedColumn::Param,
            QString::fromStdString(data::TDM::FieldByCaption(m_dm.cliFaultekParamValue, caption).fieldName())};
    } catch (const db::DataSetError &) {
        // neither: the caller is told by the empty answer
    }
    return std::nullopt;
}

// Returns the rows in dataset order, which matters because wildcard pieces can carry over from one
// row to the next. An inactive dataset gives no rows. Posting the pending row may throw, and then
// nothing is applied.
std::vector<selection::ExtendedFilterRow> TFilterForm2::rows()
{
    db::DataSet &filters = m_dm.cliFilters;
    std::vector<selection::ExtendedFilterRow> out;
    if (!filters.active())
        return out;
    // as a move to the first row would: a changed row is posted, an untouched one dropped
    filters.checkBrowseMode();
    const db::Field &columnName = data::field(filters, cliFilters::ColumnName);
    const db::Field &criteria = data::field(filters, cliFilters::Criteria);
    const db::Field &value = data::field(filters, cliFilters::Value);
    // read in place, so the current row and the grid stay where they are
    for (int pos = 0; pos < filters.recordCount(); ++pos) {
        out.push_back({QString::fromStdString(filters.valueAt(pos, columnName).toText()),
                       QString::fromStdString(filters.valueAt(pos, criteria).toText()),
                       QString::fromStdString(filters.valueAt(pos, value).toText())});
    }
    return out;
}

// Not const, because rows() may post the row being edited.
selection::FilterExpressions TFilterForm2::expressions()
{
    return selection::buildExtendedFilter(rows(), [this](const QString &caption) { return resolve(caption); });
}

// The expressions are complete before applyFilter is called, so an unknown caption leaves the
// filter in force untouched.
void TFilterForm2::ApplyExecute()
{
    const ui::WaitCursor wait;
    selection::applyFilter(m_dm, expressions());
}

void TFilterForm2::ClearAllExecute()
{
    db::DataSet &filters = m_dm.cliFilters;
    // The number of rows is taken once and bounds the loop, so it ends even if a delete leaves the
    // count unchanged; isEmpty stops it early if the rows run out. No question is asked here.
    for (int n = filters.recordCount(); n > 0 && !filters.isEmpty(); --n)
        filters.deleteRecord();
}

void TFilterForm2::updateActions()
{
    m_updater->updateNow();
}

void TFilterForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored; the lists are rebuilt only when the program shows the window.
    if (!event->spontaneous())
        ui::runGuarded(m_dialogs, [this] { FormShow(); });
}

void TFilterForm2::closeEvent(QCloseEvent *event)
{
    // A pending row goes in first; a row that cannot be posted keeps the window open.
    const bool posted = ui::runGuarded(m_dialogs, [this] {
        // an open cell editor hands its text over as it loses the focus
        if (QWidget *focus = QApplication::focusWidget(); focus && m_grid->viewport()->isAncestorOf(focus))
            m_grid->setFocus();
        if (m_dm.cliFilters.isEditing())
            m_dm.cliFilters.post();
    });
    // An exception during the post makes the guarded call return false. Ignoring the event then
    // keeps the window open with the row still there to be corrected.
    if (!posted) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// A resize is only observed and goes on to the viewport; a key press is swallowed when gridKey
// says it has dealt with it.
bool TFilterForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == m_grid && event->type() == QEvent::KeyPress && gridKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key has been dealt with and must not reach the grid, and false to let the
// grid act on it as usual.
bool TFilterForm2::gridKey(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Enter moves on like Tab, but stays in the grid at its last cell
        if (atLastCell(false))
            return true;
        // The event may live on the stack because sendEvent delivers it before returning and takes
        // no ownership.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The Tab sent below comes back through eventFilter into this method. The flag makes it
        // skip the Tab branch and reach the grid, and is reset as soon as the delivery ends.
        m_enterMoving = true;
        QApplication::sendEvent(m_grid, &tab);
        m_enterMoving = false;
        return true;
    }
    // Tab goes round the cells; past the last one (or before the first, with
    // Shift) it leaves the grid, so the buttons are reached by the keyboard.
    const bool backTab =
        event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ShiftModifier);
    // Inside the grid the method answers false and the grid moves the cell itself; only at the
    // outer cell does the focus move to the next or previous widget.
    if (!m_enterMoving && ((event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) || backTab)) {
        if (!atLastCell(backTab))
            return false;
        backTab ? focusPreviousChild() : focusNextChild();
        return true;
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        ui::runGuarded(m_dialogs, [this] {
            db::DataSet &filters = m_dm.cliFilters;
            // A new row not yet posted can be the only one, so an empty dataset counts as having
            // nothing to delete only when it is not being edited.
            if (filters.isEmpty() && !filters.isEditing())
                return;
            if (m_dialogs.ask(ui::deleteRecordQuestion(), ui::Button::Ok | ui::Button::Cancel, ui::Button::Ok)
                == ui::Button::Ok)
                filters.deleteRecord();
        });
        // Also true when the user declines or there is nothing to delete, so the grid never sees
        // this key.
        return true;
    }
    return false;
}

// With 3 rows the last cell is row 2 in ValueColumn, and backwards it is row 0 in
// ColumnNameColumn.
bool TFilterForm2::atLastCell(bool backwards) const
{
    const QModelIndex current = m_grid->currentIndex();
    const int rows = m_grid->model()->rowCount();
    // With no rows or no current cell there is nowhere to move, so this counts as the end: Tab
    // leaves the grid and Enter does nothing.
    if (!current.isValid() || rows == 0)
        return true;
    return backwards ? current.row() == 0 && current.column() == ColumnNameColumn
                     : current.row() == rows - 1 && current.column() == ValueColumn;
}

// Widths of 100, 100 and 100 in a room of 400, for example, become 133 each; the 1 pixel left over
// makes the last column 134.
void TFilterForm2::fitColumns()
{
    // The columns share the grid's width in the proportions they have, so
    // every cell, and the drop-down button of its editor, is in view.
    QHeaderView *header = m_grid->horizontalHeader();
    const int room = m_grid->viewport()->width();
    int total = 0;
    for (int i = 0; i < header->count(); ++i)
        total += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
    // Without room or visible columns there is nothing to share out, and total is the divisor
    // below. Columns that already fit are left alone.
    if (room <= 0 || total <= 0 || total == room)
        return;
    // Counts down what is still unassigned. It goes below zero when minimum widths take more than
    // the room; the last column then gives way, but not below its own minimum.
    int left = room;
    int last = -1;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        // The product is formed in 64 bits so it cannot overflow before the division. total keeps
        // the sum from before the loop, so columns already resized do not change the proportions
        // of the rest.
        const int width = std::max(header->minimumSectionSize(), int(qint64(header->sectionSize(i)) * room / total));
        header->resizeSection(i, width);
        left -= width;
        last = i;
    }
    // what rounding left over goes to the last column
    if (last >= 0 && left != 0)
        header->resizeSection(last, std::max(header->minimumSectionSize(), header->sectionSize(last) + left));
}
