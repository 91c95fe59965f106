/*
 * Implements a value that is a number, a date, a time or a run of bytes: its ownership,
 * conversions and comparisons. Dates count days from 1 January of year 1, which is day 1, and a
 * date with time is milliseconds on that scale. Bytes are either owned on the heap or borrowed,
 * and borrowed text may be Windows-1251; copies, moves and assignments rest on copyFrom, takeFrom
 * and release, which keep the two apart. Code that needs UTF-8 goes through utf8 or rawString,
 * while storedBytes gives the bytes as held. Text output follows the shared formatSettings.
 */
#include "value.h"

#include <cassert>

#include "collation.h"
#include "cp1251.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace db {

namespace {

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// m must be 1 to 12, as it indexes the table.
int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

} // namespace

bool isValidDate(int year, int month, int day)
{
    // The month is tested before daysInMonth reads its table with it.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

int32_t dayNumber(int year, int month, int day)
{
    // days before the year, proleptic Gregorian, then the day of the year
    int y = year - 1;
    // For 1 January 2000, y is 1999: 729635 + 499 - 19 + 4 = 730119 days before the year, so the
    // result is 730120.
    int32_t n = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        n += daysInMonth(year, m);
    return n + day;
}

DateParts dateFromDayNumber(int32_t dayNumber)
{
    DateParts p;
    // Numbers below the first day give 1 January of year 1, which also keeps the divisions below
    // free of negative operands.
    if (dayNumber < 1) {
        p.year = 1;
        p.month = 1;
        p.day = 1;
        return p;
    }
    int32_t d = dayNumber - 1;
    int y400 = d / 146097;
    d %= 146097;
    int y100 = d / 36524;
    // The last century of a 400-year cycle is a day longer, so its last day divides to 4. Day
    // 146097: d is 146096, y100 goes from 4 to 3, y4 is 24, y1 goes from 4 to 3, and the 365 days
    // left lead to 31 December 400.
    if (y100 == 4)
        y100 = 3;
    d -= y100 * 36524;
    int y4 = d / 1461;
    d %= 1461;
    int y1 = d / 365;
    // The same for the last day of a leap year, which ends its four-year group.
    if (y1 == 4)
        y1 = 3;
    d -= y1 * 365;
    p.year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
    p.month = 1;
    while (d >= daysInMonth(p.year, p.month)) {
        d -= daysInMonth(p.year, p.month);
        ++p.month;
    }
    p.day = d + 1;
    return p;
}

int32_t todayDayNumber()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    // The _r form fills the caller's own struct, so threads do not share a result. Its years count
    // from 1900 and its months from 0, hence the additions below.
    localtime_r(&t, &tm);
    return dayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The reference is to the one shared object, so a change made through it affects later toText
// calls and comparisons of text with other kinds.
FormatSettings &formatSettings()
{
    static FormatSettings s;
    return s;
}

// Works on runs of equal letters: day 730120 is "01.01.2000" by dd.MM.yyyy and "1/1/00" by d/M/yy.
// Other characters are copied as they stand.
std::string formatDate(int32_t dayNumber, const std::string &format)
{
    DateParts p = dateFromDayNumber(dayNumber);
    std::string out;
    char buf[16];
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        if (c == 'd' || c == 'M') {
            int v = c == 'd' ? p.day : p.month;
            std::snprintf(buf, sizeof buf, run >= 2 ? "%02d" : "%d", v);
            out += buf;
        } else if (c == 'y') {
            if (run <= 2)
                std::snprintf(buf, sizeof buf, "%02d", p.year % 100);
            else
                std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the date format's letters
bool parseDate(std::string_view text, const std::string &format, int32_t &result)
{
    // Fields are read in the format's order; any non-digit separates them.
    std::string order;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A run of one letter counts once, so dd.MM.yyyy becomes dMy.
        if ((c == 'd' || c == 'M' || c == 'y') && (order.empty() || order.back() != c))
            order += c;
    }
    if (order.size() != 3)
        return false;
    int vals[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // A separator must follow each of the first two numbers, so digits run together are
            // refused.
            if (pos >= text.size() || (text[pos] >= '0' && text[pos] <= '9'))
                return false;
            while (pos < text.size() && !(text[pos] >= '0' && text[pos] <= '9') && text[pos] != ' ')
                ++pos;
        }
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Four digits at most, which also keeps the sum far from overflow.
            if (digits[k] >= 4)
                return false;
            vals[k] = vals[k] * 10 + (text[pos] - '0');
            ++digits[k];
            ++pos;
        }
        if (digits[k] == 0)
            return false;
    }
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    // Only spaces may follow the last number; a date with a time after it is refused.
    if (pos != text.size())
        return false;
    int d = 0, m = 0, y = 0, ydigits = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[k] == 'd')
            d = vals[k];
        else if (order[k] == 'M')
            m = vals[k];
        else {
            y = vals[k];
            ydigits = digits[k];
        }
    }
    // Years of one or two digits fall in 1950 to 2049: 49 is 2049 and 50 is 1950. With three or
    // four digits the year is taken as written.
    if (ydigits <= 2)
        y += y < 50 ? 2000 : 1900;
    if (!isValidDate(y, m, d))
        return false;
    // Written only on success; after a refusal the caller's variable is unchanged.
    result = dayNumber(y, m, d);
    return true;
}

