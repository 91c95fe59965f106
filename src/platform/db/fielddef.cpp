/*
 * Compares field names and sorts data types into the groups that other database code branches on.
 * The functions keep no state, and the groups overlap: an integer type is numeric as well, while
 * types such as Boolean and Time belong to no group.
 */
#include "fielddef.h"

namespace db {

// Only A to Z are folded, byte by byte, so "Name" equals "NAME", but names in Cyrillic match only
// when their case is the same too. The size check comes first because the loop indexes both views
// with one counter.
bool equalNames(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Blob is left out even when it holds a memo; FieldDef::holdsText adds that case itself.
bool isTextType(DataType t)
{
    return t == DataType::String || t == DataType::WideString;
}

bool isIntegerType(DataType t)
{
    switch (t) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64:
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::UInt64: return true;
    default: return false;
    }
}

bool isNumericType(DataType t)
{
    return isIntegerType(t) || t == DataType::Float || t == DataType::Single || t == DataType::Bcd
        || t == DataType::FmtBcd || t == DataType::Extended;
}

// Time is not included, so the filter compiler gives it a branch of its own.
bool isDateType(DataType t)
{
    return t == DataType::Date || t == DataType::DateTime;
}

const char *dataTypeName(DataType t)
{
    switch (t) {
    case DataType::Unknown: return "unknown";
    case DataType::Int8: return "int8";
    case DataType::Int16: return "int16";
    case DataType::Int32: return "int32";
    case DataType::Int64: return "int64";
    case DataType::UInt8: return "uint8";
    case DataType::UInt16: return "uint16";
    case DataType::UInt32: return "uint32";
    case DataType::UInt64: return "uint64";
    case DataType::Boolean: return "boolean";
    case DataType::Float: return "float";
    case DataType::Extended: return "extended";
    case DataType::Single: return "single";
    case DataType::Bcd: return "bcd";
    case DataType::FmtBcd: return "fmtbcd";
    case DataType::String: return "string";
    case DataType::WideString: return "widestring";
    case DataType::Date: return "date";
    case DataType::Time: return "time";
    case DataType::DateTime: return "datetime";
    case DataType::SqlTimeStamp: return "sqltimestamp";
    case DataType::SqlTimeStampOffset: return "sqltimestampoffset";
    case DataType::Bytes: return "bytes";
    case DataType::VarBytes: return "varbytes";
    case DataType::Blob: return "blob";
    case DataType::Adt: return "adt";
    case DataType::Array: return "array";
    case DataType::NestedTable: return "nested";
    case DataType::Reference: return "reference";
    case DataType::BigDecimal: return "bigdecimal";
    }
    // Reached only by a value outside the enumeration; without a default label above, compilers
    // can warn when a new type has no name.
    return "unknown";
}

} // namespace db
