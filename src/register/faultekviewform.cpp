/*
 * Builds the window that lists the failures above the parameter values of the current one, with
 * both grids bound read-only to the data module's shared datasets. The constructor sets up
 * widgets, menus and hooks; the stored grid layouts are read at the first show and written back by
 * the destructor. A title click in the failure grid remembers the column and opens the sort menu,
 * the chosen entry sets that column's marker, and the marker notification rebuilds the dataset's
 * order. m_shown ties loading and saving together, so a window that was never shown leaves the
 * stored grid layouts alone.
 */
#include "faultekviewform.h"

#include "history/historyform.h"

#include "gridlayout.h"
#include "windowhost.h"

#include "data/dm.h"
#include "platform/db/dataset.h"
#include "platform/settings/formstorage.h"
#include "platform/ui/application.h"
#include <data/fields.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/panes.h>
#include <platform/widgets/splittergrip.h>

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace data::fields;

namespace {

using B = widgets::DbNavigator::Button;

// The list window's navigators move only, with bookmarks.
const widgets::NavButtons &listButtons()
{
    // Built once at the first call and shared by both navigators, hence the returned reference.
    static const widgets::NavButtons buttons = {
        {B::First, QStringLiteral("Первая строка")},
        {B::PriorPage, QStringLiteral("Назад 10 строк")},
        {B::Prior, QStringLiteral("Предыдущая строка")},
        {B::Next, QStringLiteral("Следующая строка")},
        {B::NextPage, QStringLiteral("Следующие 10 строк")},
        {B::Last, QStringLiteral("Последняя строка")},
        {B::SaveBookmark, QStringLiteral("Сделать закладку")},
        {B::RestoreBookmark, QStringLiteral("Перейти к закладке")},
    };
    return buttons;
}

// Keeps a field and its width in pixels side by side, so that the two passes over the table below
// cannot get out of step.
struct ColumnSpec {
    data::FieldName field;
    int width;
};

} // namespace

