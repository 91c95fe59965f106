#include "referencewindows.h"

#include "history/historyform.h"

#include <data/fields.h>
#include <data/dm.h>
#include <platform/settings/formstorage.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/fieldlistgrid.h>
#include <platform/widgets/panes.h>

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace data::fields;

namespace {

QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

// A column narrower than its title is widened to it, in letters, so that it
// stays whole when the window's font changes.
void fitTitles(widgets::DbGridBase *grid)
{
    const int letter = qMax(1, grid->letterWidth());
    for (int i = 0; i < grid->columnCount(); ++i) {
        const int wanted = int(grid->columnTitle(i).size()) + 2;
        if (grid->column(i).width / letter < wanted)
            grid->setColumnWidthLetters(i, wanted);
    }
}

// Navigator across the top, grid filling the rest.
void layOutSingleGrid(QWidget *window, QWidget *navigator, widgets::DbGridBase *grid)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fitTitles(grid);
    layout->addWidget(navigator, 0, Qt::AlignLeft);
    layout->addWidget(grid, 1);
}

void setUpWindow(QWidget *window, const QString &name, const QString &caption, int fontPixels, QSize size)
{
    window->setObjectName(name);
    window->setWindowTitle(caption);
    window->setFont(pixelFont(fontPixels));
    window->resize(size);
}

// The master panel keeps the height its splitter gave it.
void storePanelHeight(settings::FormStorage &storage, QWidget *panel)
{
    storage.addStoredProperty(
        QStringLiteral("Panel1.Height"), [panel] { return QVariant(panel->maximumHeight()); },
        [panel](const QVariant &value) {
            bool ok = false;
            const int height = value.toInt(&ok);
            if (ok && height > 0)
                panel->setFixedHeight(height);
        });
}

QString fontText(const QFont &font, const QColor &color)
{
    return font.toString() + QLatin1Char('|') + color.name(QColor::HexRgb);
}

// "История изменений" on a reference window: the current row of the grid in
// use (the focused one, else the first), from the shortcut and each grid's
// context menu.
QWidget *withHistory(QWidget *window, data::TDM &dm, ui::Dialogs &dialogs)
{
    const QList<widgets::DbGridBase *> grids = window->findChildren<widgets::DbGridBase *>();
    QAction *action = history::addHistoryAction(window, dm, dialogs, [window, grids]() -> db::DataSet * {
        widgets::DbGridBase *grid = grids.isEmpty() ? nullptr : grids.first();
        for (QWidget *w = frame::focusedControlOf(window); w; w = w->parentWidget())
            if (auto *focused = qobject_cast<widgets::DbGridBase *>(w)) {
                grid = focused;
                break;
            }
        return grid && grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    });
    for (widgets::DbGridBase *grid : grids) {
        if (auto *registerGrid = qobject_cast<widgets::DbGrid *>(grid)) {
            if (!registerGrid->popupMenu()) {
                auto *menu = new QMenu(window);
                menu->addAction(action);
                registerGrid->setPopupMenu(menu);
            }
        } else {
            grid->setContextMenuPolicy(Qt::ActionsContextMenu);
            grid->addAction(action);
        }
    }
    return window;
}

} // namespace

void registerReferenceWindows(frame::Frame &main, data::TDM &dm)
{
    data::TDM *data = &dm;
    frame::Frame *host = &main;
    auto systemParamRows = std::make_shared<RememberedRows>();
    auto groupNaimenRows = std::make_shared<RememberedRows>();
    ui::Dialogs &dialogs = main.dialogs();
    auto add = [&](frame::WindowId id, std::function<QWidget *()> make) {
        main.registerWindow(id,
                            [data, &dialogs, make = std::move(make)] { return withHistory(make(), *data, dialogs); });
    };
    add(frame::win::TReactorForm, [data, host] { return new TReactorForm(*data, host->dialogs()); });
    add(frame::win::TSystemForm, [data, host] { return new TSystemForm(*data, host->dialogs()); });
    add(frame::win::TParam, [data, host] { return new TParam(*data, host->dialogs()); });
    add(frame::win::TDimention, [data, host] { return new TDimention(*data, host->dialogs()); });
    add(frame::win::TDocumentForm, [data, host] { return new TDocumentForm(*data, host->dialogs()); });
    add(frame::win::TSystemParamForm,
        [data, host, systemParamRows] { return new TSystemParamForm(*data, host->dialogs(), systemParamRows); });
    add(frame::win::TGroupNaimenForm,
        [data, host, groupNaimenRows] { return new TGroupNaimenForm(*data, host->dialogs(), groupNaimenRows); });
}

