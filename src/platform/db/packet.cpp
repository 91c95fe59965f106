/*
 * Reads and writes the binary data packet, and rewrites packets in memory. Reading goes from the
 * header through field descriptors and properties to the records, whose values reach a CellSink in
 * place; large packets may be read on several threads, with a plain single pass as the fallback.
 * Writing mirrors this: stored fields are picked, the head is built, then records are packed in
 * blocks and handed to a ByteSink in order. Both directions share one record layout: a status
 * byte, two state bits per stored field, then the present values. The last functions fill in
 * inherited blobs and drop superseded records.
 */
#include "packet.h"

#include "cp1251.h"
#include "errors.h"
#include "packetcodec.h"
#include "scopeexit.h"
#include "texts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace db {

using namespace packetcodec;

namespace {

// Reading accepts either signature; packetHead writes this one.
constexpr uint32_t kSignature = 0xBDE01996u;
constexpr uint32_t kOldSignature = 0x0000ABCDu;
// Bounds the recursion of both readDescriptor and writeDescriptor, so a deeply nested description
// ends in an error and not in an exhausted stack.
constexpr int kMaxDepth = 32;

// Used as the place in error texts; callers on hot paths wrap it in a lambda so that it runs when
// an error is raised.
std::string fieldWhere(const FieldDef &f)
{
    return fillIn(texts().fieldWhere, f.name);
}

// Error context is built only when an error is raised, so reading a large
// packet does not assemble a text per value.
inline const std::string &describe(const std::string &s)
{
    return s;
}
inline std::string describe(const char *s)
{
    return s;
}
// Chosen for callables alone: for a string or a literal f() does not compile, so this overload
// drops out. Hot loops pass lambdas through here, and the text is put together when describe is
// called on the error path.
template<class F>
auto describe(const F &f) -> decltype(f())
{
    return f();
}

// A cursor over borrowed bytes. Each read goes through bytes(), which checks the length before it
// moves, so the position stays within the data; skipTo sets it unchecked and is meant for
// positions a scan has already reached. The bytes must outlive the Reader and the views it
// returns.
class Reader {
public:
    explicit Reader(std::string_view bytes, size_t pos = 0)
        : m_b(bytes)
        , m_pos(pos)
    {
    }

    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_b.size() - m_pos; }

    [[noreturn, gnu::cold]] void fail(const std::string &what) const { failAt(what, m_pos); }
    // The reported position is a zero-based byte offset from the start of the bytes the Reader was
    // given, not from the current record or field.
    [[noreturn, gnu::noinline, gnu::cold]] void failAt(const std::string &what, size_t at) const
    {
        throw PacketError(oneLine(fillIn(texts().damagedPacket, what, std::to_string(at))));
    }
    // The length is 64 bits wide so that a count multiplied by an item size is compared whole,
    // without first being cut to a narrower type.
    template<class W>
    void need(uint64_t n, const W &what) const
    {
        if (remaining() < n) [[unlikely]]
            failNeeding(n, what);
    }
    // out of line, so that the reading loops stay small
    template<class W>
    [[noreturn, gnu::noinline, gnu::cold]] void failNeeding(uint64_t n, const W &what) const
    {
        fail(fillIn(texts().bytesNeeded, describe(what), std::to_string(n), std::to_string(remaining())));
    }
    template<class W>
    std::string_view bytes(uint64_t n, const W &what)
    {
        need(n, what);
        std::string_view v = m_b.substr(m_pos, size_t(n));
        m_pos += size_t(n);
        return v;
    }
    // Little-endian: the loop starts from the last byte and shifts it up. The bytes 34 12 give
    // 0x12, then 0x12 << 8 | 0x34 = 0x1234. The result does not depend on the byte order of the
    // machine.
    template<class W>
    uint64_t uint(int size, const W &what)
    {
        std::string_view b = bytes(uint64_t(size), what);
        uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | uint8_t(b[size_t(i)]);
        return v;
    }
    template<class W>
    uint8_t u8(const W &what)
    {
        return uint8_t(uint(1, what));
    }
    template<class W>
    uint16_t u16(const W &what)
    {
        return uint16_t(uint(2, what));
    }
    template<class W>
    uint32_t u32(const W &what)
    {
        return uint32_t(uint(4, what));
    }
    // Gives everything consumed since `from`, which must be a position already passed;
    // readProperty uses it to keep a value together with its length prefix.
    std::string_view slice(size_t from) const { return m_b.substr(from, m_pos - from); }
    void skipTo(size_t pos) { m_pos = pos; }

private:
    std::string_view m_b;
    size_t m_pos = 0;
};

// The type word decides how far the value reaches: an array has a four-byte count and then the
// items, a varying value has a length prefix as wide as the type's size, anything else is the size
// itself. The parts are read to check and step over them, and the value is then taken as one
// slice.
PacketProperty readProperty(Reader &r)
{
    PacketProperty p;
    const size_t start = r.pos();
    uint8_t n = r.u8(texts().propertyNameLength);
    if (n == 0)
        r.failAt(texts().emptyPropertyName, start);
    p.name = std::string(r.bytes(n, texts().propertyName));
    p.typeWord = r.u32(fillIn(texts().propertyType, p.name));
    const int size = typeSize(p.typeWord);
    const size_t valueStart = r.pos();
    if (p.typeWord & kArray) {
        uint32_t count = r.u32(fillIn(texts().propertyItemCount, p.name));
        // The multiplication is done in 64 bits, since a 32-bit count times the item size can pass
        // 32 bits; the bounds check then sees the true length.
        r.bytes(uint64_t(count) * uint64_t(size), fillIn(texts().propertyItems, p.name));
    } else if (p.typeWord & kVarying) {
        if (size != 1 && size != 2 && size != 4)
            r.failAt(fillIn(texts().propertyBadPrefixLength, std::to_string(size), p.name), start);
        uint64_t len = r.uint(size, fillIn(texts().propertyValueLength, p.name));
        r.bytes(len, fillIn(texts().propertyValue, p.name));
    } else {
        r.bytes(uint64_t(size), fillIn(texts().propertyValue, p.name));
    }
    // The stored value begins with its own count or length bytes. putProperty relies on this and
    // writes the value back as it stands, so unknown properties survive a read and a write
    // unchanged.
    p.value = std::string(r.slice(valueStart));
    return p;
}

std::vector<PacketProperty> readPropertyList(Reader &r, const std::string &what)
{
    uint16_t count = r.u16(fillIn(texts().propertyCountOf, what));
    std::vector<PacketProperty> list;
    for (uint16_t i = 0; i < count; ++i)
        list.push_back(readProperty(r));
    return list;
}

// Expects a value of at least two bytes; the caller checks the size first.
uint16_t propertyUInt16(const PacketProperty &p)
{
    return uint16_t(uint8_t(p.value[0]) | (uint8_t(p.value[1]) << 8));
}

// Moves the properties the field definition holds itself out of the list.
void consumeFieldProperties(FieldDef &f, std::vector<PacketProperty> props)
{
    // These flags let the first usable property of each name into the field definition. A repeated
    // one, or one with an unexpected type or a zero value, falls through to otherProperties and is
    // written back from there.
    bool haveSubtype = false, haveWidth = false, haveDecimals = false, haveCalc = false;
    for (PacketProperty &p : props) {
        if (p.name == "SUBTYPE" && !haveSubtype && p.typeWord == twString2 && p.value.size() >= 4
            && p.value.back() == '\0') {
            haveSubtype = true;
            // The value is a two-byte length, the text and a closing zero, so the text is three
            // bytes shorter than the value. For \"Text\" the value has 2 + 4 + 1 = 7 bytes, and
            // substr(2, 4) takes the four letters. The size test of at least 4 guarantees one
            // letter.
            f.subtype = p.value.substr(2, p.value.size() - 3);
            continue;
        }
        if (p.typeWord == twUInt16 && p.value.size() == 2) {
            uint16_t v = propertyUInt16(p);
            if (p.name == "WIDTH" && !haveWidth && v != 0 && usesWidth(f.type)) {
                haveWidth = true;
                f.size = v;
                continue;
            }
            if (p.name == "DECIMALS" && !haveDecimals && v != 0) {
                haveDecimals = true;
                f.decimals = v;
                continue;
            }
            if (p.name == "CALCULATED" && !haveCalc && v == 1) {
                haveCalc = true;
                f.calculated = true;
                continue;
            }
        }
        f.otherProperties.push_back(std::move(p));
    }
    // Runs after the loop because it may depend on the subtype just taken from the properties;
    // writeDescriptor sets the same bit on its way out.
    if (f.isAutoInc())
        f.attributes |= faReadOnly;
}

