/*
 * Lets the user describe a failure in sixteen editors and narrows the failure records to the
 * matching ones. Fifteen editors are bound to one record of a private dataset; the parameter value
 * is a plain line edit and is handled apart from the rest. On apply, the texts shown in the
 * editors and the checked match mode go through buildBasicFilter, and the two resulting
 * expressions are handed to the data module. Saved settings come back through setEntryValue, which
 * writes the private record and not the widgets. The record must therefore exist before the
 * editors, and the editors before the settings.
 */
#include "filterform.h"

#include "pictures.h"

#include "filterapply.h"

#include <data/fields.h>
#include <data/dm.h>
#include <frame/frame.h>
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/errors.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/actionbutton.h>
#include <platform/ui/actionupdater.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>

#include <QAction>
#include <QActionGroup>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace data::fields;

using selection::BasicEntryTexts;
using selection::MatchMode;

namespace {

// The private record's fields, one per editor.
const char *const kEditorNames[selection::BasicEntryCount] = {
    "ComboReactor",     "ComboSystem",    "ComboDateFrom",   "ComboDateTo",    "ComboGroupNaimen", "ComboNaimen",
    "ComboExectNaimen", "ComboBriefCase", "ComboNCountFrom", "ComboNCountTo",  "ComboAction",      "ComboDocument",
    "ComboPodpis",      "ComboParam",     "ComboValue",      "ComboDimention",
};

// Indexed by BasicEntry like kEditorNames, so a change to the enum's order has to be made in both
// tables. "по" stands twice because it labels the upper bound of a range, between the two editors
// of one row.
const char *const kLabels[selection::BasicEntryCount] = {
    "Расположение",
    "Категория",
    "Дата           c",
    "по",
    "Группа отказов",
    "Наименование отказа",
    "Уточненное наименование отказа",
    "Причина отказа",
    "Количество    c",
    "по",
    "Мероприятия по устранению отказа",
    "Документ (регистрационный номер)",
    "Подпись",
    "Наименование параметра",
    "Значение параметра",
    "Размерность параметра",
};

// Decides both the field type in entryDefinition and the place in the grid, so the two cannot
// disagree about which entries are dates.
bool isDateEntry(int entry)
{
    return entry == selection::EntryDateFrom || entry == selection::EntryDateTo;
}
bool isCountEntry(int entry)
{
    return entry == selection::EntryNCountFrom || entry == selection::EntryNCountTo;
}

// Describes the private record: one field per entry, under the name from kEditorNames. The
// editors' setDataField calls and setEntryValue look the fields up by these same names.
std::vector<db::FieldDef> entryDefinition()
{
    std::vector<db::FieldDef> defs;
    for (int entry = 0; entry < selection::BasicEntryCount; ++entry) {
        // A fresh definition on each pass, so the size of a text field does not carry over to a
        // date or count field after it.
        db::FieldDef d;
        d.name = kEditorNames[entry];
        if (isDateEntry(entry)) {
            d.type = db::DataType::Date;
        } else if (isCountEntry(entry)) {
            d.type = db::DataType::Int32;
        } else {
            d.type = db::DataType::String;
            d.size = 250;
        }
        defs.push_back(d);
    }
    return defs;
}

// With the action as its default the button takes over the action's enabled and checked state and
// triggers it on a click, so no connection is made here. The parent widget owns the button.
QToolButton *speedButton(QAction *action, const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFixedSize(25, 25);
    return button;
}

// Having the group as parent is enough to make the action a member of it, so the exclusive group
// unchecks the other modes when this one is checked.
QAction *modeAction(const char *name, const QString &text, const QString &hint, QActionGroup *group)
{
    auto *action = new QAction(text, group);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    action->setCheckable(true);
    return action;
}

} // namespace

