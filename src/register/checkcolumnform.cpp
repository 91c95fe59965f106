/*
 * Lets the user rearrange the columns of the grid the host currently targets. loadLists copies the
 * grid's order, visibility, sorting and frozen count into two lists and an edit field; edits
 * change only these copies until ButtonOkClick writes them back and reloads. Rows carry the
 * address of their grid column, which matches them to the grid again. Activation of the MDI
 * subwindow loads the lists, and losing it to another child window closes the setup unapplied.
 * ColumnList receives the Qt drag events, while the form decides and moves the rows.
 */
#include "checkcolumnform.h"

#include "windowhost.h"

#include "platform/db/errors.h"
#include "platform/settings/formstorage.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/splittergrip.h>

#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Data role on column 0 of a row that holds the address of its grid column.
constexpr int kColumnRole = Qt::UserRole + 1;

// Only the given column of a list is edited, by the given kind of editor.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(int editableColumn, QStringList choices, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_column(editableColumn)
        , m_choices(std::move(choices))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Returning no editor makes a cell read-only, whatever its item flags say. An empty choice
        // list therefore switches off editing for the whole list.
        if (index.column() != m_column || m_choices.isEmpty())
            return nullptr;
        auto *box = new QComboBox(parent);
        box->addItems(m_choices);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // indexOf gives -1 for a text that is not among the choices, such as the empty direction
        // of an unmarked column; max turns that into 0, so the box opens on the first choice.
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(std::max(0, int(m_choices.indexOf(index.data().toString()))));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Writes the text, not the index, because ButtonOkClick compares the cell's text with the
        // direction constants.
        if (auto *box = qobject_cast<QComboBox *>(editor))
            model->setData(index, box->currentText());
    }

private:
    int m_column;
    QStringList m_choices;
};

