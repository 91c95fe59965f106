#pragma once

#include "cp1251.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// Day numbers count from 1 January of year 1 (day 1); 1899-12-30 is day 693594.
struct DateParts {
    int year = 0, month = 0, day = 0;
};
int32_t dayNumber(int year, int month, int day);
DateParts dateFromDayNumber(int32_t dayNumber);
bool isValidDate(int year, int month, int day);
int32_t todayDayNumber();

constexpr double kMsPerDay = 86400000.0;

// A single cell value. Text is UTF-8; bytes and blobs are raw. A value can be
// null, or "unassigned" (never set in a new record), which reads as null but
// is kept apart so a packet writer can reproduce the stored field state.
class Value {
public:
    enum class Kind : uint8_t { Null, Unassigned, Int, UInt, Bool, Float, Bcd, Text, Date, Time, DateTime, Bytes };

    Value() noexcept
        : m_kind(Kind::Null)
    {
        m_u.i = 0;
    }
    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    // numbers and borrowed text free nothing: no call for them (millions a load)
    ~Value()
    {
        if (holdsBytes() && !m_borrowed)
            delete[] m_u.p;
    }

    static Value null() { return Value(); }
    static Value unassigned()
    {
        Value v;
        v.m_kind = Kind::Unassigned;
        return v;
    }
    static Value fromInt(int64_t v)
    {
        Value r;
        r.m_kind = Kind::Int;
        r.m_u.i = v;
        return r;
    }
    static Value fromUInt(uint64_t v)
    {
        Value r;
        r.m_kind = Kind::UInt;
        r.m_u.u = v;
        return r;
    }
    static Value fromBool(bool v)
    {
        Value r;
        r.m_kind = Kind::Bool;
        r.m_u.i = v ? 1 : 0;
        return r;
    }
    static Value fromDouble(double v)
    {
        Value r;
        r.m_kind = Kind::Float;
        r.m_u.d = v;
        return r;
    }
    static Value fromDate(int32_t day)
    {
        Value r;
        r.m_kind = Kind::Date;
        r.m_u.i = day;
        return r;
    }
    static Value fromTime(int32_t ms)
    {
        Value r;
        r.m_kind = Kind::Time;
        r.m_u.i = ms;
        return r;
    }
    // Milliseconds since day 0 (day number * 86400000 + ms of the day), as packets store it.
    static Value fromDateTimeMs(double ms)
    {
        Value r;
        r.m_kind = Kind::DateTime;
        r.m_u.d = ms;
        return r;
    }
    static Value fromDateTime(int32_t day, int32_t msOfDay)
    {
        return fromDateTimeMs(double(day) * kMsPerDay + msOfDay);
    }
    static Value fromText(std::string_view utf8);
    static Value fromBytes(std::string_view raw);
    static Value fromBcd(std::string_view raw); // the packet's BCD bytes, kept as they are
    // Reads bytes in place only when it is an InPlaceValue (below); a Value
    // itself always owns its bytes.
    bool readsInPlace() const noexcept { return m_borrowed; }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null || m_kind == Kind::Unassigned; }
    bool isUnassigned() const { return m_kind == Kind::Unassigned; }
    bool isText() const { return m_kind == Kind::Text; }

    // Raw accessors (no conversion); valid only for the matching kind.
    int64_t rawInt() const { return m_u.i; }
    uint64_t rawUInt() const { return m_u.u; }
    double rawDouble() const { return m_u.d; }
    // Text (UTF-8), Bytes, Bcd. Text read in place as Windows-1251 is decoded
    // on the first call (ASCII needs nothing), and the value owns the decoded
    // bytes from then on; the store's bytes are left as they are.
    std::string_view rawString() const;
    // The bytes as they are held: for text in the form textForm() says.
    std::string_view storedBytes() const { return holdsBytes() ? std::string_view(m_u.cp, m_len) : std::string_view(); }
    TextForm textForm() const { return m_cp1251 ? TextForm::Cp1251 : TextForm::Utf8; }
    // UTF-8 text without changing the value: Windows-1251 is decoded into scratch.
    std::string_view utf8(std::string &scratch) const;

    // Conversions; null gives 0, false, "" and so on.
    int64_t toInt() const;
    double toDouble() const;
    bool toBool() const;
    std::string toText() const; // display text (dates in the configured short format)
    int32_t dayNumber() const; // for Date and DateTime
    double dateTimeMs() const; // for Date, Time and DateTime

    // Total order used by indexes: null first, numbers by value, text by collation.
    static int compare(const Value &a, const Value &b, bool caseInsensitive = false);
    bool operator==(const Value &other) const; // exact equality (text bytes, same numeric value)

