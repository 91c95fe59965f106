#include "recordviewform.h"

#include "history/historyform.h"

#include "doubledata.h"
#include "windowhost.h"

#include "data/dm.h"
#include "platform/db/dataset.h"
#include "platform/settings/formstorage.h"
#include "platform/ui/application.h"
#include <data/fields.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>
#include <platform/widgets/panes.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace data::fields;

namespace {

using B = widgets::DbNavigator::Button;

constexpr int kGridLeft = 246;
constexpr int kGridTop = 404;
constexpr int kMinGridHeight = 100;
constexpr int kFirstGridHeight = 145;
constexpr int kRightMargin = 30;
constexpr int kBottomMargin = 50;
// The least width of the signature box, the rightmost editor: below it the
// box scrolls sideways instead of squeezing the editors further.
constexpr int kLeastPodpis = 130;
constexpr int kPodpisLeft = 533;
constexpr int kDrawnInnerWidth = 760;

} // namespace

TRecordViewForm::TRecordViewForm(data::TDM &dm, ui::Dialogs &dialogs, frame::Frame &host, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
    , m_host(host)
{
    setObjectName(QStringLiteral("RecordViewForm"));
    // the history of the failure shown, by Ctrl+H or the form's context menu
    history::addHistoryAction(this, dm, dialogs, [&dm] { return &dm.cliFaultek; });
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setWindowTitle(QStringLiteral("Форма \"Отказ оборудования\""));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ---- the top strip: the failure navigator and the duplicate button
    m_navigatorStrip = new QWidget(this);
    m_navigatorStrip->setObjectName(QStringLiteral("Panel1"));
    m_navigatorStrip->setFixedHeight(31);
    auto *strip = new QHBoxLayout(m_navigatorStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    m_failureNavigator =
        widgets::makeNavigator(dialogs, &dm.srcFaultek, QStringLiteral("wwDBNavigator1"), m_navigatorStrip,
                               {
                                   {B::First, QStringLiteral("Первая строка")},
                                   {B::PriorPage, QStringLiteral("Предыдущие 10 строк")},
                                   {B::Prior, QStringLiteral("Предыдущая строка")},
                                   {B::Next, QStringLiteral("Следующая строка")},
                                   {B::NextPage, QStringLiteral("Следующие 10 строк")},
                                   {B::Last, QStringLiteral("Последняя строка")},
                                   {B::Insert, QStringLiteral("Добавить новую запись")},
                                   {B::Delete, QStringLiteral("Уничтожить запись")},
                                   {B::Cancel, QStringLiteral("Отменить изменения")},
                               });
    strip->addWidget(m_failureNavigator);
    m_duplicateButton = new QPushButton(m_navigatorStrip);
    m_duplicateButton->setObjectName(QStringLiteral("Button1"));
    m_duplicateButton->setFixedSize(92, 31);
    if (QAction *duplicate = host.action(frame::cmd::DoubleData)) {
        m_duplicateButton->setText(duplicate->text());
        m_duplicateButton->setEnabled(duplicate->isEnabled());
        connect(duplicate, &QAction::changed, m_duplicateButton, [this, duplicate] {
            m_duplicateButton->setText(duplicate->text());
            m_duplicateButton->setEnabled(duplicate->isEnabled());
        });
        connect(m_duplicateButton, &QPushButton::clicked, duplicate, &QAction::trigger);
    } else {
        m_duplicateButton->setText(QStringLiteral("Дубликат"));
        connect(m_duplicateButton, &QPushButton::clicked, this,
                [this] { ui::runGuarded(m_dialogs, [this] { failures::DoubleDataExecute(m_dm); }); });
    }
    strip->addWidget(m_duplicateButton);
    strip->addStretch(1);
    layout->addWidget(m_navigatorStrip);

    // ---- the editors, placed in a scroll box
    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("ScrollBox1"));
    m_scrollBox->setWidgetResizable(true);
    m_inner = new QWidget;
    m_inner->setMinimumHeight(kGridTop + kMinGridHeight + kBottomMargin);
    m_scrollBox->setWidget(m_inner);
    layout->addWidget(m_scrollBox, 1);

    auto *recNLabel = new QLabel(QStringLiteral("№"), m_inner);
    recNLabel->setObjectName(QStringLiteral("Label1"));
    recNLabel->move(10, 12);
    m_recN = new widgets::DbText(m_dialogs, m_inner);
    m_recN->setObjectName(QStringLiteral("DBText1"));
    m_recN->setDataField(&dm.srcFaultek, cliFaultek::RecN);
    m_recN->move(10, 32);

    m_date = new widgets::DbDateEdit(m_dialogs, m_inner);
    m_date->setObjectName(QStringLiteral("ComboDateFrom"));
    m_date->setDataField(&dm.srcFaultek, cliFaultek::NDate);
    m_date->setGeometry(177, 10, 139, m_date->sizeHint().height());
    addLabel(QStringLiteral("fcLabel5"), QStringLiteral("Дата"), m_date);

    m_reactor = addLookup(QStringLiteral("ComboReactor1"), cliFaultek::IReactor, 454, 11, 288);
    m_reactor->setLookup(&dm.cliReactor, cliReactor::ID_Reactor);
    m_reactor->setColumns({{cliReactor::Name_Reactor, 25}});
    addLabel(QStringLiteral("fcLabel1"), QStringLiteral("Расположение"), m_reactor);

    m_system = addLookup(QStringLiteral("ComboSystem"), cliFaultek::ISystem, 247, 50, 495);
    m_system->setLookup(&dm.cliSystem, cliSystem::ID_System);
    m_system->setColumns({{cliSystem::Name_System, 50}});
    addLabel(QStringLiteral("fcLabel2"), QStringLiteral("Категория"), m_system);

    m_group = addLookup(QStringLiteral("ComboGroupNaimen"), cliFaultek::IGroupNaimen, 247, 90, 495);
    m_group->setLookup(&dm.cliGroupNaimen, cliGroupNaimen::ID_GroupNaimen);
    m_group->setColumns({{cliGroupNaimen::Name_GroupNaimen, 50}});
    addLabel(QStringLiteral("fcLabel3"), QStringLiteral("Группа отказов"), m_group);

    m_naimen = addLookup(QStringLiteral("ComboNaimen"), cliFaultek::INaimen, 247, 129, 495);
    m_naimen->setLookup(&dm.cliNaimen, cliNaimen::ID_Naimen);
    m_naimen->setColumns({{cliNaimen::Name_Naimen, 50}});
    addLabel(QStringLiteral("fcLabel4"), QStringLiteral("Наименование"), m_naimen);

    // the text lists store the text itself and take a typed one
    m_exect = addLookup(QStringLiteral("ComboExectNaimen"), cliFaultek::ExectNaimen, 247, 169, 495);
    m_exect->setLookup(&dm.cliExect, cliExect::ExectNaimen);
    m_exect->setColumns({{cliExect::ExectNaimen, 50}});
    m_exect->setAcceptTypedText(true);
    addLabel(QStringLiteral("fcLabel8"), QStringLiteral("Уточненное\nнаименование"), m_exect);

    m_briefCase = addLookup(QStringLiteral("ComboBriefCase"), cliFaultek::BriefCase, 247, 208, 495);
    m_briefCase->setLookup(&dm.cliBriefCase, cliBriefCase::BriefCase);
    m_briefCase->setColumns({{cliBriefCase::BriefCase, 0}});
    m_briefCase->setAcceptTypedText(true);
    addLabel(QStringLiteral("fcLabel9"), QStringLiteral("Причина отказа"), m_briefCase);

    m_count = new widgets::DbSpinEdit(m_dialogs, m_inner);
    m_count->setObjectName(QStringLiteral("ComboNCountFrom"));
    m_count->setDataField(&dm.srcFaultek, cliFaultek::NCount);
    m_count->setSingleStep(1);
    m_count->setGeometry(246, 246, 139, m_count->sizeHint().height());
    addLabel(QStringLiteral("fcLabel10"), QStringLiteral("Колич."), m_count);

    m_podpis = addLookup(QStringLiteral("ComboPodpis"), cliFaultek::Podpis, kPodpisLeft, 247, 226);
    m_podpis->setLookup(&dm.cliPodpis, cliPodpis::Podpis);
    m_podpis->setColumns({{cliPodpis::Podpis, 15}});
    m_podpis->setAcceptTypedText(true);
    addLabel(QStringLiteral("fcLabel7"), QStringLiteral("Подпись"), m_podpis);

    m_action = addLookup(QStringLiteral("ComboAction"), cliFaultek::Action, 247, 287, 495);
    m_action->setLookup(&dm.cliAction, cliAction::Action);
    m_action->setColumns({{cliAction::Action, 50}});
    m_action->setAcceptTypedText(true);
    addLabel(QStringLiteral("fcLabel13"), QStringLiteral("Мероприятия по\nустранению"), m_action);

    m_document = addLookup(QStringLiteral("ComboDocument"), cliFaultek::IDocument, 247, 326, 495);
    m_document->setLookup(&dm.cliDocument, cliDocument::ID_Document);
    m_document->setColumns({{cliDocument::RegNumber, 10, QStringLiteral("Регистрационный номер")},
                            {cliDocument::Name_Document, 25, QStringLiteral("Наименование документа")}});
    m_document->setShowTitles(true);
    m_document->setShowGridLines(true);
    addLabel(QStringLiteral("fcLabel14"), QStringLiteral("Номер документа"), m_document);

    // ---- the parameter values
    m_paramLabel = new QLabel(QStringLiteral("Параметры отказа"), m_inner);
    m_paramLabel->setObjectName(QStringLiteral("fcLabel6"));
    m_paramLabel->move(247, 375);
    m_paramNavigator =
        widgets::makeNavigator(dialogs, &dm.srcFaultekParamValue, QStringLiteral("wwDBNavigator2"), m_inner,
                               {
                                   {B::First, QStringLiteral("Первая строка")},
                                   {B::PriorPage, QStringLiteral("Назад 10 строк")},
                                   {B::Prior, QStringLiteral("Предыдущая строка")},
                                   {B::Next, QStringLiteral("Следующая строка")},
                                   {B::NextPage, QStringLiteral("Следующие 10 строк")},
                                   {B::Last, QStringLiteral("Последняя строка")},
                                   {B::Insert, QStringLiteral("Добавить строку")},
                                   {B::Delete, QStringLiteral("Удалить строку")},
                                   {B::Cancel, QStringLiteral("Отменить ввод")},
                                   {B::SaveBookmark, QStringLiteral("Сделать закладку")},
                                   {B::RestoreBookmark, QStringLiteral("Перейти к закладке")},
                               });
    m_paramNavigator->move(463, 364);
    // narrower than this the box scrolls sideways: the signature box keeps
    // its least width and the parameter navigator stays whole
    m_inner->setMinimumWidth(
        std::max(kPodpisLeft + kLeastPodpis, m_paramNavigator->x() + m_paramNavigator->sizeHint().width())
        + kRightMargin);
    m_grid = new widgets::DbGrid(m_dialogs, m_inner);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataSource(&dm.srcFaultekParamValue);
    for (const data::FieldName &field : {cliFaultekParamValue::RecN, cliFaultekParamValue::LookupParam,
                                         cliFaultekParamValue::Value, cliFaultekParamValue::Dimention})
        m_grid->addColumn(field);
    QFont titleFont = m_grid->titleFont();
    titleFont.setPixelSize(13);
    m_grid->setTitleFont(titleFont);
    m_grid->setGeometry(kGridLeft, kGridTop, 492, kFirstGridHeight);
    m_widened = {m_reactor, m_system, m_group, m_naimen, m_exect, m_briefCase, m_podpis, m_action, m_document, m_grid};

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    auto *panel = new QLabel(m_statusBar);
    // as wide as the row count needs, never narrower than its place
    panel->setMinimumWidth(200);
    m_statusBar->addWidget(panel);
    layout->addWidget(m_statusBar);

    m_scrollBox->installEventFilter(this);
    // the editors follow the width the scroll box gives its content, which
    // is what the user sees of it: its own width less the frame and a
    // vertical scroll bar
    m_inner->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TRecordViewForm"));
    m_storage->setObjectName(QStringLiteral("FormStorage1"));
}

TRecordViewForm::~TRecordViewForm() = default;

// The same boxes as in m_widened, without the grid; a new lookup box has to be entered in both
// lists.
QList<widgets::DbLookupCombo *> TRecordViewForm::lookupCombos() const
{
    return {m_reactor, m_system, m_group, m_naimen, m_exect, m_briefCase, m_podpis, m_action, m_document};
}

// Needs an editor that already has its final left edge, top and height. The label is centred on
// the editor's height, also when its text has two lines.
QLabel *TRecordViewForm::addLabel(const QString &name, const QString &text, QWidget *editor)
{
    auto *label = new QLabel(text, m_inner);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The size must be known before the move, which subtracts the width: a label 80 wide for an
    // editor at 247 starts at 247 - 80 - 6 = 161.
    label->adjustSize();
    // right-aligned to end just before its editor
    label->move(editor->x() - label->width() - 6, editor->y() + (editor->height() - label->height()) / 2);
    return label;
}

widgets::DbLookupCombo *TRecordViewForm::addLookup(const QString &name, data::FieldName field, int left, int top,
                                                   int width)
{
    auto *box = new widgets::DbLookupCombo(m_dialogs, m_inner);
    box->setObjectName(name);
    box->setDataField(&m_dm.srcFaultek, field);
    box->setGeometry(left, top, width, box->sizeHint().height());
    return box;
}

QSize TRecordViewForm::sizeHint() const
{
    // the editors at the width they were drawn with, ending 30 pixels before
    // the box's right edge, room for a vertical scroll bar; the grid has its
    // first height of 145 pixels and 50 below it
    const int frame = 2 * m_scrollBox->frameWidth();
    const int bar = m_scrollBox->verticalScrollBar()->sizeHint().width();
    return {kDrawnInnerWidth + kRightMargin + frame + bar,
            m_navigatorStrip->height() + kGridTop + kFirstGridHeight + kBottomMargin + frame
                + m_statusBar->sizeHint().height()};
}

void TRecordViewForm::showEvent(QShowEvent *event)
{
    // the stored placement is restored by then (the storage sees the show first)
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    ui::runGuarded(m_dialogs, [this] { placementRestored(); });
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!frame)
        return;
    m_frame = frame;
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
        const bool was = before & Qt::WindowActive, is = now & Qt::WindowActive;
        if (!was && is && !m_linked) {
            ui::runGuarded(m_dialogs, [this] { FormActivate(); });
            m_linked = true;
        } else if (was && !is && m_linked) {
            // Turning to another application is not leaving the form: the
            // edit stays pending and the lists stay narrowed until another
            // window of this program takes over.
            if (!QApplication::activeWindow())
                return;
            m_linked = false;
            ui::runGuarded(m_dialogs, [this] { FormDeactivate(); });
        }
    });
    if (!frame->mdiArea())
        return;
    // Back from another application straight into another child window: the
    // form was not told it was left, so it lets go now, of its own links only
    // (the new window may have made its own already), and posts.
    connect(frame->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *child) {
        if (!child || child == m_frame || !m_linked)
            return;
        m_linked = false;
        ui::runGuarded(m_dialogs, [this] {
            if (m_dm.cliNaimen.masterSource() == &m_dm.srcFaultek
                && m_dm.cliSystemParam.masterSource() == &m_dm.srcFaultek)
                FormDeactivate();
            else if (m_dm.cliFaultek.active() && m_dm.cliFaultek.state() != db::DataSetState::Browse)
                m_dm.cliFaultek.post();
        });
    });
    if (frame->mdiArea()->activeSubWindow() == frame) {
        ui::runGuarded(m_dialogs, [this] { FormActivate(); });
        m_linked = true;
    }
}

