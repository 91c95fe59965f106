// The XML form of the data packet.

#include "cp1251.h"
#include "errors.h"
#include "packet.h"
#include "packetcodec.h"
#include "texts.h"
#include "xml.h"

#include <charconv>
#include <optional>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace db {

using namespace packetcodec;

namespace {

// Bounds the recursion of both writeField and readFields, with top-level fields at depth 0.
constexpr int kMaxDepth = 32;

// The XML name of a field: space ( ) # * ! $ % ? and / become _, as the
// format's writers do (a name like "State/Prov" is written State_Prov), and
// so does any other character an XML name may not hold, so that the packet
// stays well-formed; the real name then goes in fieldname.
bool xmlNameChar(char32_t c, bool first)
{
    if (c < 0x80) {
        // no ':' either: a namespace-aware reader would take it for a prefix
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            return true;
        // Digits, '-' and '.' may stand inside a name but not open it, so a field called "2nd"
        // becomes "_nd".
        return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    }
    // The middle dot, the combining marks and the two tie characters follow the same rule as
    // digits: allowed, except at the start.
    if (c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040)
        return !first;
    return (c >= 0xC0 && c <= 0x2FF && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x1FFF && c != 0x37E)
        || c == 0x200C || c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF)
        || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0xEFFFF);
}

std::string xmlName(const std::string &name)
{
    // Works by code point, not by byte: an allowed letter is copied with all its bytes, and a
    // refused character gives one '_' however many bytes it took. Different names can therefore
    // end up equal, which uniqueXmlNames sorts out.
    std::string s;
    for (size_t pos = 0; pos < name.size();) {
        const size_t start = pos;
        const char32_t c = utf8Next(name, pos);
        if (xmlNameChar(c, start == 0))
            s.append(name, start, pos - start);
        else
            s += '_';
    }
    return s;
}

// The counterpart of fieldTypeWord, which must know the names written here for a packet to be read
// back. Codes without a name of their own become bin.hex, the type whose values travel as base64.
// The two sizes of code 4 are told apart by size alone.
std::string fieldTypeName(uint32_t tw)
{
    const int size = typeSize(tw);
    switch (typeCode(tw)) {
    case 1: return "i" + std::to_string(size);
    case 2: return "ui" + std::to_string(size);
    case 3: return "boolean";
    case 4: return size == 10 ? "r10" : "r8";
    case 27: return "r4";
    case 5: return "fixed";
    case 18: return "fixedFMT";
    case 6: return "date";
    case 7: return "time";
    case 8: return "dateTime";
    case 9: return "string";
    case 10: return "string.uni";
    case 12: return "ADT";
    case 13: return "array";
    case 14: return "nested";
    case 17: return "SQLdateTime";
    case 36: return "SQLdateTimeOffset";
    default: return "bin.hex";
    }
}

// Sixteen significant digits keep short decimals short: 0.1 is written as 0.1, where seventeen
// digits would give 0.10000000000000001.
std::string formatNumber(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16g", d);
    return buf;
}

// Year, month and day as eight digits without separators, the exact length parseXmlDate insists
// on. Day 693594 gives 18991230.
std::string formatXmlDate(int32_t day)
{
    DateParts p = dateFromDayNumber(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day);
    return buf;
}

// The last group is the milliseconds within the minute, seconds included, padded to five digits.
// 3903000 ms is 1 h, 5 min and 3000 ms, written 01:05:03000. A negative time is written as
// midnight.
std::string formatXmlTime(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%05d", int(ms / 3600000), int(ms / 60000 % 60), int(ms % 60000));
    return buf;
}

std::string formatXmlDateTime(double v)
{
    const int64_t dayMs = int64_t(kMsPerDay);
    // Must come before llround, whose result is unspecified for a value that does not fit. The
    // bound also keeps the day number within int32_t: 1e15 ms is about 11.6 million days.
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        v = 0;
    int64_t total = std::llround(v);
    // Rounds the day down, not toward zero, so that the time left over is never negative. For
    // total = -1 the day is -1 and ms is 86399999, the last millisecond of that day.
    int64_t day = total >= 0 ? total / dayMs : -((-total + dayMs - 1) / dayMs);
    int64_t ms = total - day * dayMs;
    std::string s = formatXmlDate(int32_t(day));
    // Midnight is written as the bare date; the reader takes a missing time part as 0 ms.
    if (ms != 0)
        s += "T" + formatXmlTime(ms);
    return s;
}

// As a dateTime is written (date, then T and the time when it is not
// midnight); nullopt when the bytes are no date the text can hold, which are
// then written as base64 so that they come back the same.
std::optional<std::string> sqlTimeStampText(std::string_view raw)
{
    if (raw.size() != 16)
        return std::nullopt;
    const SqlTimeStamp t = unpackSqlTimeStamp(raw);
    // The year range keeps the date at eight digits, and the fraction, counted in milliseconds,
    // must stay below 1000 or it would carry into the seconds and read back as another time.
    if (t.year < 1 || t.year > 9999 || !isValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59
        || t.second > 59 || t.fraction > 999)
        return std::nullopt;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
    std::string s = buf;
    // Folds the time into milliseconds of the day, as formatXmlTime takes it: 1:05:03 with
    // fraction 0 is ((1 * 60 + 5) * 60 + 3) * 1000 = 3903000.
    const int64_t ms = ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.fraction;
    if (ms != 0)
        s += "T" + formatXmlTime(ms);
    return s;
}

