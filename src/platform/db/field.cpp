/*
 * Converts values on their way into a field and formats them on the way out, while the owning
 * dataset supplies and receives the values. Entered text is parsed by convertText into the field's
 * type and then handed to setValue, which runs coerce on everything before the dataset gets it.
 * Length and character checks for text fields therefore sit in coerce alone, and a failed
 * conversion throws before the dataset is asked to store anything.
 */
#include "field.h"

#include "cp1251.h"
#include "dataset.h"
#include "errors.h"
#include "texts.h"

#include <cmath>
#include <cstdlib>

namespace db {

Field::Field(DataSet &owner, FieldSpec decl)
    : m_owner(owner)
    , m_spec(std::move(decl))
{
}

int Field::displayWidth() const
{
    if (m_spec.displayWidth > 0)
        return m_spec.displayWidth;
    // Without an explicit width a text column takes its declared size, so size 40 gives 40, and 20
    // if no size is declared.
    if (isTextType(m_spec.type))
        return m_spec.size > 0 ? m_spec.size : 20;
    if (isDateType(m_spec.type))
        return 10;
    return 10;
}

InPlaceValue Field::value() const
{
    return m_owner.activeValue(*this);
}

std::string Field::displayText() const
{
    const Value &v = value();
    if (v.isNull())
        return {};
    if (m_spec.type == DataType::DateTime && v.kind() == Value::Kind::DateTime) {
        // a date without a time of day shows as the date alone
        return v.toText();
    }
    return v.toText();
}

void Field::setValue(Value v)
{
    m_owner.assignValue(*this, coerce(std::move(v)));
}

void Field::setAsString(std::string_view text)
{
    // Empty text means null for a non-text field, but stays an empty text value for a text field.
    if (text.empty() && !isTextField()) {
        setValue(Value());
        return;
    }
    setValue(convertText(text));
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one branch per field type a text is converted to
Value Field::convertText(std::string_view text) const
{
    const DataType t = m_spec.type;
    // Text passes with its blanks; coerce decides later whether trailing ones are cut.
    if (isTextField() || t == DataType::Unknown)
        return Value::fromText(text);
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t start = s.find_first_not_of(' ');
    s = start == std::string::npos ? std::string() : s.substr(start);
    if (s.empty())
        return Value();
    auto fail = [&]() -> Value { throw DataSetError(fillIn(texts().invalidFieldValue, text, displayLabel())); };
    if (isIntegerType(t)) {
        char *end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // The parser must stop at the terminator: "12" passes, while "12a" leaves end at the
        // letter and fails.
        if (!end || *end)
            return fail();
        return Value::fromInt(v);
    }
    if (isNumericType(t)) {
        // A comma counts as the decimal sign, so "3,5" is parsed as "3.5". Grouped digits fail:
        // "1,234.5" becomes "1.234.5", and parsing stops at the second point.
        for (char &c : s)
            if (c == ',')
                c = '.';
        char *end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        if (!end || *end)
            return fail();
        return Value::fromDouble(v);
    }
    if (t == DataType::Boolean) {
        if (s == "True" || s == "true" || s == "TRUE" || s == "1" || s == texts().trueWord)
            return Value::fromBool(true);
        if (s == "False" || s == "false" || s == "FALSE" || s == "0" || s == texts().falseWord)
            return Value::fromBool(false);
        return fail();
    }
    if (t == DataType::Date || t == DataType::DateTime) {
        std::string datePart = s, timePart;
        // The first space separates date from time. A Date field still has its time part checked,
        // then drops it.
        size_t sp = s.find(' ');
        if (sp != std::string::npos) {
            datePart = s.substr(0, sp);
            timePart = s.substr(sp + 1);
        }
        int32_t day = 0;
        if (!parseDate(datePart, formatSettings().shortDateFormat, day))
            return fail();
        int32_t ms = 0;
        if (!timePart.empty()) {
            int h = 0, m = 0, sec = 0;
            // Two parsed numbers are enough, as seconds default to 0: "10:30" gives (10 * 60 + 30)
            // * 60 * 1000 = 37800000 ms.
            if (std::sscanf(timePart.c_str(), "%d:%d:%d", &h, &m, &sec) < 2 || h < 0 || h > 23 || m < 0 || m > 59
                || sec < 0 || sec > 59)
                return fail();
            ms = ((h * 60 + m) * 60 + sec) * 1000;
        }
        return t == DataType::Date ? Value::fromDate(day) : Value::fromDateTime(day, ms);
    }
    if (t == DataType::Time) {
        int h = 0, m = 0, sec = 0;
        if (std::sscanf(s.c_str(), "%d:%d:%d", &h, &m, &sec) < 2)
            return fail();
        return Value::fromTime(((h * 60 + m) * 60 + sec) * 1000);
    }
    return Value::fromBytes(text);
}

Value Field::coerce(Value v) const
{
    if (v.isNull())
        return v.isUnassigned() ? Value() : v;
    const DataType t = m_spec.type;
    if (isTextField()) {
        // read where it is: a text that passes as it is keeps its own bytes
        std::string scratch;
        // The view points into v or into scratch, so neither may be changed or moved from while
        // text is in use.
        std::string_view text = v.isText() ? v.utf8(scratch) : std::string_view(scratch = v.toText());
        const size_t given = text.size();
        if (m_spec.type == DataType::String || m_memo) {
            if (!isAscii(text))
                checkCp1251(text);
            // stored text never ends in blanks
            while (!text.empty() && text.back() == ' ')
                text.remove_suffix(1);
        }
        // Measured after the trimming, so cut blanks don't count. Bytes are compared first because
        // UTF-8 text never has more characters than bytes; with size 5, five two-byte letters take
        // 10 bytes, go on to the exact count and pass.
        if (m_spec.size > 0 && isTextType(t) && text.size() > size_t(m_spec.size)
            && utf8Length(text) > size_t(m_spec.size))
            throw DataSetError(fillIn(texts().valueLongerThan, displayLabel(), std::to_string(m_spec.size)));
        // Trimming only shortens the text, so an equal length proves nothing was cut and the value
        // can be returned without building a new one.
        if (v.isText() && v.textForm() == TextForm::Utf8 && !v.readsInPlace() && text.size() == given)
            return v;
        return Value::fromText(text);
    }
    if (v.isText())
        return convertText(v.rawString());
    if (isIntegerType(t)) {
        // A float is accepted only if whole: 3.0 is stored as 3, 3.5 throws, and so does NaN,
        // which never equals itself.
        if (v.kind() == Value::Kind::Float && std::floor(v.rawDouble()) != v.rawDouble())
            throw DataSetError(fillIn(texts().notAnInteger, v.toText(), displayLabel()));
        if (t == DataType::UInt8 || t == DataType::UInt16 || t == DataType::UInt32 || t == DataType::UInt64)
            return Value::fromUInt(uint64_t(v.toInt()));
        return Value::fromInt(v.toInt());
    }
    switch (t) {
    case DataType::Float:
    case DataType::Single: return Value::fromDouble(v.toDouble());
    case DataType::Boolean: return Value::fromBool(v.toBool());
    case DataType::Date:
        // A DateTime loses its time of day here; a value of another kind is taken as the day
        // number itself.
        return Value::fromDate(v.kind() == Value::Kind::Date || v.kind() == Value::Kind::DateTime ? v.dayNumber()
                                                                                                  : int32_t(v.toInt()));
    case DataType::DateTime:
        if (v.kind() == Value::Kind::Date)
            return Value::fromDateTime(v.dayNumber(), 0);
        if (v.kind() == Value::Kind::DateTime)
            return v;
        return Value::fromDateTimeMs(v.toDouble());
    case DataType::Time: return Value::fromTime(int32_t(v.toInt()));
    default: return v;
    }
}

} // namespace db
