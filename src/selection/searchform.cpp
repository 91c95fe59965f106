/*
 * Lets the user pick a grid column and a text, then moves that column's dataset to a matching
 * record. Construction builds the controls, registers two stored properties and fills the column
 * list from the target grid through FormCreate. Showing the window and choosing a column both run
 * ComboFieldListChange, which offers texts found in the chosen column; m_showing tells it which of
 * the two is happening. SearchExecute uses the same chosenEntry to find the dataset and field. The
 * positions of m_entries and of the column list must stay in step, since the list's index is used
 * directly to look up the entry.
 */
#include "searchform.h"

#include "pictures.h"

#include <data/dm.h>
#include <frame/frame.h>
#include <platform/db/dataset.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/actionbutton.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/panes.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Caps the distinct texts offered, not the records read: a column with only 3 different values is
// still walked to its last record.
constexpr int kMaxValues = 100;
constexpr int kMargin = 8;
constexpr int kModeButton = 25;
// Counted in characters, not pixels; it sets the minimum contents length of both combo boxes.
constexpr int kComboLetters = 28;

// Walks the dataset from its first record, under its order and filter, and
// comes back; the failure controls do not follow the walk.
QStringList firstDistinctTexts(db::DataSet &ds, const QString &fieldName, db::DataSource &srcFaultek)
{
    // Stays empty when the field is unknown or the dataset is not open, so the caller simply
    // offers no values.
    QStringList values;
    db::Field *field = ds.findField(fieldName.toStdString());
    if (!field || !ds.active())
        return values;
    const ui::WaitCursor wait;
    const db::Bookmark mark = ds.bookmark();
    srcFaultek.setEnabled(false);
    try {
        // The field object yields the value of the current record, so each step of the dataset
        // changes what asString returns. The size test stops the walk as soon as the hundredth
        // distinct text is in; texts keep the order in which they were first met.
        for (ds.first(); !ds.eof() && values.size() < kMaxValues; ds.next()) {
            const QString text = QString::fromStdString(field->asString());
            if (!values.contains(text))
                values.append(text);
        }
        if (ds.bookmarkValid(mark))
            ds.gotoBookmark(mark);
    } catch (...) {
        // A walk can throw, and the data source must not stay disabled then; the exception still
        // goes on to the caller.
        srcFaultek.setEnabled(true);
        throw;
    }
    srcFaultek.setEnabled(true);
    return values;
}

} // namespace

