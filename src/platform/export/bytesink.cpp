#include "bytesink.h"

#include <QFileDevice>
#include <QIODevice>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FAULTEK_VECTOR_UNITS 1
#endif

namespace exporting {

#ifdef FAULTEK_VECTOR_UNITS
namespace {

// For each set of units that take one byte (bit k: unit k is ASCII), the
// shuffle that drops their second byte from the pairs (lead, trail) of a
// block, and the bytes the block then takes.
struct Compaction {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle {};
    std::array<std::uint8_t, 256> length {};
    constexpr Compaction()
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned out = 0;
            for (unsigned k = 0; k < 8; ++k) {
                shuffle[mask][out++] = std::uint8_t(2 * k);
                if (!(mask >> k & 1))
                    shuffle[mask][out++] = std::uint8_t(2 * k + 1);
            }
            length[mask] = std::uint8_t(out);
            while (out < 16)
                shuffle[mask][out++] = 0x80;
        }
    }
};
constexpr Compaction compaction;

__attribute__((target("ssse3"))) char *plainBlocksSsse3(const char16_t *s, qsizetype &i, qsizetype end,
                                                        std::uint64_t special, char *p)
{
    const __m128i above = _mm_set1_epi16(short(0xF800)); // any of these bits: three bytes or more
    const __m128i ascii = _mm_set1_epi16(0x80);
    const __m128i low = _mm_set1_epi16(64);
    // the bit of a unit below 64 in `special`: byte (unit >> 3) of it, bit (unit & 7) of that
    const __m128i specialBytes = _mm_set_epi64x(0, static_cast<long long>(special));
    const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 1, 2, 4, 8, 16, 32, 64, char(128));
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i zero = _mm_setzero_si128();
    const __m128i six = _mm_set1_epi16(0x3F);
    const __m128i leadBits = _mm_set1_epi16(0xC0);
    const __m128i trailBits = _mm_set1_epi16(0x80);
    // The block's units in `v` (its first `lanes` of 8, the others zero) as
    // UTF-8 at p; false, writing nothing, when one is not plain.
    const auto block = [&](__m128i v, unsigned lanes) __attribute__((target("ssse3")))
    {
        const unsigned used = (1u << lanes) - 1;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, above), zero)) != 0xFFFF)
            return false;
        // every unit is below U+0800 now, so signed comparisons hold
        if (special) {
            const __m128i bytes = _mm_packus_epi16(v, v);
            const __m128i byteOf = _mm_shuffle_epi8(specialBytes, _mm_and_si128(_mm_srli_epi16(bytes, 3), seven));
            const __m128i bit = _mm_shuffle_epi8(bitOf, _mm_and_si128(bytes, seven));
            const __m128i isLow = _mm_packs_epi16(_mm_cmplt_epi16(v, low), zero);
            const __m128i hit = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(byteOf, bit), zero), isLow);
            if (unsigned(_mm_movemask_epi8(hit)) & used)
                return false;
        }
        const __m128i isAscii = _mm_cmplt_epi16(v, ascii);
        const unsigned oneByte = unsigned(_mm_movemask_epi8(_mm_packs_epi16(isAscii, zero)));
        // the unused lanes are zero, so ASCII: one byte each, after the used ones
        const unsigned length = compaction.length[oneByte] - (8 - lanes);
        if (oneByte == 0xFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
        } else {
            // each unit as the pair (lead, trail): the unit itself for ASCII, whose trail goes
            const __m128i lead = _mm_or_si128(_mm_and_si128(isAscii, v),
                                              _mm_andnot_si128(isAscii, _mm_or_si128(_mm_srli_epi16(v, 6), leadBits)));
            const __m128i trail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, six), trailBits), 8);
            const __m128i pairs = _mm_or_si128(lead, trail);
            const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i *>(compaction.shuffle[oneByte].data()));
            const __m128i out = _mm_shuffle_epi8(pairs, order);
            // half a block takes at most 8 bytes: stored as 8, within what the caller made room for
            if (lanes == plainBlock)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i *>(p), out);
        }
        p += length;
        return true;
    };
    qsizetype k = i;
    while (end - k >= plainBlock && block(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)), 8))
        k += plainBlock;
    // a last half block, so fewer units are left to go one at a time
    if (end - k >= plainBlock / 2 && end - k < plainBlock
        && block(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + k)), 4))
        k += plainBlock / 2;
    i = k;
    return p;
}