// A flat list whose rows are reordered by dragging within the list itself;
// the drag and drop decisions are the window's.
class ColumnList : public QTreeWidget {
public:
    ColumnList(TCheckColumnForm &form, QWidget *parent)
        : QTreeWidget(parent)
        , m_form(form)
    {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Any trigger, even a single click, opens the editor; the delegate then limits editing to
        // the one column that has choices.
        setEditTriggers(QAbstractItemView::AllEditTriggers);
        setTabKeyNavigation(true);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        header()->setStretchLastSection(true);
        header()->setSectionResizeMode(QHeaderView::Interactive);
    }

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        // The form must record the list and row first: the base call runs the whole drag before it
        // returns, and the drag-over checks during it depend on that record.
        m_form.TLCustomizeStartDrag(this);
        QTreeWidget::startDrag(supportedActions);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (m_form.TLCustomizeDragOver(this, event->source()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        // Asked again on each move and on the drop, so acceptance does not rest on the enter event
        // alone.
        if (!m_form.TLCustomizeDragOver(this, event->source())) {
            event->ignore();
            return;
        }
        // the focus follows the pointer, so the row lands before the one under it
        if (QTreeWidgetItem *row = itemAt(event->position().toPoint()))
            setCurrentItem(row);
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        if (!m_form.TLCustomizeDragOver(this, event->source())) {
            event->ignore();
            return;
        }
        // Below the last row itemAt finds nothing, and the current row stays the last one the
        // pointer passed over. TLCustomizeDragDrop takes the current row as its target.
        if (QTreeWidgetItem *row = itemAt(event->position().toPoint()))
            setCurrentItem(row);
        m_form.TLCustomizeDragDrop(this);
        // With a move action reported, the base startDrag would delete the selected rows once the
        // drag ends, on top of the move already made by the form.
        event->setDropAction(Qt::IgnoreAction); // the row is moved, nothing copied
        event->accept();
    }

private:
    TCheckColumnForm &m_form;
};

QLabel *heading(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setPixelSize(13);
    f.setBold(true);
    f.setItalic(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    return label;
}

// Makes an unattached row; the caller adds it to a list, which then owns it. The flags leave out
// editing and checking, which the order and sort lists add separately. The stored address
// identifies the column even after its index changes, but it is usable only as long as the grid
// keeps that column object in place.
QTreeWidgetItem *newRow(const widgets::DbGrid &grid, int column)
{
    auto *row = new QTreeWidgetItem;
    row->setText(0, grid.columnTitle(column));
    row->setData(0, kColumnRole, QVariant::fromValue(quintptr(&grid.column(column))));
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    return row;
}

} // namespace

TCheckColumnForm::TCheckColumnForm(frame::Frame &host, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("CheckColumnForm"));
    setWindowTitle(QStringLiteral("Настройка таблицы"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(8);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter, 1);

    // ---- the order part
    m_orderPanel = new QWidget(m_splitter);
    m_orderPanel->setObjectName(QStringLiteral("Panel2"));
    auto *top = new QVBoxLayout(m_orderPanel);
    top->setContentsMargins(2, 2, 2, 2);
    m_orderHeading = heading(QStringLiteral("Порядок и состав колонок"), QStringLiteral("Label1"), m_orderPanel);
    top->addWidget(m_orderHeading);
    m_order = new ColumnList(*this, m_orderPanel);
    m_order->setObjectName(QStringLiteral("TLCustomize"));
    m_order->setHeaderLabels({QStringLiteral("Колонка"), QStringLiteral("Видимость")});
    m_order->setColumnWidth(0, 150);
    m_order->setColumnWidth(1, 63);
    // No choices, so this list never opens an editor; visibility is changed through the check box
    // in column 1.
    m_order->setItemDelegate(new ListDelegate(1, {}, m_order));
    top->addWidget(m_order, 1);

    // ---- the sort part
    auto *lower = new QWidget(m_splitter);
    auto *bottom = new QVBoxLayout(lower);
    bottom->setContentsMargins(2, 2, 2, 2);
    m_fixStrip = new QWidget(lower);
    m_fixStrip->setObjectName(QStringLiteral("Panel5"));
    auto *strip = new QHBoxLayout(m_fixStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(heading(QStringLiteral("Сортировка"), QStringLiteral("Label2"), m_fixStrip));
    m_add = new QToolButton(m_fixStrip);
    m_add->setObjectName(QStringLiteral("SpeedButtonDown"));
    m_add->setArrowType(Qt::DownArrow);
    m_add->setToolTip(QStringLiteral("Сортировать по данной колонке"));
    m_add->setAccessibleName(m_add->toolTip());
    strip->addWidget(m_add);
    m_remove = new QToolButton(m_fixStrip);
    m_remove->setObjectName(QStringLiteral("SpeedButtonUp"));
    m_remove->setArrowType(Qt::UpArrow);
    m_remove->setToolTip(QStringLiteral("Не сортировать по данной колонке"));
    m_remove->setAccessibleName(m_remove->toolTip());
    strip->addWidget(m_remove);
    strip->addSpacing(12);
    auto *fixLabel = new QLabel(QStringLiteral("Зафиксировать первые "), m_fixStrip);
    fixLabel->setObjectName(QStringLiteral("Label3"));
    strip->addWidget(fixLabel);
    m_editFix = new QLineEdit(QStringLiteral("0"), m_fixStrip);
    m_editFix->setObjectName(QStringLiteral("EditFix"));
    m_editFix->setMaximumWidth(40);
    strip->addWidget(m_editFix);
    auto *upDown = new QWidget(m_fixStrip);
    upDown->setObjectName(QStringLiteral("UpDown1"));
    auto *arrows = new QVBoxLayout(upDown);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_upDownUp = new QToolButton(upDown);
    m_upDownUp->setArrowType(Qt::UpArrow);
    m_upDownUp->setFixedHeight(10);
    m_upDownUp->setAccessibleName(QStringLiteral("Зафиксировать больше колонок"));
    m_upDownDown = new QToolButton(upDown);
    m_upDownDown->setArrowType(Qt::DownArrow);
    m_upDownDown->setFixedHeight(10);
    m_upDownDown->setAccessibleName(QStringLiteral("Зафиксировать меньше колонок"));
    arrows->addWidget(m_upDownUp);
    arrows->addWidget(m_upDownDown);
    strip->addWidget(upDown);
    auto *columnsLabel = new QLabel(QStringLiteral("колонок"), m_fixStrip);
    columnsLabel->setObjectName(QStringLiteral("Label4"));
    strip->addWidget(columnsLabel);
    strip->addStretch(1);
    bottom->addWidget(m_fixStrip);

    m_sort = new ColumnList(*this, lower);
    m_sort->setObjectName(QStringLiteral("TLCustomize1"));
    m_sort->setHeaderLabels({QStringLiteral("Колонка"), QStringLiteral("Сортировка")});
    m_sort->setColumnWidth(0, 150);
    m_sort->setColumnWidth(1, 63);
    // Descending comes first and is thus the default that setEditorData falls back to.
    m_sort->setItemDelegate(new ListDelegate(1, {kDescending, kAscending}, m_sort));
    bottom->addWidget(m_sort, 1);

    m_splitter->addWidget(m_orderPanel);
    m_splitter->addWidget(lower);
    widgets::showSplitterGrips(*m_splitter);
    // Extra height goes to the sort part, while the order part keeps its size when the window
    // grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({177, 200});

    // ---- the buttons
    auto *buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("Panel3"));
    auto *buttons = new QHBoxLayout(buttonPanel);
    m_ok = new QPushButton(QStringLiteral("Принять"), buttonPanel);
    m_ok->setObjectName(QStringLiteral("ButtonOk"));
    m_reset = new QPushButton(QStringLiteral("Сброс"), buttonPanel);
    m_reset->setObjectName(QStringLiteral("Button1"));
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_reset);
    layout->addWidget(buttonPanel);

