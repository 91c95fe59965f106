/*
 * Drives the filter window the way a user does: editors are filled, a match mode is chosen, the
 * apply button is clicked, and the outcome is read from the data module rather than from the form.
 * Entries about a failure end up in one filter text, on the failure set, and entries about
 * parameters in another, on the parameter rows; the tests compare these texts literally and then
 * the keys of the failures still visible. Expected keys follow from the small register that the
 * fixture loads. The filter lives in the data sets, so it outlasts the form that applied it, and a
 * new form must show the same entries again.
 */
#include "fixture.h"

#include <selection/filterform.h>

#include <platform/db/dataset.h>
#include <platform/db/errors.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>

#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

namespace {

class FilterWindow : public WindowFixture {
protected:
    // The sub-window frees the form when it is closed, so m_form and m_frame are plain pointers
    // that are valid only until then. Calling open() again after a close points both at the new
    // window.
    TFilterForm *open()
    {
        m_form = new TFilterForm(*m_dm, m_dialogs);
        m_frame = addChild(m_form);
        return m_form;
    }

    // Old dialog texts are cleared first, so that only a message raised by this click fails the
    // check. A test that expects a refusal has to click the button itself, as this helper treats
    // each message as a failure.
    void apply()
    {
        m_dialogs.clear();
        m_form->ApplyButton()->click();
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(QLatin1Char('|')).toStdString();
    }

    // Picks the row of the lookup list whose shown text is the given one.
    static void pick(widgets::DbLookupCombo *combo, const QString &text)
    {
        // The text is compared with the first column only, so a list with two columns, such as the
        // documents, is searched by its registration number. ASSERT and FAIL return from this
        // function alone, which must therefore stay void; the calling test runs on.
        db::DataSet *list = combo->lookupDataSet();
        ASSERT_NE(list, nullptr);
        const db::Field &shown = list->fieldByName(combo->columns().first().fieldName.toStdString());
        for (int pos = 0; pos < list->recordCount(); ++pos) {
            if (QString::fromStdString(list->valueAt(pos, shown).toText()) == text) {
                combo->pickRow(pos);
                return;
            }
        }
        FAIL() << "no row " << text.toStdString();
    }

    // These two texts are the whole output of an apply: record() is the condition on the failures,
    // param() the one on their parameter rows. An empty text means no condition.
    std::string record() const { return m_dm->cliFaultek.filterText(); }
    std::string param() const { return m_dm->cliFaultekParamValue.filterText(); }