// Both panels are complete before they are measured for the first split, and no stored grid layout
// is read here: that waits for FormShow.
TFaultekViewForm::TFaultekViewForm(data::TDM &dm, ui::Dialogs &dialogs, frame::Frame &host, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
    , m_host(host)
{
    setObjectName(QStringLiteral("FaultekViewForm"));
    setWindowTitle(QStringLiteral("Таблица отказов"));
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(11);
    // Dragging the handle stops at a part's least size instead of hiding the part.
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    // ---- the failure part
    m_failurePanel = new QWidget(m_splitter);
    m_failurePanel->setObjectName(QStringLiteral("Panel2"));
    auto *top = new QVBoxLayout(m_failurePanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_failureHeading =
        widgets::makeHeading(QStringLiteral("Список отказов"), QStringLiteral("Label2"), 17, m_failurePanel);
    top->addWidget(m_failureHeading);
    m_failureGrid = new widgets::DbGrid(m_dialogs, m_failurePanel);
    m_failureGrid->setObjectName(QStringLiteral("DBGridEh2"));
    top->addWidget(m_failureGrid, 1);
    m_failureNavigator = widgets::makeNavigator(dialogs, &dm.srcFaultek, QStringLiteral("wwDBNavigator1"),
                                                m_failurePanel, listButtons());
    top->addWidget(m_failureNavigator);

    // ---- the parameter part
    m_paramPanel = new QWidget(m_splitter);
    m_paramPanel->setObjectName(QStringLiteral("Panel1"));
    auto *bottom = new QVBoxLayout(m_paramPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    m_paramHeading =
        widgets::makeHeading(QStringLiteral("Параметры выбранного отказа"), QStringLiteral("Label1"), 17, m_paramPanel);
    bottom->addWidget(m_paramHeading);
    m_paramGrid = new widgets::DbGrid(m_dialogs, m_paramPanel);
    m_paramGrid->setObjectName(QStringLiteral("DBGridEh1"));
    bottom->addWidget(m_paramGrid, 1);
    m_paramNavigator = widgets::makeNavigator(dialogs, &dm.srcFaultekParamValue, QStringLiteral("wwDBNavigator2"),
                                              m_paramPanel, listButtons());
    bottom->addWidget(m_paramNavigator);
    m_statusBar = new QStatusBar(m_paramPanel);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    auto *panel = new QLabel(m_statusBar);
    panel->setObjectName(QStringLiteral("StatusBar1Panel0"));
    // as wide as the row count needs, never narrower than its place
    panel->setMinimumWidth(200);
    m_statusBar->addWidget(panel);
    bottom->addWidget(m_statusBar);

    // This order makes the failure part index 0 and the parameter part index 1, which the stretch
    // factors and every setSizes call here rely on.
    m_splitter->addWidget(m_failurePanel);
    m_splitter->addWidget(m_paramPanel);
    widgets::showSplitterGrips(*m_splitter);
    // the failure part keeps its height; the parameter part takes the rest
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    // ---- the failure grid: read-only, sorted by the window through its markers.
    // Columns first: over a bound dataset each added column would lay out all rows again.
    const ColumnSpec faultekColumns[] = {
        {cliFaultek::ID_Faultek, 78}, {cliFaultek::RecN, 78},        {cliFaultek::NDate, 78},
        {cliFaultek::Reactor, 78},    {cliFaultek::System, 79},      {cliFaultek::GroupNaimen, 79},
        {cliFaultek::Naimen, 79},     {cliFaultek::ExectNaimen, 79}, {cliFaultek::BriefCase, 79},
        {cliFaultek::NCount, 78},     {cliFaultek::Action, 79},      {cliFaultek::Document, 78},
        {cliFaultek::DocRegN, 78},    {cliFaultek::Podpis, 78},
    };
    QStringList faultekFields;
    for (const ColumnSpec &c : faultekColumns)
        faultekFields << c.field.text();
    // The result is the index of the first added column; the widths then follow in the order of
    // the table.
    int column = m_failureGrid->addColumns(faultekFields);
    for (const ColumnSpec &c : faultekColumns)
        m_failureGrid->setColumnWidthPixels(column++, c.width);
    m_failureGrid->setDataSource(&dm.srcFaultek);
    m_failureGrid->setReadOnly(true);
    m_failureGrid->setTitleButtons(true);
    m_failureGrid->setMultiSortMarking(true);
    // The grid must not mark a column by itself on a title click: the click opens the sort menu,
    // and setSortMarker places the marker.
    m_failureGrid->setAutoSortMarking(false);
    m_failureGrid->setIncrementalSearch(true);
    m_failureGrid->setFooterVisible(false);

    // ---- the parameter grid: its title clicks mark columns, nothing re-orders it
    const int firstParam = m_paramGrid->addColumns({cliFaultekParamValue::RecN, cliFaultekParamValue::Param,
                                                    cliFaultekParamValue::Value, cliFaultekParamValue::Dimention});
    // The four columns were added just now, so everything from the first of them to the end is
    // theirs.
    for (int i = firstParam; i < m_paramGrid->columnCount(); ++i)
        m_paramGrid->setColumnWidthPixels(i, 79);
    m_paramGrid->setDataSource(&dm.srcFaultekParamValue);
    m_paramGrid->setReadOnly(true);
    m_paramGrid->setTitleButtons(true);
    m_paramGrid->setMultiSortMarking(true);
    m_paramGrid->setAutoSortMarking(true);
    m_paramGrid->setRowsFitText(true);
    m_paramGrid->setIncrementalSearch(true);

    // Without a shared menu the grids get no popup menu here and the history action is not made.
    if (QMenu *shared = host.sharedPopupMenu()) {
        m_failureGrid->setPopupMenu(shared);
        m_paramGrid->setPopupMenu(shared);
        // the history of the current failure, once in the menu the list's grids share
        // (with the row commands, before the output commands that end the menu)
        if (!shared->findChild<QAction *>(QStringLiteral("HistoryAction"), Qt::FindDirectChildrenOnly)) {
            // The action belongs to the shared menu and can outlive this window, so the handler
            // captures these pointers and not the window itself. The data module and the dialogs
            // must live as long as the menu.
            data::TDM *module = &dm;
            ui::Dialogs *boxes = &dialogs;
            QWidget *mainWindow = shared->parentWidget();
            QAction *history = new QAction(QStringLiteral("История изменений"), shared);
            history->setObjectName(QStringLiteral("HistoryAction"));
            QObject::connect(history, &QAction::triggered, shared, [module, boxes, mainWindow] {
                history::showRowHistory(*module, module->cliFaultek, *boxes, mainWindow);
            });
            // The loop ends with the last separator: in a menu of A, separator, B, separator, C
            // the action lands between B and the second separator. With no separator it stays
            // null, and insertAction then appends at the end.
            QAction *before = nullptr;
            for (QAction *a : shared->actions())
                if (a->isSeparator())
                    before = a;
            shared->insertAction(before, history);
        }
    }
    // The grid pointer is captured by value, because the hook runs long after the loop variable is
    // gone.
    for (widgets::DbGrid *grid : {m_failureGrid, m_paramGrid})
        grid->setCellHook([grid](QPainter &p, const QRect &r, widgets::CellDraw &cell) {
            failures::drawRecNCell(p, r, *grid, cell);
        });
    // the RecN footer counts the rows; the footer row itself stays hidden
    m_failureGrid->setFooterHook([this](QPainter &p, const QRect &r, widgets::CellDraw &cell) {
        if (cell.column.fieldName != cliFaultek::RecN.text())
            return;
        // A missing or closed dataset counts as 0 rows.
        db::DataSet *ds = m_failureGrid->dataSet();
        cell.text = QString::number(ds && ds->active() ? ds->recordCount() : 0);
        // The hook paints the cell itself, background included, so the grid's own drawing is
        // switched off for it.
        cell.drawDefault = false;
        p.fillRect(r, palette().button());
        p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, cell.text);
    });

    // ---- the sort menu of the failure grid's titles
    m_sortMenu = new QMenu(this);
    m_sortMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_noSorting = m_sortMenu->addAction(QStringLiteral("Нет сортировки"));
    m_noSorting->setObjectName(QStringLiteral("NoSorting"));
    m_sortDesc = m_sortMenu->addAction(QStringLiteral("По убыванию"));
    m_sortDesc->setObjectName(QStringLiteral("SortDesc"));
    m_sortAsc = m_sortMenu->addAction(QStringLiteral("По возрастанию"));
    m_sortAsc->setObjectName(QStringLiteral("SortAsc"));
    // The header only forward-declares the grid types, so the marker travels as an int and
    // setSortMarker casts it back.
    connect(m_noSorting, &QAction::triggered, this, [this] { setSortMarker(int(widgets::SortMarker::None)); });
    connect(m_sortDesc, &QAction::triggered, this, [this] { setSortMarker(int(widgets::SortMarker::Descending)); });
    connect(m_sortAsc, &QAction::triggered, this, [this] { setSortMarker(int(widgets::SortMarker::Ascending)); });

    connect(m_failureGrid, &widgets::DbGrid::titleClicked, this, &TFaultekViewForm::failureGridTitleClicked);
    // Sorting hangs on this notification and not on the menu entries, so a marker change announced
    // from elsewhere orders the dataset too.
    connect(m_failureGrid, &widgets::DbGrid::sortMarkersChanged, this,
            [this](widgets::DbGrid *grid) { ui::runGuarded(m_dialogs, [&] { sortMarkingChanged(grid); }); });

    // the failure part is 169 pixels high at first, or more when its rows need it
    m_splitter->setSizes({std::max(169, failurePartHeight()), parameterPartHeight()});

    m_storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TFaultekViewForm"));
    m_storage->setObjectName(QStringLiteral("FormStorage1"));
    // Stores the split as the height of the failure part. A stored value that is not a whole
    // number above zero leaves the split as it is.
    m_storage->addStoredProperty(
        QStringLiteral("Panel2.Height"), [this] { return QVariant(m_failurePanel->height()); },
        [this](const QVariant &value) {
            bool ok = false;
            const int h = value.toInt(&ok);
            if (ok && h > 0) {
                // Leaves the parameter part a share of at least 100: with a splitter 350 high and
                // a stored 300 the total becomes 400 and the sizes 300 and 100, which the splitter
                // then scales to its real height.
                const int total = std::max(m_splitter->height(), h + 100);
                m_splitter->setSizes({h, total - h});
            }
        });

    // Focus given to the window goes to the failure grid.
    setFocusProxy(m_failureGrid);
}

// The layouts are saved in the body because the grids are child widgets, which the base class
// deletes afterwards.
TFaultekViewForm::~TFaultekViewForm()
{
    FormDestroy();
}

namespace {
// Cell counts for the size calculations below; they do not limit what the grids show. Ten of the
// fourteen failure columns count towards the width.
constexpr int kFailureRows = 8;
constexpr int kParameterRows = 5;
constexpr int kShownColumns = 10;
} // namespace

// Heading, eight rows' worth of grid and navigator added up. The constructor uses it for the first
// split and sizeHint for the whole window, so the two agree unless the 169 pixel minimum applies.
int TFaultekViewForm::failurePartHeight() const
{
    return m_failureHeading->sizeHint().height() + m_failureGrid->sizeForCells(0, kFailureRows).height()
        + m_failureNavigator->sizeHint().height();
}

// The same sum for the lower part with five rows, plus the status bar, which lies inside the
// parameter panel.
int TFaultekViewForm::parameterPartHeight() const
{
    return m_paramHeading->sizeHint().height() + m_paramGrid->sizeForCells(0, kParameterRows).height()
        + m_paramNavigator->sizeHint().height() + m_statusBar->sizeHint().height();
}

// The width comes from the failure grid unless the layout asks for more; the height is both parts
// and the handle between them.
QSize TFaultekViewForm::sizeHint() const
{
    const int width = std::max(m_failureGrid->sizeForCells(kShownColumns, 0).width(), QWidget::sizeHint().width());
    return {width, failurePartHeight() + m_splitter->handleWidth() + parameterPartHeight()};
}

// Gives "TFaultekViewFormDBGridEh2" for the failure grid. The key depends on the object names set
// in the constructor, so renaming a grid loses the layouts already stored for it.
QString TFaultekViewForm::layoutSubkey(const widgets::DbGrid &grid)
{
    return QStringLiteral("TFaultekViewForm") + grid.objectName();
}

void TFaultekViewForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set before the work starts, so a later show, or one arriving during FormShow, does not
    // restore over what the user has changed. FormDestroy reads the same flag.
    m_shown = true;
    ui::runGuarded(m_dialogs, [this] { FormShow(); });
    m_failureGrid->setFocus();
}

// The markers are part of the stored layout, so restoring has to come before sorting. The move to
// the first record comes after the sort, so that it is the first in the new order.
void TFaultekViewForm::FormShow()
{
    std::unique_ptr<QSettings> store = settings::FormStorage::openStore(settings::Store::Registry);
    failures::restoreGridLayout(*store, layoutSubkey(*m_failureGrid), *m_failureGrid);
    sortMarkingChanged(m_failureGrid);
    if (m_dm.cliFaultek.active())
        m_dm.cliFaultek.first();
    failures::restoreGridLayout(*store, layoutSubkey(*m_paramGrid), *m_paramGrid);
}

// A window that was never shown still has the constructor's default columns, and saving those
// would overwrite the stored layout.
void TFaultekViewForm::FormDestroy()
{
    if (!m_shown)
        return;
    std::unique_ptr<QSettings> store = settings::FormStorage::openStore(settings::Store::Registry);
    failures::saveGridLayout(*store, layoutSubkey(*m_failureGrid), *m_failureGrid);
    failures::saveGridLayout(*store, layoutSubkey(*m_paramGrid), *m_paramGrid);
    // Writes the values out now instead of leaving it to the settings object's later work.
    store->sync();
}

// An index outside the columns is ignored, and the column remembered before stays.
void TFaultekViewForm::failureGridTitleClicked(int column)
{
    if (column < 0 || column >= m_failureGrid->columnCount())
        return;
    // popup() returns at once and the choice arrives later through the menu's actions, so the
    // clicked column has to be kept in a member.
    m_titleColumn = &m_failureGrid->column(column);
    m_sortMenu->popup(QCursor::pos());
}

void TFaultekViewForm::setSortMarker(int marker)
{
    // the test is only that some register grid has the focus
    if (!frame::focusedRegisterGrid(this) || !m_titleColumn)
        return;
    // The column is looked up again because its index may have changed since the click; a negative
    // result means the grid does not have it.
    const int column = m_failureGrid->columnIndex(m_titleColumn);
    if (column < 0)
        return;
    m_failureGrid->setSortMarker(column, widgets::SortMarker(marker));
    // The notification leads back to sortMarkingChanged, which does the actual ordering.
    m_failureGrid->notifySortMarkersChanged();
}

// Takes either grid and tolerates null. The dataset is ordered by all the markers the grid holds
// now, not just the one changed last.
void TFaultekViewForm::sortMarkingChanged(widgets::DbGrid *grid)
{
    if (grid)
        failures::sortDataSetByMarkers(*grid);
}