    // Wraps a handler so that an exception, such as the one ButtonOkClick throws for a bad number,
    // is handled by runGuarded with the form's dialogs rather than escaping into Qt's event loop.
    auto guarded = [this](void (TCheckColumnForm::*handler)()) {
        return [this, handler] { ui::runGuarded(m_dialogs, [&] { (this->*handler)(); }); };
    };
    connect(m_ok, &QPushButton::clicked, this, guarded(&TCheckColumnForm::ButtonOkClick));
    connect(m_reset, &QPushButton::clicked, this, guarded(&TCheckColumnForm::resetClicked));
    connect(m_add, &QToolButton::clicked, this, guarded(&TCheckColumnForm::SpeedButtonDownClick));
    connect(m_remove, &QToolButton::clicked, this, guarded(&TCheckColumnForm::SpeedButtonUpClick));
    connect(m_upDownUp, &QToolButton::clicked, this, [this] { stepFixed(1); });
    connect(m_upDownDown, &QToolButton::clicked, this, [this] { stepFixed(-1); });

    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TCheckColumnForm"));
    m_storage->setObjectName(QStringLiteral("FormStorage1"));
    // Saves the height of the upper part and restores it by resizing the splitter. Values that are
    // not positive integers are ignored. The lower part is asked for at least 100: with a splitter
    // 400 high, a stored 150 gives 150 and 250, while 350 gives 350 and 100, which QSplitter then
    // scales to the space it has.
    m_storage->addStoredProperty(
        QStringLiteral("Panel2.Height"), [this] { return QVariant(m_orderPanel->height()); },
        [this](const QVariant &value) {
            bool ok = false;
            const int h = value.toInt(&ok);
            if (ok && h > 0)
                m_splitter->setSizes({h, std::max(m_splitter->height() - h, 100)});
        });
}

TCheckColumnForm::~TCheckColumnForm() = default;

void TCheckColumnForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The subwindow is looked up on show because the form becomes its child only when it is placed
    // in the MDI area. Outside a subwindow no activation tracking is set up.
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    // A repeated show in the same subwindow must not connect a second time, or each activation
    // would load the lists twice.
    if (!frame || frame == m_frame)
        return;
    m_frame = frame;
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
        // Only a change of the active bit counts. Maximizing or restoring an active window also
        // emits this signal, and reloading then would discard the user's edits.
        const bool was = before & Qt::WindowActive, is = now & Qt::WindowActive;
        if (!was && is)
            ui::runGuarded(m_dialogs, [this] { FormActivate(); });
        else if (was && !is)
            ui::runGuarded(m_dialogs, [this] { FormDeactivate(); });
    });
    // If the subwindow was already active before the connection was made, no further change would
    // be signalled, so the first load is started here.
    if (frame->mdiArea() && frame->mdiArea()->activeSubWindow() == frame)
        ui::runGuarded(m_dialogs, [this] { FormActivate(); });
}

// Asks the host anew on each call instead of caching the grid, so loading and applying each work
// with the grid that is the target at that moment. Callers must cope with null.
widgets::DbGrid *TCheckColumnForm::targetGrid() const
{
    return frame::focusedRegisterGrid(m_host.GridTarget());
}

const widgets::GridColumn *TCheckColumnForm::rowColumn(const QTreeWidgetItem *row)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the item holds the column's address, set when the item was made
    return row ? reinterpret_cast<const widgets::GridColumn *>(row->data(0, kColumnRole).value<quintptr>()) : nullptr;
}

// Visibility as text, read from the check box in column 1. A null row counts as not visible.
QString TCheckColumnForm::visibleValue(const QTreeWidgetItem *row)
{
    return row && row->checkState(1) == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
}