// Reads one descriptor and, by recursion, its children, and appends them to packet.fields parent
// first. The flat list with childCount is the whole tree: a parent's subtree follows it directly,
// which writeDescriptor relies on to walk it again.
void readDescriptor(Reader &r, Packet &packet, size_t columnCount, int depth)
{
    const size_t start = r.pos();
    // The header's column count covers children as well as top-level fields, so the limit is
    // tested on each level. Without it a child count in a type word could add fields beyond those
    // announced.
    if (packet.fields.size() >= columnCount)
        r.fail(fillIn(texts().moreFieldsThanHeader, std::to_string(columnCount)));
    if (depth > kMaxDepth)
        r.fail(texts().fieldsNestedTooDeep);
    FieldDef f;
    uint8_t n = r.u8(texts().fieldNameLength);
    if (n == 0)
        r.failAt(fillIn(texts().emptyFieldName, std::to_string(packet.fields.size() + 1)), start);
    f.name = cp1251ToUtf8(r.bytes(n, texts().fieldName));
    // Remembered so that an unknown type is reported at its type word rather than after it.
    const size_t twPos = r.pos();
    f.typeWord = r.u32(fillIn(texts().fieldType, f.name));
    if (!dataTypeFromWord(f.typeWord, f.type))
        r.failAt(fillIn(texts().unknownFieldType, f.name, std::to_string(typeCode(f.typeWord)),
                        std::to_string(typeSize(f.typeWord))),
                 twPos);
    f.attributes = r.u16(fillIn(texts().fieldAttributes, f.name));
    uint16_t k = r.u16(fillIn(texts().fieldPropertyCount, f.name));
    std::vector<PacketProperty> props;
    for (uint16_t i = 0; i < k; ++i)
        props.push_back(readProperty(r));
    if (f.type == DataType::Bytes)
        f.size = typeSize(f.typeWord);
    if (f.type == DataType::Array)
        f.size = typeSize(f.typeWord);
    consumeFieldProperties(f, std::move(props));
    int children = 0;
    // For these two types the size part of the type word holds the number of child fields, not a
    // byte length.
    if (f.type == DataType::Adt || f.type == DataType::NestedTable)
        children = typeSize(f.typeWord);
    else if (f.type == DataType::Array)
        children = 1; // only the first element is described
    f.childCount = children;
    // The index is kept instead of a reference: the recursion below appends to the same vector and
    // may move its elements. The type is copied for the same reason, as f is moved away on the
    // next step.
    const size_t index = packet.fields.size();
    const DataType type = f.type;
    packet.fields.push_back(std::move(f));
    for (int i = 0; i < children; ++i)
        readDescriptor(r, packet, columnCount, depth + 1);
    // A nested table's own properties come after all its children, so they can be read only once
    // the recursion is done.
    if (type == DataType::NestedTable)
        packet.fields[index].nestedProperties =
            readPropertyList(r, fillIn(texts().ofNestedTable, packet.fields[index].name));
}

// A field state no writer makes, named with its record and field; out of line,
// so that the reading loop stays small.
[[noreturn, gnu::noinline, gnu::cold]] void failBadState(const Reader &r, size_t rec, const FieldDef &f, size_t at)
{
    r.failAt(fillIn(texts().badFieldState, fillIn(texts().recordFieldWhere, std::to_string(rec + 1), fieldWhere(f))),
             at);
}

// Widens a two's complement number of `size` bytes. For the single byte FE, sign is 0x80: FE ^ 80
// = 7E, and 7E - 80 = -2. For 05 the same steps give 85 - 80 = 5.
int64_t signExtend(uint64_t v, int size)
{
    if (size >= 8)
        return int64_t(v);
    const uint64_t sign = uint64_t(1) << (size * 8 - 1);
    return int64_t((v ^ sign) - sign);
}

// not inlined: the record loop that calls it stays small
template<class W>
[[gnu::noinline]] InPlaceValue readValue(Reader &r, const FieldDef &f, const W &where)
{
    const uint32_t tw = f.typeWord;
    const int size = typeSize(tw);
    // Reads a length prefix as wide as the type's size and then that many bytes. The error texts
    // are lambdas, so a good value costs no string building.
    auto varying = [&]() -> std::string_view {
        uint64_t len = r.uint(size, [&] { return fillIn(texts().valueLengthAt, describe(where)); });
        return r.bytes(len, [&] { return fillIn(texts().valueAt, describe(where)); });
    };
    switch (f.type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64: return Value::fromInt(signExtend(r.uint(size, where), size));
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::UInt64: return Value::fromUInt(r.uint(size, where));
    case DataType::Boolean: return Value::fromBool(r.uint(size, where) != 0);
    case DataType::Float: {
        // The bits are read as an integer and copied into the double, which keeps the byte order
        // right on any machine and avoids reading through a pointer of another type.
        uint64_t bits = r.uint(8, where);
        double d;
        std::memcpy(&d, &bits, 8);
        return Value::fromDouble(d);
    }
    case DataType::Single: {
        // The type word's size decides here: a Single of eight bytes is stored as a double, any
        // other as a four-byte float. stepOf and encodeValue make the same choice and must change
        // together with this one.
        if (size == 8) {
            uint64_t bits = r.uint(8, where);
            double d;
            std::memcpy(&d, &bits, 8);
            return Value::fromDouble(d);
        }
        uint32_t bits = uint32_t(r.uint(4, where));
        float fl;
        std::memcpy(&fl, &bits, 4);
        return Value::fromDouble(double(fl));
    }
    case DataType::Bcd:
    case DataType::FmtBcd: return Value::fromBcd(r.bytes(uint64_t(size), where));
    case DataType::Date: return Value::fromDate(int32_t(uint32_t(r.uint(4, where))));
    case DataType::Time: return Value::fromTime(int32_t(uint32_t(r.uint(4, where))));
    case DataType::DateTime: {
        uint64_t bits = r.uint(8, where);
        double d;
        std::memcpy(&d, &bits, 8);
        return Value::fromDateTimeMs(d);
    }
    // Text ends at the first zero byte, then at the field's width in bytes, one byte being one
    // character in Windows-1251. The result still points into the packet, so the bytes must stay
    // alive until the sink has taken the value. The single zero byte written for an empty string
    // comes back here as empty text, distinct from null.
    case DataType::String: {
        std::string_view s = varying();
        size_t zero = s.find('\0');
        if (zero != std::string_view::npos)
            s = s.substr(0, zero);
        if (f.size > 0 && s.size() > size_t(f.size))
            s = s.substr(0, size_t(f.size));
        return InPlaceValue::borrowedCp1251(s); // whoever keeps it copies the bytes as they are
    }
    case DataType::WideString: {
        std::string_view s = varying();
        // Steps by whole two-byte units, so zeros that straddle two characters do not end the
        // text: in 41 00 00 01 the bytes at offsets 1 and 2 are zero, but they belong to different
        // units.
        for (size_t i = 0; i + 1 < s.size(); i += 2)
            if (s[i] == 0 && s[i + 1] == 0) {
                s = s.substr(0, i);
                break;
            }
        return Value::fromText(utf16leToUtf8(s));
    }
    // An empty blob reads as null, matching encodeValue, which returns false for one. The wide
    // subtype is tested before isMemo because its bytes are UTF-16 and must not be taken for
    // Windows-1251.
    case DataType::Blob: {
        std::string_view s = varying();
        if (s.empty())
            return Value::null();
        if (f.subtype == "WideText")
            return Value::fromText(utf16leToUtf8(s));
        if (f.isMemo())
            return InPlaceValue::borrowedCp1251(s);
        return Value::fromBytes(s);
    }
    case DataType::VarBytes: return Value::fromBytes(varying());
    case DataType::Unknown:
    case DataType::Reference:
    case DataType::BigDecimal:
        // Types without a decoder of their own are carried as raw bytes, so they can be written
        // back; the type word alone tells whether a length comes first.
        if (isVarying(tw))
            return Value::fromBytes(varying());
        return Value::fromBytes(r.bytes(uint64_t(size), where));
    case DataType::Extended:
    case DataType::SqlTimeStamp:
    case DataType::SqlTimeStampOffset:
    case DataType::Bytes: return Value::fromBytes(r.bytes(uint64_t(size), where));
    case DataType::Adt:
    case DataType::Array: return Value::fromBytes({}); // a present composite owns no bytes of its own
    case DataType::NestedTable: break;
    }
    r.fail(fillIn(texts().nestedTableValueAt, describe(where)));
}

// ---- writer ----

inline void putUInt(std::string &out, uint64_t v, int size)
{
    // Writes the low bytes first, at most eight from the number itself; a wider size is filled up
    // with zeros at the end. 0x1234 in four bytes becomes 34 12 00 00.
    const size_t n = size_t(std::clamp(size, 0, 8));
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char *>(&v), n);
    } else {
        char b[8];
        for (size_t i = 0; i < n; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        out.append(b, n);
    }
    if (size > 8)
        out.append(size_t(size - 8), '\0');
}

// The limit is the largest length the prefix can hold: 255 for one byte, 65535 for two, 0xFFFFFFFF
// from four up. It is tested before anything is appended, so an oversized value raises an error
// instead of storing a cut length that would put the reader out of step.
template<class W>
void putVarying(std::string &out, std::string_view data, int prefix, const W &where)
{
    const uint64_t limit = prefix >= 4 ? 0xFFFFFFFFull : (uint64_t(1) << (8 * prefix)) - 1;
    if (data.size() > limit)
        throw PacketError(fillIn(texts().valueTooLongForPacket, std::to_string(data.size()), describe(where)));
    putUInt(out, data.size(), prefix);
    out.append(data);
}