    TFilterForm *m_form = nullptr;
    QMdiSubWindow *m_frame = nullptr;
};

using Keys = std::vector<int>;

// Types text as the keyboard would, letter by letter (any alphabet).
void typeText(QWidget *w, const QString &text)
{
    // The key code is 0 and the letter travels in the event's text, so Cyrillic needs no key
    // mapping. An empty string sends no events at all.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Replaces the text of a lookup combo box as the user would.
void enter(widgets::DbLookupCombo *combo, const QString &text)
{
    // With everything selected, the first typed letter replaces the old text. An empty text would
    // type nothing and leave the old entry in place, so that case sends Delete to remove the
    // selection.
    combo->lineEdit()->selectAll();
    if (text.isEmpty()) {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(combo->lineEdit(), &del);
    } else {
        typeText(combo->lineEdit(), text);
    }
    // Catches an editor that changes what was typed, for example by completing it from its list,
    // before the test goes on to compare filter texts.
    ASSERT_EQ(combo->currentText(), text);
}

TEST_F(FilterWindow, ShowsItsEditorsCommandsAndHints)
{
    TFilterForm *form = open();
    EXPECT_EQ(form->objectName(), QStringLiteral("FilterForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Фильтр"));
    // Indexed by entry number, so the order here is the order of the form's entries. The array
    // holds 16 labels; raising BasicEntryCount without adding labels would read past its end.
    const char *labels[] = {"Расположение",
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
                            "Размерность параметра"};
    for (int entry = 0; entry < selection::BasicEntryCount; ++entry)
        EXPECT_EQ(form->labelOf(entry), QString::fromUtf8(labels[entry])) << entry;

    struct Lookup {
        widgets::DbLookupCombo *combo;
        db::DataSet *list;
        QList<std::pair<const char *, const char *>> columns; // field, title
    };
    const Lookup lookups[] = {
        {form->ComboReactor(), &m_dm->cliReactor, {{"Name_Reactor", "Реактор"}}},
        {form->ComboSystem(), &m_dm->cliSystem, {{"Name_System", "Система"}}},
        {form->ComboGroupNaimen(), &m_dm->cliGroupNaimen, {{"Name_GroupNaimen", "Группа отказов"}}},
        {form->ComboNaimen(), &m_dm->cliNaimen, {{"Name_Naimen", "Наименование отказа"}}},
        {form->ComboExectNaimen(), &m_dm->cliExect, {{"ExectNaimen", "ExectNaimen"}}},
        {form->ComboBriefCase(), &m_dm->cliBriefCase, {{"BriefCase", "BriefCase"}}},
        {form->ComboAction(), &m_dm->cliAction, {{"Action", "Action"}}},
        {form->ComboDocument(),
         &m_dm->cliDocument,
         {{"RegNumber", "Регистрационный номер"}, {"Name_Document", "Наименование документа"}}},
        {form->ComboPodpis(), &m_dm->cliPodpis, {{"Podpis", "Подпись"}}},
        {form->ComboParam(), &m_dm->cliParam, {{"Name_Param", "Наименование параметра"}, {"Dimention", "Размерность"}}},
        {form->ComboDimention(), &m_dm->cliDimention, {{"Name_Dimention", "Размерность"}}},
    };
    for (const Lookup &l : lookups) {
        EXPECT_EQ(l.combo->lookupDataSet(), l.list) << l.list->name();
        EXPECT_TRUE(l.combo->acceptTypedText()) << l.list->name();
        // The sizes are asserted, not just expected, because the loop below indexes both lists
        // with the same counter.
        ASSERT_EQ(l.combo->columns().size(), l.columns.size()) << l.list->name();
        for (qsizetype i = 0; i < l.columns.size(); ++i) {
            EXPECT_EQ(l.combo->columns()[i].fieldName, QString::fromUtf8(l.columns[i].first));
            EXPECT_EQ(l.combo->columns()[i].title, QString::fromUtf8(l.columns[i].second));
        }
    }

    // Matching from the start of the text is the mode of a form with no stored settings. Tests
    // that click no mode button depend on it when they expect patterns such as 'Иванов%'.
    EXPECT_TRUE(form->sbBeginPart()->isChecked());
    EXPECT_EQ(form->BeginPart()->toolTip(), QStringLiteral("Искать совпадения от начала строки"));
    EXPECT_EQ(form->MiddlePart()->toolTip(), QStringLiteral("Искать совпадения везде"));
    EXPECT_EQ(form->ExectPart()->toolTip(), QStringLiteral("Искать точные совпадения"));
    EXPECT_EQ(form->ClearAll()->toolTip(), QStringLiteral("Очистить все"));
    EXPECT_EQ(form->CancelFilter()->toolTip(), QStringLiteral("Убрать фильтрацию"));
    EXPECT_EQ(form->ApplyButton()->text(), QStringLiteral("Применить"));
    EXPECT_EQ(form->ApplyButton()->toolTip(), QStringLiteral("Применить фильтр"));
    EXPECT_EQ(form->CloseButton()->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(form->CloseButton()->toolTip(), QStringLiteral("Закрыть окно фильтра"));
}

TEST_F(FilterWindow, EachMatchModeOnATextEntry)
{
    TFilterForm *form = open();
    struct Case {
        QToolButton *mode;
        const char *text;
        const char *expression;
        Keys failures;
    };
    // The mode decides where the wildcard goes: after the text, on both sides, or nowhere. The
    // names are "Насос ЦН", "Насос 'Б'", "Клапан" and "<нет>", so "Насос" finds failures 1 and 2
    // from the start but none as an exact match. The last two cases show that case matters:
    // "Клапан" finds failure 3, "клапан" finds nothing. Every condition ends with a space, which
    // the expected texts include.
    const Case cases[] = {
        {form->sbBeginPart(), "Насос", "Naimen like 'Насос%' ", {1, 2}},
        {form->sbMiddlePart(), "сос", "Naimen like '%сос%' ", {1, 2}},
        {form->sbMiddlePart(), "лап", "Naimen like '%лап%' ", {3}},
        {form->sbExectPart(), "Насос", "Naimen like 'Насос' ", {}},
        {form->sbExectPart(), "Клапан", "Naimen like 'Клапан' ", {3}},
        {form->sbExectPart(), "клапан", "Naimen like 'клапан' ", {}},
    };
    for (const Case &c : cases) {
        c.mode->click();
        EXPECT_TRUE(c.mode->defaultAction()->isChecked());
        enter(form->ComboNaimen(), QString::fromUtf8(c.text));
        apply();
        EXPECT_EQ(record(), c.expression);
        EXPECT_EQ(param(), "");
        EXPECT_EQ(visibleFailures(), c.failures) << c.text;
    }
}

TEST_F(FilterWindow, DateRangeWithATextEntry)
{
    TFilterForm *form = open();
    // Failures 1 and 3 are at РБМК-1, but 3 is dated 10.01.2006 and falls outside the range; 2 is
    // inside it but at РБМК-2. Only 1 meets all three conditions.
    form->ComboDateFrom()->setDate(QDate(2005, 1, 1));
    form->ComboDateTo()->setDate(QDate(2005, 12, 31));
    pick(form->ComboReactor(), QStringLiteral("РБМК-1"));
    EXPECT_EQ(form->ComboReactor()->currentText(), QStringLiteral("РБМК-1"));
    form->sbMiddlePart()->click();
    apply();
    // The match mode shapes the text entry only; dates are compared with >= and <=. The double
    // space before AND comes from the space that ends each condition plus the one that starts the
    // joining word.
    EXPECT_EQ(record(), "Reactor like '%РБМК-1%'  AND NDate >= '01.01.2005'  AND NDate <= '31.12.2005' ");
    EXPECT_EQ(visibleFailures(), (Keys {1}));
}

TEST_F(FilterWindow, CountBoundsOfZeroWriteNothing)
{
    TFilterForm *form = open();
    // Puts the cursor on a failure that the coming filter hides, so the apply also has to cope
    // with losing its current record.
    gotoFailure(2);
    enter(form->ComboPodpis(), QStringLiteral("Иванов"));
    apply();
    EXPECT_EQ(visibleFailures(), (Keys {1, 3}));

    form->ClearAll()->trigger();
    EXPECT_EQ(form->ComboNCountFrom()->text(), QStringLiteral("0"));
    EXPECT_EQ(form->ComboPodpis()->currentText(), QString());
    EXPECT_TRUE(m_dm->cliFaultek.filtered()) << "clearing the editors keeps the filter";
    // Applying with all editors empty switches the filter off; it does not leave an empty
    // condition in force.
    apply();
    EXPECT_FALSE(m_dm->cliFaultek.filtered());
    EXPECT_EQ(record(), "");
    EXPECT_EQ(visibleFailures(), (Keys {1, 2, 3, 4}));

    // The lower bound is still 0 and adds no condition. The counts of failures 1 to 4 are 1, 3, 0
    // and 2, so "at most 2" drops only failure 2.
    form->ComboNCountTo()->setValue(2);
    apply();
    EXPECT_EQ(record(), "NCount <= '2' ");
    EXPECT_EQ(visibleFailures(), (Keys {1, 3, 4}));
    // Both bounds are inclusive: from 2 to 2 leaves failure 4, whose count is exactly 2.
    form->ComboNCountFrom()->setValue(2);
    apply();
    EXPECT_EQ(record(), "NCount >= '2'  AND NCount <= '2' ");
    EXPECT_EQ(visibleFailures(), (Keys {4}));
}

TEST_F(FilterWindow, ParameterEntriesSelectFailuresWithOneMatchingRow)
{
    TFilterForm *form = open();
    struct Case {
        const char *param;
        const char *value;
        const char *expression;
        Keys failures;
    };
    // Conditions on parameters must hold together on one row. T with 5 is row 3 of failure 2,
    // whereas failure 1 has its 5 under P. In the last case only failure 3 remains, because its
    // value is 12 and the 120 of failure 1 is not an exact match.
    const Case cases[] = {
        {"P", "", "Param like 'P' ", {1, 2}},
        {"T", "5", "Param like 'T'  AND Value like '5' ", {2}},
        // failure 1 has P with 5 and T with 120: no single row meets both
        {"P", "120", "Param like 'P'  AND Value like '120' ", {}},
        {"", "12", "Value like '12' ", {3}},
    };
    form->sbExectPart()->click();
    for (const Case &c : cases) {
        // The last case has an empty name, which must wipe the "P" left by the case before it;
        // otherwise that name would still take part in the condition.
        enter(form->ComboParam(), QString::fromUtf8(c.param));
        form->ComboValue()->setText(QString::fromUtf8(c.value));
        apply();
        // The failures are narrowed although their own filter text stays empty: parameter entries
        // are written to the other set's text only.
        EXPECT_EQ(record(), "") << c.expression;
        EXPECT_EQ(param(), c.expression);
        EXPECT_EQ(visibleFailures(), c.failures) << c.expression;
    }
}

TEST_F(FilterWindow, ParameterGridShowsOnlyMatchingRowsUntilCancelled)
{
    TFilterForm *form = open();
    EXPECT_FALSE(form->CancelFilter()->isEnabled());
    pick(form->ComboParam(), QStringLiteral("T"));
    apply();
    // The pattern is 'T%', and failures 1, 2 and 3 each have a T row. Failure 4 has no parameter
    // rows, so it drops out.
    EXPECT_EQ(visibleFailures(), (Keys {1, 2, 3}));
    // The parameter rows shown are those of the current failure, so the cursor has to be placed
    // before they are read. Failure 1 owns rows 1 (T) and 2 (P), and only row 1 passes.
    ASSERT_TRUE(gotoFailure(1));
    EXPECT_EQ(visibleParamRows(), (Keys {1}));
    // The enabled state is refreshed here by an explicit call, as the test does not wait for the
    // application to do it.
    form->updateActions();
    EXPECT_TRUE(form->CancelFilter()->isEnabled());

    form->CancelFilter()->trigger();
    EXPECT_FALSE(m_dm->cliFaultek.filtered());
    EXPECT_FALSE(m_dm->cliFaultekParamValue.filtered());
    EXPECT_EQ(visibleFailures(), (Keys {1, 2, 3, 4}));
    ASSERT_TRUE(gotoFailure(1));
    EXPECT_EQ(visibleParamRows(), (Keys {1, 2}));
    EXPECT_EQ(form->ComboParam()->currentText(), QStringLiteral("T")) << "the editors keep their content";
    EXPECT_FALSE(form->CancelFilter()->isEnabled());
}

TEST_F(FilterWindow, ValueWithAnApostrophe)
{
    TFilterForm *form = open();
    form->sbExectPart()->click();
    // An apostrophe would end the quoted text early, so it is doubled in the expression, while the
    // editor keeps the single one that was typed.
    typeText(form->ComboBriefCase()->lineEdit(), QStringLiteral("д'Артаньян"));
    EXPECT_EQ(form->ComboBriefCase()->currentText(), QStringLiteral("д'Артаньян"));
    apply();
    EXPECT_EQ(record(), "BriefCase like 'д''Артаньян' ");
    EXPECT_EQ(visibleFailures(), (Keys {2}));
}

TEST_F(FilterWindow, FilterStaysAfterCloseAndEntriesComeBack)
{
    TFilterForm *form = open();
    form->sbMiddlePart()->click();
    // Uses one or more editors of each kind: lookup, date, count and plain text. КИП leaves
    // failures 1 and 3, and document "12" leaves 1, whose registration number is 12-А. Its T row,
    // 120 C, contains both "12" and "C", so it also passes the parameter conditions.
    enter(form->ComboSystem(), QStringLiteral("КИП"));
    enter(form->ComboDocument(), QStringLiteral("12"));
    form->ComboDateFrom()->setDate(QDate(2005, 1, 1));
    form->ComboNCountTo()->setValue(5);
    form->ComboValue()->setText(QStringLiteral("12"));
    enter(form->ComboDimention(), QStringLiteral("C"));
    apply();
    const Keys filtered = visibleFailures();
    EXPECT_EQ(filtered, (Keys {1}));
    const std::string expression = record();
    // The first form is deleted here, so form must not be used below; only the copied keys and
    // expression are compared.
    ASSERT_TRUE(closeChild(m_frame));

    EXPECT_EQ(visibleFailures(), filtered);
    EXPECT_EQ(record(), expression);
    TFilterForm *again = open();
    EXPECT_TRUE(again->sbMiddlePart()->isChecked());
    EXPECT_FALSE(again->sbBeginPart()->isChecked());
    EXPECT_EQ(again->ComboSystem()->currentText(), QStringLiteral("КИП"));
    EXPECT_EQ(again->ComboDocument()->currentText(), QStringLiteral("12"));
    EXPECT_EQ(again->ComboDateFrom()->text(), QStringLiteral("01.01.2005"));
    // A date that was never entered must come back as an empty editor, not as some default day.
    EXPECT_EQ(again->ComboDateTo()->text(), QString());
    EXPECT_EQ(again->ComboNCountTo()->value(), 5);
    EXPECT_EQ(again->ComboValue()->text(), QStringLiteral("12"));
    EXPECT_EQ(again->ComboDimention()->currentText(), QStringLiteral("C"));
    // The reopened form builds the same expression from its restored editors, with no apply in
    // between.
    EXPECT_EQ(again->expressions().record.toStdString(), expression);
}

TEST_F(FilterWindow, RefusedExpressionLeavesTheFilterInForce)
{
    TFilterForm *form = open();
    enter(form->ComboPodpis(), QStringLiteral("Иванов"));
    apply();
    ASSERT_EQ(visibleFailures(), (Keys {1, 3}));

    // The text goes straight into the line edit, since setDate() could not hold something that is
    // no date.
    form->ComboDateFrom()->lineEdit()->setText(QStringLiteral("вчера"));
    enter(form->ComboParam(), QStringLiteral("T"));
    m_dialogs.clear();
    form->ApplyButton()->click();
    ASSERT_EQ(m_dialogs.shown(ui::BoxKind::Error).size(), 1);
    // A refusal covers the whole apply: the parameter entry "T" is valid by itself, yet it is not
    // put in force, and the earlier condition on Podpis stays.
    EXPECT_EQ(record(), "Podpis like 'Иванов%' ");
    EXPECT_FALSE(m_dm->cliFaultekParamValue.filtered());
    EXPECT_EQ(visibleFailures(), (Keys {1, 3}));
}

TEST_F(FilterWindow, EditorsKeepOnePrivateRecord)
{
    TFilterForm *form = open();
    enter(form->ComboReactor(), QStringLiteral("РБМК"));
    // The linked data set holds what is typed, while the lookup data set only supplies the list.
    // They must differ, or typing in the filter would edit the register's own lists.
    db::DataSet *entries = form->ComboReactor()->link().dataSet();
    ASSERT_NE(entries, nullptr);
    EXPECT_NE(entries, &m_dm->cliReactor);
    // what the main window's record commands would do with a filter editor focused
    EXPECT_THROW(entries->insert(), db::Abort);
    EXPECT_THROW(entries->deleteRecord(), db::Abort);
    // The refused commands must leave the one record, and the text in it, as they were.
    EXPECT_EQ(entries->recordCount(), 1);
    EXPECT_EQ(form->ComboReactor()->currentText(), QStringLiteral("РБМК"));
}

} // namespace

// Only % is a wildcard, and what the user types is looked for as typed: a
// typed % is written as \% and a typed backslash as \\.
TEST_F(FilterWindow, PercentAndUnderscoreTypedAreLetters)
{
    // The causes come in pairs that differ only if the typed signs are plain letters: an
    // underscore taken as "any letter" would make "Иван_в" match "Иванов" too, and an unescaped %
    // would let "50%" find "износ 500". They are set before any filter is applied.
    setCauses({{1, "износ 50%"}, {2, "Иван_в"}, {3, "износ 500"}, {4, "Иванов"}});
    TFilterForm *form = open();
    struct Case {
        QToolButton *mode;
        const char *text;
        const char *expression;
        Keys failures;
    };
    // In '%50\%%' the outer signs are wildcards and the middle \% is the typed one, so only
    // failure 1 matches. The backslash is doubled here only because of the C++ literal. "износ 50"
    // has no typed %, so the added wildcard lets both 1 and 3 through.
    const Case cases[] = {
        {form->sbExectPart(), "Иван_в", "BriefCase like 'Иван_в' ", {2}},
        {form->sbBeginPart(), "Иван_", "BriefCase like 'Иван_%' ", {2}},
        {form->sbMiddlePart(), "50%", "BriefCase like '%50\\%%' ", {1}},
        {form->sbMiddlePart(), "%", "BriefCase like '%\\%%' ", {1}},
        {form->sbMiddlePart(), "_", "BriefCase like '%_%' ", {2}},
        {form->sbMiddlePart(), "0%_", "BriefCase like '%0\\%_%' ", {}},
        {form->sbBeginPart(), "износ 50", "BriefCase like 'износ 50%' ", {1, 3}},
    };
    for (const Case &c : cases) {
        c.mode->click();
        typeText(form->ComboBriefCase()->lineEdit(), QString());
        // typeText() does not select the old text first, so without this the new letters would be
        // added to those of the previous case.
        form->ComboBriefCase()->lineEdit()->clear();
        typeText(form->ComboBriefCase()->lineEdit(), QString::fromUtf8(c.text));
        apply();
        EXPECT_EQ(record(), c.expression);
        EXPECT_EQ(visibleFailures(), c.failures) << c.text;
    }
}