const bool hasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);

} // namespace
#endif

char *encodePlainBlocks(const char16_t *s, qsizetype &i, qsizetype end, std::uint64_t special, char *p)
{
#ifdef FAULTEK_VECTOR_UNITS
    if (hasSsse3)
        return plainBlocksSsse3(s, i, end, special, p);
#endif
    (void)s, (void)i, (void)end, (void)special;
    return p;
}

// The thread that writes full buffers: one buffer at a time, handed over
// and waited for under the mutex.
struct ByteSink::Writer {
    std::mutex mutex;
    std::condition_variable wake, idle;
    const char *data = nullptr;
    std::size_t size = 0;
    bool busy = false, quit = false;
    std::thread thread;
};

ByteSink::ByteSink(QIODevice &device, std::size_t capacity)
    : m_device(device)
    , m_buffer(capacity)
{
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        m_fd = file->handle();
}

ByteSink::~ByteSink()
{
    if (!m_writer)
        return;
    {
        std::unique_lock lock(m_writer->mutex);
        m_writer->idle.wait(lock, [this] { return !m_writer->busy; });
        m_writer->quit = true;
    }
    m_writer->wake.notify_one();
    m_writer->thread.join();
}

void ByteSink::write(const char *data, std::size_t size)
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

void ByteSink::utf8(QStringView text)
{
    encode<3>(text, 0, [](char *p, const char16_t *, qsizetype &, qsizetype) { return p; });
}

void ByteSink::writeAll(const char *p, std::size_t size)
{
    qint64 left = qint64(size);
    while (left > 0 && !m_failed.load(std::memory_order_relaxed)) {
        errno = 0;
        const qint64 n = m_device.write(p, left);
        if (n <= 0) {
            m_errno = errno;
            m_deviceError = m_device.errorString();
            m_failed.store(true, std::memory_order_relaxed);
            break;
        }
        p += n;
        left -= n;
    }
}

void ByteSink::startWriteBack(std::size_t size)
{
    m_written += size;
#ifdef __linux__
    // a file is synced when it is complete: the disk starts on what is
    // written every few megabytes, so the sync finds little left to do
    constexpr std::uint64_t step = 8 << 20;
    if (m_fd >= 0 && m_written - m_writtenBack >= step && !failed()) {
        ::sync_file_range(m_fd, off64_t(m_writtenBack), off64_t(m_written - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
#endif
}

void ByteSink::waitForWriter()
{
    if (!m_writer)
        return;
    std::unique_lock lock(m_writer->mutex);
    m_writer->idle.wait(lock, [this] { return !m_writer->busy; });
}

void ByteSink::drain()
{
    if (m_used > 0 && !failed()) {
        if (!m_writer) {
            m_writer = std::make_unique<Writer>();
            m_spare.resize(m_buffer.size());
            m_writer->thread = std::thread([this] {
                Writer &w = *m_writer;
                std::unique_lock lock(w.mutex);
                for (;;) {
                    w.wake.wait(lock, [&w] { return w.busy || w.quit; });
                    if (!w.busy)
                        return;
                    lock.unlock();
                    writeAll(w.data, w.size);
                    startWriteBack(w.size);
                    lock.lock();
                    w.busy = false;
                    w.idle.notify_one();
                }
            });
        }
        {
            std::unique_lock lock(m_writer->mutex);
            m_writer->idle.wait(lock, [this] { return !m_writer->busy; });
            m_buffer.swap(m_spare);
            m_writer->data = m_spare.data();
            m_writer->size = m_used;
            m_writer->busy = true;
        }
        m_writer->wake.notify_one();
    }
    m_flushed += m_used;
    m_used = 0;
}

bool ByteSink::flush()
{
    waitForWriter();
    if (m_used > 0 && !failed())
        writeAll(m_buffer.data(), m_used);
    m_flushed += m_used;
    m_used = 0;
    return !failed();
}

} // namespace exporting
