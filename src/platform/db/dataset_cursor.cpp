/*
 * Navigation works on m_cursor.pos, a zero-based index into view() that is -1 when there are no
 * rows. The moving methods first settle a pending record through checkBrowseMode, which may change
 * the view, and only then compute a target and pass it to doScrollTo for the events and the
 * notification. Bookmarks and locate start from a row or key instead, and turn it into a position
 * before scrolling. The eof and bof flags are set ahead of the scroll, so handlers already see
 * their new values.
 */
#include "dataset.h"

#include "collation.h"
#include "dataset_detail.h"
#include "errors.h"
#include "texts.h"

#include <algorithm>

// The cursor: the current record, moving it, bookmarks and locate.

namespace db {

using namespace detail;

// ---------------------------------------------------------------- navigation

void DataSet::ensureBrowse()
{
    ensureActive();
    checkBrowseMode();
}

void DataSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    // Listeners may still write into the buffer here, and assignValue then sets modified; testing
    // the flag first would cancel such input.
    notify(DataEvent::UpdateRecord);
    if (m_edit.modified)
        post();
    else
        cancel();
}

void DataSet::doScrollTo(int pos, bool fireEvents)
{
    if (pos == m_cursor.pos) {
        return;
    }
    if (fireEvents && beforeScroll)
        beforeScroll(*this);
    m_cursor.pos = pos;
    // Dropped before anyone is told, or listeners could read the calculated values of the row just
    // left.
    m_calc.row = kNoRow;
    notify(DataEvent::Scrolled);
    if (fireEvents && afterScroll)
        afterScroll(*this);
}

void DataSet::first()
{
    ensureBrowse();
    m_cursor.bof = true;
    m_cursor.eof = view().empty();
    int target = view().empty() ? -1 : 0;
    // Already in place means no scroll, yet afterScroll still runs, here without beforeScroll.
    if (target != m_cursor.pos)
        doScrollTo(target);
    else if (afterScroll)
        afterScroll(*this);
}

void DataSet::last()
{
    ensureBrowse();
    m_cursor.eof = true;
    m_cursor.bof = view().empty();
    int target = int(view().size()) - 1;
    if (target != m_cursor.pos)
        doScrollTo(target);
    else if (afterScroll)
        afterScroll(*this);
}

// Returns the signed distance really moved. With 5 rows and position 3, moveBy(4) aims at 7, stops
// at 4, sets eof and returns 1; one more step returns 0 and sets eof again.
int DataSet::moveBy(int distance)
{
    ensureBrowse();
    if (view().empty()) {
        m_cursor.eof = m_cursor.bof = true;
        return 0;
    }
    m_cursor.eof = m_cursor.bof = false;
    long target = long(m_cursor.pos) + distance;
    if (target >= long(view().size())) {
        target = long(view().size()) - 1;
        m_cursor.eof = true;
    }
    if (target < 0) {
        target = 0;
        m_cursor.bof = true;
    }
    int moved = int(target - m_cursor.pos);
    if (moved != 0)
        doScrollTo(int(target));
    return moved;
}

void DataSet::next()
{
    moveBy(1);
}
void DataSet::prior()
{
    moveBy(-1);
}

int DataSet::recNo() const
{
    if (!active())
        return 0;
    // While another row is being read, its number is the answer; readPos spares the search when
    // the reader knew the position.
    if (m_cursor.readRow != kNoRow) {
        if (m_cursor.readPos >= 0)
            return m_cursor.readPos + 1;
        int p = positionOf(m_cursor.readRow);
        return p >= 0 ? p + 1 : 0;
    }
    // An inserted record has no row yet, so its number comes from the place it shows in: 11 when
    // appending to 10 rows, 4 for insertPos 3. postingInsert covers post's calculation, during
    // which m_state reads Edit.
    if (m_state == DataSetState::Insert || m_calc.postingInsert)
        return m_edit.appending ? int(view().size()) + 1 : m_edit.insertPos + 1;
    return m_cursor.pos + 1;
}