// ---- locations

TReactorForm::TReactorForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
{
    setUpWindow(this, QStringLiteral("ReactorForm"), QStringLiteral("Таблица \"Расположения\""), 14, QSize(360, 300));
    navigator = widgets::makeNavigator(dialogs, &dm.srcReactor, QStringLiteral("wwDBNavigator1"), this);
    reactorGrid = new widgets::FieldListGrid(dialogs, this);
    reactorGrid->setObjectName(QStringLiteral("GridReactor"));
    reactorGrid->setDataSource(&dm.srcReactor);
    reactorGrid->setFieldList({{cliReactor::Name_Reactor, 25, QStringLiteral("Реактор")}});
    layOutSingleGrid(this, navigator, reactorGrid);

    storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TReactorForm"));
    // The font with its colour, as the font command sets them on the window.
    widgets::FieldListGrid *grid = reactorGrid;
    storage->addStoredProperty(
        QStringLiteral("GridReactor.Font"),
        [grid] { return QVariant(fontText(grid->font(), grid->palette().color(QPalette::Text))); },
        [this](const QVariant &value) {
            const QString text = value.toString();
            QFont font;
            if (!font.fromString(text.section(QLatin1Char('|'), 0, 0)))
                return;
            reactorGrid->setFont(font);
            m_storedFontColor = QColor::fromString(text.section(QLatin1Char('|'), 1));
        });
    storage->addStoredProperty(
        QStringLiteral("GridReactor.Color"), [grid] { return QVariant(grid->color().name(QColor::HexRgb)); },
        [grid](const QVariant &value) {
            const QColor color = QColor::fromString(value.toString());
            if (color.isValid())
                grid->setColor(color);
        });
    storage->addStoredProperty(
        QStringLiteral("GridReactor.TitleColor"), [grid] { return QVariant(grid->titleColor().name(QColor::HexRgb)); },
        [grid](const QVariant &value) {
            const QColor color = QColor::fromString(value.toString());
            if (color.isValid())
                grid->setTitleColor(color);
        });
    storage->addStoredProperty(
        QStringLiteral("GridReactor.TitleFont"), [grid] { return QVariant(grid->titleFont().toString()); },
        [grid](const QVariant &value) {
            // Titles that only followed the grid's font keep following it.
            QFont font;
            if (font.fromString(value.toString()) && font != grid->font())
                grid->setTitleFont(font);
        });
}

TReactorForm::~TReactorForm() = default;

void TReactorForm::showEvent(QShowEvent *event)
{
    // The stored settings were restored just before, at the first show.
    if (!m_shown) {
        m_shown = true;
        placementRestored();
    }
    QWidget::showEvent(event);
}

// The stored grid font becomes the window's, and the grid follows the
// window again, so the font command keeps working on it.
void TReactorForm::placementRestored()
{
    setFont(reactorGrid->font());
    reactorGrid->setFont(QFont());
    if (m_storedFontColor.isValid()) {
        QPalette palette = this->palette();
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, m_storedFontColor);
        setPalette(palette);
    }
}

// ---- single-grid windows

TSystemForm::TSystemForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
{
    setUpWindow(this, QStringLiteral("SystemForm"), QStringLiteral("Таблица \"Категории\""), 11, QSize(360, 300));
    navigator = widgets::makeNavigator(dialogs, &dm.srcSystem, QStringLiteral("wwDBNavigator1"), this);
    grid = new widgets::FieldListGrid(dialogs, this);
    grid->setObjectName(QStringLiteral("wwDBGrid1"));
    grid->setDataSource(&dm.srcSystem);
    layOutSingleGrid(this, navigator, grid);
    storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TSystemForm"));
}

TSystemForm::~TSystemForm() = default;

