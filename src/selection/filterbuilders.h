#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace selection {

// The two texts both filter windows hand to the engine.
struct FilterExpressions {
    QString record;
    QString param;
    bool operator==(const FilterExpressions &) const = default;
};

// How a like operand of the basic filter is wrapped in wildcards.
enum class MatchMode { BeginPart, MiddlePart, ExectPart };

// The basic filter's editors in condition order: 13 record entries, then the
// parameter name, value and unit.
enum BasicEntry {
    EntryReactor,
    EntrySystem,
    EntryDateFrom,
    EntryDateTo,
    EntryGroupNaimen,
    EntryNaimen,
    EntryExectNaimen,
    EntryBriefCase,
    EntryNCountFrom,
    EntryNCountTo,
    EntryAction,
    EntryDocument,
    EntryPodpis,
    EntryParam,
    EntryValue,
    EntryDimention,
    BasicEntryCount
};
using BasicEntryTexts = std::array<QString, BasicEntryCount>;

// The field each basic entry is a condition on.
QString basicEntryField(int entry);

// An apostrophe doubled, so the text stays one quoted literal.
QString quoteText(const QString &text);
// A user's text inside a like pattern: quoted, and a % or a backslash written
// as \% and \\, so that it is looked for as it was typed; the engine's like
// has % as its only wildcard (_ is a plain letter).
QString likeText(const QString &text);

// The basic filter: record conditions joined by " AND ", each ending in "' ";
// a count bound of "0" and empty entries write nothing.
FilterExpressions buildBasicFilter(const BasicEntryTexts &texts, MatchMode mode);

// One stored row of the extended filter.
struct ExtendedFilterRow {
    QString columnName;
    QString criteria;
    QString value;
};

// Where a column caption leads: a field of the failure records or of their
// parameter values.
struct ResolvedColumn {
    enum Target { Record, Param } target = Record;
    QString fieldName;
};
using CaptionResolver = std::function<std::optional<ResolvedColumn>(const QString &caption)>;

// The extended filter, rows in order. The wildcard pieces of one row carry
// over to the next when its criterion sets none. Throws db::DataSetError
// "Не найдено поле <caption>" for a caption the resolver does not know.
FilterExpressions buildExtendedFilter(const std::vector<ExtendedFilterRow> &rows, const CaptionResolver &resolve);

} // namespace selection
