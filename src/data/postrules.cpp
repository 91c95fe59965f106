// Rules run on insert, edit, post and delete of the tables.

#include "dm.h"

#include "changerecorder.h"
#include "fields.h"
#include "store.h"

#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"

#include <QDateTime>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace data {

using namespace fields;

namespace {

// True for a new record only, not for an edit of a stored one. The insert handlers also use it to
// learn whether the record is still there after the user was asked.
bool isInserting(const db::DataSet &ds)
{
    return ds.state() == db::DataSetState::Insert;
}

// On Unix the name comes from the password database for the effective user, so environment
// variables have no say in it. The result is empty when there is no entry, or elsewhere when
// USERNAME is not set.
QString loginName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

// A refusal cancels the insert from inside its own handler. Whoever calls this must check
// isInserting afterwards before touching the new record.
void TDM::GenIDAfterInsert(db::DataSet &ds)
{
    if (!m_dialogs.question(QStringLiteral("Ввести новую запись?"))) {
        ds.cancel();
        return;
    }
    GenerateNextKey(ds);
}

// Takes the key from the store when it gives one, and otherwise uses the greatest key present plus
// one. Throws DataSetError when the table has no key column.
void TDM::GenerateNextKey(db::DataSet &ds)
{
    // the key is the first column whose name holds "ID_", letter case as written
    const db::Field *key = nullptr;
    for (const auto &f : ds.fields())
        if (f->fieldName().find("ID_") != std::string::npos) {
            key = f.get();
            break;
        }
    if (!key)
        throw db::DataSetError("Не найдено поле ID_");
    // a shared register's keys come from the server, so no two workstations take the same
    if (const int index = tableIndex(ds); m_store && index >= 0 && isInserting(ds))
        if (const std::optional<int64_t> given = m_store->nextKey(uint8_t(index))) {
            ds.fieldByName(key->fieldName()).setAsInteger(*given);
            return;
        }
    // The count starts at 1, so an empty table without a key from the store gets 2 as its first
    // key.
    int64_t greatest = 1;
    {
        // A second cursor does the reading, because ds is in the middle of an insert and must keep
        // its position and its pending record.
        db::DataSet all;
        all.cloneCursor(ds, true);
        const db::Field &k = all.fieldByName(key->fieldName());
        for (int pos = 0, n = all.recordCount(); pos < n; ++pos)
            greatest = std::max(greatest, all.valueAt(pos, k).toInt());
    }
    // Values may refer to a failure number above any key left in cliFaultek. With keys up to 40
    // and a value pointing at 45, the new failure gets 46 and does not take over that value.
    if (&ds == &cliFaultek)
        greatest = std::max(greatest, greatestValueFailure());
    if (isInserting(ds))
        ds.fieldByName(key->fieldName()).setAsInteger(greatest + 1);
}

// The greatest failure number among the live value rows, or 0 when there are none. The result is
// remembered and the rows are scanned again only when the table was replaced or its change count
// moved; the post handlers of cliFaultekParamValue keep it current through ordinary posts.
int64_t TDM::greatestValueFailure()
{
    const std::shared_ptr<db::Table> table = cliFaultekParamValue.table();
    if (!table)
        return 0;
    ValueFailures &m = m_valueFailures;
    // Both tests are needed: another table could happen to have the same change count. An expired
    // pointer locks to null and so never equals the table at hand.
    if (m.table.lock() == table && m.changes == table->changeCount())
        return m.greatest;
    const int column = table->columnIndex(cliFaultekParamValue::IFaultek.name);
    int64_t greatest = 0;
    if (column >= 0)
        for (db::RowId row = 0, n = db::RowId(table->rowSlots()); row < n; ++row)
            if (table->rowAlive(row))
                greatest = std::max(greatest, table->value(row, column).toInt());
    m.table = table;
    m.changes = table->changeCount();
    m.greatest = greatest;
    return greatest;
}

// Gives a new failure its key and starting values.
void TDM::cliFaultekAfterInsert(db::DataSet &ds)
{
    GenIDAfterInsert(ds);
    // The user may have declined the new record, and then there is nothing to fill.
    if (!isInserting(ds))
        return;
    // Fills empty fields only, so a value set earlier in the insert survives.
    auto fill = [&ds](FieldName name, db::Value v) {
        db::Field &f = data::field(ds, name);
        if (f.isNull())
            f.setValue(std::move(v));
    };
    // This is an ordinary text, not a null, so if left in place it also goes into the suggestion
    // lists when the failure is posted.
    const db::Value none = db::Value::fromText("<нет>");
    fill(cliFaultek::NDate, db::Value::fromDateTime(db::todayDayNumber(), 0));
    fill(cliFaultek::IReactor, db::Value::fromInt(1));
    fill(cliFaultek::ISystem, db::Value::fromInt(1));
    fill(cliFaultek::IGroupNaimen, db::Value::fromInt(1));
    fill(cliFaultek::INaimen, db::Value::fromInt(1));
    fill(cliFaultek::ExectNaimen, none);
    fill(cliFaultek::BriefCase, none);
    fill(cliFaultek::NCount, db::Value::fromInt(1));
    fill(cliFaultek::Podpis, none);
    fill(cliFaultek::Action, none);
    fill(cliFaultek::IDocument, db::Value::fromInt(1));
}

// Stores a value still being edited before its failure goes into edit.
void TDM::cliFaultekBeforeEdit(db::DataSet &)
{
    if (cliFaultekParamValue.isEditing())
        cliFaultekParamValue.post();
}

// A value row takes its link from the current failure, so a failure still being edited is posted
// first.
void TDM::cliFaultekParamValueBeforeInsert(db::DataSet &)
{
    if (cliFaultek.isEditing())
        cliFaultek.post();
}

// NOLINTNEXTLINE(readability-make-member-function-const): bound with the other handlers of one signature
void TDM::cliFaultekParamValueNewRecord(db::DataSet &ds)
{
    data::field(ds, cliFaultekParamValue::IFaultek).setValue(data::field(cliFaultek, cliFaultek::ID_Faultek).value());
}

// Brings the computed columns of the current row up to date after a table they draw on has
// changed. The callers pass sets that may be closed or empty, which is simply ignored.
void TDM::ReevaluateCurrentRow(db::DataSet &ds)
{
    if (!ds.active() || ds.isEmpty())
        return;
    if (ds.isEditing()) {
        // a pending edit is kept: only its computed columns follow
        ds.recalcActive();
    } else {
        // Opening and dropping an edit makes the row's computed columns be worked out again
        // without posting anything.
        ds.edit();
        ds.cancel();
    }
    if (!ds.isEditing() && ds.currentRow() != db::kNoRow)
        refreshTransientColumns(ds, {ds.currentRow()});
}

// Feeds the four texts of a posted failure into their suggestion lists, so they are offered next
// time.
void TDM::cliFaultekAfterPost(db::DataSet &ds)
{
    const std::pair<FieldName, db::DataSet *> lists[] = {{cliFaultek::Action, &cliAction},
                                                         {cliFaultek::ExectNaimen, &cliExect},
                                                         {cliFaultek::BriefCase, &cliBriefCase},
                                                         {cliFaultek::Podpis, &cliPodpis}};
    // the texts the post adds to the lists are written together, once
    data::ChangeRecorder::Hold hold(m_recorder.get(), data::ChangeRecorder::Hold::Until::Release);
    for (const auto &[column, list] : lists) {
        const db::Field &f = data::field(ds, column);
        if (!f.isNull())
            AddDistinctValue(*list, f.asString());
    }
}

// Adds a row for each text column until one is found that already shows the text; that ends the
// whole call, and later columns are not looked at.
void TDM::AddDistinctValue(db::DataSet &list, const std::string &text)
{
    std::vector<std::string> columns;
    for (const auto &f : list.fields())
        if (f->isTextField())
            columns.push_back(f->fieldName());
    for (const std::string &column : columns) {
        if (listShowsText(list, list.fieldByName(column), text))
            return;
        list.insert();
        list.fieldByName(column).setAsString(text);
        list.post();
    }
}

// Looks for an exact match among the rows the list shows. The index is tried first; a pending
// edit, a missing column or a search the table cannot do leads to reading row by row.
bool TDM::listShowsText(db::DataSet &list, const db::Field &field, const std::string &text)
{
    const std::shared_ptr<db::Table> table = list.table();
    // the table's index of the column finds the rows holding it; a row being
    // edited shows its pending value, so then the rows are read as shown
    const int c = table && !list.isEditing() ? table->columnIndex(field.fieldName()) : -1;
    thread_local std::vector<db::RowId> found; // kept: a post asks this eight times
    found.clear();
    if (c >= 0 && table->findRows(c, db::Value::fromText(text), false, found)) {
        // the index holds exactly equal texts, never a null
        for (db::RowId row : found)
            if (list.positionOf(row) >= 0)
                return true;
        // A completed index search is final, even when the rows it found are not among those
        // shown.
        return false;
    }
    for (int pos = 0, n = list.recordCount(); pos < n; ++pos) {
        const db::Value &v = list.valueAt(pos, field);
        // The null test comes first so that a null is not taken for an empty text.
        if (!v.isNull() && v.toText() == text)
            return true;
    }
    return false;
}

void TDM::cliReactorAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultek);
}
void TDM::cliReactorAfterDelete(db::DataSet &)
{
}