// The name's length has a single byte, hence 1 to 255. The value is appended without a length
// because it already carries its own count or prefix, as readProperty keeps it.
void putProperty(std::string &out, const PacketProperty &p)
{
    if (p.name.empty() || p.name.size() > 255)
        throw PacketError(fillIn(texts().badPacketPropertyName, p.name));
    out += char(p.name.size());
    out += p.name;
    putUInt(out, p.typeWord, 4);
    out += p.value;
}

void putUInt16Property(std::string &out, const char *name, uint16_t v)
{
    PacketProperty p {name, twUInt16, std::string()};
    putUInt(p.value, v, 2);
    putProperty(out, p);
}

// Writes the field at `index` with its whole subtree and returns the index after it, so the caller
// can go on with the next sibling. A composite at index 3 with two plain children writes 3, 4 and
// 5 and returns 6.
size_t writeDescriptor(std::string &out, const Packet &packet, size_t index, int depth)
{
    if (index >= packet.fields.size())
        throw PacketError(texts().incompleteFieldDescription);
    if (depth > kMaxDepth)
        throw PacketError(texts().packetFieldsNestedTooDeep);
    const FieldDef &f = packet.fields[index];
    const std::string where = fieldWhere(f);
    // The one-byte length counts the converted bytes, so the size is tested after the conversion
    // to Windows-1251.
    std::string name = toCp1251OrThrow(f.name, where);
    if (name.empty() || name.size() > 255)
        throw PacketError(fillIn(texts().badPacketFieldName, f.name));
    out += char(name.size());
    out += name;
    putUInt(out, effectiveTypeWord(f), 4);
    // Keeps the four attributes listed here; other bits that may have been read into the field are
    // not written.
    uint16_t attrs = f.attributes & (faHidden | faReadOnly | faRequired | faLink);
    if (f.isAutoInc())
        attrs |= faReadOnly;
    putUInt(out, attrs, 2);
    // The properties are collected apart because their count comes before them and is known only
    // after the last one.
    std::string props;
    uint16_t count = 0;
    if (!f.subtype.empty()) {
        PacketProperty p {"SUBTYPE", twString2, std::string()};
        // Builds the form consumeFieldProperties takes apart: the length includes the closing
        // zero, so a subtype of four letters is stored with length 5 and seven bytes in all.
        putUInt(p.value, f.subtype.size() + 1, 2);
        p.value += f.subtype;
        p.value += '\0';
        putProperty(props, p);
        ++count;
    }
    // Zero is the value a reader assumes when the property is absent, so it is left out; the same
    // goes for the width below.
    if (f.decimals != 0) {
        putUInt16Property(props, "DECIMALS", uint16_t(f.decimals));
        ++count;
    }
    if (f.size != 0 && usesWidth(f.type)) {
        putUInt16Property(props, "WIDTH", uint16_t(f.size));
        ++count;
    }
    if (f.calculated) {
        putUInt16Property(props, "CALCULATED", 1);
        ++count;
    }
    for (const PacketProperty &p : f.otherProperties) {
        putProperty(props, p);
        ++count;
    }
    putUInt(out, count, 2);
    out += props;
    size_t next = index + 1;
    for (int i = 0; i < f.childCount; ++i)
        next = writeDescriptor(out, packet, next, depth + 1);
    if (f.type == DataType::NestedTable) {
        putUInt(out, f.nestedProperties.size(), 2);
        for (const PacketProperty &p : f.nestedProperties)
            putProperty(out, p);
    }
    return next;
}

// The value bytes of a cell; false when the cell must be written as null.
// Windows-1251 bytes of UTF-8 text; the error context is built only on failure.
template<class W>
std::string toCp1251Lazy(std::string_view utf8, const W &where)
{
    std::string out;
    if (utf8ToCp1251(utf8, out, nullptr))
        return out;
    // Converts a second time, now with the place described, so that a character outside
    // Windows-1251 is reported with its record and field.
    return toCp1251OrThrow(utf8, describe(where));
}

// Appends one value in the layout readValue expects. The type word is passed in because callers
// use the effective one, worked out once per field, which is also the word written in the
// descriptor. When it returns false nothing has been appended, so the caller has just the null
// state to set.
template<class W>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case per field type of the packet's cell encoding
bool encodeValue(std::string &out, const FieldDef &f, uint32_t tw, const Value &v, const W &where)
{
    const int size = typeSize(tw);
    // The field takes exactly `size` bytes: longer data is cut and shorter data is filled with
    // zeros, as the reader steps over a fixed length.
    auto fixedBytes = [&](std::string_view raw) {
        std::string b(raw.substr(0, size_t(size)));
        b.resize(size_t(size), '\0');
        out += b;
    };
    // Text, bytes and decimals give their held bytes; a value of another kind, such as a number
    // put into a text field, is written as its text form.
    auto bytesOf = [&]() -> std::string {
        if (v.kind() == Value::Kind::Text || v.kind() == Value::Kind::Bytes || v.kind() == Value::Kind::Bcd)
            return std::string(v.rawString());
        return v.toText();
    };
    switch (f.type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64:
        // The low `size` bytes are stored in two's complement: -2 in a one-byte field goes out as
        // FE, which signExtend turns back into -2.
        putUInt(out, uint64_t(v.kind() == Value::Kind::UInt ? int64_t(v.rawUInt()) : v.toInt()), size);
        return true;
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::UInt64:
        putUInt(out, v.kind() == Value::Kind::UInt ? v.rawUInt() : uint64_t(v.toInt()), size);
        return true;
    case DataType::Boolean: putUInt(out, v.toBool() ? 1 : 0, size); return true;
    case DataType::Float: {
        double d = v.toDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        putUInt(out, bits, 8);
        return true;
    }
    case DataType::Single: {
        double d = v.toDouble();
        if (size == 8) {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            putUInt(out, bits, 8);
        } else {
            float fl = float(d);
            uint32_t bits;
            std::memcpy(&bits, &fl, 4);
            putUInt(out, bits, 4);
        }
        return true;
    }
    case DataType::Bcd:
    case DataType::FmtBcd: {
        // A value already in packed decimal form is copied as it is. Otherwise the number goes
        // through text: text values are used directly, others are printed with the field's
        // decimals, and an empty text is printed from its number as well.
        if (v.kind() == Value::Kind::Bcd) {
            fixedBytes(v.rawString());
            return true;
        }
        std::string text = v.kind() == Value::Kind::Text ? std::string(v.rawString()) : std::string();
        if (text.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", f.decimals, v.toDouble());
            text = buf;
        }
        std::string raw;
        // A number that does not fit the field's digits raises an error with its place; it is not
        // written as null.
        if (!textToBcd(text, size, f.size, f.decimals, raw))
            throw PacketError(fillIn(texts().bcdOverflow, text, describe(where)));
        out += raw;
        return true;
    }
    case DataType::Date:
        putUInt(out, uint32_t(v.kind() == Value::Kind::Date ? int32_t(v.rawInt()) : v.dayNumber()), 4);
        return true;
    case DataType::Time: {
        const int64_t day = int64_t(kMsPerDay);
        // The part of a date and time within its day. The remainder of a negative number is
        // negative in C++, so a day is added and the remainder taken again: -1 ms gives -1 + day,
        // which is the last millisecond of the day.
        int64_t ms = v.kind() == Value::Kind::Time ? v.rawInt() : ((std::llround(v.dateTimeMs()) % day) + day) % day;
        putUInt(out, uint32_t(int32_t(ms)), 4);
        return true;
    }
    case DataType::DateTime: {
        double d = v.dateTimeMs();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        putUInt(out, bits, 8);
        return true;
    }
    case DataType::String: {
        // Text still held in Windows-1251 is written without conversion, which is the usual case
        // when a packet is read and written again. An empty one becomes a single zero byte, so
        // that it comes back as empty text and not as a zero-length value.
        if (v.isText() && v.textForm() == TextForm::Cp1251) {
            const std::string_view held = v.storedBytes();
            putVarying(out, held.empty() ? std::string_view("\0", 1) : held, size, where);
            return true;
        }
        // Several packers may run this at once, so the buffer belongs to the thread. It keeps its
        // capacity between values and saves an allocation for each text.
        thread_local std::string s; // one buffer for every text written
        if (!utf8ToCp1251(v.isText() ? v.rawString() : std::string_view(bytesOf()), s, nullptr))
            s = toCp1251Lazy(v.isText() ? std::string(v.rawString()) : bytesOf(), where);
        if (s.empty())
            s.assign(1, '\0'); // an empty non-null string is a single zero byte
        putVarying(out, s, size, where);
        return true;
    }
    case DataType::WideString: {
        std::string s = utf8ToUtf16le(bytesOf());
        // The wide counterpart of the single zero byte: one zero character of two bytes, which
        // readValue cuts back to empty text.
        if (s.empty())
            s.assign(2, '\0');
        putVarying(out, s, size, where);
        return true;
    }
    case DataType::Blob: {
        // The shortcut leaves out the wide subtype, whose bytes have to become UTF-16 first.
        if (v.isText() && v.textForm() == TextForm::Cp1251 && f.isMemo() && f.subtype != "WideText") {
            if (v.storedBytes().empty())
                return false;
            putVarying(out, v.storedBytes(), size, where);
            return true;
        }
        std::string s = bytesOf();
        // Conversion applies to text values alone; a value of raw bytes goes into the blob
        // untouched, whatever its subtype.
        if (v.kind() == Value::Kind::Text && f.subtype == "WideText")
            s = utf8ToUtf16le(s);
        else if (v.kind() == Value::Kind::Text && f.isMemo())
            s = toCp1251Lazy(s, where);
        if (s.empty())
            return false; // an empty blob is stored as null
        putVarying(out, s, size, where);
        return true;
    }
    case DataType::VarBytes: putVarying(out, bytesOf(), size, where); return true;
    case DataType::Unknown:
    case DataType::Reference:
    case DataType::BigDecimal:
        if (isVarying(tw))
            putVarying(out, bytesOf(), size, where);
        else
            fixedBytes(bytesOf());
        return true;
    case DataType::Extended:
    case DataType::SqlTimeStamp:
    case DataType::SqlTimeStampOffset:
    case DataType::Bytes: fixedBytes(bytesOf()); return true;
    // A composite has a state but no bytes; its children follow as fields with their own states
    // and values.
    case DataType::Adt:
    case DataType::Array: return true;
    case DataType::NestedTable: break;
    }
    throw PacketError(fillIn(texts().nestedRecordsUnsupported, describe(where)));
}

} // namespace