// The links are dropped before the base class handles the close.
void TRecordViewForm::closeEvent(QCloseEvent *event)
{
    ui::runGuarded(m_dialogs, [this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TRecordViewForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before the first show the sizes are still provisional; FormStorage1RestorePlacement() does
    // the first fitting.
    if (m_shown)
        FormResize();
}

bool TRecordViewForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollBox && event->type() == QEvent::Resize && m_shown)
        FormResize();
    else if (watched == m_inner && event->type() == QEvent::Resize && m_shown)
        fitWidths();
    else if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        fitParamColumns();
    return QWidget::eventFilter(watched, event);
}

void TRecordViewForm::FormActivate()
{
    if (!m_dm.cliFaultek.active())
        m_dm.cliFaultek.open();
    if (!m_dm.cliFaultekParamValue.active())
        m_dm.cliFaultekParamValue.open();
    // the names of the failure's group only
    m_dm.cliNaimen.setMasterSource(&m_dm.srcFaultek);
    m_dm.cliNaimen.setIndexFieldNames(cliNaimen::IGroupNaimen.name);
    m_dm.cliNaimen.setMasterFields(cliNaimen::IGroupNaimen.name);
    // the parameters of the failure's category, by name
    m_dm.cliSystemParam.setMasterSource(&m_dm.srcFaultek);
    m_dm.cliSystemParam.setIndexFieldNames(data::fieldList({cliSystemParam::ISystem, cliSystemParam::LookParam}));
    m_dm.cliSystemParam.setMasterFields(cliFaultek::ISystem.name);
}

