/*
 * Collects output in a fixed-size buffer and hands it to the device when room runs out or flush()
 * is called. Both ways lead to drain(), which empties the buffer even after a failure, so callers
 * may go on writing and check failed() or flush() later. The destructor writes nothing, so the
 * last bytes reach the device only through flush().
 */
#include "bytesink.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>

namespace exporting {

ByteSink::ByteSink(QIODevice& device, std::size_t capacity) : m_device(device), m_buffer(capacity) {}

ByteSink::~ByteSink() = default;

void ByteSink::write(const char* data, std::size_t size)
{
    while (size > 0) {
        if (m_used == m_buffer.size())
            drain();
        const std::size_t n = std::min(size, m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, data, n);
        m_used += n;
        data += n;
        size -= n;
    }
}

void ByteSink::decimal(long long v)
{
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    // Negated in unsigned arithmetic, because the magnitude of the smallest long long does not fit
    // the signed type.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        put('-');
    while (n)
        put(digits[--n]);
}

void putUtf8(ByteSink& out, char32_t cp)
{
    if (cp < 0x80) {
        out.put(char(cp));
    } else if (cp < 0x800) {
        out.put(char(0xC0 | (cp >> 6)));
        out.put(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.put(char(0xE0 | (cp >> 12)));
        out.put(char(0x80 | ((cp >> 6) & 0x3F)));
        out.put(char(0x80 | (cp & 0x3F)));
    } else {
        out.put(char(0xF0 | (cp >> 18)));
        out.put(char(0x80 | ((cp >> 12) & 0x3F)));
        out.put(char(0x80 | ((cp >> 6) & 0x3F)));
        out.put(char(0x80 | (cp & 0x3F)));
    }
}

void ByteSink::utf8(QStringView text)
{
    encode<3>(text, 0, [](char* p, const char16_t*, qsizetype&, qsizetype) { return p; });
}

void ByteSink::drain()
{
    if (!m_failed && m_used > 0) {
        const char* p = m_buffer.data();
        qint64 left = qint64(m_used);
        while (left > 0) {
            // Cleared so that fail() does not record an errno left by an earlier call.
            errno = 0;
            const qint64 n = m_device.write(p, left);
            // Zero counts as failure too, or the loop might never end.
            if (n <= 0) {
                fail();
                break;
            }
            p += n;
            left -= n;
        }
    }
    // Counted even when the bytes were dropped: position() tells bytes accepted, not bytes on the
    // device.
    m_flushed += m_used;
    m_used = 0;
}

void ByteSink::fail()
{
    m_failed = true;
    m_errno = errno;
    m_deviceError = m_device.errorString();
}

bool ByteSink::flush()
{
    drain();
    return !m_failed;
}

}  // namespace exporting
