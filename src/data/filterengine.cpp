// The record filter: conditions on a failure's own columns and on its
// parameter values, installed on the failure and parameter value tables.

#include "dm.h"

#include "fields.h"

#include "platform/db/errors.h"
#include "platform/ui/waitcursor.h"

#include <unordered_set>

namespace data {

using namespace fields;

namespace {

// Clears the filter text and switches filtering off. Off first: clearing the
// text of a filtered table would test every row once more for nothing.
void switchOff(db::DataSet &ds)
{
    ds.setFiltered(false);
    ds.setFilterText({});
}

} // namespace

void TDM::ApplyRecordFilter(const QString &recordExpression, const QString &paramExpression)
{
    ui::WaitCursor wait;
    const std::string record = recordExpression.toStdString();
    bool recordSet = false;
    if (!paramExpression.isEmpty()) {
        cliFaultek.setFiltered(false);
        cliFaultekParamValue.setFilterText(paramExpression.toStdString());
        if (!cliFaultekParamValue.filtered())
            cliFaultekParamValue.setFiltered(true);
        // the clone keeps the source's filter and order (sorted on IFaultek it
        // finds a failure's rows quickly) but reads the rows of every failure
        m_paramMatchCursor->cloneCursor(cliFaultekParamValue, false, true);
        m_paramMatchCursor->setMasterFields({});
        m_paramMatchCursor->setMasterSource(nullptr);
        if (!record.empty()) {
            // The new record expression goes in while filtering is off, so the
            // failures are tested once rather than with the old text and then
            // the new one. A rejected text ends as the two steps would: the
            // old text in force, the error raised.
            const std::string old = cliFaultek.filterText();
            cliFaultek.setFilterText(record);
            try {
                cliFaultek.setFiltered(true);
            } catch (const std::exception &) {
                cliFaultek.setFilterText(old);
                cliFaultek.setFiltered(true);
                throw;
            }
            recordSet = true;
        } else {
            cliFaultek.setFiltered(true);
        }
    } else {
        switchOff(cliFaultekParamValue);
    }
    if (!record.empty() && !recordSet) {
        cliFaultek.setFilterText(record);
        if (!cliFaultek.filtered())
            cliFaultek.setFiltered(true);
    }
    if (recordExpression.isEmpty() && paramExpression.isEmpty())
        switchOff(cliFaultek);
}

void TDM::CancelRecordFilter()
{
    switchOff(cliFaultek);
    switchOff(cliFaultekParamValue);
}

void TDM::cliFaultekViewFilterRecord(db::DataSet &ds, bool &accept)
{
    db::DataSet *cursor = m_paramMatchCursor.get();
    if (!cursor || !cursor->active() || !cliFaultekParamValue.filtered())
        return;
    // While the cursor is sorted on IFaultek and filtered with the parameter
    // expression itself, "P and IFaultek = key holds for some row" is a
    // look-up of the key among the rows the cursor already shows: the same
    // answer without parsing a filter per failure.
    if (cursor->filtered() && cursor->filterText() == cliFaultekParamValue.filterText()
        && db::equalNames(cursor->indexFieldNames(), cliFaultekParamValue::IFaultek.name)) {
        const db::Value &key = data::field(ds, m_rowRuleFields.failureId, cliFaultek::ID_Faultek).value();
        accept = cursor
                     ->findRow(cliFaultekParamValue::IFaultek.name,
                               {db::Value::fromInt(key.isNull() ? 0 : key.toInt())}, false)
                     .has_value();
        return;
    }
    const std::string key = data::field(ds, m_rowRuleFields.failureId, cliFaultek::ID_Faultek).asString();
    std::string text;
    if (!cliFaultekParamValue.filterText().empty())
        text = cliFaultekParamValue.filterText() + " and ";
    text += std::string(cliFaultekParamValue::IFaultek.name) + " = " + key;
    try {
        if (cursor->filtered()) {
            // one pass to the new text ends where clearing it, switching off,
            // setting it and switching on would end
            cursor->setFilterText(text);
        } else {
            cursor->setFilterText(text);
            cursor->setFiltered(true);
        }
    } catch (const std::exception &) {
        // judged by the rows the cursor holds after the failed attempt:
        // unfiltered, with the text that failed
        try {
            cursor->setFiltered(false);
            cursor->setFilterText(text);
        } catch (const std::exception &) {
            // a text that cannot even be set leaves the cursor unfiltered, which is judged below
        }
    }
    accept = !cursor->isEmpty();
}

db::Field &TDM::FieldByCaption(db::DataSet &ds, const QString &caption)
{
    const std::string label = caption.toStdString();
    for (const auto &f : ds.fields())
        if (f->displayLabel() == label)
            return *f;
    throw db::DataSetError("Не найдено поле <" + label + ">");
}

db::DataType TDM::FieldTypeByCaption(const QString &caption)
{
    try {
        return FieldByCaption(cliFaultek, caption).dataType();
    } catch (const db::DataSetError &) {
        return FieldByCaption(cliFaultekParamValue, caption).dataType();
    }
}

std::optional<QStringList> TDM::DistinctFieldValues(db::DataSet &ds, const QString &fieldName)
{
    const db::Field *field = ds.findField(fieldName.toStdString());
    if (!field)
        return std::nullopt;
    ui::WaitCursor wait;
    const db::Bookmark here = ds.bookmark();
    db::ControlsDisabler quiet(ds);
    QStringList values;
    std::unordered_set<std::string> seen;
    for (int pos = 0, n = ds.recordCount(); pos < n && values.size() < 100; ++pos) {
        const db::Value &v = ds.valueAt(pos, *field);
        std::string text = v.isNull() ? std::string() : v.toText();
        if (seen.insert(text).second)
            values.push_back(QString::fromStdString(text));
    }
    if (ds.bookmarkValid(here) && !ds.isEditing() && ds.bookmark() != here)
        ds.gotoBookmark(here);
    return values;
}

} // namespace data
