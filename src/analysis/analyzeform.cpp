/*
 * Shows the failure dataset in a grouping grid and saves the grid's rows to a file. The
 * constructor builds the grid, the popup menu and the placement storage, then setUpGrid binds the
 * grid to the data module's source and installs the text, painting and mouse hooks. A right click
 * comes back through groupingGridMouseUp, which picks the menu by what lies under the pointer.
 * Both save items end in SaveGridToFile, which keeps the chosen format in m_saveDialog from one
 * save to the next.
 */
#include "analyzeform.h"

#include "data/dm.h"

#include <data/fields.h>
#include <platform/export/writers.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/grouping/groupingsheet.h>
#include <platform/widgets/texts.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

using namespace data::fields;

namespace {

// The columns and what their group rows sum: counts, the number's sum, or nothing.
const struct {
    // The order of the entries is the order of the grid's columns, because setUpGrid pairs the two
    // by index.
    const char *field;
    widgets::SummaryType group;
} kColumns[] = {
    {cliFaultek::NDate.name, widgets::SummaryType::None},
    {cliFaultek::Reactor.name, widgets::SummaryType::Count},
    {cliFaultek::System.name, widgets::SummaryType::Count},
    {cliFaultek::GroupNaimen.name, widgets::SummaryType::Count},
    {cliFaultek::Naimen.name, widgets::SummaryType::Count},
    {cliFaultek::ExectNaimen.name, widgets::SummaryType::Count},
    {cliFaultek::BriefCase.name, widgets::SummaryType::Count},
    {cliFaultek::NCount.name, widgets::SummaryType::Sum},
    {cliFaultek::Action.name, widgets::SummaryType::Count},
    {cliFaultek::Document.name, widgets::SummaryType::None},
    {cliFaultek::DocRegN.name, widgets::SummaryType::None},
    {cliFaultek::Podpis.name, widgets::SummaryType::Count},
};

const QString kPanelPrompt = QStringLiteral("Перетяните колонку сюда для группирования по этой колонке");

// The dialog's filter ("text|mask|text|mask") as Qt's name filters.
QStringList nameFilters(const QString &filter)
{
    // Texts stand at even positions and masks at odd ones: the six parts of kSaveFilter give the
    // entries 0, 2 and 4. The masks can be dropped because each text repeats its own in brackets,
    // which is where Qt looks for it. A last text without a mask is left out.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i];
    return out;
}

} // namespace

// Both dm and dialogs are kept by reference, so they must outlive the form. The grid and the menu
// are its Qt children and are deleted with it.
TAnalyzeForm::TAnalyzeForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("AnalyzeForm"));
    setWindowTitle(QStringLiteral("Анализ статистики"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new widgets::GroupingGrid(m_dialogs, this);
    m_grid->setObjectName(QStringLiteral("dxDBGrid1"));
    m_grid->setAccessibleName(windowTitle());
    layout->addWidget(m_grid);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_saveSelectionItem = m_popup->addAction(QStringLiteral("Сохранить выделенное"));
    m_saveSelectionItem->setObjectName(QStringLiteral("N1"));
    m_saveAllItem = m_popup->addAction(QStringLiteral("Сохранить все"));
    m_saveAllItem->setObjectName(QStringLiteral("N2"));
    // over a group row the menu also opens and closes every group
    m_separator = m_popup->addSeparator();
    m_expandAll = m_popup->addAction(widgets::texts().grouping.expandAll);
    m_collapseAll = m_popup->addAction(widgets::texts().grouping.collapseAll);
    connect(m_saveSelectionItem, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { saveSelectionClicked(); }); });
    connect(m_saveAllItem, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { saveAllClicked(); }); });
    connect(m_expandAll, &QAction::triggered, this, [this] { m_grid->expandAll(); });
    connect(m_collapseAll, &QAction::triggered, this, [this] { m_grid->collapseAll(); });

    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TAnalyzeForm"));
    m_storage->setObjectName(QStringLiteral("FormStorage1"));

    setUpGrid();
}

TAnalyzeForm::~TAnalyzeForm() = default;

// The columns have to be set before the summaries and the sorting, since both of these address a
// column by its index.
void TAnalyzeForm::setUpGrid()
{
    m_grid->setDataSource(&m_dm.srcFaultek);
    QStringList fields;
    for (const auto &c : kColumns)
        fields << QString::fromLatin1(c.field);
    m_grid->setColumns(fields);
    // Column i takes its summary from kColumns[i], so the grid must not hold more columns than
    // that table or another order of them.
    for (int i = 0; i < m_grid->columnCount(); ++i)
        m_grid->setSummary(widgets::GroupingGrid::Place::GroupRow, i, kColumns[i].group);
    m_grid->sortBy(m_grid->columnOf(cliFaultek::Reactor), Qt::AscendingOrder, false);
    m_grid->setPreviewField(kPreviewField);
    m_grid->setCellTextHook(
        [](const widgets::GroupingGrid::CellContext &, QString &text) { groupingGridDrawCell(text); });
    m_grid->setPanelPrompt(kPanelPrompt);
    m_grid->setPanelPainter([this](QPainter &p, const QRect &r, const widgets::GroupingGrid &) {
        return groupingGridDrawBackground(p, r);
    });
    // The signal carries the position twice: pos is for the grid's hit test, global for placing
    // the menu on the screen.
    connect(m_grid, &widgets::GroupingGrid::mouseReleased, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint &pos, const QPoint &global) {
                ui::runGuarded(m_dialogs, [&] { groupingGridMouseUp(button, mods, pos, global); });
            });
}