std::string integerList(const PacketProperty &p)
{
    // The value is a four-byte count followed by the elements, low byte first. The result is the
    // elements in decimal, separated by single spaces, which is the form propertyFromText splits
    // again.
    const int size = typeSize(p.typeWord);
    const bool sign = typeCode(p.typeWord) == 1;
    uint32_t count = 0;
    if (p.value.size() >= 4)
        std::memcpy(&count, p.value.data(), 4);
    if (size < 1 || size > 8)
        return {}; // elements of no or odd size have no number form
    // The stored count is cut to the whole elements actually present, so a count that is too large
    // cannot lead the loop past the end. Ten bytes with two-byte elements hold at most (10 - 4) /
    // 2 = 3.
    count = std::min<uint64_t>(count, p.value.size() < 4 ? 0 : (p.value.size() - 4) / size_t(size));
    std::string out;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int b = size - 1; b >= 0; --b)
            v = (v << 8) | uint8_t(p.value[4 + i * size_t(size) + size_t(b)]);
        if (!out.empty())
            out += ' ';
        // The top bit of a narrow signed element means a negative number, so 2 to the power of its
        // width is taken off: the two-byte 0xFFFE is 65534 - 65536 = -2.
        if (sign && size < 8 && size > 0 && (v >> (size * 8 - 1)))
            out += std::to_string(int64_t(v) - (int64_t(1) << (size * 8)));
        else
            out += std::to_string(v);
    }
    return out;
}

// The value of a property as XML text.
std::string propertyText(const PacketProperty &p)
{
    // The round-trip flag is no part of the type; paramElement writes it as an attribute of its
    // own.
    const uint32_t tw = p.typeWord & ~kRoundTrip;
    const int size = typeSize(tw);
    const std::string &v = p.value;
    if (tw & kArray)
        return integerList(p);
    if (tw & kVarying) {
        // A varying value starts with a length prefix of size bytes, which is dropped here because
        // the text carries its own length. The min keeps substr within range when the value is
        // shorter than its prefix.
        std::string_view data = std::string_view(v).substr(std::min<size_t>(size_t(size), v.size()));
        if (typeCode(tw) == 9) {
            // The text ends at the first NUL, or at the end of the data when there is none.
            // propertyFromText puts the NUL back.
            size_t zero = data.find('\0');
            return cp1251ToUtf8(data.substr(0, zero));
        }
        return base64Encode(data);
    }
    const int code = typeCode(tw);
    // The value must be exactly as long as its type says. Otherwise it falls through to base64 at
    // the end, which can hold bytes of any length.
    if ((code == 1 || code == 2 || code == 3) && (size == 1 || size == 2 || size == 4 || size == 8)
        && v.size() == size_t(size)) {
        uint64_t x = 0;
        for (int b = size - 1; b >= 0; --b)
            x = (x << 8) | uint8_t(v[size_t(b)]);
        if (code == 3)
            return x ? "TRUE" : "FALSE";
        // One-, two- and four-byte signed numbers are extended by hand: the single byte 0xFF is
        // 255 - 256 = -1. Eight-byte ones need just the cast below.
        if (code == 1 && size < 8 && (x >> (size * 8 - 1)))
            return std::to_string(int64_t(x) - (int64_t(1) << (size * 8)));
        return code == 1 ? std::to_string(int64_t(x)) : std::to_string(x);
    }
    if (code == 4 && size == 8 && v.size() == 8) {
        double d;
        std::memcpy(&d, v.data(), 8);
        return formatNumber(d);
    }
    return base64Encode(v);
}

// An attribute has no room for a type, so these names are written as attributes only when they
// have the type readParams gives them by name. With another type they become <PARAM> elements,
// which state it. The two lists must be changed together.
bool isAttributeParam(const PacketProperty &p)
{
    if (p.name == "DEFAULT_ORDER" || p.name == "PRIMARY_KEY" || p.name == "UNIQUE_KEY")
        return p.typeWord == twUInt16Array;
    if (p.name == "CHANGE_LOG")
        return p.typeWord == twUInt32Array;
    if (p.name == "LCID" || p.name == "AUTOINCVALUE")
        return p.typeWord == twInt32;
    if (p.name == "MD_FIELDLINKS")
        return p.typeWord == twInt16Array;
    return false;
}

std::string paramTypeName(uint32_t tw)
{
    tw &= ~kRoundTrip;
    // Tested before the plain types, because an array's element code would otherwise be named as a
    // single number. The name tells only whether the elements are signed.
    if (tw & kArray)
        return typeCode(tw) == 1 ? "IntArray" : "UIntArray";
    return fieldTypeName(tw);
}

// The value is escaped but the name is written as it is, so callers must pass one that can stand
// in XML.
void attr(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    xml::appendEscaped(out, value);
    out += '"';
}

std::string paramElement(const PacketProperty &p)
{
    std::string out = "<PARAM";
    attr(out, "Name", p.name);
    attr(out, "Value", propertyText(p));
    attr(out, "Type", paramTypeName(p.typeWord));
    if (p.typeWord & kRoundTrip)
        attr(out, "Roundtrip", "True");
    return out + "/>";
}

void writeParams(std::string &out, const std::vector<PacketProperty> &props)
{
    out += "<PARAMS";
    // The two kinds of property may come mixed, but attributes have to be complete before the tag
    // is closed. Attributes therefore go straight to out, while the <PARAM> elements wait here.
    std::string children;
    for (const PacketProperty &p : props) {
        if (isAttributeParam(p)) {
            attr(out, p.name, propertyText(p));
            continue;
        }
        children += paramElement(p);
    }
    if (children.empty()) {
        out += "/>";
    } else {
        out += '>';
        out += children;
        out += "</PARAMS>";
    }
}

// Two field names may map to one XML name ("Species No" and "Species_No"):
// the later one gets a number, and its FIELD element keeps the real name.
std::vector<std::string> uniqueXmlNames(const std::vector<FieldDef> &fields)
{
    // Generated names are recorded as well, so a numbered name cannot collide with a later field.
    // "A B", "A_B" and "A?B" give A_B, A_B_2 and A_B_3. The result has one name per field in the
    // same order, and callers index both lists alike.
    std::unordered_set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const FieldDef &f : fields) {
        std::string name = xmlName(f.name);
        for (int n = 2; !taken.insert(name).second; ++n)
            name = xmlName(f.name) + "_" + std::to_string(n);
        names.push_back(std::move(name));
    }
    return names;
}

