#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// Storage types, as the data packet distinguishes them.
enum class DataType : uint8_t {
    Unknown,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Boolean,
    Float, // 8-byte IEEE double (also currency, subtype "Money")
    Extended, // 10-byte float, kept as raw bytes
    Single, // 4-byte float
    Bcd,
    FmtBcd,
    String, // single-byte text (Windows-1251 in the packet, UTF-8 in memory)
    WideString, // UTF-16 in the packet, UTF-8 in memory
    Date,
    Time,
    DateTime,
    SqlTimeStamp, // 16-byte SQL timestamp, kept as raw bytes
    SqlTimeStampOffset,
    Bytes, // fixed bytes
    VarBytes,
    Blob, // memo (subtype "Text"/"WideText": text) or binary
    Adt,
    Array,
    NestedTable,
    Reference,
    BigDecimal,
};

// Field names compare without regard to the case of Latin letters.
bool equalNames(std::string_view a, std::string_view b);

bool isTextType(DataType t);
bool isIntegerType(DataType t);
bool isNumericType(DataType t);
bool isDateType(DataType t);
const char *dataTypeName(DataType t);

// Field attribute bits as the packet stores them.
enum FieldAttribute : uint16_t {
    faHidden = 0x0001,
    faReadOnly = 0x0002,
    faRequired = 0x0004,
    faLink = 0x0008,
};

// A property of a field or of a packet, kept with its exact bytes so that
// anything we do not interpret is written back unchanged.
struct PacketProperty {
    std::string name; // ASCII
    uint32_t typeWord = 0; // as in the packet
    std::string value; // the raw value bytes after the type word (prefix/count included)
    bool operator==(const PacketProperty &) const = default;
};

// One column definition as the data packet carries it.
struct FieldDef {
    std::string name; // UTF-8
    DataType type = DataType::Unknown;
    uint32_t typeWord = 0; // the packet's type word; 0 means "derive from type and size"
    int size = 0; // characters for text, bytes for fixed bytes, precision for BCD
    int decimals = 0; // scale of BCD
    uint16_t attributes = 0;
    std::string subtype; // "Autoinc", "FixedChar", "Text", "Money", ... empty when none
    bool calculated = false; // the packet's CALCULATED mark: an internal calculated column
    int childCount = 0; // ADT / ARRAY / nested table: descriptors that follow
    std::vector<PacketProperty> otherProperties; // kept and written back in order
    std::vector<PacketProperty> nestedProperties; // nested table only: its own property list
    // Added by the program at open time (not part of the stored structure):
    // such columns live with the rows in memory but are left out of saved packets.
    bool transient = false;

    bool isMemo() const
    {
        return type == DataType::Blob && (subtype == "Text" || subtype == "WideText" || subtype == "HMemo");
    }
    bool holdsText() const { return isTextType(type) || isMemo(); }
    bool isAutoInc() const { return subtype == "Autoinc"; }
    bool readOnly() const { return attributes & faReadOnly; }
    bool required() const { return attributes & faRequired; }
    bool operator==(const FieldDef &) const = default;
};

} // namespace db
