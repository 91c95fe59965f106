/*
 * Maps characters to Windows-1251 bytes and back through one table of the upper 128 bytes, ASCII
 * being the same on both sides. Going to the code page, UTF-8 is decoded a code point at a time
 * and looked up in the table; going back, the byte indexes the table and the result is encoded as
 * UTF-8. U+FFFD is the shared mark for "no such character": the decoder returns it for malformed
 * input, and both the converter and the checker refuse it. The functions keep no state between
 * calls.
 */
#include "cp1251.h"

#include "errors.h"
#include "texts.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace db {

namespace {

// Upper half of Windows-1251 (0x80..0xFF); 0 marks the one undefined byte 0x98.
const char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

int toCp1251(char32_t cp)
{
    if (cp < 0x80)
        return int(cp);
    // The 64 letters U+0410..U+044F lie in the same order at 0xC0..0xFF, so an offset is enough:
    // U+0430 gives 0x20 + 0xC0 = 0xE0.
    if (cp >= 0x410 && cp <= 0x44F)
        return int(cp - 0x410 + 0xC0);
    // Other characters are searched for, the index plus 0x80 being the byte: U+20AC stands at
    // index 8 and gives 0x88.
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] && kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

} // namespace

int cp1251Byte(char32_t cp)
{
    return toCp1251(cp);
}

// The caller must pass pos < s.size(). Malformed input moves pos by one byte, so a loop over the
// text keeps advancing and resumes right after the bad byte.
char32_t utf8Next(std::string_view s, size_t &pos)
{
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    // A stray continuation byte has no length, and pos + extra is the last byte needed, which must
    // lie inside the text.
    if (extra < 0 || pos + size_t(extra) >= s.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three bytes
    // to follow. D0 96 gives 0x10, then (0x10 << 6) | 0x16 = U+0416.
    char32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char cc = static_cast<unsigned char>(s[pos + i]);
        if ((cc & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    pos += extra + 1;
    return cp;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string cp1251ToUtf8(std::string_view bytes)
{
    std::string out;
    // Two bytes a character is a guess: some characters, such as U+20AC, take three, and the
    // string then grows by itself.
    out.reserve(bytes.size() * 2);
    appendCp1251AsUtf8(out, bytes);
    return out;
}

void appendCp1251AsUtf8(std::string &out, std::string_view bytes)
{
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += char(c);
        else {
            char16_t u = kHigh[c - 0x80];
            appendUtf8(out, u ? u : 0xFFFD);
        }
    }
}

// The output is overwritten from its start. On failure it keeps what was converted before the bad
// character.
bool utf8ToCp1251(std::string_view utf8, std::string &out, std::string *badChar)
{
    out.resize(utf8.size()); // never longer than its UTF-8
    char *o = out.data();
    size_t n = 0, pos = 0;
    const size_t size = utf8.size();
    while (pos < size) {
        // ASCII and the Russian letters U+0410..U+044F, nearly all of any text, map directly
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            o[n++] = char(c);
            ++pos;
            continue;
        }
        if ((c == 0xD0 || c == 0xD1) && pos + 1 < size) {
            const unsigned char c2 = static_cast<unsigned char>(utf8[pos + 1]);
            // D1 8F gives (0x11 << 6) | 0x0F = U+044F, byte 0xFF. D0 81 is U+0401, outside the
            // range, and goes on to the table search below.
            const char32_t cp = (char32_t(c & 0x1F) << 6) | (c2 & 0x3F);
            if ((c2 & 0xC0) == 0x80 && cp >= 0x410 && cp <= 0x44F) {
                o[n++] = char(cp - 0x410 + 0xC0);
                pos += 2;
                continue;
            }
        }
        const size_t start = pos;
        const char32_t cp = utf8Next(utf8, pos);
        const int b = cp == 0xFFFD ? -1 : toCp1251(cp);
        if (b < 0) {
            out.resize(n);
            // For malformed input this is the single byte that utf8Next stepped over, so badChar
            // need not be valid UTF-8.
            if (badChar)
                *badChar = std::string(utf8.substr(start, pos - start));
            return false;
        }
        o[n++] = char(b);
    }
    out.resize(n);
    return true;
}

bool isAscii(std::string_view bytes) noexcept
{
    // eight bytes a step
    size_t i = 0;
    // The mask picks the top bit of all eight bytes at once, whatever the byte order; memcpy lets
    // the word start at an unaligned address.
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

// Accepts the same texts as utf8ToCp1251 but builds no output.
void checkCp1251(std::string_view utf8)
{
    size_t pos = 0;
    while (pos < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            ++pos;
            continue;
        }
        size_t start = pos;
        char32_t cp = utf8Next(utf8, pos);
        if (cp == 0xFFFD || toCp1251(cp) < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
            std::string shown = cp == 0xFFFD ? std::string("?") : std::string(utf8.substr(start, pos - start));
            throw DataSetError(fillIn(texts().characterNotInCp1251, shown, code));
        }
    }
}

// Counts the bytes that are not continuation bytes, without checking that the sequences are well
// formed.
size_t utf8Length(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string_view utf8Left(std::string_view s, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls just before the lead byte of character n + 1, so no character is
            // split: for n = 1, D0 96 41 is cut after two bytes. The result points into s.
            if (count == n)
                return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

} // namespace db
