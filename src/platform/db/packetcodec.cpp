/*
 * Converts between the bytes a data packet stores and the forms the program works with: field type
 * words, text, packed decimals, base64 and SQL timestamps. The type word functions are two
 * directions of one mapping: dataTypeFromWord accepts or refuses a word that was read, and
 * effectiveTypeWord gives the word to write. Text checks and UTF-16 decoding both run through
 * decodeStrict, so they refuse malformed input by the same rule. Failure is reported in two ways:
 * the change log and text functions throw PacketError, while dataTypeFromWord, textToBcd and
 * base64Decode return false and leave the message to the caller. No state is kept between calls.
 */
#include "packetcodec.h"

#include "cp1251.h"
#include "errors.h"
#include "texts.h"

#include <cstring>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace db::packetcodec {

// NOLINTNEXTLINE(readability-function-cognitive-complexity): a table of the packet's type words
bool dataTypeFromWord(uint32_t tw, DataType &type)
{
    // For a varying type the size part is the width of the length prefix, not of the data, hence
    // the 1, 2 or 4 test below. For example 0x00490002 is code 9, varying, size 2: a String with a
    // two-byte length.
    const int size = typeSize(tw);
    const bool varying = isVarying(tw);
    const bool prefixOk = size == 1 || size == 2 || size == 4;
    if (tw & kArray)
        return false; // arrays are for properties only
    // Several cases set type before they test the size, so type means something only when the
    // result is true.
    switch (typeCode(tw)) {
    case 0: type = DataType::Unknown; return !varying || prefixOk;
    case 1:
    case 2: {
        if (varying)
            return false;
        const bool u = typeCode(tw) == 2;
        switch (size) {
        case 1: type = u ? DataType::UInt8 : DataType::Int8; return true;
        case 2: type = u ? DataType::UInt16 : DataType::Int16; return true;
        case 4: type = u ? DataType::UInt32 : DataType::Int32; return true;
        case 8: type = u ? DataType::UInt64 : DataType::Int64; return true;
        default: return false;
        }
    }
    case 3: type = DataType::Boolean; return !varying && (size == 1 || size == 2 || size == 4);
    case 4:
        if (varying)
            return false;
        type = size == 10 ? DataType::Extended : DataType::Float;
        return size == 8 || size == 10;
    case 5:
    case 18: type = typeCode(tw) == 5 ? DataType::Bcd : DataType::FmtBcd; return !varying && size >= 2;
    case 6:
    case 7: type = typeCode(tw) == 6 ? DataType::Date : DataType::Time; return !varying && size == 4;
    case 8: type = DataType::DateTime; return !varying && size == 8;
    case 9:
    case 10: type = typeCode(tw) == 9 ? DataType::String : DataType::WideString; return varying && prefixOk;
    case 11:
        if (!varying) {
            type = DataType::Bytes;
            return true;
        }
        // Blob and VarBytes share code 11 and differ only in the prefix: four bytes make a Blob,
        // one or two make VarBytes.
        type = size == 4 ? DataType::Blob : DataType::VarBytes;
        return prefixOk;
    case 12: type = DataType::Adt; return !varying;
    case 13: type = DataType::Array; return !varying;
    case 14: type = DataType::NestedTable; return !varying;
    case 15: type = DataType::Reference; return !varying || prefixOk;
    case 16: type = DataType::BigDecimal; return !varying || prefixOk;
    case 17: type = DataType::SqlTimeStamp; return !varying && size == 16;
    case 27: type = DataType::Single; return !varying && (size == 4 || size == 8);
    case 36: type = DataType::SqlTimeStampOffset; return !varying && size == 20;
    default: return false;
    }
}

bool usesWidth(DataType type)
{
    // For these types the type word cannot give back the declared size. The varying ones hold a
    // prefix width there, and the BCD ones a byte count in which 5 and 6 digits both come out as 5
    // bytes.
    switch (type) {
    case DataType::String:
    case DataType::WideString:
    case DataType::VarBytes:
    case DataType::Blob:
    case DataType::Bcd:
    case DataType::FmtBcd: return true;
    default: return false;
    }
}