void TRecordViewForm::FormDeactivate()
{
    m_dm.cliNaimen.setMasterSource(nullptr);
    m_dm.cliNaimen.setIndexFieldNames(cliNaimen::Name_Naimen.name);
    m_dm.cliNaimen.setMasterFields("");
    m_dm.cliSystemParam.setMasterSource(nullptr);
    m_dm.cliSystemParam.setIndexFieldNames(cliSystemParam::LookParam.name);
    m_dm.cliSystemParam.setMasterFields("");
    // a pending failure does not outlive leaving the form
    if (m_dm.cliFaultek.active() && m_dm.cliFaultek.state() != db::DataSetState::Browse)
        m_dm.cliFaultek.post();
}

// Drops only the master links. It neither resets the index fields nor posts; both of these belong
// to FormDeactivate().
void TRecordViewForm::FormClose()
{
    m_dm.cliNaimen.setMasterFields("");
    m_dm.cliNaimen.setMasterSource(nullptr);
    m_dm.cliSystemParam.setMasterFields("");
    m_dm.cliSystemParam.setMasterSource(nullptr);
}

void TRecordViewForm::placementRestored()
{
    // the window keeps the font it has now as its own, and the grid follows it
    QFont own = m_grid->font();
    own.setResolveMask(QFont::AllPropertiesResolved);
    setFont(own);
    m_grid->setFont(QFont());
    fitWidths();
    const int h = m_scrollBox->height() - m_grid->y() - kBottomMargin;
    m_grid->resize(m_grid->width(), std::max(h, kMinGridHeight));
    fitParamColumns();
}

