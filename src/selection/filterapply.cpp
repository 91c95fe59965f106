/*
 * Tests filter texts by compiling them against a dataset's columns before the data module receives
 * them. The compiled expression is discarded, since only the error that a bad text throws matters.
 */
#include "filterapply.h"

#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/db/filterexpr.h>

namespace selection {

namespace {

// Resolves names the way a dataset does for its own filter text.
class DataSetColumns : public db::FilterResolver {
public:
    explicit DataSetColumns(const db::DataSet &ds)
        : m_ds(ds)
    {
    }

    std::optional<db::FilterColumn> resolve(std::string_view name) const override
    {
        // The dataset's own field comes first, and the table's column definitions serve names that
        // have no field. A column of 0 or more without a field therefore implies a table, which
        // makes reading its definitions below valid.
        const db::Field *f = m_ds.findField(name);
        const std::shared_ptr<db::Table> table = m_ds.table();
        int column = f ? f->column() : -1;
        if (!f && table)
            column = table->columnIndex(name);
        if (column < 0)
            return std::nullopt;
        db::DataType type = f ? f->dataType() : table->fieldDefs()[size_t(column)].type;
        if (f && f->isTextField())
            type = db::DataType::String;
        return db::FilterColumn {column, type};
    }

private:
    const db::DataSet &m_ds;
};

} // namespace

void checkFilterText(const db::DataSet &ds, const QString &text)
{
    // A blank text has nothing to compile, and without a table there are no columns to check
    // against, so both pass.
    if (text.trimmed().isEmpty() || !ds.table())
        return;
    db::FilterExpression::compile(text.toStdString(), DataSetColumns(ds));
}

void applyFilter(data::TDM &dm, const FilterExpressions &expressions)
{
    // Both checks must stay ahead of the call that applies the filter, because an error from
    // either one leaves this function before anything changes.
    checkFilterText(dm.cliFaultek, expressions.record);
    checkFilterText(dm.cliFaultekParamValue, expressions.param);
    dm.ApplyRecordFilter(expressions.record, expressions.param);
}

} // namespace selection
