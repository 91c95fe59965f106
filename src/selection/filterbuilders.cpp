/*
 * Turns the user's filter choices into two filter texts, one for the failure records and one for
 * their parameter values. The basic builder walks a fixed set of entries and skips unfilled ones,
 * while the extended builder takes free rows and has the caller's resolver map each column caption
 * to a field and a target. Both join their conditions with "and" separately for each text, and
 * both pass values through the same escaping helpers. A text that receives no condition stays
 * empty.
 */
#include "filterbuilders.h"
#include <data/fields.h>

#include "platform/db/errors.h"

using namespace data::fields;

namespace selection {

namespace {

// Indexed by the entry number, so the order here must follow the entry constants. The date and
// count fields appear twice because each has a lower and an upper bound.
const data::FieldName kEntryFields[BasicEntryCount] = {
    cliFaultek::Reactor,     cliFaultek::System,          cliFaultek::NDate,           cliFaultek::NDate,
    cliFaultek::GroupNaimen, cliFaultek::Naimen,          cliFaultek::ExectNaimen,     cliFaultek::BriefCase,
    cliFaultek::NCount,      cliFaultek::NCount,          cliFaultek::Action,          cliFaultek::DocRegN,
    cliFaultek::Podpis,      cliFaultekParamValue::Param, cliFaultekParamValue::Value, cliFaultekParamValue::Dimention,
};

const QString kLike = QStringLiteral("like");

} // namespace

// The index is not checked: entry must be from 0 to BasicEntryCount - 1.
QString basicEntryField(int entry)
{
    return kEntryFields[entry].text();
}

// Doubles each apostrophe so that it does not end the quoted literal: it's becomes it''s.
QString quoteText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return quoted;
}

QString likeText(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; in the other order, the backslash put before a percent sign would
    // itself be doubled. For example, 5%\a becomes 5\%\\a, so a typed percent sign is matched as
    // text and not as a wildcard.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    return quoteText(escaped);
}

FilterExpressions buildBasicFilter(const BasicEntryTexts &texts, MatchMode mode)
{
    // For the text AB, MiddlePart gives '%AB%', ExectPart gives 'AB' and any other mode gives
    // 'AB%'.
    const QString startWildcard = mode == MatchMode::MiddlePart ? QStringLiteral("%") : QString();
    const QString endWildcard = mode == MatchMode::ExectPart ? QString() : QStringLiteral("%");

    FilterExpressions result;
    for (int entry = EntryReactor; entry <= EntryPodpis; ++entry) {
        const QString &text = texts[size_t(entry)];
        // A count bound of 0 means no bound and is skipped like an empty text.
        if ((entry == EntryNCountFrom || entry == EntryNCountTo) && text == QLatin1String("0"))
            continue;
        if (text.isEmpty())
            continue;
        // Testing the text built so far, not the entry number, avoids a leading AND when the first
        // entries are empty.
        if (!result.record.isEmpty())
            result.record += QStringLiteral(" AND ");
        QString op = kLike;
        QString start = startWildcard;
        QString end = endWildcard;
        // Bounds are compared, not matched, so they drop the wildcards in every mode. A lower
        // count of 3 and an upper count of 7 yield >= '3' and <= '7', joined by AND.
        if (entry == EntryDateFrom || entry == EntryNCountFrom) {
            op = QStringLiteral(">=");
            start.clear();
            end.clear();
        } else if (entry == EntryDateTo || entry == EntryNCountTo) {
            op = QStringLiteral("<=");
            start.clear();
            end.clear();
        }
        result.record += basicEntryField(entry) + QLatin1Char(' ') + op + QStringLiteral(" '") + start
            + (op == kLike ? likeText(text) : quoteText(text)) + end + QStringLiteral("' ");
    }
    // The parameter entries have no bounds, so each filled one becomes a like condition in the
    // second text.
    for (int entry = EntryParam; entry <= EntryDimention; ++entry) {
        const QString &text = texts[size_t(entry)];
        if (text.isEmpty())
            continue;
        if (!result.param.isEmpty())
            result.param += QStringLiteral(" AND ");
        result.param += basicEntryField(entry) + QStringLiteral(" like '") + startWildcard + likeText(text)
            + endWildcard + QStringLiteral("' ");
    }
    return result;
}

FilterExpressions buildExtendedFilter(const std::vector<ExtendedFilterRow> &rows, const CaptionResolver &resolve)
{
    FilterExpressions result;
    // Deliberately outside the loop: a criterion that sets no pieces keeps
    // those of the row before.
    QString opening;
    QString closing;
    bool firstRecord = true;
    bool firstParam = true;
    for (const ExtendedFilterRow &row : rows) {
        const QString criteria = row.criteria.trimmed();
        // The criterion only chooses the quotes and wildcards around the value, as the operator
        // stays like. With the value AB, = gives 'AB', =* gives 'AB%' and *=* gives '%AB%'.
        if (criteria == QLatin1String("=")) {
            opening = QStringLiteral("'");
            closing = QStringLiteral("'");
        } else if (criteria == QLatin1String("=*")) {
            opening = QStringLiteral("'");
            closing = QStringLiteral("%'");
        } else if (criteria == QLatin1String("*=*")) {
            opening = QStringLiteral("'%");
            closing = QStringLiteral("%'");
        }
        QString op = QStringLiteral(" like ");

        const std::optional<ResolvedColumn> column = resolve(row.columnName);
        // One unknown caption abandons the whole build, so the caller never gets a filter that
        // lacks one of its rows.
        if (!column)
            throw db::DataSetError("Не найдено поле <" + row.columnName.toStdString() + ">");

        if (column->target == ResolvedColumn::Record) {
            if (!firstRecord)
                result.record += QStringLiteral(" and ");
            firstRecord = false;
            // Dates and counts use the row's criterion itself as the operator, for example >=, and
            // replace the pieces chosen above so that no wildcard gets into the comparison.
            if (column->fieldName == cliFaultek::NDate.text()) {
                op = QLatin1Char(' ') + criteria + QLatin1Char(' ');
                opening = QStringLiteral(" '");
                closing = QStringLiteral("' ");
            } else if (column->fieldName == cliFaultek::NCount.text()) {
                op = QLatin1Char(' ') + criteria + QLatin1Char(' ');
                opening = QStringLiteral(" ");
                closing = QStringLiteral(" ");
            }
            // Percent signs and backslashes are escaped only for like; in a comparison the added
            // backslashes would become part of the value.
            const QString value = op == QLatin1String(" like ") ? likeText(row.value) : quoteText(row.value);
            result.record += column->fieldName + op + opening + value + closing;
        } else {
            if (!firstParam)
                result.param += QStringLiteral(" and ");
            firstParam = false;
            result.param += column->fieldName + op + opening + likeText(row.value) + closing;
        }
    }
    return result;
}

} // namespace selection