uint32_t effectiveTypeWord(const FieldDef &f)
{
    // A word the field already carries wins, so a field that was read is written with the same
    // word, flags included. Zero counts as not set.
    if (f.typeWord != 0)
        return f.typeWord;
    auto word = [](uint32_t code, uint32_t size) { return (code << 16) | (size & kSizeMask); };
    const uint32_t size = uint32_t(f.size > 0 ? f.size : 0);
    switch (f.type) {
    case DataType::Unknown: return 0;
    case DataType::Int8: return word(1, 1);
    case DataType::Int16: return word(1, 2);
    case DataType::Int32: return word(1, 4);
    case DataType::Int64: return word(1, 8);
    case DataType::UInt8: return word(2, 1);
    case DataType::UInt16: return word(2, 2);
    case DataType::UInt32: return word(2, 4);
    case DataType::UInt64: return word(2, 8);
    case DataType::Boolean: return word(3, 2);
    case DataType::Float: return word(4, 8);
    case DataType::Extended: return word(4, 10);
    case DataType::Single: return word(27, 4);
    case DataType::Bcd:
    // Two header bytes, then two digits a byte rounded up: 5 digits take 2 + 3 = 5 bytes. With no
    // declared size the field gets 18 bytes, room for 32 digits.
    case DataType::FmtBcd: return word(f.type == DataType::Bcd ? 5 : 18, size > 0 ? 2 + (size + 1) / 2 : 18);
    case DataType::String: return word(9, size <= 253 ? 1 : 2) | kVarying;
    // The declared size counts two-byte units, so the one-byte prefix ends sooner than for String:
    // 126 units are 252 bytes and keep it, 127 are 254 and need two.
    case DataType::WideString: return word(10, size * 2 <= 253 ? 1 : 2) | kVarying;
    case DataType::Date: return word(6, 4);
    case DataType::Time: return word(7, 4);
    case DataType::DateTime: return word(8, 8);
    case DataType::SqlTimeStamp: return word(17, 16);
    case DataType::SqlTimeStampOffset: return word(36, 20);
    case DataType::Bytes: return word(11, size);
    case DataType::VarBytes: return word(11, 2) | kVarying;
    case DataType::Blob: return word(11, 4) | kVarying;
    // The size part of this word holds the number of children, not a byte count; NestedTable below
    // does the same.
    case DataType::Adt: return word(12, uint32_t(f.childCount)) | kPseudo;
    case DataType::Array: return word(13, size) | kPseudo | kCompressed;
    case DataType::NestedTable: return word(14, uint32_t(f.childCount)) | kPseudo | kEmbedded;
    case DataType::Reference: return word(15, 4) | kPseudo;
    case DataType::BigDecimal: return word(16, 4) | kVarying;
    }
    return 0;
}

void checkChangeLog(const Packet &packet, const std::string &where)
{
    const PacketProperty *p = packet.property("CHANGE_LOG");
    if (!p)
        return;
    auto bad = [&](const std::string &what) {
        throw PacketError(oneLine(fillIn(texts().damagedPacketIn, what, where)));
    };
    // The round-trip flag may be set or not; the rest of the word must match exactly.
    if ((p->typeWord & ~kRoundTrip) != twUInt32Array)
        bad(texts().changeLogWrongType);
    if (p->value.size() < 4)
        bad(texts().changeLogCut);
    uint32_t count = 0;
    // The value starts with its element count. It is copied out because the bytes need not be
    // aligned for a uint32_t.
    std::memcpy(&count, p->value.data(), 4);
    if (count % 3 != 0)
        bad(fillIn(texts().changeLogNotTriples, std::to_string(count)));
    const std::vector<uint32_t> log = packet.changeLog();
    const size_t n = packet.recordCount();
    // Record numbers count from 1. The first of a triple must name a record, while the second may
    // also be 0. With 5 records (5, 0, 4) passes and (6, 0, 4) throws. The action is not checked
    // here.
    for (size_t i = 0; i + 2 < log.size(); i += 3) {
        if (log[i] == 0 || log[i] > n || log[i + 1] > n)
            bad(fillIn(texts().changeLogBadEntry, std::to_string(i / 3 + 1), std::to_string(log[i]),
                       std::to_string(log[i + 1]), std::to_string(log[i + 2]), std::to_string(n)));
    }
}

