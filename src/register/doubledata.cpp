/*
 * Duplicates the current failure through the same datasets the windows are bound to. Pending edits
 * are posted first, then private cursors hold the old failure and its parameter rows while the
 * visible datasets move on to the new ones. With no current failure a new one is still made, with
 * zeros and empty texts and no parameter rows.
 */
#include "doubledata.h"
#include <data/fields.h>

#include "data/dm.h"
#include "platform/db/dataset.h"

using namespace data::fields;

namespace failures {

namespace {

// An insert may be turned down by the user, which leaves the dataset in another state, so this is
// tested right after insert().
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
        const db::Value key = data::field(faultek, cliFaultek::ID_Faultek).value();
        sourceParams.cloneCursor(params, true);
        sourceParams.setIndexFieldNames(cliFaultekParamValue::IFaultek.name);
        // Equal bounds keep the rows of this one failure. The range is over IFaultek, so that
        // index has to be set first.
        sourceParams.setRange({key}, {key});
        sourceFaultek.cloneCursor(faultek, true);
        sourceFaultek.gotoBookmark(faultek.bookmark());
    }

    // From here the visible dataset stands on the new record, so the old values are read from
    // sourceFaultek.
    faultek.insert();
    if (!inserting(faultek))
        return; // the question was answered No
    data::field(faultek, cliFaultek::NDate).setValue(db::Value::fromDateTime(db::todayDayNumber(), 0));
    auto integer = [&](data::FieldName name) {
        data::field(faultek, name).setAsInteger(hasSource ? data::field(sourceFaultek, name).asInteger() : 0);
    };
    auto text = [&](data::FieldName name) {
        data::field(faultek, name).setAsString(hasSource ? data::field(sourceFaultek, name).asString() : std::string());
    };
    integer(cliFaultek::IReactor);
    integer(cliFaultek::ISystem);
    integer(cliFaultek::IGroupNaimen);
    integer(cliFaultek::INaimen);
    text(cliFaultek::ExectNaimen);
    text(cliFaultek::BriefCase);
    integer(cliFaultek::NCount);
    text(cliFaultek::Podpis);
    text(cliFaultek::Action);
    integer(cliFaultek::IDocument);
    faultek.post();

    if (!hasSource)
        return;
    sourceParams.first();
    const int n = sourceParams.recordCount();
    for (int i = 0; i < n; ++i) {
        params.insert();
        if (!inserting(params))
            return;
        data::field(params, cliFaultekParamValue::IParam)
            .setAsInteger(data::field(sourceParams, cliFaultekParamValue::IParam).asInteger());
        // The new failure was posted before this loop and is still current, so its own key links
        // the row.
        data::field(params, cliFaultekParamValue::IFaultek)
            .setAsInteger(data::field(faultek, cliFaultek::ID_Faultek).asInteger());
        params.post();
        sourceParams.next();
    }
}

} // namespace failures