void TAnalyzeForm::groupingGridDrawCell(QString &text)
{
    // Only the first match in exactly this case is replaced, and 5 is the length of "COUNT":
    // "COUNT=12" becomes "Колич=12", while "Count=12" stays as it is.
    const qsizetype at = text.indexOf(QLatin1String("COUNT"), 0, Qt::CaseSensitive);
    if (at >= 0)
        text.replace(at, 5, QStringLiteral("Колич"));
}

// Fills the panel with the brush the painter arrives with, so the caller chooses the colour. The
// prompt appears only while no column is grouped. In a panel 40 pixels high with a font height of
// 16 it starts 12 pixels below the top.
bool TAnalyzeForm::groupingGridDrawBackground(QPainter &painter, const QRect &rect)
{
    painter.fillRect(rect, painter.brush());
    if (m_grid->groupColumns().isEmpty()) {
        const QFontMetrics fm(painter.font());
        // the text's top half way down what the panel has left over: centred
        const int top = rect.top() + (rect.height() - fm.height()) / 2;
        painter.drawText(QRect(rect.left() + 10, top, rect.width() - 10, fm.height()), Qt::AlignLeft | Qt::AlignTop,
                         m_grid->panelPrompt());
    }
    return true;
}

// The form's own menu is asked first, then the one the grid reports. The grid's menu counts only
// while it is visible, so a menu that has been closed gives nullptr.
QMenu *TAnalyzeForm::shownMenu() const
{
    if (m_popup->isVisible())
        return m_popup;
    QMenu *menu = m_grid->openMenu();
    return menu && menu->isVisible() ? menu : nullptr;
}

void TAnalyzeForm::groupingGridMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos,
                                       const QPoint &globalPos)
{
    // Any held modifier key stops the menu too, so Ctrl with a right click opens nothing.
    if (button != Qt::RightButton || modifiers != Qt::NoModifier)
        return;
    using Area = widgets::GroupingGrid::Area;
    using Place = widgets::GroupingGrid::Place;
    const widgets::GroupingGrid::Hit hit = m_grid->hitTest(pos);
    // A negative column means that no column was hit. Such a click, like one on a column outside
    // the header and the footers, falls through to the form's own menu below.
    if (hit.column >= 0) {
        if (hit.area == Area::Header) {
            m_grid->popupMenu(m_grid->columnMenu(hit.column), globalPos);
            return;
        }
        if (hit.area == Area::GroupFooter) {
            // The group goes along with the column here, unlike for the grid footer, because a
            // column can have a footer in more than one group.
            m_grid->popupMenu(m_grid->summaryMenu(Place::GroupFooter, hit.column, hit.group), globalPos);
            return;
        }
        if (hit.area == Area::GridFooter) {
            m_grid->popupMenu(m_grid->summaryMenu(Place::GridFooter, hit.column), globalPos);
            return;
        }
    }
    // The same menu object serves every click, so the three entries are set both ways each time;
    // otherwise they would stay visible after a click on a group row.
    const bool overGroup = hit.area == Area::GroupRow;
    m_separator->setVisible(overGroup);
    m_expandAll->setVisible(overGroup);
    m_collapseAll->setVisible(overGroup);
    m_grid->popupMenu(m_popup, globalPos);
}

void TAnalyzeForm::saveSelectionClicked()
{
    SaveGridToFile(false);
}
void TAnalyzeForm::saveAllClicked()
{
    SaveGridToFile(true);
}

void TAnalyzeForm::SaveGridToFile(bool allRows)
{
    // The name starts again from "file1" at each save, but filterIndex is left alone, so the
    // dialog proposes the format accepted last.
    m_saveDialog.fileName = QStringLiteral("file1");
    m_saveDialog.filter = kSaveFilter;
    ui::SaveFileQuestion question;
    question.fileName = m_saveDialog.fileName;
    question.filters = nameFilters(m_saveDialog.filter);
    // The stored index counts from 1 and the question's from 0: a stored 3 is asked as 2, and an
    // answer of 2 is stored as 3 again.
    question.filterIndex = m_saveDialog.filterIndex - 1;
    question.confirmOverwrite = false; // an existing file is replaced without a question
    const std::optional<ui::SaveFileAnswer> answer = m_dialogs.saveFile(question);
    // Cancelling leaves before filterIndex is touched, so the earlier choice stands.
    if (!answer)
        return;
    m_saveDialog.fileName = answer->fileName;
    m_saveDialog.filterIndex = answer->filterIndex + 1;
    // These defaults serve the first entry and any index other than 2 or 3. The hypertext goes
    // into a file named txt, as the filter's mask says.
    exporting::Format format = exporting::Format::Html;
    QString extension = QStringLiteral("txt");
    if (m_saveDialog.filterIndex == 2) {
        format = exporting::Format::Xls;
        extension = QStringLiteral("xls");
    } else if (m_saveDialog.filterIndex == 3) {
        format = exporting::Format::Xml;
        extension = QStringLiteral("xml");
    }
    const QString path = exporting::withExtension(m_saveDialog.fileName, extension);
    ui::WaitCursor wait;
    // The sheet takes the opposite flag, whether to keep to the selection, hence the negation:
    // "save all" passes false.
    const widgets::GroupingSheet sheet(*m_grid, !allRows, windowTitle());
    QString error;
    // written beside the target and put in its place only when whole
    if (!exporting::saveSheet(format, sheet, path, &error))
        m_dialogs.error(error);
}