void DataSet::setRecNo(int recNo)
{
    ensureBrowse();
    if (view().empty())
        return;
    // Numbers out of range are clamped: with 5 rows, 0 goes to the first and 9 to the last, and
    // neither sets bof or eof.
    int target = std::clamp(recNo - 1, 0, int(view().size()) - 1);
    m_cursor.eof = m_cursor.bof = false;
    doScrollTo(target);
}

// Sets the position without events, leaving those to the caller. A row no longer shown gives way
// to fallbackPos, clamped: after the last of 5 rows goes, 4 becomes 3.
void DataSet::restorePosition(RowId row, int fallbackPos)
{
    int p = row == kNoRow ? -1 : positionOf(row);
    if (p < 0)
        p = std::min(std::max(fallbackPos, 0), int(view().size()) - 1);
    m_cursor.pos = view().empty() ? -1 : p;
}

// ---------------------------------------------------------------- bookmarks

Bookmark DataSet::bookmark() const
{
    Bookmark b;
    b.row = isEditing() && m_edit.row != kNoRow ? m_edit.row : currentRow();
    b.table = m_table.get();
    return b;
}

bool DataSet::bookmarkValid(const Bookmark &b) const
{
    return active() && !b.isNull() && b.table == m_table.get() && positionOf(b.row) >= 0;
}

void DataSet::gotoBookmark(const Bookmark &b)
{
    ensureBrowse();
    int p = b.table == m_table.get() ? positionOf(b.row) : -1;
    if (p < 0)
        throw DataSetError(texts().recordNotFound);
    m_cursor.eof = m_cursor.bof = false;
    doScrollTo(p);
}

namespace {

// Whether a value read from field matches a locate's key: text by its
// letters (its start, or without regard to case, as asked), other values
// once the key is read as the field's type (a key that cannot be matches none).
bool keyMatches(const Value &v, const Field &field, const Value &key, LocateOptions options)
{
    if (field.isTextField() || key.isText()) {
        // A null matches no text key, not even an empty one.
        if (v.isNull())
            return false;
        const std::string k = key.toText();
        const std::string text = v.toText();
        if (options.partialKey)
            return textStartsWith(text, k, options.caseInsensitive);
        return options.caseInsensitive ? compareText(text, k, true) == 0 : text == k;
    }
    try {
        return v == field.coerce(key);
    } catch (const DataSetError &) {
        return false;
    }
}

} // namespace

bool DataSet::locate(std::string_view keyFields, const std::vector<Value> &keys, LocateOptions options)
{
    ensureActive();
    checkBrowseMode();
    std::vector<Field *> fl = fieldList(keyFields);
    if (fl.size() != keys.size() || fl.empty())
        throw DataSetError(texts().searchValueCountMismatch);
    const int found = locatePosition(fl, keys, options);
    if (found < 0)
        return false;
    m_cursor.eof = m_cursor.bof = false;
    doScrollTo(found);
    return true;
}

int DataSet::locatePosition(const std::vector<Field *> &fl, const std::vector<Value> &keys, LocateOptions options)
{
    if (!options.caseInsensitive && !options.partialKey) {
        // findVisibleRow may know the row without its place; position then stays -1 and is looked
        // up.
        int position = -1;
        const std::optional<RowId> r = findVisibleRow(fl, keys, false, position);
        if (!r)
            return -1;
        return position >= 0 ? position : positionOf(*r);
    }
    // one text column without regard to case: the table's hash of it
    std::vector<RowId> candidates;
    // Once findRows has answered, its candidates are final, even if none is visible; the scan
    // below runs only when this route does not apply.
    if (!options.partialKey && fl.size() == 1 && fl[0]->isTextField() && fl[0]->column() >= 0
        && fl[0]->kind() == FieldKind::Data
        && m_table->findRows(fl[0]->column(), Value::fromText(keys[0].toText()), true, candidates))
        return firstVisiblePosition(candidates);
    for (int pos = 0; pos < int(view().size()); ++pos) {
        bool match = true;
        for (size_t i = 0; i < fl.size() && match; ++i)
            match = keyMatches(valueAt(pos, *fl[i]), *fl[i], keys[i], options);
        if (match)
            return pos;
    }
    return -1;
}

} // namespace db