TSearchForm::TSearchForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *gridTarget, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(QStringLiteral("Поиск"));

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_columnLabel = new QLabel(QStringLiteral("Выберите колонку таблицы"), m_panel);
    m_columnLabel->setObjectName(QStringLiteral("Label1"));
    m_comboFieldList = new QComboBox(m_panel);
    m_comboFieldList->setObjectName(QStringLiteral("ComboFieldList"));
    m_comboFieldList->setEditable(false);
    m_textLabel = new QLabel(QStringLiteral("Введите строку поиска"), m_panel);
    m_textLabel->setObjectName(QStringLiteral("Label2"));
    m_comboSearch = new QComboBox(m_panel);
    m_comboSearch->setObjectName(QStringLiteral("ComboSearch"));
    m_comboSearch->setEditable(true);
    // Enter in an editable combo box would otherwise add the typed text to the list, which is
    // meant to hold only values read from the column.
    m_comboSearch->setInsertPolicy(QComboBox::NoInsert);
    // The search tells letters' case apart, so the completion does too: a
    // value in other letters never takes the place of the typed text.
    if (QCompleter *completer = m_comboSearch->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    // Long values must not widen the window; the list shows them whole.
    for (QComboBox *combo : {m_comboFieldList, m_comboSearch}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(kComboLetters);
        combo->view()->setTextElideMode(Qt::ElideNone);
    }
    m_columnLabel->setBuddy(m_comboFieldList);
    m_textLabel->setBuddy(m_comboSearch);

    // Both boxes keep equal margins left and right, whatever the width.
    auto *fields = new QVBoxLayout(m_panel);
    fields->setContentsMargins(kMargin, 6, kMargin, 4);
    fields->setSpacing(2);
    fields->addWidget(m_columnLabel);
    fields->addWidget(m_comboFieldList);
    fields->addSpacing(6);
    fields->addWidget(m_textLabel);
    fields->addWidget(m_comboSearch);

    auto *modes = new QActionGroup(this);
    // Exclusive, so checking one mode unchecks the other. SearchExecute relies on this and asks
    // only m_beginPart.
    modes->setExclusive(true);
    m_beginPart = new QAction(QStringLiteral("А.."), modes);
    m_beginPart->setObjectName(QStringLiteral("BeginPart"));
    m_beginPart->setToolTip(QStringLiteral("Искать совпадения от начала строки"));
    m_beginPart->setCheckable(true);
    m_beginPart->setChecked(true);
    m_exectPart = new QAction(QStringLiteral("А"), modes);
    m_exectPart->setObjectName(QStringLiteral("ExectPart"));
    m_exectPart->setToolTip(QStringLiteral("Искать точные совпадения"));
    m_exectPart->setCheckable(true);

    m_sbBeginPart = new QToolButton(this);
    m_sbBeginPart->setObjectName(QStringLiteral("sbBeginPart"));
    m_sbBeginPart->setDefaultAction(m_beginPart);
    m_sbBeginPart->setAutoRaise(true);
    m_sbExectPart = new QToolButton(this);
    m_sbExectPart->setObjectName(QStringLiteral("sbExectPart"));
    m_sbExectPart->setDefaultAction(m_exectPart);
    m_sbExectPart->setAutoRaise(true);
    // Setting the default action gives a button the action's text and icon, so the picture-only
    // look is applied after it.
    selection::showPictureOnly(*m_sbBeginPart, *m_beginPart, selection::matchModeIcon(selection::MatchMode::BeginPart));
    selection::showPictureOnly(*m_sbExectPart, *m_exectPart, selection::matchModeIcon(selection::MatchMode::ExectPart));

    m_search = new QAction(QStringLiteral("Искать"), this);
    m_search->setObjectName(QStringLiteral("Search"));
    m_search->setToolTip(QStringLiteral("Найти совпадение"));
    connect(m_search, &QAction::triggered, this, [this] { SearchExecute(); });
    m_cancelSearch = new QAction(QStringLiteral("Закрыть"), this);
    m_cancelSearch->setObjectName(QStringLiteral("CancelSearch"));
    m_cancelSearch->setToolTip(QStringLiteral("Закрыть окно поиска"));
    connect(m_cancelSearch, &QAction::triggered, this, [this] { frame::closeChildWindow(this); });

    m_searchButton = ui::actionButton(m_search, QStringLiteral("SearchButton"), this);
    m_searchButton->setDefault(true);
    m_closeButton = ui::actionButton(m_cancelSearch, QStringLiteral("CloseButton"), this);

    // The match modes on the left, the commands on the right, below the boxes.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(kMargin, 4, kMargin, kMargin);
    bottom->setSpacing(2);
    for (QToolButton *mode : {m_sbBeginPart, m_sbExectPart}) {
        mode->setFixedSize(kModeButton, kModeButton);
        bottom->addWidget(mode);
    }
    bottom->addStretch(1);
    bottom->addSpacing(kMargin);
    bottom->addWidget(m_searchButton);
    // The layout's own spacing of 2 is added to this 6, which makes the gap between the two
    // buttons equal to kMargin, 8.
    bottom->addSpacing(kMargin - 2);
    bottom->addWidget(m_closeButton);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_panel);
    outer->addLayout(bottom);
    outer->addStretch(1);

    connect(m_comboFieldList, &QComboBox::currentIndexChanged, this, [this] { ComboFieldListChange(); });

    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TSearchForm"));
    m_storage->addStoredProperty(
        QStringLiteral("ComboSearch.Text"), [this] { return QVariant(m_comboSearch->currentText()); },
        [this](const QVariant &v) { m_comboSearch->setEditText(v.toString()); });
    m_storage->addStoredProperty(
        QStringLiteral("ComboFieldList.ItemIndex"), [this] { return QVariant(m_comboFieldList->currentIndex()); },
        [this](const QVariant &v) {
            // A stored index can be beyond the present list: 5 with only 4 columns becomes -1, no
            // choice. A value that is not a number leaves the choice as it is. Unblocked, the
            // index change would run ComboFieldListChange outside a show, and that empties the
            // search text.
            bool ok = false;
            const int index = v.toInt(&ok);
            // the show runs the column change itself
            const QSignalBlocker block(m_comboFieldList);
            if (ok)
                m_comboFieldList->setCurrentIndex(index < m_comboFieldList->count() ? index : -1);
        });

    // Comes last because it fills the column combo box, which has to exist by then.
    FormCreate(gridTarget);
}

TSearchForm::~TSearchForm()
{
    // its values are read from the combo boxes, which go before it otherwise
    delete m_storage;
}