protected:
    friend class InPlaceValue;
    Value(Kind kind, std::string_view bytes, bool cp1251) noexcept
        : m_kind(kind)
        , m_borrowed(true)
        , m_cp1251(cp1251)
        , m_len(uint32_t(bytes.size()))
    {
        m_u.cp = bytes.data();
    }

private:
    void release() noexcept;
    void copyFrom(const Value &other);
    void takeFrom(Value &other) noexcept; // other's fields; other is left null
    void decodeCp1251() const;

    bool holdsBytes() const { return m_kind == Kind::Text || m_kind == Kind::Bytes || m_kind == Kind::Bcd; }

    // Only an InPlaceValue reads Windows-1251 in place and decodes it on its
    // first read; an owning value's members never change in a const call.
    Kind m_kind;
    mutable bool m_borrowed = false;
    mutable bool m_cp1251 = false; // text bytes are Windows-1251
    mutable uint32_t m_len = 0; // bytes of text, bytes and BCD
    mutable union {
        int64_t i;
        uint64_t u;
        double d;
        char *p; // owned
        const char *cp; // borrowed
    } m_u;
};
static_assert(sizeof(Value) == 16, "a value is two words");

// A value that may read its text, bytes or BCD where they are, in a table's
// text store, for the hot paths that read a cell and drop it. It is valid
// only while that table is not loaded again or replaced; debug builds check
// that on every read through this type. Storing it in a Value (a variable, a
// container, a member) makes an owning copy, so only this type ever points
// outside itself.
class InPlaceValue : public Value {
public:
    InPlaceValue() noexcept = default;
    // An owning value taken as it is.
    InPlaceValue(Value &&owned) noexcept
        : Value(std::move(owned))
    {
    }
    InPlaceValue(const Value &owned)
        : Value(owned)
    {
    }
    // A view copies as a view of the same bytes; an owning one as an owning copy.
    // NOLINTBEGIN(bugprone-copy-constructor-init, readability-redundant-member-init): a view copies as a view, never through the owning copy of Value
    InPlaceValue(InPlaceValue &&other) noexcept
        : Value()
    {
        takeSame(other);
    }
    InPlaceValue(const InPlaceValue &other)
        : Value()
    {
        copySame(other);
    }
    // NOLINTEND(bugprone-copy-constructor-init, readability-redundant-member-init)
    InPlaceValue &operator=(InPlaceValue &&other) noexcept;
    InPlaceValue &operator=(const InPlaceValue &other);

    static InPlaceValue borrowed(Kind kind, std::string_view bytes) noexcept
    {
        return InPlaceValue(kind, bytes, false);
    }
    // Windows-1251 text read in place; it reads as UTF-8 like any other text
    // (decoded into this view on the first read), and a Value made of it owns UTF-8.
    static InPlaceValue borrowedCp1251(std::string_view bytes) noexcept
    {
        return InPlaceValue(Kind::Text, bytes, true);
    }
    // v itself for numbers and dates; for text, bytes and BCD a view of v's bytes.
    static InPlaceValue viewOf(const Value &v) noexcept;

    // In debug builds, the table's reload counter this view must outlive.
    void watch([[maybe_unused]] const uint64_t *loads) noexcept
    {
#ifndef NDEBUG
        m_loads = loads;
        m_expected = loads ? *loads : 0;
#endif
    }

    std::string_view rawString() const
    {
        check();
        return Value::rawString();
    }
    std::string_view storedBytes() const
    {
        check();
        return Value::storedBytes();
    }
    std::string_view utf8(std::string &scratch) const
    {
        check();
        return Value::utf8(scratch);
    }
    std::string toText() const
    {
        check();
        return Value::toText();
    }

private:
    InPlaceValue(Kind kind, std::string_view bytes, bool cp1251) noexcept
        : Value(kind, bytes, cp1251)
    {
    }
    void takeSame(InPlaceValue &other) noexcept;
    void copySame(const InPlaceValue &other);
    void check() const noexcept;
#ifndef NDEBUG
    const uint64_t *m_loads = nullptr;
    uint64_t m_expected = 0;
#endif
};

// Settings carried to every formatter and parser of dates and numbers.
struct FormatSettings {
    std::string shortDateFormat = "dd.MM.yyyy"; // Qt-style tokens: d, dd, M, MM, yy, yyyy
    char decimalSeparator = ',';
};
FormatSettings &formatSettings();

std::string formatDate(int32_t dayNumber, const std::string &format);
// Reads a date in the given short format; two-digit years are 1950..2049.
bool parseDate(std::string_view text, const std::string &format, int32_t &result);
std::string formatDouble(double v, char decimalSeparator);
std::string formatTime(int32_t ms);

} // namespace db