TParam::TParam(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
{
    setUpWindow(this, QStringLiteral("Param"), QStringLiteral("Таблица \"Параметры\""), 11, QSize(440, 300));
    navigator = widgets::makeNavigator(dialogs, &dm.srcParam, QStringLiteral("wwDBNavigator1"), this);
    grid = new widgets::DbGrid(dialogs, this);
    grid->setObjectName(QStringLiteral("DBGridEh1"));
    grid->setDataSource(&dm.srcParam);
    grid->addColumn(cliParam::Name_Param);
    grid->addColumn(cliParam::Dimention);
    layOutSingleGrid(this, navigator, grid);
    storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TParam"));
}

TParam::~TParam() = default;

TDimention::TDimention(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
{
    setUpWindow(this, QStringLiteral("Dimention"), QStringLiteral("Таблица \"Размерность\""), 11, QSize(300, 300));
    navigator = widgets::makeNavigator(dialogs, &dm.srcDimention, QStringLiteral("wwDBNavigator1"), this);
    grid = new widgets::FieldListGrid(dialogs, this);
    grid->setObjectName(QStringLiteral("wwDBGrid1"));
    grid->setDataSource(&dm.srcDimention);
    grid->setFieldList({{cliDimention::Name_Dimention, 10, QStringLiteral("Размерность")}});
    layOutSingleGrid(this, navigator, grid);
    storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TDimention"));
}

TDimention::~TDimention() = default;

TDocumentForm::TDocumentForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
{
    setUpWindow(this, QStringLiteral("DocumentForm"), QStringLiteral("Таблица \"Документы\""), 11, QSize(520, 300));
    navigator = widgets::makeNavigator(dialogs, &dm.srcDocument, QStringLiteral("wwDBNavigator1"), this);
    grid = new widgets::DbGrid(dialogs, this);
    grid->setObjectName(QStringLiteral("DBGridEh1"));
    grid->setDataSource(&dm.srcDocument);
    grid->addColumn(cliDocument::RegNumber);
    grid->addColumn(cliDocument::Name_Document);
    layOutSingleGrid(this, navigator, grid);
    storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TDocumentForm"));
}

TDocumentForm::~TDocumentForm() = default;

// ---- master-detail windows

MasterDetailForm::MasterDetailForm(const Link &link, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                                   QWidget *parent)
    : QWidget(parent)
    , m_dialogs(dialogs)
    , m_link(link)
    , m_remembered(std::move(remembered))
{
}

MasterDetailForm::~MasterDetailForm() = default;

void MasterDetailForm::build(const QString &upperHeading, const QString &lowerHeading, bool navigatorInPanel)
{
    db::DataSource *masterSource = m_link.masterSource;
    masterPanel = new QWidget(this);
    masterPanel->setObjectName(QStringLiteral("Panel1"));
    masterPanel->setFixedHeight(160);
    masterHeading = widgets::makeHeading(upperHeading, QStringLiteral("Label1"), 13, masterPanel);
    masterGrid = new widgets::DbGrid(m_dialogs, masterPanel);
    masterGrid->setObjectName(QStringLiteral("DBGridEh2"));
    masterGrid->setDataSource(masterSource);
    masterNavigator = widgets::makeNavigator(m_dialogs, masterSource, QStringLiteral("wwDBNavigator2"),
                                             navigatorInPanel ? masterPanel : this);
    auto *panelLayout = new QVBoxLayout(masterPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(2);
    panelLayout->addWidget(masterHeading);
    panelLayout->addWidget(masterGrid, 1);
    if (navigatorInPanel)
        panelLayout->addWidget(masterNavigator, 0, Qt::AlignLeft);

    splitter = new widgets::PanelSplitter(masterPanel, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    detailHeading = widgets::makeHeading(lowerHeading, QStringLiteral("Label2"), 13, this);
    detailGrid = new widgets::DbGrid(m_dialogs, this);
    detailGrid->setObjectName(QStringLiteral("DBGridEh1"));
    detailGrid->setDataSource(m_link.detailSource);
    detailNavigator = widgets::makeNavigator(m_dialogs, m_link.detailSource, QStringLiteral("wwDBNavigator1"), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(masterPanel);
    if (!navigatorInPanel)
        layout->addWidget(masterNavigator, 0, Qt::AlignLeft);
    layout->addWidget(splitter);
    layout->addWidget(detailHeading);
    layout->addWidget(detailGrid, 1);
    layout->addWidget(detailNavigator, 0, Qt::AlignLeft);
}

void MasterDetailForm::FormActivate()
{
    db::DataSet &detail = *m_link.detail;
    detail.setMasterSource(m_link.masterSource);
    detail.setIndexFieldNames(m_link.linkedOrder);
    detail.setMasterFields(m_link.masterFields);
    // A remembered row that is gone or outside the master's rows stays where it is.
    if (!m_remembered->master.isNull()) {
        try {
            m_link.masterSource->dataSet()->gotoBookmark(m_remembered->master);
        } catch (...) {
            // the remembered row is gone: the cursor stays on the row it is on
        }
    }
    if (!m_remembered->detail.isNull()) {
        try {
            detail.gotoBookmark(m_remembered->detail);
        } catch (...) {
            // gone, or outside the master's rows: the cursor stays where it is
        }
    }
}

void MasterDetailForm::FormDeactivate()
{
    db::DataSet &detail = *m_link.detail;
    m_remembered->master = m_link.masterSource->dataSet()->bookmark();
    m_remembered->detail = detail.bookmark();
    detail.setMasterSource(nullptr);
    detail.setIndexFieldNames(m_link.unlinkedOrder);
    detail.setMasterFields(std::string());
}

void MasterDetailForm::closeEvent(QCloseEvent *event)
{
    db::DataSet &detail = *m_link.detail;
    // Closed while active, the window is left as surely as by switching away:
    // its rows are remembered for the next opening.
    if (detail.masterSource() == m_link.masterSource) {
        m_remembered->master = m_link.masterSource->dataSet()->bookmark();
        m_remembered->detail = detail.bookmark();
    }
    detail.setMasterFields(std::string());
    detail.setMasterSource(nullptr);
    QWidget::closeEvent(event);
}

TSystemParamForm::TSystemParamForm(data::TDM &dm, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                                   QWidget *parent)
    : MasterDetailForm({&dm.cliSystemParam, &dm.srcSystemParam, &dm.srcSystem,
                        data::fieldList({cliSystemParam::ISystem, cliSystemParam::LookParam}),
                        cliSystem::ID_System.name, cliSystemParam::LookParam.name},
                       dialogs, std::move(remembered), parent)
{
    setUpWindow(this, QStringLiteral("SystemParamForm"), QStringLiteral("Таблица \"Параметры по категориям\""), 11,
                QSize(480, 440));
    build(QStringLiteral("Категория отказа"), QStringLiteral("Параметры в данной категории"), true);
    masterGrid->addColumn(cliSystem::Name_System);
    detailGrid->addColumn(cliSystemParam::Param);
    detailGrid->addColumn(cliSystemParam::Dimention);
    fitTitles(masterGrid);
    fitTitles(detailGrid);
    storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TSystemParamForm"));
    storePanelHeight(*storage, masterPanel);
}

TSystemParamForm::~TSystemParamForm() = default;

TGroupNaimenForm::TGroupNaimenForm(data::TDM &dm, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                                   QWidget *parent)
    : MasterDetailForm({&dm.cliNaimen, &dm.srcNaimen, &dm.srcGroupNaimen,
                        data::fieldList({cliNaimen::IGroupNaimen, cliNaimen::Name_Naimen}),
                        cliGroupNaimen::ID_GroupNaimen.name, cliNaimen::Name_Naimen.name},
                       dialogs, std::move(remembered), parent)
{
    setUpWindow(this, QStringLiteral("GroupNaimenForm"), QStringLiteral("Таблица \"Группы наименований\""), 11,
                QSize(480, 440));
    build(QStringLiteral("Группы наименований отказов"), QStringLiteral("Наименования отказов в данной группе"), false);
    masterGrid->addColumn(cliGroupNaimen::Name_GroupNaimen);
    detailGrid->addColumn(cliNaimen::Name_Naimen);
    fitTitles(masterGrid);
    fitTitles(detailGrid);
    storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TGroupNaimenForm"));
    storePanelHeight(*storage, masterPanel);
}

TGroupNaimenForm::~TGroupNaimenForm() = default;