void TSearchForm::FormCreate(QWidget *gridTarget)
{
    m_comboFieldList->clear();
    m_entries.clear();
    if (!gridTarget)
        return;
    // The target may be the grid itself; otherwise the control that has the focus inside it is
    // tried. If neither gives a grid, the column list stays empty and each search ends in the
    // notice about missing criteria.
    widgets::DbGrid *grid = widgets::registerGridOf(gridTarget);
    if (!grid)
        grid = widgets::registerGridOf(gridTarget->focusWidget());
    if (!grid)
        return;
    m_grid = grid;
    // Adding the first item to an empty combo box makes it current and signals a change, which
    // would start a column change while the list is still being filled.
    const QSignalBlocker block(m_comboFieldList);
    for (int i = 0; i < grid->columnCount(); ++i) {
        if (!grid->column(i).visible)
            continue;
        db::Field *field = grid->columnField(i);
        // Hidden columns are skipped before both appends, so entry and list item share one index.
        // With columns A, hidden B and C, index 1 means C in both. The dataset is the field's own
        // where the column has a field, else the grid's, and may be null; chosenEntry turns such
        // an entry down.
        m_entries.append({grid->column(i).fieldName, field ? &field->dataSet() : grid->dataSet()});
        m_comboFieldList->addItem(grid->columnTitle(i));
    }
    // Undoes the automatic choice of the first item, so the window starts with no column chosen.
    m_comboFieldList->setCurrentIndex(-1);
}

const TSearchForm::Entry *TSearchForm::chosenEntry() const
{
    // The pointer returned leads into m_entries and stays valid because the list is not changed
    // after FormCreate. Index 0 and -1 both give nullptr; index 1 gives the second visible column.
    const int index = m_comboFieldList->currentIndex();
    // The first entry counts as no choice, like none at all.
    if (index <= 0 || index >= m_entries.size() || !m_entries[index].dataSet)
        return nullptr;
    return &m_entries[index];
}

void TSearchForm::ComboFieldListChange()
{
    const Entry *entry = chosenEntry();
    if (!entry)
        return;
    // Read before the clear, which also empties the edit text. Adding items to the empty box then
    // puts the first value into the edit line, so the text has to be set again after the items.
    const QString kept = m_comboSearch->currentText();
    m_comboSearch->clear();
    m_comboSearch->addItems(firstDistinctTexts(*entry->dataSet, entry->fieldName, m_dm.srcFaultek));
    // A change by the user starts a new text; the show keeps the restored one.
    m_comboSearch->setEditText(m_showing ? kept : QString());
}

void TSearchForm::SearchExecute()
{
    const Entry *entry = chosenEntry();
    // Taken as typed, without trimming: spaces count as part of the text sought.
    const QString text = m_comboSearch->currentText();
    if (!entry || text.isEmpty()) {
        m_dialogs.notice(QStringLiteral("Не заданы критерии поиска"));
        return;
    }
    db::DataSet &ds = *entry->dataSet;
    db::LocateOptions options;
    options.caseInsensitive = false;
    // With the begin mode on, "Ив" finds "Иванов"; with the exact mode it finds only "Ив". Letter
    // case counts in both, so "ив" finds neither.
    options.partialKey = m_beginPart->isChecked();
    if (ds.locate(entry->fieldName.toStdString(), {db::Value::fromText(text.toStdString())}, options))
        return;
    // Reached only when nothing matched. The notice names the column by its display label, or by
    // the field name if the dataset has no such field.
    const db::Field *field = ds.findField(entry->fieldName.toStdString());
    const QString label = field ? QString::fromStdString(field->displayLabel()) : entry->fieldName;
    m_dialogs.notice(QStringLiteral("Ничего не найдено.\rПоле: ") + label + QStringLiteral("\r")
                     + QStringLiteral("Строка: ") + text);
}

void TSearchForm::FormShow()
{
    // Marks the column change as part of the show, so the text already in the box survives it. The
    // flag is dropped on an exception too; left set, it would make later choices by the user keep
    // the old text.
    m_showing = true;
    try {
        ComboFieldListChange();
    } catch (...) {
        m_showing = false;
        throw;
    }
    m_showing = false;
}

void TSearchForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; they must not walk the dataset again.
    if (!event->spontaneous())
        FormShow();
}

void TSearchForm::keyPressEvent(QKeyEvent *event)
{
    // "Искать" is the window's default button: Enter that no control took
    // searches, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_search->isEnabled()) {
        // The keypad's Enter carries KeypadModifier, hence the mask in the test above; Shift+Enter
        // and the like go on to the base class. Triggering the action takes the same path as a
        // click on the button.
        event->accept();
        m_search->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TSearchForm::event(QEvent *event)
{
    // A system menu and a minimize button, but no maximize button.
    if (event->type() == QEvent::ParentChange) {
        // The event arrives once the new parent is set, so parentWidget is already the MDI frame
        // if the window was put into one. The frame's other flags are kept; under any other parent
        // nothing changes.
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget())) {
            frame->setWindowFlags((frame->windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::WindowSystemMenuHint
                                  | Qt::WindowMinimizeButtonHint);
        }
    }
    return QWidget::event(event);
}
