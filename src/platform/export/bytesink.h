#pragma once

// A small write buffer in front of a device: the writers put bytes and UTF-8
// text here and the device sees large writes only, so no writer holds more
// than two buffers of its file in memory. Once the first buffer is full, a
// thread of its own writes each full buffer while the writer fills the
// other, so the system's copying of the bytes does not add to the writer's
// time; the device is touched by one thread at a time, and by the caller's
// alone once flush() has returned.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

namespace exporting {

class ByteSink {
public:
    explicit ByteSink(QIODevice &device, std::size_t capacity = 1 << 20);
    ~ByteSink();
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;

    void put(char c)
    {
        if (m_used == m_buffer.size())
            drain();
        m_buffer[m_used++] = c;
    }
    void write(const char *data, std::size_t size);
    template<std::size_t N>
    void literal(const char (&text)[N])
    {
        write(text, N - 1);
    }
    void write(const QByteArray &bytes) { write(bytes.constData(), std::size_t(bytes.size())); }
    void text(const char *zeroTerminated) { write(zeroTerminated, std::strlen(zeroTerminated)); }
    void le16(std::uint16_t v)
    {
        put(char(v & 0xFF));
        put(char(v >> 8));
    }
    void le32(std::uint32_t v)
    {
        le16(std::uint16_t(v & 0xFFFF));
        le16(std::uint16_t(v >> 16));
    }
    void decimal(long long v);

    // The text as UTF-8; a lone surrogate becomes U+FFFD.
    void utf8(QStringView text);

    // Encodes `text` as UTF-8 straight into the buffer. The ASCII characters
    // below 64 whose bit is set in `special` go to `ascii(p, s, i, n)`, which
    // writes s[i] at p escaped as the format needs (at most MaxPerUnit bytes),
    // advances i past what it consumed and returns the new p. With XmlSafe,
    // U+FFFE and U+FFFF, which XML does not allow, become U+FFFD.
    template<std::size_t MaxPerUnit, bool XmlSafe = false, class Ascii>
    void encode(QStringView text, std::uint64_t special, Ascii ascii);

    // Room for n bytes (n at most the buffer's size) and the end of what was put there.
    char *room(std::size_t n)
    {
        if (m_buffer.size() - m_used < n)
            drain();
        return m_buffer.data() + m_used;
    }
    void advance(const char *end) { m_used = std::size_t(end - m_buffer.data()); }

    // Writes everything out and waits until it is written; false once any write has failed.
    bool flush();
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    // errno of the failed write (0 when the device gave none) and its message.
    int errorNumber() const { return m_errno; }
    QString deviceError() const { return m_deviceError; }
    // Bytes accepted so far (buffered ones included).
    std::uint64_t position() const { return m_flushed + m_used; }

private:
    struct Writer;
    // Hands the full buffer to the writing thread and goes on in the other.
    void drain();
    // Writes on the calling thread; records a failure.
    void writeAll(const char *p, std::size_t size);
    // Until the writing thread has written what it was given.
    void waitForWriter();
    // On the writing thread: lets the disk start on what it has written.
    void startWriteBack(std::size_t size);

    QIODevice &m_device;
    std::vector<char> m_buffer, m_spare;
    std::size_t m_used = 0;
    std::uint64_t m_flushed = 0;
    std::unique_ptr<Writer> m_writer;
    int m_fd = -1; // the file's descriptor, when the device is a file
    std::uint64_t m_written = 0; // by the writing thread, and where the disk was told to start
    std::uint64_t m_writtenBack = 0;
    std::atomic<bool> m_failed {false};
    int m_errno = 0; // these two are set with m_failed and read after waitForWriter()
    QString m_deviceError;
};

// Encodes one UTF-16 code unit sequence position by position: returns the code
// point at `i` and advances `i`; a lone surrogate gives U+FFFD.
inline char32_t nextCodePoint(QStringView text, qsizetype &i)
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

// The units ByteSink::encode() takes at once when they are plain.
inline constexpr qsizetype plainBlock = 8;

// Encodes s[i..] as UTF-8 at p in blocks of plainBlock units for as long as
// a whole block lies before `end` and holds only characters below U+0800
// none of which is an ASCII character whose bit is set in `special`
// (surrogates and non-characters are never plain), then a last half block
// the same way; advances i past them and returns the new p. Takes nothing
// on a processor without the vector instructions it needs. Writes up to
// 2 * plainBlock bytes at p per block, 8 for the half block.
char *encodePlainBlocks(const char16_t *s, qsizetype &i, qsizetype end, std::uint64_t special, char *p);

// Copies a zero-terminated ASCII text to p, for writers that fill ByteSink::room().
inline char *putAscii(char *p, const char *text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

template<std::size_t MaxPerUnit, bool XmlSafe, class Ascii>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the writer's hot loop: plain letters in runs, each special character escaped in place
void ByteSink::encode(QStringView text, std::uint64_t special, Ascii ascii)
{
    static_assert(MaxPerUnit >= 3, "a UTF-16 unit takes up to 3 bytes");
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // a chunk of the text whose worst case fits the buffer; a surrogate
        // pair may run one unit past it, which MaxPerUnit >= 3 leaves room for
        const qsizetype end = std::min<qsizetype>(n, i + qsizetype(m_buffer.size() / MaxPerUnit / 2));
        char *p = room(std::size_t(end - i + 1) * MaxPerUnit);
        while (i < end) {
            // whole blocks of plain letters go eight at a time; the block that
            // stops them, and the tail, one unit at a time below
            if (end - i >= plainBlock / 2) {
                p = encodePlainBlocks(s, i, end, special, p);
                if (i == end)
                    break;
            }
            const qsizetype stop = std::min<qsizetype>(end, i + plainBlock);
            while (i < stop) {
                const unsigned c = s[i];
                const bool escape = (c < 64) & ((special >> (c & 63)) & 1);
                const bool surrogate = c - 0xD800u < 0x800u;
                const bool nonCharacter = XmlSafe && c >= 0xFFFE;
                if (!(escape | surrogate | nonCharacter)) [[likely]] {
                    // one, two or three bytes, stored without branching on which:
                    // Latin and Cyrillic letters alternate with spaces and digits
                    const bool two = c >= 0x80, three = c >= 0x800;
                    const unsigned lead = three ? (0xE0 | (c >> 12)) : two ? (0xC0 | (c >> 6)) : c;
                    const unsigned middle = three ? (0x80 | ((c >> 6) & 0x3F)) : (0x80 | (c & 0x3F));
                    p[0] = char(lead);
                    p[1] = char(middle);
                    p[2] = char(0x80 | (c & 0x3F));
                    p += 1 + two + three;
                    ++i;
                    continue;
                }
                if (escape) {
                    p = ascii(p, s, i, n);
                    continue;
                }
                if (nonCharacter) {
                    p = std::copy_n("\xEF\xBF\xBD", 3, p);
                    ++i;
                    continue;
                }
                qsizetype at = i;
                const char32_t cp = nextCodePoint(text, at);
                i = at;
                if (cp < 0x10000) {
                    *p++ = char(0xE0 | (cp >> 12));
                    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                    *p++ = char(0x80 | (cp & 0x3F));
                } else {
                    *p++ = char(0xF0 | (cp >> 18));
                    *p++ = char(0x80 | ((cp >> 12) & 0x3F));
                    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                    *p++ = char(0x80 | (cp & 0x3F));
                }
            }
        }
        advance(p);
    }
}

} // namespace exporting