std::string formatDouble(double v, char decimalSeparator)
{
    if (std::isnan(v) || std::isinf(v))
        return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    char buf[64];
    // shortest text that reads back to the same double, up to 15 digits first
    for (int prec = 15; prec <= 17; ++prec) {
        // 0.1 reads back at 15 digits, while 0.1 + 0.2 needs 17 and gives 0.30000000000000004.
        // Seventeen digits are enough for a double.
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    std::string s = buf;
    for (char &c : s)
        if (c == '.')
            c = decimalSeparator;
    return s;
}

std::string formatTime(int32_t ms)
{
    char buf[32];
    // Hours are not padded and the milliseconds are cut off: 3661500 gives 1:01:01.
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60);
    return buf;
}

Value::Value(const Value &other)
    : m_kind(Kind::Null)
{
    copyFrom(other);
}

Value::Value(Value &&other) noexcept
    : m_kind(Kind::Null)
{
    // Borrowed bytes belong to another owner. takeFrom does not carry the borrowed mark over, so
    // taking the pointer would make release delete them; a copy owns its bytes instead.
    if (other.m_borrowed) {
        copyFrom(other);
        return;
    }
    takeFrom(other);
}

Value &Value::operator=(const Value &other)
{
    // copied before anything is released: other may read this value's own bytes
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value &Value::operator=(Value &&other) noexcept
{
    if (this == &other)
        return *this;
    // The copy is not borrowed, so the second call goes straight to the taking below.
    if (other.m_borrowed) {
        Value copy(other);
        return *this = std::move(copy);
    }
    // Must come before takeFrom, which overwrites the pointer without freeing it.
    release();
    takeFrom(other);
    return *this;
}

void InPlaceValue::takeSame(InPlaceValue &other) noexcept
{
    // Read first, because takeFrom clears the mark in other.
    const bool borrowed = other.m_borrowed;
    takeFrom(other);
    m_borrowed = borrowed;
#ifndef NDEBUG
    m_loads = other.m_loads;
    m_expected = other.m_expected;
#endif
}

// A view is copied as a view on the same bytes, and an owned value gets bytes of its own. What
// this value held is not released here.
void InPlaceValue::copySame(const InPlaceValue &other)
{
    if (!other.m_borrowed) {
        copyFrom(other);
        return;
    }
    m_kind = other.m_kind;
    m_borrowed = true;
    m_cp1251 = other.m_cp1251;
    m_len = other.m_len;
    m_u = other.m_u;
#ifndef NDEBUG
    m_loads = other.m_loads;
    m_expected = other.m_expected;
#endif
}

InPlaceValue &InPlaceValue::operator=(InPlaceValue &&other) noexcept
{
    if (this != &other) {
        release();
        takeSame(other);
    }
    return *this;
}

InPlaceValue &InPlaceValue::operator=(const InPlaceValue &other)
{
    if (this != &other) {
        // Copied before the release, so a view on this value's own bytes is still copied from a
        // valid state, and a failed allocation leaves this value as it was.
        InPlaceValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

InPlaceValue InPlaceValue::viewOf(const Value &v) noexcept
{
    // Without bytes there is nothing to borrow, and a plain copy will do. Otherwise the view lasts
    // only as long as v keeps its bytes.
    if (!v.holdsBytes())
        return InPlaceValue(Value(v));
    return InPlaceValue(v.m_kind, v.Value::storedBytes(), v.m_cp1251);
}

void InPlaceValue::check() const noexcept
{
#ifndef NDEBUG
    // a view read after its table was loaded again reads freed bytes
    assert(!m_borrowed || !m_loads || *m_loads == m_expected);
#endif
}

void Value::takeFrom(Value &other) noexcept
{
    m_kind = other.m_kind;
    m_cp1251 = other.m_cp1251;
    m_len = other.m_len;
    m_u = other.m_u;
    // The source becomes null, so that releasing it later does not free the bytes now held here.
    other.m_kind = Kind::Null;
    other.m_borrowed = false;
    other.m_cp1251 = false;
    other.m_len = 0;
    other.m_u.i = 0;
}

void Value::release() noexcept
{
    // Only owned bytes are freed; the fields are then reset, so a second call does nothing.
    if (holdsBytes() && !m_borrowed)
        delete[] m_u.p;
    m_kind = Kind::Null;
    m_borrowed = false;
    m_cp1251 = false;
    m_len = 0;
    m_u.i = 0;
}

void Value::copyFrom(const Value &other)
{
    m_borrowed = false;
    m_cp1251 = false;
    if (other.holdsBytes()) {
        // a copy owns UTF-8: only a borrowed value ever holds Windows-1251
        thread_local std::string buffer;
        const std::string_view bytes = other.utf8(buffer);
        // At least one byte, so even an empty text has a block of its own to free.
        char *p = new char[bytes.empty() ? 1 : bytes.size()];
        if (!bytes.empty())
            std::memcpy(p, bytes.data(), bytes.size());
        // Set after the allocation, so a failure there leaves no kind that claims bytes.
        m_kind = other.m_kind;
        m_len = uint32_t(bytes.size());
        m_u.p = p;
    } else {
        m_kind = other.m_kind;
        m_len = 0;
        m_u = other.m_u;
    }
}

Value Value::fromText(std::string_view utf8)
{
    Value r;
    r.m_kind = Kind::Text;
    r.m_len = uint32_t(utf8.size());
    r.m_u.p = new char[utf8.empty() ? 1 : utf8.size()];
    if (!utf8.empty())
        std::memcpy(r.m_u.p, utf8.data(), utf8.size());
    return r;
}

// fromText copies bytes without looking at their encoding, so it serves here and in fromBcd, with
// the kind changed afterwards.
Value Value::fromBytes(std::string_view raw)
{
    Value r = fromText(raw);
    r.m_kind = Kind::Bytes;
    return r;
}

Value Value::fromBcd(std::string_view raw)
{
    Value r = fromText(raw);
    r.m_kind = Kind::Bcd;
    return r;
}

// Although const, this may convert the value itself on the first call; views taken of its old
// bytes do not follow. utf8 converts into the caller's buffer instead.
std::string_view Value::rawString() const
{
    if (m_cp1251)
        decodeCp1251();
    return storedBytes();
}

void Value::decodeCp1251() const
{
    const std::string_view bytes(m_u.cp, m_len);
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    m_cp1251 = false;
    if (ascii)
        return; // the same bytes in UTF-8, still read in place
    thread_local std::string buffer;
    buffer.clear();
    appendCp1251AsUtf8(buffer, bytes);
    // Not empty: a byte of 0x80 or above was found.
    char *p = new char[buffer.size()];
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the value keeps its length; no terminator is read
    std::memcpy(p, buffer.data(), buffer.size());
    // the store's bytes stay as they are for every other value reading them
    m_borrowed = false;
    m_len = uint32_t(buffer.size());
    m_u.p = p;
}

// The result may point into scratch, so it holds only while both scratch and this value stay
// unchanged.
std::string_view Value::utf8(std::string &scratch) const
{
    if (!m_cp1251)
        return storedBytes();
    scratch.clear();
    appendCp1251AsUtf8(scratch, storedBytes());
    return scratch;
}

// Byte 0 is the number of digits, byte 1 the sign in its top bit and the scale in its low six,
// then two digits a byte, high half first. 05 02 12 34 50 gives 12345 / 100 = 123.45; with 82 as
// the second byte it is -123.45.
static double bcdToDouble(std::string_view raw)
{
    if (raw.size() < 2)
        return 0;
    int precision = uint8_t(raw[0]);
    int scale = uint8_t(raw[1]) & 0x3F;
    bool negative = uint8_t(raw[1]) & 0x80;
    double v = 0;
    for (int i = 0; i < precision; ++i) {
        size_t byte = 2 + i / 2;
        if (byte >= raw.size())
            break;
        int nib = (i % 2 == 0) ? (uint8_t(raw[byte]) >> 4) : (uint8_t(raw[byte]) & 0x0F);
        v = v * 10 + nib;
    }
    v /= std::pow(10.0, scale);
    return negative ? -v : v;
}

int64_t Value::toInt() const
{
    switch (m_kind) {
    case Kind::Int:
    case Kind::Bool:
    case Kind::Date:
    case Kind::Time: return m_u.i;
    case Kind::UInt: return int64_t(m_u.u);
    case Kind::Float:
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::DateTime: return int64_t(std::llround(m_u.d));
    case Kind::Bcd: return int64_t(std::llround(bcdToDouble(rawString())));
    case Kind::Text: {
        std::string s(storedBytes());
        char *end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // The number must reach the end of the text: "12" gives 12, but "12abc" gives 0.
        return end && *end == 0 ? v : 0;
    }
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (m_kind) {
    case Kind::Int:
    case Kind::Bool:
    case Kind::Date:
    case Kind::Time: return double(m_u.i);
    case Kind::UInt: return double(m_u.u);
    case Kind::Float:
    case Kind::DateTime: return m_u.d;
    case Kind::Bcd: return bcdToDouble(rawString());
    case Kind::Text: {
        std::string s(storedBytes());
        for (char &c : s)
            if (c == ',')
                c = '.';
        // Reads as far as the number goes, unlike toInt: "3,5 kg" gives 3.5, and text without a
        // number 0.
        return std::strtod(s.c_str(), nullptr);
    }
    default: return 0;
    }
}

bool Value::toBool() const
{
    switch (m_kind) {
    case Kind::Null:
    case Kind::Unassigned: return false;
    // The first letter decides, so the "True" and "False" that toText writes read back correctly.
    case Kind::Text: return !storedBytes().empty() && (storedBytes()[0] == 'T' || storedBytes()[0] == 't');
    default: return toDouble() != 0;
    }
}

int32_t Value::dayNumber() const
{
    if (m_kind == Kind::Date)
        return int32_t(m_u.i);
    // floor, not a cast: one millisecond before day 0 belongs to day -1, where cutting off the
    // fraction would give 0.
    if (m_kind == Kind::DateTime)
        return int32_t(std::floor(m_u.d / kMsPerDay));
    return 0;
}

double Value::dateTimeMs() const
{
    // Multiplying puts a date on the scale of a date with time, at its midnight; a time stays as
    // milliseconds.
    if (m_kind == Kind::Date || m_kind == Kind::Time)
        return m_kind == Kind::Date ? double(m_u.i) * kMsPerDay : double(m_u.i);
    return m_kind == Kind::DateTime ? m_u.d : 0;
}

std::string Value::toText() const
{
    switch (m_kind) {
    case Kind::Null:
    case Kind::Unassigned: return {};
    case Kind::Int: return std::to_string(m_u.i);
    case Kind::UInt: return std::to_string(m_u.u);
    case Kind::Bool: return m_u.i ? "True" : "False";
    case Kind::Float: return formatDouble(m_u.d, formatSettings().decimalSeparator);
    case Kind::Bcd: return formatDouble(bcdToDouble(rawString()), formatSettings().decimalSeparator);
    case Kind::Text: return m_cp1251 ? cp1251ToUtf8(storedBytes()) : std::string(storedBytes());
    case Kind::Bytes: return std::string(rawString());
    case Kind::Date: return formatDate(int32_t(m_u.i), formatSettings().shortDateFormat);
    case Kind::Time: return formatTime(int32_t(m_u.i));
    case Kind::DateTime: {
        int32_t day = dayNumber();
        int32_t ms = int32_t(std::llround(m_u.d - double(day) * kMsPerDay));
        std::string s = formatDate(day, formatSettings().shortDateFormat);
        // At midnight only the date is written.
        if (ms != 0) {
            s += ' ';
            s += formatTime(ms);
        }
        return s;
    }
    }
    return {};
}

int Value::compare(const Value &a, const Value &b, bool caseInsensitive)
{
    bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    // Each side goes in with its own text form, so neither is converted here first.
    if (a.m_kind == Kind::Text && b.m_kind == Kind::Text)
        return compareText(a.storedBytes(), a.textForm(), b.storedBytes(), b.textForm(), caseInsensitive);
    if (a.m_kind == Kind::Bytes && b.m_kind == Kind::Bytes) {
        int c = a.rawString().compare(b.rawString());
        return c < 0 ? -1 : c > 0;
    }
    // Compared as integers, since a double cannot tell 9007199254740993 from 9007199254740992.
    if ((a.m_kind == Kind::Int || a.m_kind == Kind::Date || a.m_kind == Kind::Time || a.m_kind == Kind::Bool)
        && a.m_kind == b.m_kind)
        return a.m_u.i < b.m_u.i ? -1 : a.m_u.i > b.m_u.i;
    // The side that is not text is written out by toText, so the date format and the decimal
    // separator affect the result.
    if (a.m_kind == Kind::Text || b.m_kind == Kind::Text) {
        std::string at = a.toText(), bt = b.toText();
        return compareText(at, bt, caseInsensitive);
    }
    // Dates go to milliseconds, so a date equals a date with time at its midnight.
    double x = (a.m_kind == Kind::Date || a.m_kind == Kind::DateTime) ? a.dateTimeMs() : a.toDouble();
    double y = (b.m_kind == Kind::Date || b.m_kind == Kind::DateTime) ? b.dateTimeMs() : b.toDouble();
    return x < y ? -1 : x > y;
}

bool Value::operator==(const Value &other) const
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    // The same text has different bytes in the two encodings, so the Windows-1251 side is
    // converted before comparing.
    if (m_kind == Kind::Text && other.m_kind == Kind::Text && m_cp1251 != other.m_cp1251) {
        thread_local std::string scratch;
        const Value &held = m_cp1251 ? *this : other, &utf = m_cp1251 ? other : *this;
        return held.utf8(scratch) == utf.storedBytes();
    }
    // Stricter than compare: the number 5 and the text "5" are not equal here, and letter case
    // counts.
    if (m_kind == Kind::Text || other.m_kind == Kind::Text || m_kind == Kind::Bytes || other.m_kind == Kind::Bytes)
        return m_kind == other.m_kind && storedBytes() == other.storedBytes();
    return compare(*this, other) == 0;
}

} // namespace db