void TDM::cliSystemAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultek);
    ReevaluateCurrentRow(cliSystemParam);
}
void TDM::cliSystemAfterDelete(db::DataSet &)
{
}

void TDM::cliGroupNaimenAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultek);
}
void TDM::cliGroupNaimenAfterDelete(db::DataSet &)
{
}

void TDM::cliDimentionAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultekParamValue);
    ReevaluateCurrentRow(cliSystemParam);
    ReevaluateCurrentRow(cliParam);
}

void TDM::cliDimentionAfterDelete(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultekParamValue);
    ReevaluateCurrentRow(cliSystemParam);
}

void TDM::cliParamAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultekParamValue);
    ReevaluateCurrentRow(cliSystemParam);
}
void TDM::cliParamAfterDelete(db::DataSet &)
{
}

void TDM::cliSystemParamAfterPost(db::DataSet &)
{
}
void TDM::cliSystemParamAfterDelete(db::DataSet &)
{
}

void TDM::cliNaimenAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultek);
}
void TDM::cliNaimenAfterDelete(db::DataSet &)
{
}

void TDM::cliDocumentAfterPost(db::DataSet &)
{
    ReevaluateCurrentRow(cliFaultek);
}
void TDM::cliDocumentAfterDelete(db::DataSet &)
{
}