// The order of the steps matters: the private record is ready before the editors bind to it, the
// editors and mode actions exist before createStoredValues captures them, and the updater exists
// before the listener that calls it can run.
TFilterForm::TFilterForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_dialogs(dialogs)
    , m_entries(std::make_unique<db::DataSet>("FilterEntries"))
    , m_entrySource(std::make_unique<db::DataSource>())
{
    setObjectName(QStringLiteral("FilterForm"));
    setWindowTitle(QStringLiteral("Фильтр"));
    resize(480, 560);

    // The definition is set first because createDataSet builds the fields from it.
    m_entries->setStoredDefinition(entryDefinition());
    m_entries->createDataSet();
    // The single record is added before the insert hook is set, because that hook refuses any new
    // record. Posting it leaves the dataset out of edit state, as setEntryValue and
    // ClearAllExecute expect.
    m_entries->append();
    m_entries->post();
    // one record only: the main window's record commands may reach it
    // through a focused editor, but cannot add or remove one
    m_entries->beforeInsert = [](db::DataSet &) { throw db::Abort(); };
    m_entries->beforeDelete = [](db::DataSet &) { throw db::Abort(); };
    m_entrySource->setDataSet(m_entries.get());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The buttons and editors live in this inner widget and not directly in the form, so that the
    // destructor can delete them all at once while the private record still exists.
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(4, 2, 4, 4);

    // top bar: clear, the three match modes, cancel
    m_clearAll = new QAction(QStringLiteral("Очистить все"), this);
    m_clearAll->setObjectName(QStringLiteral("ClearAll"));
    m_clearAll->setToolTip(QStringLiteral("Очистить все"));
    // The command runs inside runGuarded with this window's dialogs; ClearAllExecute itself
    // catches nothing.
    connect(m_clearAll, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { ClearAllExecute(); }); });
    auto *modes = new QActionGroup(this);
    modes->setExclusive(true);
    m_beginPart =
        modeAction("BeginPart", QStringLiteral("А.."), QStringLiteral("Искать совпадения от начала строки"), modes);
    m_middlePart = modeAction("MiddlePart", QStringLiteral("..А.."), QStringLiteral("Искать совпадения везде"), modes);
    m_exectPart = modeAction("ExectPart", QStringLiteral("А"), QStringLiteral("Искать точные совпадения"), modes);
    // The mode for a first run. A mode restored from the settings replaces it, as the group allows
    // one checked action only.
    m_beginPart->setChecked(true);
    m_cancelFilter = new QAction(QStringLiteral("Убрать фильтрацию"), this);
    m_cancelFilter->setObjectName(QStringLiteral("CancelFilter"));
    m_cancelFilter->setToolTip(QStringLiteral("Убрать фильтрацию"));
    connect(m_cancelFilter, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { CancelFilterExecute(); }); });

    auto *top = new QHBoxLayout;
    top->setSpacing(1);
    m_sbClearAll = speedButton(m_clearAll, "sbClearAll", m_body);
    m_sbBeginPart = speedButton(m_beginPart, "sbBeginPart", m_body);
    m_sbMiddlePart = speedButton(m_middlePart, "sbMiddlePart", m_body);
    m_sbExectPart = speedButton(m_exectPart, "sbExectPart", m_body);
    m_sbCancelFilter = speedButton(m_cancelFilter, "sbCancelFilter", m_body);
    // pictures only; the texts are their hints
    selection::showPictureOnly(*m_sbClearAll, *m_clearAll, selection::clearAllIcon());
    selection::showPictureOnly(*m_sbBeginPart, *m_beginPart, selection::matchModeIcon(selection::MatchMode::BeginPart));
    selection::showPictureOnly(*m_sbMiddlePart, *m_middlePart,
                               selection::matchModeIcon(selection::MatchMode::MiddlePart));
    selection::showPictureOnly(*m_sbExectPart, *m_exectPart, selection::matchModeIcon(selection::MatchMode::ExectPart));
    selection::showPictureOnly(*m_sbCancelFilter, *m_cancelFilter, selection::cancelFilterIcon());
    top->addWidget(m_sbClearAll);
    top->addSpacing(8);
    top->addWidget(m_sbBeginPart);
    top->addWidget(m_sbMiddlePart);
    top->addWidget(m_sbExectPart);
    top->addSpacing(8);
    top->addWidget(m_sbCancelFilter);
    top->addStretch(1);
    bodyLayout->addLayout(top);

    // Adds the editor grid to the body's layout at this point, which places it between the top bar
    // above and the bottom bar added below.
    createEditors(m_body);

    // bottom bar
    m_applyFilter = new QAction(QStringLiteral("Применить"), this);
    m_applyFilter->setObjectName(QStringLiteral("ApplyFilter"));
    m_applyFilter->setToolTip(QStringLiteral("Применить фильтр"));
    connect(m_applyFilter, &QAction::triggered, this,
            [this] { ui::runGuarded(m_dialogs, [this] { ApplyFilterExecute(); }); });
    m_closeFilter = new QAction(QStringLiteral("Закрыть"), this);
    m_closeFilter->setObjectName(QStringLiteral("CloseFilter"));
    m_closeFilter->setToolTip(QStringLiteral("Закрыть окно фильтра"));
    connect(m_closeFilter, &QAction::triggered, this, [this] { frame::closeChildWindow(this); });
    m_applyButton = ui::actionButton(m_applyFilter, QStringLiteral("ApplyButton"), m_body);
    m_closeButton = ui::actionButton(m_closeFilter, QStringLiteral("CloseButton"), m_body);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_applyButton);
    bottom->addWidget(m_closeButton);
    bodyLayout->addStretch(1);
    bodyLayout->addLayout(bottom);

    // CancelFilter follows the failure dataset's filtering, whichever window changed it.
    m_updater = new ui::ActionUpdater(this);
    // The condition is asked again at each update: the command is enabled while the failure
    // dataset is filtered and disabled otherwise.
    m_updater->add(m_cancelFilter, [this] { return m_dm.cliFaultek.filtered(); });
    // The source belongs to the data module, and the callback captures this window, so the
    // returned number is kept for the destructor to remove it by.
    m_filterListener = m_dm.srcFaultek.addListener([this](db::DataEvent e, db::Field *) {
        if (e == db::DataEvent::DataSetChanged)
            m_updater->requestUpdate();
    });

    // Needs the mode actions and the filled m_editors table, both of which its callbacks capture.
    createStoredValues();
    m_updater->updateNow();
}