// Writes the field at index together with its descendants, which follow their parent directly in
// the flat list. Returns the index of the first field after that subtree, where the caller
// continues. A child count that runs past the end of the list throws.
size_t writeField(std::string &out, const Packet &packet, const std::vector<std::string> &attrNames, size_t index,
                  int depth)
{
    if (index >= packet.fields.size() || depth > kMaxDepth)
        throw PacketError(texts().incompleteFieldDescription);
    const FieldDef &f = packet.fields[index];
    const uint32_t tw = effectiveTypeWord(f);
    out += "<FIELD";
    const std::string &name = attrNames[index];
    // The real name is given only when it differs; the reader falls back on attrname when
    // fieldname is missing.
    if (name != f.name)
        attr(out, "fieldname", f.name);
    attr(out, "attrname", name);
    attr(out, "fieldtype", fieldTypeName(tw));
    if ((f.attributes & faReadOnly) || f.isAutoInc())
        attr(out, "readonly", "true");
    if (f.attributes & faRequired)
        attr(out, "required", "true");
    if (f.attributes & faHidden)
        attr(out, "hidden", "true");
    if (f.attributes & faLink)
        attr(out, "linkfield", "true");
    if (!f.subtype.empty())
        attr(out, "SUBTYPE", f.subtype);
    if (f.decimals != 0)
        attr(out, "DECIMALS", std::to_string(f.decimals));
    // A zero size is left out, and readFields starts from width 0, so it comes back the same.
    if (f.size != 0 && usesWidth(f.type))
        attr(out, "WIDTH", std::to_string(f.size));
    if (f.calculated)
        attr(out, "CALCULATED", "1");
    // A plain string property is an attribute, as the format's writers put it;
    // one of another type, or with the round-trip flag, would come back as a
    // plain string, so it is a <PARAM> child with its type.
    std::string params;
    // The size of the length prefix is masked out of the comparison, so a string with any prefix
    // size counts as plain. A two-byte WIDTH property also counts, since readFields turns WIDTH on
    // a field that does not use a width into exactly that property.
    for (const PacketProperty &p : f.otherProperties) {
        const bool plain =
            (p.typeWord & ~kSizeMask) == (twString2 & ~kSizeMask) || (p.name == "WIDTH" && p.typeWord == twUInt16);
        if (plain)
            attr(out, p.name, propertyText(p));
        else
            params += paramElement(p);
    }
    size_t next = index + 1;
    // A field without children that has <PARAM> elements needs an open tag, but no <FIELDS> inside
    // it.
    if (!params.empty() && f.childCount == 0 && f.type != DataType::NestedTable) {
        out += '>';
        out += params;
        out += "</FIELD>";
        return next;
    }
    if (f.childCount > 0 || f.type == DataType::NestedTable) {
        out += '>';
        out += params;
        out += "<FIELDS>";
        // Each call returns the index behind the child's own subtree, so the next direct child is
        // found however deep the previous one went.
        for (int i = 0; i < f.childCount; ++i)
            next = writeField(out, packet, attrNames, next, depth + 1);
        out += "</FIELDS>";
        // Placed beside <FIELDS>, not inside it, because readFields looks for <PARAMS> directly
        // under the <FIELD>.
        if (f.type == DataType::NestedTable)
            writeParams(out, f.nestedProperties);
        out += "</FIELD>";
    } else {
        out += "/>";
    }
    return next;
}

// The form of the text follows the field's type, while the value may be of another kind. Raw
// accessors are valid only for their own kind, so the cases below use them after testing the kind
// and convert otherwise.
std::string valueText(const FieldDef &f, uint32_t tw, const Value &v)
{
    auto raw = [&]() -> std::string {
        if (v.kind() == Value::Kind::Text || v.kind() == Value::Kind::Bytes || v.kind() == Value::Kind::Bcd)
            return std::string(v.rawString());
        return v.toText();
    };
    switch (f.type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    // A value held as unsigned is reinterpreted bit for bit, without going through toInt. The
    // unsigned types below do the reverse, so a negative number there is written as its unsigned
    // 64-bit pattern.
    case DataType::Int64: return std::to_string(v.kind() == Value::Kind::UInt ? int64_t(v.rawUInt()) : v.toInt());
    case DataType::UInt8:
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::UInt64: return std::to_string(v.kind() == Value::Kind::UInt ? v.rawUInt() : uint64_t(v.toInt()));
    case DataType::Boolean: return v.toBool() ? "TRUE" : "FALSE";
    case DataType::Float:
    case DataType::Single: return formatNumber(v.toDouble());
    case DataType::Bcd:
    case DataType::FmtBcd:
        // Stored BCD bytes are turned into text directly and do not pass through a double, whose
        // sixteen written digits could lose some of a long decimal. Other kinds do go through one.
        return withDecimals(v.kind() == Value::Kind::Bcd ? bcdToText(v.rawString()) : formatNumber(v.toDouble()),
                            f.decimals);
    case DataType::SqlTimeStamp:
        // Bytes that make a proper date are written as one; other bytes and other kinds fall to
        // base64. The reader tries the two forms in the same order.
        if (v.kind() == Value::Kind::Bytes)
            if (std::optional<std::string> text = sqlTimeStampText(v.rawString()))
                return *text;
        return base64Encode(raw());
    case DataType::Date: return formatXmlDate(v.kind() == Value::Kind::Date ? int32_t(v.rawInt()) : v.dayNumber());
    case DataType::Time: return formatXmlTime(v.kind() == Value::Kind::Time ? v.rawInt() : int64_t(v.dateTimeMs()));
    case DataType::DateTime: return formatXmlDateTime(v.dateTimeMs());
    case DataType::String:
    case DataType::WideString: return raw();
    case DataType::Blob:
        // Memo text goes out readable, while other blobs are base64, since arbitrary bytes cannot
        // stand in XML.
        if (v.kind() == Value::Kind::Text)
            return raw();
        return base64Encode(raw());
    default: (void)tw; return base64Encode(raw());
    }
}

// ---- reader ----

[[noreturn]] void xmlFail(const std::string &what, const xml::Element &at)
{
    // Reports problems found after the tree is built, using the offset kept in the element. That
    // offset counts bytes of the UTF-8 text that was parsed, so in a Windows-1251 packet it runs
    // ahead of the source bytes by one for every Cyrillic letter before it.
    throw PacketError(oneLine(fillIn(texts().damagedXmlPacket, what, std::to_string(at.offset))));
}