// Notes the failure number before and after the post, for cliFaultekParamValueAfterPost. It has to
// happen here, while the table still holds the old number; an insert has none, so postedFrom stays
// empty.
void TDM::cliFaultekParamValueBeforePost(db::DataSet &ds)
{
    ValueFailures &m = m_valueFailures;
    m.postedFrom.reset();
    m.postedTo = data::field(ds, cliFaultekParamValue::IFaultek).value().toInt();
    const std::shared_ptr<db::Table> table = ds.table();
    if (ds.state() == db::DataSetState::Edit && table && ds.currentRow() != db::kNoRow) {
        const int column = table->columnIndex(cliFaultekParamValue::IFaultek.name);
        if (column >= 0)
            m.postedFrom = table->value(ds.currentRow(), column).toInt();
    }
}

void TDM::cliFaultekParamValueAfterPost(db::DataSet &ds)
{
    // one post since the count: the greatest follows it, unless an edit moved
    // the value that held it to a smaller failure
    ValueFailures &m = m_valueFailures;
    const std::shared_ptr<db::Table> table = ds.table();
    // Exactly one change may lie between the count and now. If 10 was remembered and the table is
    // at 12, the stale count is left alone and the next greatestValueFailure scans again.
    if (!table || m.table.lock() != table || m.changes + 1 != table->changeCount())
        return;
    // With 45 as the greatest, an edit from 45 to 40 may leave any smaller number on top, so only
    // a new scan can tell. An edit from 30 to 50 goes on and makes it 50.
    if (m.postedFrom && *m.postedFrom >= m.greatest && m.postedTo < *m.postedFrom)
        return;
    m.greatest = std::max(m.greatest, m.postedTo);
    m.changes = table->changeCount();
}

void TDM::cliFiltersBeforePost(db::DataSet &ds)
{
    // Read once, so the date and the time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    data::field(ds, cliFilters::CreateDate)
        .setValue(
            db::Value::fromDateTime(db::dayNumber(d.year(), d.month(), d.day()), now.time().msecsSinceStartOfDay()));
    // The name is cut to 25 characters, and a failure to store it does not stop the post.
    try {
        data::field(ds, cliFilters::UserName).setAsString(loginName().left(25).toStdString());
    } catch (const db::DataSetError &) {
        // a name the stored code page cannot hold is left out
        data::field(ds, cliFilters::UserName).clear();
    }
}

void TDM::cliFiltersAfterPost(db::DataSet &)
{
}
void TDM::cliFiltersAfterDelete(db::DataSet &)
{
}

// Turns the caption a filter row names into the field's name, looking in cliFaultek first and then
// in cliFaultekParamValue; a caption present in both means the former. A caption found in neither
// raises an error that is swallowed here, so one such row does not disturb the others.
void TDM::cliFiltersCalcFields(db::DataSet &ds)
{
    if (!cliFaultek.active())
        return;
    try {
        const RowRuleFields &own = m_rowRuleFields;
        const QString caption =
            QString::fromStdString(data::field(ds, own.filterColumnName, cliFilters::ColumnName).asString());
        std::string name;
        try {
            name = FieldByCaption(cliFaultek, caption).fieldName();
        } catch (const db::DataSetError &) {
            name = FieldByCaption(cliFaultekParamValue, caption).fieldName();
        }
        data::field(ds, own.filterFieldName, cliFilters::FieldName).setAsString(name);
    } catch (const std::exception &) {
        // FieldName stays as it was
    }
}

} // namespace data