TFilterForm::~TFilterForm()
{
    // Removed first, so that a change of the failure dataset during the teardown cannot reach the
    // updater of a half-destroyed window.
    m_dm.srcFaultek.removeListener(m_filterListener);
    // The settings are read from the editors, and the editors listen to the
    // private record: both go before the record does.
    delete m_storage;
    // Left to Qt, the child widgets would go only in the QWidget destructor, which runs after
    // m_entrySource and m_entries have already been destroyed.
    delete m_body;
}

// Creates the editors kind by kind, puts each into m_editors under its entry number, and only then
// lays them out in entry order. The layout loop does not test for null, so a new entry needs an
// editor before that loop is reached.
void TFilterForm::createEditors(QWidget *body)
{
    // One drop-down editor: the data module's dataset its rows come from, the field whose text
    // becomes the entry, and the columns shown in the list.
    struct LookupSpec {
        int entry;
        db::DataSet *list;
        const char *valueField;
        QList<widgets::DbLookupCombo::Column> columns;
    };
    // The value field need not be the only column. The document list, for example, shows the
    // registration number and the name, but the entry takes the number; the parameter list
    // likewise shows the dimension beside the name it yields.
    const LookupSpec lookups[] = {
        {selection::EntryReactor,
         &m_dm.cliReactor,
         cliReactor::Name_Reactor.name,
         {{cliReactor::Name_Reactor, 25, "Реактор"}}},
        {selection::EntrySystem,
         &m_dm.cliSystem,
         cliSystem::Name_System.name,
         {{cliSystem::Name_System, 50, "Система"}}},
        {selection::EntryGroupNaimen,
         &m_dm.cliGroupNaimen,
         cliGroupNaimen::Name_GroupNaimen.name,
         {{cliGroupNaimen::Name_GroupNaimen, 50, "Группа отказов"}}},
        {selection::EntryNaimen,
         &m_dm.cliNaimen,
         cliNaimen::Name_Naimen.name,
         {{cliNaimen::Name_Naimen, 50, "Наименование отказа"}}},
        {selection::EntryExectNaimen,
         &m_dm.cliExect,
         cliExect::ExectNaimen.name,
         {{cliExect::ExectNaimen, 50, "ExectNaimen"}}},
        {selection::EntryBriefCase,
         &m_dm.cliBriefCase,
         cliBriefCase::BriefCase.name,
         {{cliBriefCase::BriefCase, 50, "BriefCase"}}},
        {selection::EntryAction, &m_dm.cliAction, cliAction::Action.name, {{cliAction::Action, 50, "Action"}}},
        {selection::EntryDocument,
         &m_dm.cliDocument,
         cliDocument::RegNumber.name,
         {{cliDocument::RegNumber, 10, "Регистрационный номер"},
          {cliDocument::Name_Document, 25, "Наименование документа"}}},
        {selection::EntryPodpis, &m_dm.cliPodpis, cliPodpis::Podpis.name, {{cliPodpis::Podpis, 15, "Подпись"}}},
        {selection::EntryParam,
         &m_dm.cliParam,
         cliParam::Name_Param.name,
         {{cliParam::Name_Param, 35, "Наименование параметра"}, {cliParam::Dimention, 10, "Размерность"}}},
        {selection::EntryDimention,
         &m_dm.cliDimention,
         cliDimention::Name_Dimention.name,
         {{cliDimention::Name_Dimention, 10, "Размерность"}}},
    };
    for (const LookupSpec &lookup : lookups) {
        auto *combo = new widgets::DbLookupCombo(m_dialogs, body);
        combo->setObjectName(QString::fromLatin1(kEditorNames[lookup.entry]));
        // Binding by the same name as the object name ties the editor to its field of the private
        // record, not to the dataset the list comes from.
        combo->setDataField(m_entrySource.get(), QString::fromLatin1(kEditorNames[lookup.entry]));
        combo->setLookup(lookup.list, QString::fromLatin1(lookup.valueField));
        combo->setColumns(lookup.columns);
        combo->setShowTitles(true);
        // The text need not be a value from the list, since a fragment such as the beginning of a
        // name is just what the BeginPart and MiddlePart modes search for.
        combo->setAcceptTypedText(true);
        m_editors[size_t(lookup.entry)] = combo;
    }
    for (int entry : {selection::EntryDateFrom, selection::EntryDateTo}) {
        auto *edit = new widgets::DbDateEdit(m_dialogs, body);
        edit->setObjectName(QString::fromLatin1(kEditorNames[entry]));
        edit->setDataField(m_entrySource.get(), QString::fromLatin1(kEditorNames[entry]));
        m_editors[size_t(entry)] = edit;
    }
    for (int entry : {selection::EntryNCountFrom, selection::EntryNCountTo}) {
        auto *spin = new widgets::DbSpinEdit(m_dialogs, body);
        spin->setObjectName(QString::fromLatin1(kEditorNames[entry]));
        spin->setDataField(m_entrySource.get(), QString::fromLatin1(kEditorNames[entry]));
        spin->setSingleStep(1);
        m_editors[size_t(entry)] = spin;
    }
    // Not bound to the private record. That is why storing, restoring and clearing this text each
    // have a branch or a line of their own.
    m_comboValue = new QLineEdit(body);
    m_comboValue->setObjectName(QStringLiteral("ComboValue"));
    m_editors[selection::EntryValue] = m_comboValue;

    // The cast is unchecked, so it holds only for entries created from the lookups table above. An
    // entry moved to another kind of editor must leave this list too.
    auto lookup = [this](int entry) { return static_cast<widgets::DbLookupCombo *>(m_editors[size_t(entry)]); };
    m_comboReactor = lookup(selection::EntryReactor);
    m_comboSystem = lookup(selection::EntrySystem);
    m_comboGroupNaimen = lookup(selection::EntryGroupNaimen);
    m_comboNaimen = lookup(selection::EntryNaimen);
    m_comboExectNaimen = lookup(selection::EntryExectNaimen);
    m_comboBriefCase = lookup(selection::EntryBriefCase);
    m_comboAction = lookup(selection::EntryAction);
    m_comboDocument = lookup(selection::EntryDocument);
    m_comboPodpis = lookup(selection::EntryPodpis);
    m_comboParam = lookup(selection::EntryParam);
    m_comboDimention = lookup(selection::EntryDimention);
    m_comboDateFrom = static_cast<widgets::DbDateEdit *>(m_editors[selection::EntryDateFrom]);
    m_comboDateTo = static_cast<widgets::DbDateEdit *>(m_editors[selection::EntryDateTo]);
    m_comboNCountFrom = static_cast<widgets::DbSpinEdit *>(m_editors[selection::EntryNCountFrom]);
    m_comboNCountTo = static_cast<widgets::DbSpinEdit *>(m_editors[selection::EntryNCountTo]);

    // Top to bottom; a range takes one row: "from" editor, "по", "to" editor.
    auto *grid = new QGridLayout;
    // Columns 1 and 3 grow alike, which keeps the two editors of a range equally wide.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    int row = 0;
    for (int entry = 0; entry < selection::BasicEntryCount; ++entry) {
        auto *label = new QLabel(QString::fromUtf8(kLabels[entry]), body);
        // The names count from 1, so entry 0 gets Label1 and entry 15 gets Label16.
        label->setObjectName(QStringLiteral("Label") + QString::number(entry + 1));
        label->setBuddy(m_editors[size_t(entry)]);
        m_labels[size_t(entry)] = label;
        // An upper bound goes back to the row of its lower bound. EntryDateFrom, for example, is
        // placed in row 2 and row becomes 3; EntryDateTo takes it back to 2, fills columns 2 and
        // 3, and row is 3 again for the next entry. This works only while each "to" entry directly
        // follows its "from" entry in the enum.
        if (entry == selection::EntryDateTo || entry == selection::EntryNCountTo) {
            --row;
            grid->addWidget(label, row, 2);
            grid->addWidget(m_editors[size_t(entry)], row, 3);
        } else if (isDateEntry(entry) || isCountEntry(entry)) {
            grid->addWidget(label, row, 0);
            grid->addWidget(m_editors[size_t(entry)], row, 1);
        } else {
            grid->addWidget(label, row, 0);
            // Spans columns 1 to 3, so a single editor ends at the same right edge as a range.
            grid->addWidget(m_editors[size_t(entry)], row, 1, 1, 3);
        }
        ++row;
    }
    // The cast relies on the constructor having given the body a QVBoxLayout before it called this
    // method.
    static_cast<QVBoxLayout *>(body->layout())->addLayout(grid);
}