bool parseInt(std::string_view s, int64_t &v)
{
    // from_chars stops quietly at the first character it cannot use, hence the test that it
    // reached the end: "12a" and "12 " are refused. A number out of range sets ec, and an empty
    // string fails too.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool parseUInt(std::string_view s, uint64_t &v)
{
    // For an unsigned type from_chars accepts no minus sign, so "-1" fails here instead of
    // wrapping to a huge number.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool parseDouble(std::string_view s, double &v)
{
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool parseXmlDate(std::string_view s, int32_t &day)
{
    if (s.size() != 8)
        return false;
    int64_t n;
    // Eight characters can still be a negative number, such as "-9990101", so the sign needs its
    // own test.
    if (!parseInt(s, n) || n < 0)
        return false;
    // 19950202 splits into 19950202 / 10000 = 1995, 199502 % 100 = 2 and 19950202 % 100 = 2. The
    // split alone would let through month 13 or 30 February, so isValidDate comes before
    // dayNumber.
    int y = int(n / 10000), m = int(n / 100 % 100), d = int(n % 100);
    if (!isValidDate(y, m, d))
        return false;
    day = dayNumber(y, m, d);
    return true;
}

bool parseXmlTime(std::string_view s, int64_t &ms)
{
    size_t c1 = s.find(':');
    if (c1 == std::string_view::npos)
        return false;
    size_t c2 = s.find(':', c1 + 1);
    if (c2 == std::string_view::npos)
        return false;
    int64_t h, m, sec;
    if (!parseInt(s.substr(0, c1), h) || !parseInt(s.substr(c1 + 1, c2 - c1 - 1), m)
        || !parseInt(s.substr(c2 + 1), sec))
        return false;
    // sec holds the milliseconds within the minute, hence the limit of 60000. With these ranges
    // the result stays below 86400000, so callers may narrow it to int32_t.
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec >= 60000)
        return false;
    // "01:05:03000" gives 3600000 + 300000 + 3000 = 3903000.
    ms = h * 3600000 + m * 60000 + sec;
    return true;
}

// "19950202T01:05:03000" or "19881228" as the 16 bytes of a SQL timestamp.
bool parseSqlTimeStamp(std::string_view s, std::string &raw)
{
    // Without a 'T' the substr below takes the whole string as the date and ms stays 0. raw is not
    // touched until both parts have been read, so on failure it is as the caller left it.
    const size_t t = s.find('T');
    int32_t day;
    int64_t ms = 0;
    if (!parseXmlDate(s.substr(0, t), day) || (t != std::string_view::npos && !parseXmlTime(s.substr(t + 1), ms)))
        return false;
    const DateParts d = dateFromDayNumber(day);
    // Six numbers of two bytes and a fraction of four, low byte first, make 6 * 2 + 4 = 16 bytes.
    // The year 1995 is 0x07CB, stored as CB 07.
    const int64_t parts[] = {d.year, d.month, d.day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60};
    raw.clear();
    for (int64_t part : parts) {
        raw += char(part & 0xFF);
        raw += char((part >> 8) & 0xFF);
    }
    const uint32_t fraction = uint32_t(ms % 1000);
    for (int i = 0; i < 4; ++i)
        raw += char((fraction >> (8 * i)) & 0xFF);
    return true;
}

bool fieldTypeWord(const std::string &name, int width, const std::string &subtype, uint32_t &tw)
{
    // The type code sits above the low 16 bits and the size below them; for varying types the size
    // is that of the length prefix, not of the data.
    auto word = [](uint32_t code, uint32_t size) { return (code << 16) | size; };
    // Any name of two or more characters starting with 'i' or "ui" is settled in this branch: "i4"
    // is signed with four bytes, and "i3" is refused without trying the names below.
    if (name.size() >= 2 && (name[0] == 'i' || name.rfind("ui", 0) == 0)) {
        const bool u = name[0] == 'u';
        std::string n = name.substr(u ? 2 : 1);
        if (n == "1" || n == "2" || n == "4" || n == "8") {
            tw = word(u ? 2 : 1, uint32_t(n[0] - '0'));
            return true;
        }
        return false;
    }
    // A string takes a one-byte length prefix up to width 253 and a two-byte one above. string.uni
    // counts two bytes per unit of width, so 126 (252 bytes) still takes one byte and 127 (254)
    // takes two. bin.hex has a four-byte prefix when a subtype is given and a two-byte one
    // otherwise. A fixed type of width 9 takes 2 + 10 / 2 = 7 bytes, and 18 when the width is 0.
    if (name == "boolean")
        tw = word(3, 2);
    else if (name == "r8")
        tw = word(4, 8);
    else if (name == "r10")
        tw = word(4, 10);
    else if (name == "r4")
        tw = word(27, 4);
    else if (name == "date")
        tw = word(6, 4);
    else if (name == "time")
        tw = word(7, 4);
    else if (name == "dateTime")
        tw = word(8, 8);
    else if (name == "string")
        tw = word(9, width <= 253 ? 1 : 2) | kVarying;
    else if (name == "string.uni")
        tw = word(10, width * 2 <= 253 ? 1 : 2) | kVarying;
    else if (name == "bin.hex")
        tw = subtype.empty() ? (word(11, 2) | kVarying) : (word(11, 4) | kVarying);
    else if (name == "fixed" || name == "fixedFMT")
        tw = word(name == "fixed" ? 5 : 18, width > 0 ? 2 + uint32_t(width + 1) / 2 : 18);
    else if (name == "SQLdateTime")
        tw = word(17, 16);
    else if (name == "SQLdateTimeOffset")
        tw = word(36, 20);
    else if (name == "ADT")
        tw = word(12, 0) | kPseudo;
    else if (name == "array")
        tw = word(13, 0) | kPseudo | kCompressed;
    else if (name == "nested")
        tw = word(14, 0) | kPseudo | kEmbedded;
    else
        return false;
    return true;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case per property type of the XML packet
PacketProperty propertyFromText(const std::string &name, uint32_t tw, const std::string &text, const xml::Element &at)
{
    // The reverse of propertyText: rebuilds the property's stored bytes from its text, with the
    // type deciding the layout. The element is used only to give an error its position.
    PacketProperty p {name, tw, std::string()};
    const uint32_t t = tw & ~kRoundTrip;
    const int size = typeSize(t);
    // Appends the low n bytes of v, lowest first. A negative number cast to uint64_t keeps its
    // two's complement form, so -2 in two bytes is FE FF.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            p.value += char((v >> (8 * i)) & 0xFF);
    };
    // Ends in xmlFail, which throws, so the code after a call to bad() never runs with a value
    // that was not parsed.
    auto bad = [&]() { xmlFail(fillIn(texts().xmlBadPropertyValue, text, name), at); };
    if (t & kArray) {
        std::vector<int64_t> items;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ')
                ++i;
            size_t j = i;
            while (j < text.size() && text[j] != ' ')
                ++j;
            // Empty when the text ends in spaces; such a gap is not an item. Runs of spaces
            // therefore count as one separator, and an empty text gives a list of zero items.
            if (j > i) {
                int64_t v;
                if (!parseInt(std::string_view(text).substr(i, j - i), v))
                    bad();
                items.push_back(v);
            }
            i = j;
        }
        // The count comes first, always in four bytes, then each item in the size of the type. "1
        // 2" with two-byte items is stored as 02 00 00 00 01 00 02 00.
        put(items.size(), 4);
        for (int64_t v : items)
            put(uint64_t(v), size);
        return p;
    }
    if (t & kVarying) {
        std::string data;
        if (typeCode(t) == 9) {
            std::string bad1251;
            if (!utf8ToCp1251(text, data, &bad1251))
                bad();
            // Added before the length is written, so the prefix counts the NUL too: "AB" with a
            // two-byte prefix is 03 00 41 42 00.
            data += '\0';
        } else if (!base64Decode(text, data)) {
            bad();
        }
        put(data.size(), size);
        p.value += data;
        return p;
    }
    const int code = typeCode(t);
    if (code == 3) {
        // An initial T, t or 1 means true; other text, an empty one included, is stored as false
        // and is not an error.
        put(!text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == '1') ? 1 : 0, size);
        return p;
    }
    if (code == 1 || code == 2) {
        int64_t v;
        uint64_t u;
        // The signed reading is tried first because it accepts a minus sign; the unsigned one then
        // takes numbers above the largest int64_t.
        if (parseInt(text, v))
            put(uint64_t(v), size);
        else if (parseUInt(text, u))
            put(u, size);
        else
            bad();
        return p;
    }
    if (code == 4 && size == 8) {
        double d;
        if (!parseDouble(text, d))
            bad();
        // The double's bit pattern is copied into an integer so that put can write it like any
        // other number.
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put(bits, 8);
        return p;
    }
    std::string data;
    if (!base64Decode(text, data))
        bad();
    // Fits the decoded bytes to the size of the type: shorter data is filled up with zeros, longer
    // data is cut.
    data.resize(size_t(size), '\0');
    p.value = data;
    return p;
}

