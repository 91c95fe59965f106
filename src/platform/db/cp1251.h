#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

// Windows-1251, the code page of stored text.
enum class TextForm : uint8_t { Utf8, Cp1251 };
std::string cp1251ToUtf8(std::string_view bytes);
// The Windows-1251 byte of a character, or -1 when the code page has none.
int cp1251Byte(char32_t cp);
void appendCp1251AsUtf8(std::string &out, std::string_view bytes);
// Fails on the first character the code page cannot hold; badChar gets it (UTF-8).
bool utf8ToCp1251(std::string_view utf8, std::string &out, std::string *badChar = nullptr);
// Number of characters (code points) of UTF-8 text.
size_t utf8Length(std::string_view s);
// The first n characters of UTF-8 text.
std::string_view utf8Left(std::string_view s, size_t n);
// Decodes one code point at pos and advances pos; malformed bytes give U+FFFD.
char32_t utf8Next(std::string_view s, size_t &pos);
void appendUtf8(std::string &out, char32_t cp);
// Whether every byte is ASCII (the same in UTF-8 and Windows-1251).
bool isAscii(std::string_view bytes) noexcept;
// Throws DataSetError naming the first character that Windows-1251 cannot hold.
void checkCp1251(std::string_view utf8);

} // namespace db