// The index is not checked: entry must be from 0 to BasicEntryCount - 1.
QString TFilterForm::labelOf(int entry) const
{
    return m_labels[size_t(entry)]->text();
}

// Writes one field of the private record, from which the bound editor takes its text. An empty
// text clears the field instead of being converted, since it is neither a date nor a number.
void TFilterForm::setEntryValue(const char *field, const QString &text)
{
    // A record already in edit state is used as it is; the post at the end then also writes what
    // else was pending in it.
    if (!m_entries->isEditing())
        m_entries->edit();
    db::Field &f = m_entries->fieldByName(field);
    if (text.isEmpty())
        f.clear();
    else
        f.setAsString(text.toStdString());
    m_entries->post();
}

// Registers a getter and a setter per stored value. The getters read the editors; the setters
// write the private record, except for the match modes and the plain line edit.
void TFilterForm::createStoredValues()
{
    m_storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TFilterForm"));
    const std::pair<const char *, QAction *> modes[] = {
        {"sbBeginPart.Down", m_beginPart}, {"sbExectPart.Down", m_exectPart}, {"sbMiddlePart.Down", m_middlePart}};
    for (const auto &mode : modes) {
        // Copied out of the table so that the callbacks hold the pointer itself; the table is gone
        // when this method returns.
        QAction *action = mode.second;
        m_storage->addStoredProperty(
            QString::fromLatin1(mode.first), [action] { return QVariant(action->isChecked()); },
            [action](const QVariant &v) {
                // A stored false is ignored. Checking one mode already unchecks the others, and
                // unchecking on false could leave no mode checked, depending on the order of
                // restoring.
                if (v.toBool())
                    action->setChecked(true);
            });
    }
    // -1 marks the place of a date and -2 that of a count. The first marker of a kind stands for
    // the lower bound and the second for the upper one.
    const int textEntries[] = {
        selection::EntryReactor,
        selection::EntryAction,
        selection::EntryBriefCase,
        -1,
        -1,
        selection::EntryDimention,
        selection::EntryDocument,
        selection::EntryExectNaimen,
        selection::EntryNaimen,
        -2,
        -2,
        selection::EntryParam,
        selection::EntrySystem,
        selection::EntryValue,
        selection::EntryGroupNaimen,
    };
    // In the stored order: texts, with the two dates and the two counts in their places.
    int dateIndex = 0;
    int countIndex = 0;
    for (int entry : textEntries) {
        if (entry == -1) {
            // With dateIndex 0 the first marker gives EntryDateFrom; the index is then 1, so the
            // second gives EntryDateTo. The counts below work the same way.
            const int e = dateIndex++ == 0 ? selection::EntryDateFrom : selection::EntryDateTo;
            auto *edit = static_cast<widgets::DbDateEdit *>(m_editors[size_t(e)]);
            // Dates are stored in ISO form, which does not depend on how the editor displays them,
            // and a missing date is stored as an empty text.
            m_storage->addStoredProperty(
                QString::fromLatin1(kEditorNames[e]) + QStringLiteral(".Date"),
                [edit] { return QVariant(edit->date().isValid() ? edit->date().toString(Qt::ISODate) : QString()); },
                [this, e](const QVariant &v) {
                    const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
                    // The stored ISO date is turned back into the editor's own text form before it
                    // is assigned. An empty or unreadable stored date clears the field.
                    setEntryValue(kEditorNames[e], d.isValid() ? widgets::DbDateEdit::format(d) : QString());
                });
        } else if (entry == -2) {
            const int e = countIndex++ == 0 ? selection::EntryNCountFrom : selection::EntryNCountTo;
            auto *spin = static_cast<widgets::DbSpinEdit *>(m_editors[size_t(e)]);
            m_storage->addStoredProperty(
                QString::fromLatin1(kEditorNames[e]) + QStringLiteral(".Value"),
                [spin] { return QVariant(spin->value()); },
                [this, e](const QVariant &v) {
                    bool ok = false;
                    // Only a value that converts to a number is written; anything else clears the
                    // field. A restored 0 adds no condition, because buildBasicFilter leaves out a
                    // count bound of "0".
                    const int n = v.toInt(&ok);
                    setEntryValue(kEditorNames[e], ok ? QString::number(n) : QString());
                });
        } else if (entry == selection::EntryValue) {
            // Read and set on the widget itself, as this editor has no field behind it.
            m_storage->addStoredProperty(
                QStringLiteral("ComboValue.Text"), [this] { return QVariant(m_comboValue->text()); },
                [this](const QVariant &v) { m_comboValue->setText(v.toString()); });
        } else {
            auto *combo = static_cast<widgets::DbLookupCombo *>(m_editors[size_t(entry)]);
            m_storage->addStoredProperty(
                QString::fromLatin1(kEditorNames[entry]) + QStringLiteral(".Text"),
                [combo] { return QVariant(combo->currentText()); },
                [this, entry](const QVariant &v) { setEntryValue(kEditorNames[entry], v.toString()); });
        }
    }
}