PacketProperty readParamElement(const xml::Element &c);

std::vector<PacketProperty> readParams(const xml::Element *params)
{
    std::vector<PacketProperty> list;
    // A packet or nested table without a <PARAMS> element simply has no properties.
    if (!params)
        return list;
    for (const auto &[name, value] : params->attributes) {
        uint32_t tw;
        // An attribute states no type, so it follows from the name. The types must match those
        // isAttributeParam tests for; a name missing here would come back as a string.
        if (name == "DEFAULT_ORDER" || name == "PRIMARY_KEY" || name == "UNIQUE_KEY")
            tw = twUInt16Array;
        else if (name == "CHANGE_LOG")
            tw = twUInt32Array;
        else if (name == "LCID" || name == "AUTOINCVALUE")
            tw = twInt32;
        else if (name == "MD_FIELDLINKS")
            tw = twInt16Array;
        else
            tw = twString2;
        list.push_back(propertyFromText(name, tw, value, *params));
    }
    for (const xml::Element &c : params->children)
        if (c.name == "PARAM")
            list.push_back(readParamElement(c));
    return list;
}

// <PARAM Name= Value= Type= Roundtrip=>, of the packet or of a field.
PacketProperty readParamElement(const xml::Element &c)
{
    {
        const std::string *name = c.attribute("Name");
        const std::string *value = c.attribute("Value");
        const std::string *type = c.attribute("Type");
        if (!name || name->empty() || name->size() > 255)
            xmlFail(texts().xmlParamWithoutName, c);
        uint32_t tw = 0;
        // A <PARAM> without a type is read as a string.
        const std::string t = type ? *type : "string";
        // "string" is settled here and not by fieldTypeWord, which would give it a one-byte length
        // prefix for width 0. For the names passed on, the non-empty subtype selects the four-byte
        // prefix of bin.hex. ADT, array and nested describe a structure, not a value, so the
        // kPseudo test refuses them.
        if (t == "IntArray")
            tw = 0x00810004;
        else if (t == "UIntArray")
            tw = twUInt32Array;
        else if (t == "string")
            tw = twString2;
        else if (!fieldTypeWord(t, 0, "x", tw) || (tw & kPseudo))
            xmlFail(fillIn(texts().xmlUnknownPropertyType, t, *name), c);
        const std::string *rt = c.attribute("Roundtrip");
        if (rt && !rt->empty() && (rt->at(0) == 'T' || rt->at(0) == 't'))
            tw |= kRoundTrip;
        return propertyFromText(*name, tw, value ? *value : std::string(), c);
    }
}