void TRecordViewForm::fitWidths()
{
    // The content is as wide as the visible part of the box, or its least
    // width, beyond which the box scrolls sideways; each editor ends the
    // same margin before its right edge.
    const int width = std::max(m_inner->width(), m_inner->minimumWidth());
    for (QWidget *w : std::as_const(m_widened))
        w->resize(std::max(width - w->x() - kRightMargin, kLeastPodpis), w->height());
}

void TRecordViewForm::fitParamColumns()
{
    // Number, value and unit keep what their titles and texts need; the
    // parameter's name takes the rest, so every column is in view.
    const int count = m_grid->columnCount();
    if (count < 4)
        return;
    const QFontMetrics titles(m_grid->titleFont());
    const int margins = 2 * m_grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_grid) + 8;
    auto needed = [&](int i, int letters) {
        return std::max(titles.horizontalAdvance(m_grid->columnTitle(i)) + margins, letters * m_grid->letterWidth());
    };
    const int number = needed(0, 4), value = needed(2, 10), unit = needed(3, 10);
    const int room = m_grid->viewport()->width();
    const int name = std::max(room - number - value - unit, needed(1, 10));
    m_grid->setColumnWidthPixels(0, number);
    m_grid->setColumnWidthPixels(1, name);
    m_grid->setColumnWidthPixels(2, value);
    m_grid->setColumnWidthPixels(3, unit);
}

// Runs for resizes of the form and of the scroll box, so one change of size may call it twice; the
// result depends only on the current sizes and comes out the same.
void TRecordViewForm::FormResize()
{
    // the editors stay anchored to the right edge
    fitWidths();
    const int h = m_scrollBox->height() - m_grid->y() - kBottomMargin;
    // The limit itself still counts as fitting: a box 554 high leaves exactly 100 pixels, and the
    // grid stays anchored to the bottom.
    if (h >= kMinGridHeight) {
        m_grid->resize(m_grid->width(), h);
        m_gridAnchoredBottom = true;
    } else {
        // too short: the grid keeps its least height and the box scrolls
        m_grid->resize(m_grid->width(), kMinGridHeight);
        m_gridAnchoredBottom = false;
    }
}