namespace {

// Decodes with ICU, stopping at the first malformed sequence (a lone or
// encoded surrogate, an overlong form, a cut sequence): text kept in memory
// must be exactly what a writer gets back. The units go to `out` when given;
// a check alone decodes through a small buffer, so a large document costs no
// copy.
void decodeStrict(const char *charset, std::string_view bytes, const char *what, std::u16string *out)
{
    if (bytes.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(charset, &status);
    if (U_FAILURE(status))
        throw PacketError(fillIn(texts().noConverter, charset));
    // By default ICU puts a replacement character in place of bad input and goes on; the stop
    // callback makes it report an error instead.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Neither charset used here gives more than one unit a byte, so with out set the whole text
    // fits in one pass. A check alone reuses 16384 units.
    std::u16string chunk(out ? bytes.size() + 1 : size_t(1) << 14, u'\0');
    const char *source = bytes.data();
    const char *const end = bytes.data() + bytes.size();
    do {
        // A full buffer leaves an error in status, and ICU does nothing when called with one, so
        // it is cleared before each pass. source keeps its place between passes.
        status = U_ZERO_ERROR;
        UChar *target = reinterpret_cast<UChar *>(chunk.data());
        // The flush argument is true because all the input is present, which makes a sequence cut
        // off at the end an error.
        ucnv_toUnicode(conv, &target, target + chunk.size(), &source, end, nullptr, true, &status);
        if (out)
            out->append(chunk.data(), size_t(target - reinterpret_cast<UChar *>(chunk.data())));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) {
        char bad[32];
        int8_t badLength = sizeof bad;
        // status already holds the failure, so the query for the bad bytes needs a status of its
        // own.
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(conv, bad, &badLength, &ignored);
        ucnv_close(conv);
        // source stands after the bad bytes, so their length is taken off. In "ab" followed by
        // 0xFF source is at 3 and the length is 1, which gives offset 2.
        const size_t offset = size_t(source - bytes.data()) - size_t(U_SUCCESS(ignored) ? badLength : 0);
        throw PacketError(fillIn(texts().badText, what, std::to_string(offset)));
    }
    ucnv_close(conv);
}

} // namespace

void checkUtf8(std::string_view text)
{
    decodeStrict("UTF-8", text, "UTF-8", nullptr);
}

std::string utf16leToUtf8(std::string_view b)
{
    std::u16string units;
    // Only whole units are decoded: of 5 bytes the first 4 are used.
    decodeStrict("UTF-16LE", b.substr(0, b.size() & ~size_t(1)), "UTF-16", &units);
    std::string out;
    // This constructor borrows the buffer without copying, so units must outlive the call. The
    // false says that the text is not passed as zero-terminated.
    icu::UnicodeString(false, reinterpret_cast<const UChar *>(units.data()), int32_t(units.size())).toUTF8String(out);
    return out;
}

std::string utf8ToUtf16le(std::string_view s)
{
    std::string out;
    auto put = [&](char32_t u) {
        out += char(u & 0xFF);
        out += char((u >> 8) & 0xFF);
    };
    for (size_t pos = 0; pos < s.size();) {
        char32_t cp = utf8Next(s, pos);
        if (cp >= 0x10000) {
            // Code points past 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, giving
            // 0xD83D and then 0xDE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::string bcdToText(std::string_view raw)
{
    if (raw.size() < 2)
        return "0";
    // Byte 0 is the digit count; byte 1 has the sign in its top bit and the scale in its low six.
    // The bytes 04 82 12 50 are four digits, 1250, negative with scale 2, and read as -12.5.
    const int precision = uint8_t(raw[0]);
    const int scale = uint8_t(raw[1]) & 0x3F;
    const bool negative = uint8_t(raw[1]) & 0x80;
    std::string digits;
    for (int i = 0; i < precision; ++i) {
        size_t byte = 2 + size_t(i) / 2;
        if (byte >= raw.size())
            break;
        int nib = (i % 2 == 0) ? (uint8_t(raw[byte]) >> 4) : (uint8_t(raw[byte]) & 0x0F);
        // A nibble above 9 is read as 9, so the text holds decimal digits only.
        digits += char('0' + (nib > 9 ? 9 : nib));
    }
    // Leaves at least one digit before the point and keeps the substr lengths below from going
    // negative: "5" with scale 2 becomes "005", then 0.05.
    while (int(digits.size()) < scale + 1)
        digits.insert(digits.begin(), '0');
    std::string intPart = digits.substr(0, digits.size() - size_t(scale));
    std::string frac = digits.substr(digits.size() - size_t(scale));
    while (intPart.size() > 1 && intPart[0] == '0')
        intPart.erase(0, 1);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    std::string out = intPart;
    if (!frac.empty())
        out += "." + frac;
    // Zero never gets a minus sign, even when the sign bit is set.
    if (negative && out != "0")
        out.insert(out.begin(), '-');
    return out;
}

bool textToBcd(std::string_view text, int byteSize, int precision, int scale, std::string &raw)
{
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string intPart, frac;
    bool dot = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' || c == ',') {
            if (dot)
                return false;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            (dot ? frac : intPart) += c;
        } else {
            return false;
        }
    }
    // A sign or a point alone is no number, but ".5" and "5." are accepted.
    if (intPart.empty() && frac.empty())
        return false;
    if (byteSize < 2)
        return false;
    if (scale < 0 || scale > 63)
        return false;
    // Each byte after the two header bytes holds two digits. A precision that is missing or too
    // large for the field falls back to this limit.
    const int maxDigits = (byteSize - 2) * 2;
    if (precision <= 0 || precision > maxDigits)
        precision = maxDigits;
    while (int(frac.size()) < scale)
        frac += '0';
    if (int(frac.size()) > scale)
        frac.resize(size_t(scale)); // extra decimals are cut, as the column cannot hold them
    // Leading zeros are dropped first so that they do not count against the precision.
    while (!intPart.empty() && intPart[0] == '0')
        intPart.erase(0, 1);
    std::string digits = intPart + frac;
    if (int(digits.size()) > precision)
        return false;
    // Digits are aligned to the right, since the scale counts from the last one. "-1.5" in 4 bytes
    // with precision 4 and scale 2 becomes 0150, stored as 04 82 01 50.
    digits.insert(0, size_t(precision) - digits.size(), '0');
    // raw is first touched here, so a false result leaves it as it was. It must start as zeros
    // because the nibbles are ORed in.
    raw.assign(size_t(byteSize), '\0');
    raw[0] = char(precision);
    raw[1] = char((negative ? 0x80 : 0) | scale);
    for (int k = 0; k < precision; ++k) {
        int nib = digits[size_t(k)] - '0';
        size_t byte = 2 + size_t(k) / 2;
        if (k % 2 == 0)
            raw[byte] = char(uint8_t(raw[byte]) | (nib << 4));
        else
            raw[byte] = char(uint8_t(raw[byte]) | nib);
    }
    return true;
}

std::string base64Encode(std::string_view b)
{
    static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(b[i])) << 16) | (uint32_t(uint8_t(b[i + 1])) << 8) | uint8_t(b[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=". The single byte
    // 0x41 becomes "QQ==".
    if (i < b.size()) {
        uint32_t v = uint32_t(uint8_t(b[i])) << 16;
        if (i + 1 < b.size())
            v |= uint32_t(uint8_t(b[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < b.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64Decode(std::string_view text, std::string &out)
{
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            padding = true;
            continue;
        } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            continue;
        else
            return false;
        // After the first '=' only more '=' or white space may follow.
        if (padding)
            return false;
        // Bits already written out stay in acc and drop off the top as it shifts; only the low
        // bits, counted by bits, are still waiting.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    // Fewer than 8 bits left over are dropped and padding is not required, so "QQ" gives the same
    // byte as "QQ==". On a false result out may hold the bytes decoded before the bad character.
    return true;
}

std::string oneLine(std::string text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, which would spoil UTF-8 text.
    for (char &c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

std::string toCp1251OrThrow(std::string_view utf8, const std::string &where)
{
    std::string out, bad;
    if (!utf8ToCp1251(utf8, out, &bad))
        throw PacketError(oneLine(fillIn(texts().characterNotWritable, bad, where)));
    return out;
}

std::string withDecimals(std::string text, int decimals)
{
    // Zeros added after an exponent would change the number, so such text is returned as it is.
    if (decimals <= 0 || text.find_first_of("eE") != std::string::npos)
        return text;
    size_t point = text.find('.');
    if (point == std::string::npos) {
        point = text.size();
        text += '.';
    }
    // Only missing zeros are added; 1.2345 with two decimals keeps all four.
    const size_t have = text.size() - point - 1;
    if (have < size_t(decimals))
        text.append(size_t(decimals) - have, '0');
    return text;
}

SqlTimeStamp unpackSqlTimeStamp(std::string_view raw)
{
    auto u16 = [&](size_t at) { return int(uint16_t(uint8_t(raw[at]) | uint16_t(uint8_t(raw[at + 1])) << 8)); };
    SqlTimeStamp t;
    // The year alone is signed, so the 16 bits go through int16_t: 0xFFFF is -1, not 65535.
    t.year = int(int16_t(uint16_t(u16(0))));
    t.month = u16(2);
    t.day = u16(4);
    t.hour = u16(6);
    t.minute = u16(8);
    t.second = u16(10);
    // The six 16-bit parts fill bytes 0 to 11. Building each number from single bytes gives the
    // same result on a host of either byte order.
    t.fraction = uint32_t(uint8_t(raw[12])) | uint32_t(uint8_t(raw[13])) << 8 | uint32_t(uint8_t(raw[14])) << 16
        | uint32_t(uint8_t(raw[15])) << 24;
    return t;
}

} // namespace db::packetcodec
