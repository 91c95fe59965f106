#pragma once

#include "filterbuilders.h"

namespace data {
class TDM;
}

namespace db {
class DataSet;
}

namespace selection {

// Throws the evaluator's error (db::DataSetError) when the dataset would
// refuse the text as its filter; the dataset is not touched.
void checkFilterText(const db::DataSet &ds, const QString &text);

// Hands both expressions to the data module's filter engine, but only once
// both are known to be accepted: a refused text leaves the filter in force
// as it was, instead of half replaced.
void applyFilter(data::TDM &dm, const FilterExpressions &expressions);

} // namespace selection