// The name under which <ROW> elements carry the field's value, kept apart because FieldDef holds
// the real name. The list of these runs parallel to packet.fields, and readFields appends to both
// together.
struct XmlField {
    std::string xmlName;
};

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the XML packet's field list: one branch per attribute it may carry
void readFields(const xml::Element &fieldsEl, Packet &packet, std::vector<XmlField> &names, int depth)
{
    if (depth > kMaxDepth)
        xmlFail(texts().fieldsNestedTooDeep, fieldsEl);
    // Fields go into one flat list, a parent first and then its descendants, which is the order
    // writeField walks. Elements other than <FIELD> are skipped.
    for (const xml::Element &fe : fieldsEl.children) {
        if (fe.name != "FIELD")
            continue;
        // Counts the fields of the whole packet, nested ones included, since they share the list.
        if (packet.fields.size() >= 0xFFFF)
            xmlFail(texts().xmlTooManyFields, fe);
        FieldDef f;
        const std::string *attrname = fe.attribute("attrname");
        const std::string *fieldname = fe.attribute("fieldname");
        const std::string *fieldtype = fe.attribute("fieldtype");
        if (!attrname || attrname->empty())
            xmlFail(texts().xmlFieldWithoutName, fe);
        if (!fieldtype)
            xmlFail(fillIn(texts().xmlFieldWithoutType, *attrname), fe);
        f.name = fieldname && !fieldname->empty() ? *fieldname : *attrname;
        int width = 0;
        // Attributes with a meaning of their own are handled and left with continue; whatever
        // reaches the end of the loop body is kept as a string property, so unfamiliar attributes
        // survive a read and a write.
        for (const auto &[name, value] : fe.attributes) {
            if (name == "attrname" || name == "fieldname" || name == "fieldtype")
                continue;
            // Three spellings switch a flag on; any other value leaves it off without an error.
            const bool isTrue = value == "true" || value == "TRUE" || value == "True";
            if (name == "readonly") {
                if (isTrue)
                    f.attributes |= faReadOnly;
                continue;
            }
            if (name == "required") {
                if (isTrue)
                    f.attributes |= faRequired;
                continue;
            }
            if (name == "hidden") {
                if (isTrue)
                    f.attributes |= faHidden;
                continue;
            }
            if (name == "linkfield") {
                if (isTrue)
                    f.attributes |= faLink;
                continue;
            }
            if (name == "SUBTYPE") {
                f.subtype = value;
                continue;
            }
            if (name == "WIDTH" || name == "DECIMALS" || name == "CALCULATED") {
                int64_t v;
                // The upper limit lets a width fit the two-byte property made of it further down.
                if (!parseInt(value, v) || v < 0 || v > 0xFFFF)
                    xmlFail(fillIn(texts().xmlBadFieldAttribute, name, value, f.name), fe);
                if (name == "WIDTH")
                    width = int(v);
                else if (name == "DECIMALS")
                    f.decimals = int(v);
                else
                    f.calculated = v == 1;
                continue;
            }
            f.otherProperties.push_back(propertyFromText(name, twString2, value, fe));
        }
        // Done after the loop because the width and subtype it depends on may stand after
        // fieldtype in the element.
        if (!fieldTypeWord(*fieldtype, width, f.subtype, f.typeWord) || !dataTypeFromWord(f.typeWord, f.type))
            xmlFail(fillIn(texts().xmlUnknownFieldType, *fieldtype, f.name), fe);
        if (usesWidth(f.type))
            f.size = width;
        else if (width != 0) {
            // The type has no use for a width, so it is kept as a two-byte property, low byte
            // first: 300 is stored as 2C 01. writeField recognises it and writes it as an
            // attribute again.
            PacketProperty p {"WIDTH", twUInt16, std::string()};
            p.value += char(width & 0xFF);
            p.value += char(width >> 8);
            f.otherProperties.insert(f.otherProperties.begin(), p);
        }
        // properties that an attribute cannot type come as <PARAM> children
        for (const xml::Element &c : fe.children)
            if (c.name == "PARAM")
                f.otherProperties.push_back(readParamElement(c));
        if (f.isAutoInc())
            f.attributes |= faReadOnly;
        const size_t index = packet.fields.size();
        packet.fields.push_back(std::move(f));
        names.push_back({*attrname});
        // This reference must not be used after the recursive call below, which appends to
        // packet.fields and may move its elements.
        FieldDef &added = packet.fields[index];
        if (added.type == DataType::Adt || added.type == DataType::Array || added.type == DataType::NestedTable) {
            const xml::Element *sub = fe.child("FIELDS");
            const size_t before = packet.fields.size();
            if (sub)
                readFields(*sub, packet, names, depth + 1);
            // Children count only the direct descendants.
            int direct = 0;
            if (sub)
                for (const xml::Element &c : sub->children)
                    if (c.name == "FIELD")
                        ++direct;
            (void)before;
            // Fetched again by index, because the recursion may have reallocated the list.
            FieldDef &self = packet.fields[index];
            self.childCount = direct;
            // For ADT and nested tables the size part of the type word holds the number of direct
            // children. An array's word is left as fieldTypeWord made it.
            if (self.type != DataType::Array)
                self.typeWord = (self.typeWord & ~kSizeMask) | uint32_t(direct);
            if (self.type == DataType::NestedTable)
                self.nestedProperties = readParams(fe.child("PARAMS"));
        }
    }
}

} // namespace

std::string writeXmlPacket(const Packet &packet)
{
    // Windows-1251 is the form written when the caller names no encoding.
    return writeXmlPacket(packet, XmlEncoding::Ansi);
}

