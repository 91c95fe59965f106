/*
 * Copies the current failure and its parameter list into new rows of the visible datasets. Pending
 * edits are posted first and the source is held by private cursors, since the insert moves the
 * visible failure dataset onto the new record. The new failure is posted before its parameter
 * rows, which need its ID_Faultek.
 */
#include "doubledata.h"

#include "data/dm.h"
#include "platform/db/dataset.h"

namespace failures {

namespace {

bool inserting(const db::DataSet &ds)
{
    return ds.state() == db::DataSetState::Insert;
}

} // namespace

void DoubleDataExecute(data::TDM &dm)
{
    db::DataSet &faultek = dm.cliFaultek;
    db::DataSet &params = dm.cliFaultekParamValue;
    // the copy is made of saved data
    if (params.isEditing())
        params.post();
    if (faultek.isEditing())
        faultek.post();

    // Private cursors that see the saved rows whatever the visible datasets'
    // filter, order, range or master link.
    const bool hasSource = faultek.active() && !faultek.isEmpty();
    db::DataSet sourceParams("DoubleDataParams");
    db::DataSet sourceFaultek("DoubleDataFaultek");
    if (hasSource) {
        const db::Value key = faultek.fieldByName("ID_Faultek").value();
        sourceParams.cloneCursor(params, true);
        sourceParams.setIndexFieldNames("IFaultek");
        // Equal bounds keep just the rows whose IFaultek is the source key, in the index order set
        // above.
        sourceParams.setRange({key}, {key});
        sourceFaultek.cloneCursor(faultek, true);
        sourceFaultek.gotoBookmark(faultek.bookmark());
    }

    faultek.insert();
    if (!inserting(faultek))
        return; // the question was answered No
    faultek.fieldByName("NDate").setValue(db::Value::fromDateTime(db::todayDayNumber(), 0));
    auto integer = [&](const char *name) {
        // With no current record the number becomes 0, and the text fields below become empty
        // strings.
        faultek.fieldByName(name).setAsInteger(hasSource ? sourceFaultek.fieldByName(name).asInteger() : 0);
    };
    auto text = [&](const char *name) {
        faultek.fieldByName(name).setAsString(hasSource ? sourceFaultek.fieldByName(name).asString() : std::string());
    };
    integer("IReactor");
    integer("ISystem");
    integer("IGroupNaimen");
    integer("INaimen");
    text("ExectNaimen");
    text("BriefCase");
    integer("NCount");
    text("Podpis");
    text("Action");
    integer("IDocument");
    faultek.post();

    if (!hasSource)
        return;
    sourceParams.first();
    // Counted once before inserting; the new rows carry the new failure's key, not the one this
    // range selects.
    const int n = sourceParams.recordCount();
    for (int i = 0; i < n; ++i) {
        params.insert();
        if (!inserting(params))
            return;
        params.fieldByName("IParam").setAsInteger(sourceParams.fieldByName("IParam").asInteger());
        // Read from the posted failure, so the rows link to the copy and not to the source.
        params.fieldByName("IFaultek").setAsInteger(faultek.fieldByName("ID_Faultek").asInteger());
        params.post();
        sourceParams.next();
    }
}

} // namespace failures
