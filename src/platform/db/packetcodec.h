#pragma once

// Helpers shared by the binary and the XML packet readers and writers.

#include "fielddef.h"
#include "packet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace db::packetcodec {

constexpr uint32_t kSizeMask = 0x0000FFFF;
constexpr uint32_t kCodeMask = 0x003F0000;
constexpr uint32_t kVarying = 0x00400000;
constexpr uint32_t kArray = 0x00800000;
constexpr uint32_t kPseudo = 0x01000000;
constexpr uint32_t kCompressed = 0x02000000;
constexpr uint32_t kEmbedded = 0x04000000;
constexpr uint32_t kRoundTrip = 0x80000000;

constexpr uint32_t twUInt16 = 0x00020002;
constexpr uint32_t twInt32 = 0x00010004;
constexpr uint32_t twString2 = 0x00490002;
constexpr uint32_t twUInt16Array = 0x00820002;
constexpr uint32_t twUInt32Array = 0x00820004;
constexpr uint32_t twInt16Array = 0x00810002;

inline int typeCode(uint32_t tw)
{
    return int((tw & kCodeMask) >> 16);
}
inline int typeSize(uint32_t tw)
{
    return int(tw & kSizeMask);
}
inline bool isVarying(uint32_t tw)
{
    return tw & kVarying;
}

// The storage type of a field type word; false when the packet may not hold it.
bool dataTypeFromWord(uint32_t tw, DataType &type);
// The type word the writer uses for a field: its own, or one derived from type and size.
uint32_t effectiveTypeWord(const FieldDef &field);
// Types whose declared size is stored as the WIDTH property.
bool usesWidth(DataType type);

// Throws PacketError when CHANGE_LOG is malformed or names records that do not exist.
void checkChangeLog(const Packet &packet, const std::string &where);

// Strict decoders: a malformed sequence throws PacketError with its byte offset.
void checkUtf8(std::string_view text);
std::string utf16leToUtf8(std::string_view bytes);
std::string utf8ToUtf16le(std::string_view s);

// Packed BCD (precision, sign|scale, digit nibbles) <-> decimal text with '.'.
std::string bcdToText(std::string_view raw);
bool textToBcd(std::string_view text, int byteSize, int precision, int scale, std::string &raw);

// A fixed-point value's text with the decimals its field declares: 646 of a
// field with two decimals is 646.00.
std::string withDecimals(std::string text, int decimals);

// The 16 bytes of a SQL timestamp: INT16 year, UINT16 month, day, hour,
// minute, second, UINT32 milliseconds, little-endian.
struct SqlTimeStamp {
    int year, month, day, hour, minute, second;
    uint32_t fraction;
};
// raw must hold at least 16 bytes.
SqlTimeStamp unpackSqlTimeStamp(std::string_view raw);

std::string base64Encode(std::string_view bytes);
bool base64Decode(std::string_view text, std::string &out);

// Control characters of a message replaced, so that an error stays on one line.
std::string oneLine(std::string text);

// UTF-8 -> Windows-1251, throwing PacketError that names the character and the place.
std::string toCp1251OrThrow(std::string_view utf8, const std::string &where);

} // namespace db::packetcodec