std::string writeXmlPacket(const Packet &source, XmlEncoding encoding)
{
    // Cells form one flat table with one status per record: 3 records of 4 fields need exactly 12
    // cells. The loops below index by record and field and depend on it.
    if (source.cells.size() != source.status.size() * source.fields.size())
        throw PacketError(texts().incompletePacket);
    // An absent attribute reads as null, so a blob a modified version keeps
    // from the one it replaced is written out in full.
    std::optional<Packet> resolved;
    // The packet is copied only when it has a change log; otherwise the source is written
    // directly. The source itself is never changed.
    if (!source.changeLog().empty()) {
        resolved = source;
        resolveInheritedBlobs(*resolved);
    }
    const Packet &packet = resolved ? *resolved : source;
    std::string body = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    // Holds just the fields that are not transient, while stored maps each position back to its
    // index in the packet. names, words and stored all run in the order of this view.
    Packet view;
    std::vector<size_t> stored;
    for (size_t i = 0; i < packet.fields.size(); ++i)
        if (!packet.fields[i].transient) {
            stored.push_back(i);
            view.fields.push_back(packet.fields[i]);
        }
    const std::vector<std::string> names = uniqueXmlNames(view.fields);
    size_t next = 0;
    // Each call covers one top-level field with its whole subtree, so the loop steps from one
    // top-level field to the next.
    while (next < view.fields.size())
        next = writeField(body, view, names, next, 0);
    body += "</FIELDS>";
    writeParams(body, packet.properties);
    body += "</METADATA><ROWDATA>";
    // A row is a single element with attributes, with no place for the records of a nested table.
    // A packet without records can still be written, for its structure.
    for (size_t i : stored)
        if (packet.fields[i].type == DataType::NestedTable && !packet.status.empty())
            throw PacketError(
                fillIn(texts().recordsWithNestedTablesUnsupported, fillIn(texts().fieldWhere, packet.fields[i].name)));
    for (const FieldDef &f : packet.fields)
        if (f.type == DataType::Reference || f.type == DataType::BigDecimal || f.type == DataType::Unknown)
            throw PacketError(fillIn(texts().xmlFieldTypeUnsupported, fillIn(texts().fieldWhere, f.name)));
    // Worked out once per field, as the row loop would otherwise repeat it for every cell.
    std::vector<uint32_t> words;
    words.reserve(stored.size());
    for (size_t i : stored)
        words.push_back(effectiveTypeWord(packet.fields[i]));
    for (size_t rec = 0; rec < packet.status.size(); ++rec) {
        body += "<ROW";
        // A status of 0 is left out, and the reader takes a missing RowState as 0.
        if (packet.status[rec] != 0)
            attr(body, "RowState", std::to_string(packet.status[rec]));
        for (size_t k = 0; k < stored.size(); ++k) {
            const FieldDef &f = packet.fields[stored[k]];
            const Value &v = packet.cell(rec, stored[k]);
            // A null is expressed by leaving the attribute out. ADT and array fields have no value
            // of their own; their children are separate columns of the row.
            if (v.isNull() || f.type == DataType::Adt || f.type == DataType::Array)
                continue;
            std::string text = valueText(f, words[k], v);
            if (f.type == DataType::Blob && text.empty())
                continue; // an empty blob is null
            attr(body, names[k], text);
        }
        body += "/>";
    }
    body += "</ROWDATA></DATAPACKET>";
    // The UTF-8 form names its encoding and the other does not, because readXmlPacket takes a
    // declaration without one as Windows-1251. Both sides have to change together.
    if (encoding == XmlEncoding::Utf8)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  " + body;
    return "<?xml version=\"1.0\" standalone=\"yes\"?>  " + toCp1251OrThrow(body, texts().xmlPacketWhere);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the XML packet's reader: one pass over its parts in their order
Packet readXmlPacket(std::string_view bytes)
{
    std::string enc = xml::declaredEncoding(bytes);
    // Encoding names are compared without regard to case, so "utf-8" and "UTF-8" are the same.
    for (char &c : enc)
        c = char(std::toupper(uint8_t(c)));
    std::string text;
    if (enc == "UTF-8" || enc == "UTF8") {
        // Bytes declared as UTF-8 are checked, not converted. A packet that names no encoding is
        // converted from Windows-1251, so the parser is given UTF-8 either way.
        checkUtf8(bytes);
        text = std::string(bytes);
    } else if (enc.empty() || enc == "WINDOWS-1251" || enc == "CP1251")
        text = cp1251ToUtf8(bytes);
    else
        throw PacketError(oneLine(fillIn(texts().xmlUnsupportedEncoding, enc)));
    xml::Element root = xml::parse(text);
    if (root.name != "DATAPACKET")
        xmlFail(fillIn(texts().xmlWrongRoot, root.name), root);
    // <METADATA> is required, while <FIELDS>, <PARAMS> and <ROWDATA> may each be missing and then
    // count as empty.
    const xml::Element *meta = root.child("METADATA");
    if (!meta)
        xmlFail(texts().xmlNoMetadata, root);
    Packet packet;
    std::vector<XmlField> names;
    if (const xml::Element *fields = meta->child("FIELDS"))
        readFields(*fields, packet, names, 0);
    packet.properties = readParams(meta->child("PARAMS"));
    // One field with a type code above 11, such as ADT (12) or SQLdateTime (17), is enough to
    // raise the version.
    for (const FieldDef &f : packet.fields)
        if (typeCode(f.typeWord) > 11)
            packet.majorVersion = 2;

    const xml::Element *rows = root.child("ROWDATA");
    if (rows) {
        for (const FieldDef &f : packet.fields)
            if (f.type == DataType::NestedTable && !rows->children.empty())
                throw PacketError(
                    oneLine(fillIn(texts().xmlNestedRecordsUnsupported, fillIn(texts().fieldWhere, f.name))));
        // Null cells cost no text, so bound the table by the input size rather than trust it.
        const size_t maxCells = bytes.size() * 16 + (size_t(1) << 20);
        // Each row's attributes are read once, whatever their number.
        std::unordered_map<std::string_view, size_t> fieldOfName;
        std::vector<std::pair<size_t, size_t>> sameName; // a field reading another's attribute
        // emplace leaves an existing entry alone, so the first field with a name owns it and later
        // ones are noted in sameName. The map's keys are views into names, which must not change
        // while the map is in use.
        for (size_t k = 0; k < names.size(); ++k)
            if (auto [it, added] = fieldOfName.emplace(names[k].xmlName, k); !added)
                sameName.emplace_back(k, it->second);
        std::vector<const std::string *> given(packet.fields.size());
        for (const xml::Element &row : rows->children) {
            if (row.name != "ROW")
                continue;
            // Cleared for each row, or an attribute missing here would take the value of the row
            // before.
            std::fill(given.begin(), given.end(), nullptr);
            // Attributes that match no field are ignored, which is also how RowState passes
            // through here.
            for (const auto &[name, value] : row.attributes)
                if (auto it = fieldOfName.find(name); it != fieldOfName.end())
                    given[it->second] = &value;
            // Runs after all attributes are collected, when the first field's entry for this row
            // is final.
            for (const auto &[k, first] : sameName)
                given[k] = given[first];
            // Tested before the row is added, with the new row counted in. An input of 1000 bytes
            // may fill 16000 + 1048576 = 1064576 cells.
            if ((packet.status.size() + 1) * packet.fields.size() > maxCells)
                xmlFail(texts().xmlTooManyRows, row);
            const size_t recNo = packet.status.size() + 1;
            uint8_t status = 0;
            if (const std::string *rs = row.attribute("RowState")) {
                int64_t v;
                if (!parseInt(*rs, v) || v < 0 || v > 255)
                    xmlFail(fillIn(texts().xmlBadRowState, *rs, std::to_string(recNo)), row);
                status = uint8_t(v);
            }
            // From here on the row must add exactly one cell per field, since a cell is found by
            // record and field position. Each path through the loop below does so or throws.
            packet.status.push_back(status);
            for (size_t k = 0; k < packet.fields.size(); ++k) {
                const FieldDef &f = packet.fields[k];
                if (f.type == DataType::Adt || f.type == DataType::Array) {
                    // Takes up the column's place in the table; the writer skips these fields.
                    packet.cells.push_back(Value::unassigned());
                    continue;
                }
                const std::string *s = given[k];
                // A missing attribute is null. One that is present but empty goes on: it becomes
                // an empty string for text, null for a blob, and an error for a number.
                if (!s) {
                    packet.cells.push_back(Value::null());
                    continue;
                }
                auto bad = [&]() { xmlFail(fillIn(texts().xmlBadValue, *s, f.name, std::to_string(recNo)), row); };
                const int size = typeSize(f.typeWord);
                Value v;
                switch (f.type) {
                case DataType::Int8:
                case DataType::Int16:
                case DataType::Int32:
                case DataType::Int64: {
                    int64_t x;
                    if (!parseInt(*s, x))
                        bad();
                    v = Value::fromInt(x);
                    break;
                }
                case DataType::UInt8:
                case DataType::UInt16:
                case DataType::UInt32:
                case DataType::UInt64: {
                    uint64_t x;
                    if (!parseUInt(*s, x))
                        bad();
                    v = Value::fromUInt(x);
                    break;
                }
                case DataType::Boolean:
                    // Refused first, because the tests below look at the first character.
                    if (s->empty())
                        bad();
                    v = Value::fromBool((*s)[0] == 'T' || (*s)[0] == 't');
                    // Only the first letter counts, T or F in either case. Anything else is an
                    // error, including the 1 that a boolean property accepts.
                    if (!v.toBool() && (*s)[0] != 'F' && (*s)[0] != 'f')
                        bad();
                    break;
                case DataType::Float:
                case DataType::Single: {
                    double d;
                    if (!parseDouble(*s, d))
                        bad();
                    v = Value::fromDouble(d);
                    break;
                }
                case DataType::Bcd:
                case DataType::FmtBcd: {
                    std::string raw;
                    if (!textToBcd(*s, size, f.size, f.decimals, raw))
                        bad();
                    v = Value::fromBcd(raw);
                    break;
                }
                case DataType::Date: {
                    int32_t day;
                    if (!parseXmlDate(*s, day))
                        bad();
                    v = Value::fromDate(day);
                    break;
                }
                case DataType::Time: {
                    int64_t ms;
                    if (!parseXmlTime(*s, ms))
                        bad();
                    v = Value::fromTime(int32_t(ms));
                    break;
                }
                case DataType::DateTime: {
                    // Without a 'T' the whole text is the date and the time stays at midnight. In
                    // "19950202T01:05:03000" the 'T' is at 8, which leaves the eight digits
                    // parseXmlDate wants.
                    size_t t = s->find('T');
                    int32_t day;
                    int64_t ms = 0;
                    if (!parseXmlDate(std::string_view(*s).substr(0, t), day))
                        bad();
                    if (t != std::string::npos && !parseXmlTime(std::string_view(*s).substr(t + 1), ms))
                        bad();
                    v = Value::fromDateTime(day, int32_t(ms));
                    break;
                }
                case DataType::SqlTimeStamp: {
                    std::string raw;
                    // The date form is tried first, because eight digits such as 19881228 are also
                    // well-formed base64. Base64 counts only when it gives exactly 16 bytes, the
                    // length sqlTimeStampText requires.
                    if (!parseSqlTimeStamp(*s, raw) && (!base64Decode(*s, raw) || raw.size() != 16))
                        bad();
                    v = Value::fromBytes(raw);
                    break;
                }
                case DataType::String:
                case DataType::WideString:
                    // as in the binary form, a value longer than the column is cut
                    v = Value::fromText(f.type == DataType::String && f.size > 0 ? utf8Left(*s, size_t(f.size))
                                                                                 : std::string_view(*s));
                    break;
                case DataType::Blob:
                    // A memo is kept as text and other blobs are decoded from base64. In both an
                    // empty value becomes null, in step with the writer, which leaves empty blobs
                    // out.
                    if (f.isMemo()) {
                        v = s->empty() ? Value::null() : Value::fromText(*s);
                    } else {
                        std::string raw;
                        if (!base64Decode(*s, raw))
                            bad();
                        v = raw.empty() ? Value::null() : Value::fromBytes(raw);
                    }
                    break;
                default: {
                    std::string raw;
                    if (!base64Decode(*s, raw))
                        bad();
                    v = Value::fromBytes(raw);
                    break;
                }
                }
                packet.cells.push_back(std::move(v));
            }
        }
    }
    // Comes last because it is given the whole packet, with its properties and its rows in place.
    checkChangeLog(packet, texts().xmlPacketWhere);
    return packet;
}

} // namespace db