void TCheckColumnForm::FormActivate()
{
    loadLists();
}

void TCheckColumnForm::FormDeactivate()
{
    // leaving the window drops whatever was not applied
    closeWindow();
}

void TCheckColumnForm::closeWindow()
{
    // Decided once the activation has settled: only another child window
    // taking over closes the setup, not the program losing the focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // m_frame is checked again because this runs later from the event queue. With no
            // active subwindow nothing is closed, and if this window has become active again it
            // stays open.
            QMdiArea *area = m_frame ? m_frame->mdiArea() : nullptr;
            QMdiSubWindow *now = area ? area->activeSubWindow() : nullptr;
            if (m_frame && now && now != m_frame)
                m_frame->close();
        },
        Qt::QueuedConnection);
}

// Refills both lists and the frozen count from the target grid, dropping unapplied edits. Without
// a target grid everything stays as it was. It runs on activation and again after ButtonOkClick.
void TCheckColumnForm::loadLists()
{
    widgets::DbGrid *grid = targetGrid();
    if (!grid)
        return;
    // Clearing the lists below deletes their rows, so the remembered drag row must be forgotten
    // first or it would dangle.
    m_dragRow = nullptr;
    m_dragList = nullptr;
    m_editFix->setText(QString::number(grid->frozenColumns()));
    m_order->clear();
    for (int i = 0; i < grid->columnCount(); ++i) {
        QTreeWidgetItem *row = newRow(*grid, i);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(1, grid->column(i).visible ? Qt::Checked : Qt::Unchecked);
        m_order->addTopLevelItem(row);
    }
    m_sort->clear();
    // Walks the sort positions from 1 upwards and picks the visible columns holding each one, so
    // the list comes out in sort order. With columns A, B, C at positions 2, 0, 1 the rows are C,
    // then A; B is left out because 0 is never looked for. Columns sharing a position follow in
    // grid order.
    for (int p = 1; p <= grid->columnCount(); ++p)
        for (int i = 0; i < grid->columnCount(); ++i) {
            const widgets::GridColumn &c = grid->column(i);
            if (!c.visible || grid->sortPosition(i) != p)
                continue;
            QTreeWidgetItem *row = newRow(*grid, i);
            row->setFlags(row->flags() | Qt::ItemIsEditable);
            row->setText(1,
                         c.marker == widgets::SortMarker::Descending      ? kDescending
                             : c.marker == widgets::SortMarker::Ascending ? kAscending
                                                                          : QString());
            m_sort->addTopLevelItem(row);
        }
    if (m_order->topLevelItemCount() > 0)
        m_order->setCurrentItem(m_order->topLevelItem(0));
}

void TCheckColumnForm::SpeedButtonDownClick()
{
    QTreeWidgetItem *row = m_order->currentItem();
    if (!row)
        return;
    // Tests the check box as it stands in the list, not the grid's current state, so a column just
    // ticked can be sorted before anything is applied.
    if (visibleValue(row) != QLatin1String("True")) {
        m_dialogs.notice(QStringLiteral("Нельзя сортировать невидимые колонки"));
        return;
    }
    const widgets::GridColumn *column = rowColumn(row);
    // Duplicates are found by column address, since two columns may carry the same title. A column
    // already listed is left alone and keeps its direction.
    for (int i = 0; i < m_sort->topLevelItemCount(); ++i)
        if (rowColumn(m_sort->topLevelItem(i)) == column)
            return;
    // A separate item is needed because a tree item can belong to only one tree; it copies the
    // title and column address. Appended at the end, it gets the last sort position.
    auto *added = new QTreeWidgetItem;
    added->setText(0, row->text(0));
    added->setData(0, kColumnRole, row->data(0, kColumnRole));
    added->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable);
    added->setText(1, kDescending);
    m_sort->addTopLevelItem(added);
}

void TCheckColumnForm::SpeedButtonUpClick()
{
    QTreeWidgetItem *row = m_sort->currentItem();
    if (!row)
        return;
    // The remembered drag row may be this very item, and a later drag check would otherwise use a
    // deleted pointer.
    if (row == m_dragRow)
        m_dragRow = nullptr;
    // Deleting a tree item also removes it from its list.
    delete row;
}

// Remembers the dragged row separately, because the current item changes as the pointer moves.
// With no current item the row is null and TLCustomizeDragOver refuses the drag.
void TCheckColumnForm::TLCustomizeStartDrag(QTreeWidget *list)
{
    m_dragList = list;
    m_dragRow = list->currentItem();
}

