#pragma once

#include "fielddef.h"
#include "value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

// A column the expression refers to, resolved once when the filter is set.
struct FilterColumn {
    int index = -1; // passed back to FilterRow::value
    DataType type = DataType::Unknown;
};

class FilterResolver {
public:
    virtual ~FilterResolver() = default;
    // Column names are matched without regard to case; nullopt when unknown.
    virtual std::optional<FilterColumn> resolve(std::string_view name) const = 0;
};

class FilterRow {
public:
    virtual ~FilterRow() = default;
    virtual const Value &value(int index) const = 0;
    // What the evaluator reads: by default value(index) in place; rows that
    // make their values on demand return them here.
    virtual InPlaceValue get(int index) const { return InPlaceValue::viewOf(value(index)); }
};

// A filter text parsed and bound to columns once; evaluated per record with
// no name look-ups. Grammar: comparisons (= <> > < >= <= like) joined by
// and/or/not with parentheses; operands are quoted text ('' for an apostrophe),
// bare numbers or column names. A quoted date compared with a date column
// compares as a date (in the configured short date format); a quoted number
// compared with a number column compares as a number. Text comparisons
// respect letter case.
class FilterExpression {
public:
    FilterExpression();
    ~FilterExpression();
    FilterExpression(FilterExpression &&) noexcept;
    FilterExpression &operator=(FilterExpression &&) noexcept;

    // Throws DataSetError naming the problem and its position (1-based column)
    // in the text. An empty or blank text gives an expression that accepts all.
    static FilterExpression compile(std::string_view text, const FilterResolver &resolver,
                                    const FormatSettings &settings = formatSettings());

    bool isEmpty() const;
    // (column, value) pairs every accepted row must equal: lets a cursor sorted
    // on such a column test only the matching stretch of rows.
    std::vector<std::pair<int, Value>> requiredEqualities() const;
    // (column, text) pairs: every accepted row's text in that column begins
    // with those bytes (a like pattern with no wildcard in front).
    std::vector<std::pair<int, std::string>> requiredPrefixes() const;
    bool matches(const FilterRow &row) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
};

} // namespace db
