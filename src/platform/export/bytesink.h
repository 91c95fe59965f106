#pragma once

// A small write buffer in front of a device: the writers put bytes and UTF-8
// text here and the device sees large writes only, so no writer holds more
// than one buffer of its file in memory.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <vector>

class QIODevice;

namespace exporting {

class ByteSink {
public:
    explicit ByteSink(QIODevice& device, std::size_t capacity = 1 << 16);
    ~ByteSink();
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void put(char c)
    {
        if (m_used == m_buffer.size())
            drain();
        m_buffer[m_used++] = c;
    }
    void write(const char* data, std::size_t size);
    template <std::size_t N>
    void literal(const char (&text)[N]) { write(text, N - 1); }
    void write(const QByteArray& bytes) { write(bytes.constData(), std::size_t(bytes.size())); }
    void text(const char* zeroTerminated) { write(zeroTerminated, std::strlen(zeroTerminated)); }
    void le16(std::uint16_t v) { put(char(v & 0xFF)); put(char(v >> 8)); }
    void le32(std::uint32_t v) { le16(std::uint16_t(v & 0xFFFF)); le16(std::uint16_t(v >> 16)); }
    void decimal(long long v);

    // The text as UTF-8; a lone surrogate becomes U+FFFD.
    void utf8(QStringView text);

    // Writes the buffer out; false once any write has failed.
    bool flush();
    bool failed() const { return m_failed; }
    // errno of the failed write (0 when the device gave none) and its message.
    int errorNumber() const { return m_errno; }
    QString deviceError() const { return m_deviceError; }
    // Bytes accepted so far (buffered ones included).
    std::uint64_t position() const { return m_flushed + m_used; }

private:
    void drain();
    void fail();

    QIODevice& m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_flushed = 0;
    bool m_failed = false;
    int m_errno = 0;
    QString m_deviceError;
};

// Encodes one UTF-16 code unit sequence position by position: returns the code
// point at `i` and advances `i`; a lone surrogate gives U+FFFD.
inline char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const char16_t c = text[i++].unicode();
    if (c < 0xD800 || c > 0xDFFF)
        return c;
    if (c <= 0xDBFF && i < text.size()) {
        const char16_t d = text[i].unicode();
        if (d >= 0xDC00 && d <= 0xDFFF) {
            ++i;
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (d - 0xDC00);
        }
    }
    return 0xFFFD;
}

void putUtf8(ByteSink& out, char32_t cp);

}  // namespace exporting