bool TCheckColumnForm::TLCustomizeDragOver(QTreeWidget *list, QObject *source) const
{
    // a drag of our own lists tells its source; one without a source is ours
    // only when it started in this list
    if (source && source != list && source != list->viewport())
        return false;
    // Rows move only within the list where the drag began; dragging from the order list to the
    // sort list is refused, and the arrow button serves that purpose.
    return m_dragList == list && m_dragRow;
}

void TCheckColumnForm::TLCustomizeDragDrop(QTreeWidget *list)
{
    if (m_dragList != list || !m_dragRow)
        return;
    QTreeWidgetItem *target = list->currentItem();
    // Dropping a row on itself changes nothing. Going on would take the target out of the list and
    // leave its index at -1.
    if (!target || target == m_dragRow)
        return;
    // The target's index is read after the row is taken out, because the removal may shift it.
    // With A, B, C, D and A dropped on C, taking A leaves C at index 1, and inserting there gives
    // B, A, C, D.
    QTreeWidgetItem *row = list->takeTopLevelItem(list->indexOfTopLevelItem(m_dragRow));
    list->insertTopLevelItem(list->indexOfTopLevelItem(target), row);
    list->setCurrentItem(row);
}

// Writes the lists back to the grid in two passes, first order and visibility, then sorting, and
// finally the frozen count. Each row finds its column by address; a row whose column the grid does
// not know is skipped.
void TCheckColumnForm::ButtonOkClick()
{
    widgets::DbGrid *grid = targetGrid();
    if (!grid)
        return;
    for (int pos = 0; pos < m_order->topLevelItemCount(); ++pos) {
        const QTreeWidgetItem *row = m_order->topLevelItem(pos);
        // The index is looked up afresh for each row, since earlier moves in this loop shift the
        // columns.
        const int i = grid->columnIndex(rowColumn(row));
        if (i < 0)
            continue;
        grid->setColumnVisible(i, visibleValue(row) == QLatin1String("True"));
        grid->setSortMarker(i, widgets::SortMarker::None);
        // The move comes last because i may no longer denote this column afterwards; visibility
        // and marker have to be set before it. For a grid A, B, C and a list C, A, B, the first
        // step moves index 2 to 0, and A is then found at index 1, already in place.
        grid->moveColumn(i, pos);
    }
    // every marker was cleared: the marking order becomes the sort list's
    for (int p = 0; p < m_sort->topLevelItemCount(); ++p) {
        const QTreeWidgetItem *row = m_sort->topLevelItem(p);
        const int i = grid->columnIndex(rowColumn(row));
        if (i < 0)
            continue;
        if (row->text(1) == kDescending)
            grid->setSortMarker(i, widgets::SortMarker::Descending);
        else if (row->text(1) == kAscending)
            grid->setSortMarker(i, widgets::SortMarker::Ascending);
        // Positions count from 1, matching how loadLists reads them: the first row of the sort
        // list gets 1.
        grid->setSortPosition(i, p + 1);
    }
    // Announced once, after all markers and positions are set, so listeners do not see a
    // half-built sort order.
    grid->notifySortMarkersChanged();

    bool ok = false;
    const int fixed = m_editFix->text().toInt(&ok, 10);
    // The columns and sorting are already applied at this point. Text that is not a number leaves
    // the frozen count as it was, and the lists are not reloaded.
    if (!ok)
        throw db::DataSetError(QStringLiteral("'%1' не является целым числом").arg(m_editFix->text()).toStdString());
    grid->setFrozenColumns(fixed);
    // Reads back what the grid now holds, so the lists show the applied state rather than the
    // request.
    loadLists();
}

// Closes without writing to the grid, so unapplied edits are lost. Closing the subwindow takes the
// frame away as well; a form that was never shown in one closes itself.
void TCheckColumnForm::resetClicked()
{
    if (m_frame)
        m_frame->close();
    else
        close();
}

// Steps the number in the edit field only; the grid changes when ButtonOkClick runs. Text that is
// not a number counts as 0, so stepping up from it gives 1. The result stays within 0 and 100: a
// step down from 0 remains 0.
void TCheckColumnForm::stepFixed(int delta)
{
    bool ok = false;
    int value = m_editFix->text().toInt(&ok, 10);
    if (!ok)
        value = 0;
    m_editFix->setText(QString::number(std::clamp(value + delta, 0, 100)));
}