// BeginPart is the answer whenever neither of the other two is checked, so the result is defined
// even with no mode checked.
MatchMode TFilterForm::matchMode() const
{
    if (m_middlePart->isChecked())
        return MatchMode::MiddlePart;
    if (m_exectPart->isChecked())
        return MatchMode::ExectPart;
    return MatchMode::BeginPart;
}

// Reads what the editors show and not the private record, so a text still being typed and not yet
// posted takes part in the filter. The result is indexed by BasicEntry, as buildBasicFilter
// expects.
BasicEntryTexts TFilterForm::entryTexts() const
{
    BasicEntryTexts texts;
    for (int entry = 0; entry < selection::BasicEntryCount; ++entry) {
        QWidget *editor = m_editors[size_t(entry)];
        // Each kind of editor has its own way to give its text; a widget of none of these kinds
        // would leave its entry empty and so without a condition.
        if (auto *combo = qobject_cast<widgets::DbLookupCombo *>(editor))
            texts[size_t(entry)] = combo->currentText();
        else if (auto *date = qobject_cast<widgets::DbDateEdit *>(editor))
            texts[size_t(entry)] = date->text();
        else if (auto *spin = qobject_cast<widgets::DbSpinEdit *>(editor))
            texts[size_t(entry)] = spin->text();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            texts[size_t(entry)] = line->text();
    }
    return texts;
}

selection::FilterExpressions TFilterForm::expressions() const
{
    return selection::buildBasicFilter(entryTexts(), matchMode());
}

// The wait cursor is an object of this scope, so it ends on an exception too. The commands are
// then updated at once, without waiting for the update the listener requests.
void TFilterForm::ApplyFilterExecute()
{
    const ui::WaitCursor wait;
    selection::applyFilter(m_dm, expressions());
    m_updater->updateNow();
}

void TFilterForm::ClearAllExecute()
{
    // a text still being typed is written first, so it cannot come back after the clear
    if (m_entries->isEditing())
        m_entries->post();
    // All fields are cleared within one edit and written by one post. The match mode and the
    // filter in force stay as they are until the next apply or cancel.
    m_entries->edit();
    for (const auto &field : m_entries->fields())
        field->clear();
    m_entries->post();
    m_comboValue->clear();
}

// Touches the data module only: the editors keep their texts, so the same filter can be applied
// again.
void TFilterForm::CancelFilterExecute()
{
    m_dm.CancelRecordFilter();
    m_updater->updateNow();
}

void TFilterForm::updateActions()
{
    m_updater->updateNow();
}