// ---- Packet ----

const PacketProperty *Packet::property(std::string_view name) const
{
    for (const PacketProperty &p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

// The value is a four-byte count followed by that many four-byte numbers. A count larger than the
// bytes present is cut to what is there: 16 bytes hold (16 - 4) / 4 = 3 numbers even if the count
// says 9. A missing or differently typed property gives an empty log.
std::vector<uint32_t> Packet::changeLog() const
{
    std::vector<uint32_t> log;
    const PacketProperty *p = property("CHANGE_LOG");
    if (!p || p->value.size() < 4 || typeSize(p->typeWord) != 4)
        return log;
    uint32_t count = 0;
    std::memcpy(&count, p->value.data(), 4);
    const size_t available = (p->value.size() - 4) / 4;
    if (count > available)
        count = uint32_t(available);
    log.resize(count);
    if (count)
        std::memcpy(log.data(), p->value.data() + 4, size_t(count) * 4);
    return log;
}

// An empty log removes the property altogether. An existing one is replaced where it stands, so
// the order of the other properties does not change.
void Packet::setChangeLog(const std::vector<uint32_t> &log)
{
    auto it = properties.begin();
    while (it != properties.end() && it->name != "CHANGE_LOG")
        ++it;
    if (log.empty()) {
        if (it != properties.end())
            properties.erase(it);
        return;
    }
    PacketProperty p {"CHANGE_LOG", twUInt32Array, std::string()};
    putUInt(p.value, log.size(), 4);
    for (uint32_t v : log)
        putUInt(p.value, v, 4);
    if (it != properties.end())
        *it = std::move(p);
    else
        properties.insert(properties.begin(), std::move(p)); // the log comes before kept properties
}

// ---- binary form ----

namespace {

// Collects cells into one flat list, record after record. It ignores the record and field numbers
// and relies on the reader delivering the cells in order, so that field k of record r ends up at r
// * fieldCount + k.
class PacketCells : public CellSink {
public:
    explicit PacketCells(std::vector<Value> &cells)
        : m_cells(cells)
    {
    }
    void begin(const std::vector<FieldDef> &fields, size_t records) override
    {
        m_cells.reserve(records * fields.size());
    }
    // a value read in place becomes an owning copy here
    void cell(size_t, size_t, InPlaceValue &&v) override { m_cells.push_back(std::move(v)); }

private:
    std::vector<Value> &m_cells;
};

} // namespace

Packet readBinaryPacket(std::string_view bytes)
{
    std::vector<Value> cells;
    PacketCells sink(cells);
    Packet packet = readBinaryPacket(bytes, sink);
    packet.cells = std::move(cells);
    return packet;
}

// Reads just enough of the header for the count: after the signature come two versions, the header
// size and the column count, 2 + 2 + 4 + 2 = 10 bytes. The count is returned as stored, not
// compared with the data that follows.
size_t binaryPacketRecordCount(std::string_view bytes)
{
    Reader r(bytes);
    const uint32_t signature = r.u32(texts().header);
    if (signature != kSignature && signature != kOldSignature)
        r.failAt(texts().noPacketSignature, 0);
    r.bytes(10, texts().header);
    return r.u32(texts().header);
}

bool isBinaryPacket(std::string_view bytes)
{
    if (bytes.size() < 4)
        return false;
    // Puts the four bytes together low byte first, like Reader::u32, but without an exception for
    // short input. The last byte is widened to unsigned before the shift, since 0xBD << 24 does
    // not fit a signed int.
    const uint32_t sig =
        uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8) | (uint8_t(bytes[2]) << 16) | (uint32_t(uint8_t(bytes[3])) << 24);
    return sig == kSignature || sig == kOldSignature;
}

namespace {

// How a present value of a field is stepped over: a fixed number of bytes, or
// a length of `prefix` bytes and that many.
struct SkipStep {
    // With both members zero the value takes no bytes at all, as for a composite.
    int fixed = 0;
    int prefix = 0; // > 0: a varying value
};

// Names why a type cannot be stepped over. skipValue turns it into an error; skipStepOf cares just
// whether there is one.
enum class StepFault { None, ValueSize, PrefixLength, NestedTable };

// The one table of how each type's value is laid out, for the value by value
// read and for the scan for stretches alike.
StepFault stepOf(const FieldDef &f, SkipStep &step)
{
    const uint32_t tw = f.typeWord;
    const int size = typeSize(tw);
    // The prefix must have 1 to 8 bytes, since it is put together in a 64-bit number.
    auto varying = [&] {
        step = {0, size};
        return size >= 1 && size <= 8 ? StepFault::None : StepFault::PrefixLength;
    };
    auto fixed = [&](int n) {
        step = {n, 0};
        return n >= 0 ? StepFault::None : StepFault::ValueSize;
    };
    switch (f.type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64:
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::UInt64:
    case DataType::Boolean: return size >= 1 && size <= 8 ? fixed(size) : StepFault::ValueSize;
    case DataType::Float:
    case DataType::DateTime: return fixed(8);
    case DataType::Single: return fixed(size == 8 ? 8 : 4);
    case DataType::Date:
    case DataType::Time: return fixed(4);
    case DataType::Bcd:
    case DataType::FmtBcd:
    case DataType::Extended:
    case DataType::SqlTimeStamp:
    case DataType::SqlTimeStampOffset:
    case DataType::Bytes: return fixed(size);
    case DataType::String:
    case DataType::WideString:
    case DataType::Blob:
    case DataType::VarBytes: return varying();
    case DataType::Unknown:
    case DataType::Reference:
    case DataType::BigDecimal: return isVarying(tw) ? varying() : fixed(size);
    case DataType::Adt:
    case DataType::Array: return fixed(0);
    case DataType::NestedTable: break;
    }
    return StepFault::NestedTable;
}

// Steps over one present value exactly as readValue reads it; throws
// PacketError where it could not be read.
void skipValue(Reader &r, const FieldDef &f)
{
    SkipStep step;
    switch (stepOf(f, step)) {
    case StepFault::None: break;
    case StepFault::ValueSize: r.fail(texts().valueSize);
    case StepFault::PrefixLength: r.fail(texts().prefixLength);
    case StepFault::NestedTable: r.fail(texts().nestedTableValue);
    }
    // the words are looked up only when a value cannot be read: this runs per value
    const auto valueWord = [] { return texts().value; };
    if (step.prefix > 0)
        r.bytes(r.uint(step.prefix, [] { return texts().valueLength; }), valueWord);
    else if (step.fixed > 0)
        r.bytes(uint64_t(step.fixed), valueWord);
}

// False where skipValue would refuse the field's type; the scan then goes
// value by value.
bool skipStepOf(const FieldDef &f, SkipStep &step)
{
    // Asks about the field's type before any record is looked at. A refusal does not mean the
    // packet is bad: the field may be null in each record, so the slower scan, which meets actual
    // values, has to decide.
    return stepOf(f, step) == StepFault::None;
}

// Steps over the records [rec, end) from `at` by the fields' steps; returns
// where they end, or SIZE_MAX where the bytes do not hold them.
size_t skipRecords(std::string_view bytes, size_t at, size_t records, const std::vector<SkipStep> &steps)
{
    // Two bits per field, four fields to a byte, rounded up: five fields need (5 + 3) / 4 = 2
    // bytes.
    const size_t fieldCount = steps.size();
    const size_t bitmapSize = (fieldCount + 3) / 4;
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
    const auto *const end = reinterpret_cast<const uint8_t *>(bytes.data()) + bytes.size();
    for (size_t rec = 0; rec < records; ++rec) {
        // The check compares the bytes left with the need before the pointer moves, so `p` does
        // not pass `end` and the subtraction stays non-negative.
        if (size_t(end - p) < 1 + bitmapSize)
            return SIZE_MAX;
        const uint8_t *bitmap = p + 1;
        p += 1 + bitmapSize;
        for (size_t k = 0; k < fieldCount; ++k) {
            // State 0 is a present value, 1 null, 2 unassigned, and 3 is refused. For field 5 the
            // bits are in byte 1, shifted by 2. Null and unassigned fields have no bytes among the
            // values.
            const int state = (bitmap[k / 4] >> (2 * (k % 4))) & 3;
            if (state == 3)
                return SIZE_MAX;
            if (state != 0)
                continue;
            const SkipStep &step = steps[k];
            uint64_t n = uint64_t(step.fixed);
            if (step.prefix > 0) {
                if (size_t(end - p) < size_t(step.prefix))
                    return SIZE_MAX;
                n = 0;
                for (int i = step.prefix - 1; i >= 0; --i)
                    n = (n << 8) | p[i];
                p += step.prefix;
            }
            // Compared as 64-bit numbers, so a huge stored length is refused before it is added to
            // the pointer.
            if (uint64_t(end - p) < n)
                return SIZE_MAX;
            p += n;
        }
    }
    return size_t(p - reinterpret_cast<const uint8_t *>(bytes.data()));
}

// Records of a large packet read a stretch at a time: this thread finds where
// each stretch begins (stepping over the values), and workers read the
// stretches found so far into the sink's parts. False when any of it failed:
// the caller then reads the records in one pass, which reports the error
// exactly where it is.
constexpr size_t kStretchRecords = 32768;
// An upper limit on the reading threads; the number of cores and of stretches can lower it.
constexpr unsigned kMaxStretchReaders = 8;

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the stretches of a large packet: found, decoded on a few threads and joined, each step short
bool readStretches(std::string_view bytes, Reader &main, const std::vector<FieldDef> &fields, uint32_t rowCount,
                   std::vector<uint8_t> &status, CellSink &sink)
{
    const size_t fieldCount = fields.size();
    const size_t bitmapSize = (fieldCount + 3) / 4;
    // Rounded up: 70000 records make three stretches, the last one with 70000 - 65536 = 4464
    // records.
    const size_t stretches = (size_t(rowCount) + kStretchRecords - 1) / kStretchRecords;
    std::vector<CellSink *> parts(stretches);
    for (size_t s = 0; s < stretches; ++s) {
        // All parts are asked for before any thread starts. A sink that gives none for some
        // stretch sends the caller to the single pass.
        parts[s] = sink.part(s * kStretchRecords, std::min(kStretchRecords, size_t(rowCount) - s * kStretchRecords));
        if (!parts[s])
            return false;
    }
    // Sized in full beforehand, so that each worker writes the status bytes of its own records
    // without a lock and without the vector moving.
    status.assign(rowCount, 0);
    std::vector<size_t> starts(stretches);
    std::mutex mutex;
    std::condition_variable found;
    // The number of stretches whose start is known. It is guarded by the mutex together with
    // starts and scanOver; the two atomics below are used without it.
    size_t published = 0;
    bool scanOver = false;
    std::atomic<size_t> next = 0;
    std::atomic<bool> failed = false;
    auto work = [&] {
        for (;;) {
            // The atomic increment gives each stretch to a single worker, in rising order, the
            // order in which the scan publishes them.
            const size_t s = next++;
            if (s >= stretches || failed)
                return;
            size_t at;
            {
                std::unique_lock lock(mutex);
                // The second condition matters when the scan stops early: without it a worker
                // would wait for a start that is not coming. After waking, an unpublished stretch
                // means there is nothing left to read.
                found.wait(lock, [&] { return published > s || scanOver; });
                if (published <= s)
                    return;
                at = starts[s];
            }
            try {
                // Each worker has its own cursor into the shared bytes. The places are empty texts
                // because any error raised here is thrown away and found again by the single pass.
                Reader r(bytes, at);
                CellSink &part = *parts[s];
                const size_t first = s * kStretchRecords, end = std::min(first + kStretchRecords, size_t(rowCount));
                for (size_t rec = first; rec < end; ++rec) {
                    status[rec] = r.u8("");
                    const std::string_view bitmap = r.bytes(bitmapSize, "");
                    for (size_t k = 0; k < fieldCount; ++k) {
                        // State 3 is not tested here and would be read as a present value. The
                        // scan passes over the same records and fails on it, so the result is then
                        // dropped as a whole.
                        const int state = (uint8_t(bitmap[k / 4]) >> (2 * (k % 4))) & 3;
                        if (state == 1)
                            part.cell(rec, k, Value::null());
                        else if (state == 2)
                            part.cell(rec, k, Value::unassigned());
                        else
                            part.cell(rec, k, readValue(r, fields[k], ""));
                    }
                }
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is turned
                // into a flag that also stops the other workers and the scan.
                failed = true;
                return;
            }
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; one reader is then used.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t readers = std::min<size_t>({kMaxStretchReaders, cores, stretches});
    std::vector<std::thread> threads;
    // Declared after the vector, so it runs before the threads are destroyed, which must not
    // happen while they are joinable. It covers an exception thrown while threads are being
    // started; on the normal path the vector has been emptied and nothing is left to join.
    const ScopeExit joinAll([&] {
        {
            std::lock_guard lock(mutex);
            scanOver = true;
        }
        found.notify_all();
        for (std::thread &t : threads)
            t.join();
    });
    for (size_t i = 0; i < readers; ++i)
        threads.emplace_back(work);
    // The scan is the one part not shared out: a plain step per value keeps it
    // well ahead of the readers.
    std::vector<SkipStep> steps(fieldCount);
    bool plain = true;
    // The call stands to the left of `plain`, so each field's step is worked out even after one
    // has been refused.
    for (size_t k = 0; k < fieldCount; ++k)
        plain = skipStepOf(fields[k], steps[k]) && plain;
    try {
        for (size_t s = 0; plain && s < stretches && !failed; ++s) {
            {
                std::lock_guard lock(mutex);
                // The start is published before the stretch is scanned, so a worker can decode it
                // while this thread steps over it to find the next one.
                starts[s] = main.pos();
                published = s + 1;
            }
            found.notify_all();
            const size_t first = s * kStretchRecords;
            const size_t at =
                skipRecords(bytes, main.pos(), std::min(kStretchRecords, size_t(rowCount) - first), steps);
            if (at == SIZE_MAX)
                failed = true;
            else
                main.skipTo(at);
        }
        // The slower scan, used when some field's type was refused above. It publishes a start at
        // each multiple of kStretchRecords and fails only if a value that cannot be stepped over
        // is really present.
        for (uint32_t rec = 0; !plain && rec < rowCount && !failed; ++rec) {
            if (rec % kStretchRecords == 0) {
                {
                    std::lock_guard lock(mutex);
                    starts[rec / kStretchRecords] = main.pos();
                    published = rec / kStretchRecords + 1;
                }
                found.notify_all();
            }
            main.u8("");
            const std::string_view bitmap = main.bytes(bitmapSize, "");
            for (size_t k = 0; k < fieldCount; ++k) {
                const int state = (uint8_t(bitmap[k / 4]) >> (2 * (k % 4))) & 3;
                if (state == 3)
                    main.fail("");
                if (state == 0)
                    skipValue(main, fields[k]);
            }
        }
    } catch (...) {
        failed = true;
    }
    {
        // Set before joining, otherwise workers waiting for a further stretch would not wake and
        // the joins below would not return.
        std::lock_guard lock(mutex);
        scanOver = true;
    }
    found.notify_all();
    for (std::thread &t : threads)
        t.join();
    threads.clear();
    // The parts are joined after all workers have finished, and just when none failed. On success
    // `main` stands after the last record, where the caller checks for leftover bytes.
    return !failed && sink.joinParts();
}

} // namespace

namespace {

// The header, the field descriptions and the packet's properties; gives the
// record count. Out of line, so that the record loop after it is compiled on
// its own.
[[gnu::noinline]] uint32_t readPacketHead(Reader &r, Packet &packet, std::string_view bytes)
{
    uint32_t signature = r.u32(texts().header);
    if (signature != kSignature && signature != kOldSignature)
        r.failAt(texts().noPacketSignature, 0);
    packet.majorVersion = r.u16(texts().header);
    packet.minorVersion = r.u16(texts().header);
    if (packet.majorVersion > 3 || packet.minorVersion > 3)
        r.failAt(fillIn(texts().unsupportedVersion, std::to_string(packet.majorVersion),
                        std::to_string(packet.minorVersion)),
                 4);
    uint32_t headerSize = r.u32(texts().header);
    uint16_t columnCount = r.u16(texts().header);
    uint32_t rowCount = r.u32(texts().header);
    uint32_t flags = r.u32(texts().header);
    uint16_t dataOffset = r.u16(texts().header);
    // The fixed part read so far is 4 + 2 + 2 + 4 + 2 + 4 + 4 + 2 = 24 bytes. A larger header is
    // accepted and its extra bytes are stepped over, so the subtraction below needs this check
    // first.
    if (headerSize < 24 || headerSize > bytes.size())
        r.failAt(fillIn(texts().badHeaderSize, std::to_string(headerSize)), 8);
    r.bytes(headerSize - 24, texts().header);

    // One round reads one top-level field with all its children, so the loop counts by the size of
    // the list and not by rounds.
    while (packet.fields.size() < columnCount)
        readDescriptor(r, packet, columnCount, 0);
    packet.properties = readPropertyList(r, texts().ofPacket);
    // Bit 2 of the flags says that the data offset is filled in; it must then agree with the place
    // where the properties ended. packetHead leaves the bit clear when the offset does not fit 16
    // bits.
    if ((flags & 2) && r.pos() != dataOffset)
        r.fail(fillIn(texts().dataOffsetMismatch, std::to_string(dataOffset)));

    return rowCount;
}

} // namespace

Packet readBinaryPacket(std::string_view bytes, CellSink &sink)
{
    Reader r(bytes);
    Packet packet;
    const uint32_t rowCount = readPacketHead(r, packet, bytes);
    const size_t fieldCount = packet.fields.size();
    // Nested tables are accepted in the description, but their values have no decoder, so a packet
    // that also has records is refused before the sink is told anything.
    for (const FieldDef &f : packet.fields)
        if (f.type == DataType::NestedTable && rowCount > 0)
            throw PacketError(fillIn(texts().nestedRecordsUnsupportedInPacket, fieldWhere(f)));
    const size_t bitmapSize = (fieldCount + 3) / 4;
    // A record takes at least its status byte and its bitmap, which limits the count before memory
    // is set aside for it. With five fields that is three bytes, so 300 remaining bytes allow 100
    // records. Dividing avoids the overflow a multiplication could have.
    if (rowCount > r.remaining() / (1 + bitmapSize))
        r.fail(fillIn(texts().recordCountTooLarge, std::to_string(rowCount), std::to_string(r.remaining())));
    sink.begin(packet.fields, rowCount);
    // Starting threads pays from two full stretches, 65536 records, and needs a sink that can be
    // filled in parts.
    if (rowCount >= 2 * kStretchRecords && sink.takesParts()) {
        const size_t dataStart = r.pos();
        if (readStretches(bytes, r, packet.fields, rowCount, packet.status, sink)) {
            if (r.remaining() != 0)
                r.fail(fillIn(texts().bytesAfterLastRecord, std::to_string(r.remaining())));
            checkChangeLog(packet, texts().binaryPacketWhere);
            return packet;
        }
        // read again in one pass, which tells what is wrong where
        r.skipTo(dataStart);
        packet.status.clear();
        // begin is called a second time for the same packet, so a sink that takes parts must drop
        // what an unfinished attempt left in it.
        sink.begin(packet.fields, rowCount);
    }
    packet.status.reserve(rowCount);
    for (uint32_t rec = 0; rec < rowCount; ++rec) {
        // Called when a read fails, so the record number is turned into text just for the error;
        // it is counted from 1.
        auto recWhere = [rec] { return fillIn(texts().recordWhere, std::to_string(rec + 1)); };
        packet.status.push_back(r.u8(recWhere));
        // Kept so that a bad state can be reported at the very byte of the bitmap that holds it, k
        // / 4 bytes further on.
        const size_t bitmapPos = r.pos();
        std::string_view bitmap = r.bytes(bitmapSize, recWhere);
        for (size_t k = 0; k < fieldCount; ++k) {
            int state = (uint8_t(bitmap[k / 4]) >> (2 * (k % 4))) & 3;
            const FieldDef &f = packet.fields[k];
            if (state == 3) [[unlikely]]
                failBadState(r, rec, f, bitmapPos + k / 4);
            if (state == 1)
                sink.cell(rec, k, Value::null());
            else if (state == 2)
                sink.cell(rec, k, Value::unassigned());
            else
                sink.cell(rec, k, readValue(r, f, [&] {
                              return fillIn(texts().recordFieldWhere, std::to_string(rec + 1), fieldWhere(f));
                          }));
        }
    }
    if (r.remaining() != 0)
        r.fail(fillIn(texts().bytesAfterLastRecord, std::to_string(r.remaining())));
    checkChangeLog(packet, texts().binaryPacketWhere);
    return packet;
}

namespace {

// Presents a packet's own cells as a source for the writer. It holds a reference and returns
// views, so the packet must stay alive and unchanged while it is written; plain reading is what
// allows several packers at once.
class OwnCells : public CellSource {
public:
    explicit OwnCells(const Packet &packet)
        : m_packet(packet)
    {
    }
    InPlaceValue cell(size_t record, size_t field) const override
    {
        const Value &v = m_packet.cell(record, field);
        return InPlaceValue::viewOf(v);
    }
    bool concurrentReads() const override { return true; }

private:
    const Packet &m_packet;
};

} // namespace

std::string writeBinaryPacket(const Packet &packet)
{
    // Guarantees one cell for each record and field, since OwnCells looks cells up by position.
    if (packet.cells.size() != packet.status.size() * packet.fields.size())
        throw PacketError(texts().incompletePacket);
    return writeBinaryPacket(packet, OwnCells(packet));
}

namespace {

// Writes the records of a packet, a stretch at a time; reads only.
struct RecordPacker {
    const Packet &packet;
    const CellSource &cells;
    std::vector<size_t> stored; // the saved fields
    // Runs parallel to `stored`: words[k] is the effective type word of field stored[k]. `k`
    // numbers the fields in the packet, stored[k] those in memory, and the two differ once a
    // transient field is skipped.
    std::vector<uint32_t> words;
    size_t bitmapSize = 0;

    // Changes nothing but `out`, so several threads can pack different ranges with the same
    // RecordPacker as long as each has its own string.
    void pack(std::string &out, size_t from, size_t to) const
    {
        for (size_t rec = from; rec < to; ++rec) {
            out += char(packet.status[rec]);
            // the values go straight after the field states, which are filled in as they are known
            const size_t bitmapAt = out.size();
            out.append(bitmapSize, '\0');
            for (size_t k = 0; k < stored.size(); ++k) {
                const FieldDef &f = packet.fields[stored[k]];
                // The source may append the cell's bytes itself and return its state, which saves
                // making a Value. A negative result means it did not, and the cell goes through
                // encodeValue.
                int state = cells.appendCell(out, rec, stored[k], f.type, typeSize(words[k]));
                if (state < 0) {
                    state = 0;
                    const Value v = cells.cell(rec, stored[k]);
                    if (v.isUnassigned())
                        state = 2;
                    else if (v.isNull() || !encodeValue(out, f, words[k], v, [&] {
                                 return fillIn(texts().recordFieldWhere, std::to_string(rec + 1), fieldWhere(f));
                             }))
                        state = 1;
                }
                // The bitmap is reached by index because `out` may have moved while growing. State
                // 2 of field 5 sets 2 << 2 = 0x08 in its second byte; the bytes started as zero,
                // so combining the bits is enough.
                out[bitmapAt + k / 4] = char(uint8_t(out[bitmapAt + k / 4]) | (state << (2 * (k % 4))));
            }
        }
    }
};

// Records go out in blocks of this many: a block's bytes (about a megabyte
// for a wide table) stay in cache between packing and writing.
constexpr size_t kBlockRecords = 16384;
constexpr unsigned kMaxPackers = 8;

// Hands the records to sink in order. With several blocks, packers take
// blocks in turn into a ring of reused buffers while this thread writes
// the oldest packed one; a packer waits while its buffer still holds a block
// not yet written. The first error in record order is the one thrown.
void packRecords(const RecordPacker &packer, size_t records, ByteSink &sink)
{
    const size_t blocks = (records + kBlockRecords - 1) / kBlockRecords;
    auto range = [&](size_t b, auto &&f) { f(b * kBlockRecords, std::min(records, (b + 1) * kBlockRecords)); };
    const unsigned cores = std::thread::hardware_concurrency();
    // Without packers this thread does the work itself: when there are fewer than three blocks,
    // when the source cannot be read by several threads, or when one core or an unknown number is
    // reported. Otherwise one core is left for this thread, which writes.
    const size_t packers = blocks < 3 || !packer.cells.concurrentReads()
        ? 0
        : std::min<size_t>({kMaxPackers, cores > 1 ? cores - 1 : 0, blocks});
    if (packers == 0) {
        std::string buffer;
        for (size_t b = 0; b < blocks; ++b) {
            buffer.clear();
            range(b, [&](size_t from, size_t to) { packer.pack(buffer, from, to); });
            sink.write(buffer);
        }
        return;
    }

    // A slot belongs to its packer from the moment the block is claimed until `block` is set under
    // the mutex, then to the writing thread until `written` is raised. That handover lets both use
    // the bytes without holding the lock.
    struct Slot {
        std::string bytes;
        std::exception_ptr error;
        size_t block = SIZE_MAX; // the block packed in it
    };
    const size_t slotCount = 2 * packers;
    std::vector<Slot> slots(slotCount);
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextBlock = 0, written = 0;
    bool stop = false;

    auto work = [&] {
        for (;;) {
            size_t b;
            {
                std::unique_lock lock(mutex);
                // Block b shares its slot with block b - slotCount, so it may be claimed once that
                // one is written. With four packers there are eight slots, and block 8 waits until
                // block 0 has gone out of slot 0.
                changed.wait(lock, [&] { return stop || nextBlock >= blocks || nextBlock < written + slotCount; });
                if (stop || nextBlock >= blocks)
                    return;
                b = nextBlock++;
            }
            Slot &slot = slots[b % slotCount];
            slot.bytes.clear();
            std::exception_ptr error;
            try {
                range(b, [&](size_t from, size_t to) { packer.pack(slot.bytes, from, to); });
            } catch (...) {
                // Kept in the slot instead of thrown, so that an error in a later block does not
                // overtake the blocks before it.
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                slot.error = error;
                // Setting the block number is what releases the slot to the writer; the error is
                // stored before it under the same lock.
                slot.block = b;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // Also covers errors in packing or in the sink: packers waiting for a free slot are woken by
    // `stop` and joined before the slots and the mutex go away.
    const ScopeExit joinAll([&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread &t : threads)
            t.join();
    });
    // If the system refuses some of the threads, the ones already started do all the work, since
    // blocks are claimed one by one and not dealt out beforehand.
    try {
        for (size_t i = 0; i < packers; ++i)
            threads.emplace_back(work);
    } catch (const std::system_error &) {
        if (threads.empty())
            throw; // no thread to pack on at all
    }
    for (size_t b = 0; b < blocks; ++b) {
        Slot &slot = slots[b % slotCount];
        {
            std::unique_lock lock(mutex);
            // The exact number is compared because the slot still shows an earlier block until the
            // packer has finished this one.
            changed.wait(lock, [&] { return slot.block == b; });
        }
        if (slot.error)
            std::rethrow_exception(slot.error);
        sink.write(slot.bytes);
        {
            std::lock_guard lock(mutex);
            // Raising the count frees this slot for block b + slotCount; it must come after the
            // write, as the packer clears the bytes at once.
            ++written;
        }
        changed.notify_all();
    }
}

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string &out)
        : m_out(out)
    {
    }
    void write(std::string_view bytes) override { m_out.append(bytes); }

private:
    std::string &m_out;
};

} // namespace

std::string writeBinaryPacket(const Packet &packet, const CellSource &cells)
{
    std::string out;
    // room for the whole packet at once: growing a string of hundreds of
    // megabytes copies it over and over; room never written costs nothing
    out.reserve(4096 + cells.sizeHint());
    StringSink sink(out);
    writeBinaryPacket(packet, cells, sink);
    return out;
}

namespace {

// The saved fields of a packet: transient columns live only in memory.
std::vector<size_t> storedFields(const Packet &packet)
{
    std::vector<size_t> stored;
    for (size_t i = 0; i < packet.fields.size(); ++i)
        if (!packet.fields[i].transient)
            stored.push_back(i);
    // The header stores the column count in two bytes.
    if (stored.size() > 0xFFFF)
        throw PacketError(fillIn(texts().tooManyFieldsForPacket, std::to_string(stored.size())));
    return stored;
}

// Everything before the records: header, descriptors and properties.
std::string packetHead(const Packet &packet, const std::vector<size_t> &stored, size_t records)
{
    Packet view;
    const Packet *src = &packet;
    // The descriptors are written from a packet without transient fields; it is copied just when
    // there are some to leave out.
    if (stored.size() != packet.fields.size()) {
        for (size_t i : stored)
            view.fields.push_back(packet.fields[i]);
        src = &view;
    }
    // The packet's own version is kept, but raised to at least 2 when a stored field has a type
    // code above 11.
    uint16_t major = packet.majorVersion;
    for (size_t i : stored)
        if (typeCode(effectiveTypeWord(packet.fields[i])) > 11)
            major = std::max<uint16_t>(major, 2);

    std::string meta;
    size_t next = 0;
    while (next < src->fields.size())
        next = writeDescriptor(meta, *src, next, 0);
    putUInt(meta, packet.properties.size(), 2);
    for (const PacketProperty &p : packet.properties)
        putProperty(meta, p);

    std::string head;
    putUInt(head, kSignature, 4);
    putUInt(head, major, 2);
    putUInt(head, packet.minorVersion, 2);
    putUInt(head, 24, 4);
    putUInt(head, stored.size(), 2);
    putUInt(head, records, 4);
    // The offset field has 16 bits. When the descriptors and properties fit, flags 3 mark the
    // offset as valid; otherwise flags 1 and a zero offset are written and readPacketHead does not
    // compare it.
    const size_t dataOffset = 24 + meta.size();
    if (dataOffset <= 0xFFFF) {
        putUInt(head, 3, 4);
        putUInt(head, dataOffset, 2);
    } else {
        putUInt(head, 1, 4);
        putUInt(head, 0, 2);
    }
    head += meta;

    for (size_t i : stored)
        if (packet.fields[i].type == DataType::NestedTable && records > 0)
            throw PacketError(fillIn(texts().recordsWithNestedTablesUnsupported, fieldWhere(packet.fields[i])));
    return head;
}

} // namespace

void writeBinaryPacket(const Packet &packet, const CellSource &cells, ByteSink &sink)
{
    RecordPacker packer {packet, cells, storedFields(packet), {}, 0};
    // The whole head is built before the first write, so an error in a field or property is raised
    // while the sink is still untouched.
    const std::string head = packetHead(packet, packer.stored, packet.status.size());
    for (size_t i : packer.stored)
        packer.words.push_back(effectiveTypeWord(packet.fields[i]));
    packer.bitmapSize = (packer.stored.size() + 3) / 4;
    sink.write(head);
    packRecords(packer, packet.status.size(), sink);
}

namespace {

// The cells of one record: valueAt(i) gives field i's value, or an
// unassigned one for "not changed".
template<class ValueAt>
std::string encodeCells(const std::vector<FieldDef> &fields, ValueAt valueAt)
{
    // The bitmap's length depends on the stored fields, so they are counted before the first value
    // is appended behind it.
    size_t storedCount = 0;
    for (const FieldDef &f : fields)
        storedCount += f.transient ? 0 : 1;
    std::string out((storedCount + 3) / 4, '\0');
    size_t k = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        if (f.transient)
            continue;
        // valueAt may return a reference or a new value; binding to a const reference works for
        // both and keeps a returned temporary alive to the end of this round.
        const auto &v = valueAt(i); // a cell read in place lives until the next one
        int state = 0;
        if (v.isUnassigned())
            state = 2;
        else if (v.isNull() || !encodeValue(out, f, effectiveTypeWord(f), v, [&] { return fieldWhere(f); }))
            state = 1;
        out[k / 4] = char(uint8_t(out[k / 4]) | (state << (2 * (k % 4))));
        ++k;
    }
    return out;
}

} // namespace

// The list of stored fields and their type words are worked out once here, so addRecord does not
// repeat them for each record.
PacketBuilder::PacketBuilder(std::vector<FieldDef> fields)
{
    m_head.fields = std::move(fields);
    m_stored = storedFields(m_head);
    for (size_t i : m_stored)
        m_words.push_back(effectiveTypeWord(m_head.fields[i]));
}

void PacketBuilder::addRecord(uint8_t status, const std::vector<Value> &values)
{
    // records go into pieces of a few megabytes: one string of a gigabyte
    // would be copied over and over as it grows
    constexpr size_t kPiece = size_t(4) << 20;
    // A new piece is begun when the last one has reached the limit. Records are not split, so a
    // piece can go past the limit by its last record; the extra 4096 bytes leave room for that in
    // the usual case.
    if (m_pieces.empty() || m_pieces.back().size() >= kPiece) {
        m_pieces.emplace_back();
        m_pieces.back().reserve(kPiece + 4096);
    }
    std::string &out = m_pieces.back();
    const size_t rec = m_records;
    out += char(status);
    const size_t bitmapAt = out.size();
    out.append((m_stored.size() + 3) / 4, '\0');
    const Value none;
    for (size_t k = 0; k < m_stored.size(); ++k) {
        const FieldDef &f = m_head.fields[m_stored[k]];
        // Values are matched by field number, transient fields included. A field beyond the end of
        // the list takes a default Value instead of being read out of range.
        const Value &v = m_stored[k] < values.size() ? values[m_stored[k]] : none;
        int state = 0;
        if (v.isUnassigned())
            state = 2;
        else if (v.isNull() || !encodeValue(out, f, m_words[k], v, [&] {
                     return fillIn(texts().recordFieldWhere, std::to_string(rec + 1), fieldWhere(f));
                 }))
            state = 1;
        out[bitmapAt + k / 4] = char(uint8_t(out[bitmapAt + k / 4]) | (state << (2 * (k % 4))));
    }
    ++m_records;
}

// The head is made last because it holds the record count. Afterwards the pieces are gone and the
// count is zero while the fields remain, so the builder can go on with another packet of the same
// fields.
std::string PacketBuilder::take(const std::vector<PacketProperty> &properties)
{
    Packet head;
    head.fields = m_head.fields;
    head.properties = properties;
    std::string out = packetHead(head, m_stored, m_records);
    size_t size = out.size();
    for (const std::string &piece : m_pieces)
        size += piece.size();
    out.reserve(size);
    // each piece let go once copied, so that the records are held about once
    while (!m_pieces.empty()) {
        out += m_pieces.front();
        m_pieces.pop_front();
    }
    m_records = 0;
    return out;
}

// An entry is taken from `values` when it is marked as assigned and both lists reach that far;
// otherwise the field is written in state 2, for which decodeRecordCells leaves `assigned` false.
std::string encodeRecordCells(const std::vector<FieldDef> &fields, const std::vector<Value> &values,
                              const std::vector<bool> &assigned)
{
    const Value notChanged = Value::unassigned();
    return encodeCells(fields, [&](size_t i) -> const Value & {
        return i < values.size() && i < assigned.size() && assigned[i] ? values[i] : notChanged;
    });
}

std::string encodeRowCells(const std::vector<FieldDef> &fields, const std::function<InPlaceValue(size_t)> &valueAt)
{
    return encodeCells(fields, valueAt);
}

// The reverse of encodeRecordCells, to be given the same field list, since the bytes carry no
// description. Both output lists get one entry per field; transient and unchanged fields stay null
// and unassigned, while an explicit null is marked as assigned.
void decodeRecordCells(const std::vector<FieldDef> &fields, std::string_view bytes, std::vector<Value> &values,
                       std::vector<bool> &assigned)
{
    values.assign(fields.size(), Value::null());
    assigned.assign(fields.size(), false);
    std::vector<size_t> stored;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].transient)
            stored.push_back(i);
    Reader r(bytes);
    const std::string_view bitmap = r.bytes((stored.size() + 3) / 4, texts().fieldStates);
    for (size_t k = 0; k < stored.size(); ++k) {
        FieldDef f = fields[stored[k]];
        // The encoder used the effective type word, so prefix widths and sizes match only if the
        // same word is used for reading. The field is copied to leave the caller's list alone.
        f.typeWord = effectiveTypeWord(f);
        const int state = (uint8_t(bitmap[k / 4]) >> (2 * (k % 4))) & 3;
        if (state == 3)
            r.failAt(fillIn(texts().badFieldState, fieldWhere(f)), k / 4);
        if (state == 2)
            continue;
        assigned[stored[k]] = true;
        if (state == 0)
            values[stored[k]] = readValue(r, f, [&] { return fieldWhere(f); });
    }
    if (r.remaining() != 0)
        r.fail(fillIn(texts().bytesAfterValues, std::to_string(r.remaining())));
}

Packet readPacket(std::string_view bytes)
{
    if (isBinaryPacket(bytes))
        return readBinaryPacket(bytes);
    size_t i = 0;
    // A UTF-8 byte order mark and white space may stand before the first angle bracket. They are
    // skipped just for this test; the XML reader gets the bytes from the start.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] == '<')
        return readXmlPacket(bytes);
    throw PacketError(texts().notAPacket);
}

namespace {

// Without a change log the rows are written in the order of the default
// index: key order when the packet has a DEFAULT_ORDER (1-based field
// numbers, 0x8000 descending, 0x4000 case-insensitive), else as they are.
void sortByDefaultOrder(Packet &packet)
{
    const PacketProperty *order = packet.property("DEFAULT_ORDER");
    if (!order || order->typeWord != packetcodec::twUInt16Array || order->value.size() < 4)
        return;
    struct Key {
        size_t field;
        bool descending, noCase;
    };
    std::vector<Key> keys;
    const std::string &v = order->value;
    const uint32_t count = uint32_t(uint8_t(v[0])) | uint32_t(uint8_t(v[1])) << 8 | uint32_t(uint8_t(v[2])) << 16
        | uint32_t(uint8_t(v[3])) << 24;
    // Stops at the count or at the end of the value, whichever comes first. The words begin after
    // the four count bytes, two bytes each, so word i needs the bytes 4 + 2i and 5 + 2i.
    for (uint32_t i = 0; i < count && 4 + 2 * size_t(i) + 1 < v.size(); ++i) {
        // The low 14 bits are the field number and the top two are flags: 0x8002 means the second
        // field, index 1, in descending order.
        const uint16_t word = uint16_t(uint8_t(v[4 + 2 * i]) | uint16_t(uint8_t(v[5 + 2 * i])) << 8);
        const size_t field = size_t(word & 0x3FFF);
        if (field < 1 || field > packet.fields.size())
            return; // an order this packet cannot mean: left as it is
        keys.push_back({field - 1, (word & 0x8000) != 0, (word & 0x4000) != 0});
    }
    const size_t n = packet.recordCount(), nf = packet.fields.size();
    std::vector<size_t> rows(n);
    for (size_t i = 0; i < n; ++i)
        rows[i] = i;
    // Row numbers are sorted, not the cells themselves. The stable sort leaves rows with equal
    // keys in their former order, and with no keys at all nothing moves.
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        for (const Key &k : keys) {
            const int c = Value::compare(packet.cells[a * nf + k.field], packet.cells[b * nf + k.field], k.noCase);
            if (c != 0)
                return k.descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<Value> cells;
    cells.reserve(packet.cells.size());
    for (size_t r : rows)
        for (size_t k = 0; k < nf; ++k)
            cells.push_back(std::move(packet.cells[r * nf + k]));
    // The status list is not rearranged along with the cells. That holds for compactPacket, which
    // gives each record the same status before it calls this.
    packet.cells = std::move(cells);
}

} // namespace

void resolveInheritedBlobs(Packet &packet)
{
    const size_t nf = packet.fields.size();
    std::vector<size_t> blobColumns;
    for (size_t k = 0; k < nf; ++k)
        if (packet.fields[k].type == DataType::Blob || packet.fields[k].type == DataType::NestedTable)
            blobColumns.push_back(k);
    if (blobColumns.empty())
        return;
    const std::vector<uint32_t> log = packet.changeLog();
    std::map<size_t, size_t> previous; // record -> the version it replaced (0-based)
    // The log is read in threes: a record number, the number of the version it replaced, and the
    // kind of change, numbers counted from 1. The entry 5, 2, rsModified gives previous[4] = 1.
    // Entries outside the packet and an incomplete last group are ignored.
    for (size_t i = 0; i + 2 < log.size(); i += 3)
        if (log[i + 2] == rsModified && log[i] >= 1 && log[i + 1] >= 1 && log[i] <= packet.recordCount()
            && log[i + 1] <= packet.recordCount())
            previous[log[i] - 1] = log[i + 1] - 1;
    // New versions always follow the one they replace, so one pass in record
    // order resolves chains.
    for (const auto &[rec, prior] : previous) {
        // The map goes through the records in rising order, so an earlier record has already been
        // filled in when a later one copies from it. An entry pointing to itself or forward breaks
        // that order and is left alone.
        if (prior >= rec)
            continue;
        for (size_t k : blobColumns) {
            Value &v = packet.cells[rec * nf + k];
            // Unassigned means that the change did not touch this blob, so the older version's
            // value still holds; a blob set to null is not unassigned and stays null.
            if (v.isUnassigned())
                v = packet.cells[prior * nf + k];
        }
    }
}

Packet compactPacket(const Packet &source)
{
    Packet packet = source;
    // Must come before the loop below: the older version that holds an unchanged blob may itself
    // be a record that is not visible and gets dropped. The work is done on a copy, so the source
    // stays as it was.
    resolveInheritedBlobs(packet);
    Packet out;
    out.majorVersion = packet.majorVersion;
    out.minorVersion = packet.minorVersion;
    out.fields = packet.fields;
    // The change log names records by number, and those numbers mean nothing once records are
    // dropped and sorted.
    for (const PacketProperty &p : packet.properties)
        if (p.name != "CHANGE_LOG")
            out.properties.push_back(p);
    const size_t nf = packet.fields.size();
    for (size_t rec = 0; rec < packet.recordCount(); ++rec) {
        if (!isVisibleStatus(packet.status[rec]))
            continue;
        out.status.push_back(0);
        for (size_t k = 0; k < nf; ++k) {
            const FieldDef &f = packet.fields[k];
            Value v = std::move(packet.cells[rec * nf + k]);
            // With no older version left to refer to, an unassigned cell has become a plain null.
            // Composites keep their state, as they hold no value of their own.
            if (v.isUnassigned() && f.type != DataType::Adt && f.type != DataType::Array)
                v = Value::null();
            out.cells.push_back(std::move(v));
        }
    }
    sortByDefaultOrder(out);
    return out;
}

} // namespace db
