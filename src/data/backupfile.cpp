/*
 * Packs a series of states into one compressed backup and unpacks it under strict checks. The
 * layout is a skippable zstd frame holding a marker text, the block count and the blocks' end
 * offsets, then a single ordinary frame with all states joined. add() is called once per state, in
 * order, and finish() once at the end, since the header needs the full list of lengths. A failure
 * in add() sticks: later calls refuse and finish() returns an empty string.
 */
#include "backupfile.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace data {

namespace {

constexpr uint32_t kSkippableMagic = 0x184D2A5B; // one of zstd's skippable frame numbers
constexpr std::string_view kBackupText = "faultek snapshot backup 1\n";
// The fastest level: the higher ones pack the register's packets barely
// smaller (level 3 by 1%) for twice the work, done while the close waits.
constexpr int kLevel = 1;

// Least significant byte first on any machine, the order zstd uses for its own frame fields:
// 0x184D2A5B goes out as 5B 2A 4D 18.
void putU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Does no bounds check: the caller must know that four bytes exist at that offset.
uint32_t getU32(std::string_view bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return v;
}

} // namespace

bool isCompressedBackup(std::string_view head)
{
    // The marker starts at 8, after the magic and the frame's length word.
    return head.size() >= 8 + kBackupText.size() && getU32(head, 0) == kSkippableMagic
        && head.substr(8, kBackupText.size()) == kBackupText;
}

struct BackupCompressor::Context {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ~Context() { ZSTD_freeCCtx(cctx); }
};

BackupCompressor::BackupCompressor()
    : m_ctx(std::make_unique<Context>())
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ZSTD_CCtx *c = m_ctx->cctx;
    m_failed = !c || ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kLevel))
        || ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
    // workers of their own, so the writer and the checksum keep theirs; a
    // library built without them compresses on this thread
    if (!m_failed && cores > 2)
        ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, int(std::min(8u, cores / 2)));
}

// Defined here because the unique_ptr can only delete Context where its type is complete.
BackupCompressor::~BackupCompressor() = default;

bool BackupCompressor::add(std::string_view state)
{
    if (m_failed)
        return false;
    m_total += state.size();
    if (m_total > UINT32_MAX) {
        m_failed = true;
        return false;
    }
    // An end offset, not a size: states of 10 and 5 bytes are stored as 10 and 15.
    m_lengths.push_back(uint32_t(m_total));
    ZSTD_inBuffer in {state.data(), state.size(), 0};
    while (in.pos < in.size) {
        if (m_packed.capacity() - m_packed.size() < ZSTD_CStreamOutSize())
            m_packed.reserve(std::max(m_packed.capacity() * 2, size_t(1) << 20));
        const size_t at = m_packed.size();
        // The string is stretched over its whole capacity so zstd writes straight into it, then
        // cut back to the bytes produced.
        m_packed.resize(m_packed.capacity());
        ZSTD_outBuffer out {m_packed.data() + at, m_packed.size() - at, 0};
        const size_t r = ZSTD_compressStream2(m_ctx->cctx, &out, &in, ZSTD_e_continue);
        m_packed.resize(at + out.pos);
        if (ZSTD_isError(r)) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

std::string BackupCompressor::finish()
{
    if (m_failed)
        return {};
    for (;;) {
        if (m_packed.capacity() - m_packed.size() < ZSTD_CStreamOutSize())
            m_packed.reserve(std::max(m_packed.capacity() * 2, size_t(1) << 20));
        const size_t at = m_packed.size();
        m_packed.resize(m_packed.capacity());
        ZSTD_inBuffer in {nullptr, 0, 0};
        ZSTD_outBuffer out {m_packed.data() + at, m_packed.size() - at, 0};
        // Returns how much is still to be flushed; only 0 means the frame's end and checksum are
        // written.
        const size_t left = ZSTD_compressStream2(m_ctx->cctx, &out, &in, ZSTD_e_end);
        m_packed.resize(at + out.pos);
        if (ZSTD_isError(left))
            return {};
        if (left == 0)
            break;
    }
    std::string header;
    // Counts what follows the first 8 bytes: for three states 26 + 4 + 12 = 42. Plain zstd
    // decoders skip that many and yield just the joined states.
    const size_t body = kBackupText.size() + 4 + 4 * m_lengths.size();
    putU32(header, kSkippableMagic);
    putU32(header, uint32_t(body));
    header += kBackupText;
    putU32(header, uint32_t(m_lengths.size()));
    for (uint32_t l : m_lengths)
        putU32(header, l);
    return header + m_packed;
}

uint64_t UnpackedBackup::snapshotBytes() const
{
    uint64_t total = 0;
    // Adds each end offset in full plus 4 bytes: lengths 10 and 15 give 14 + 19 = 33.
    for (uint32_t l : lengths)
        total += 4 + uint64_t(l);
    return total;
}

UnpackedBackup unpackBackup(std::string_view file, uint64_t maxContent, size_t maxBlocks)
{
    UnpackedBackup out;
    // Drops partial results, so a caller gets either content or an error.
    auto fail = [&](const std::string &why) {
        out.lengths.clear();
        out.content.clear();
        out.error = why;
        return out;
    };
    if (!isCompressedBackup(file) || file.size() < 8 + kBackupText.size() + 4)
        return fail("не сжатая резервная копия");
    const size_t body = getU32(file, 4);
    if (body < kBackupText.size() + 4 || body > file.size() - 8)
        return fail("заголовок резервной копии обрывается");
    const size_t count = getU32(file, 8 + kBackupText.size());
    // Tying the count to body, already known to fit the file, keeps the length reads below in
    // bounds.
    if (count == 0 || count > maxBlocks || body != kBackupText.size() + 4 + 4 * count)
        return fail("неверное число блоков в заголовке резервной копии");
    uint32_t previous = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t l = getU32(file, 8 + kBackupText.size() + 4 + 4 * k);
        // Offsets may repeat, for an empty block, but not fall: 10, 15, 15 passes, 10, 8 does not.
        if (l < previous || l > uint32_t(INT32_MAX))
            return fail("длины блоков в заголовке резервной копии не согласованы");
        out.lengths.push_back(l);
        previous = l;
    }
    // The last offset is the whole content's size, so the limit is applied before that memory is
    // allocated.
    if (previous > maxContent)
        return fail("резервная копия распаковывается в " + std::to_string(previous) + " байт, больше допустимых "
                    + std::to_string(maxContent));
    const std::string_view frame = file.substr(8 + body);
    // the frame says how much it holds; it must be what the header says
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR)
        return fail("сжатые данные резервной копии повреждены");
    // A frame compressed as a stream may not state its size; the decoding loop then settles the
    // matter.
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != previous)
        return fail("сжатые данные резервной копии не согласованы с заголовком");
    out.content.resize(previous);
    ZSTD_DCtx *d = ZSTD_createDCtx();
    if (!d)
        return fail("недостаточно памяти для распаковки");
    ZSTD_inBuffer in {frame.data(), frame.size(), 0};
    ZSTD_outBuffer o {out.content.data(), out.content.size(), 0};
    size_t r = 0;
    bool more = false;
    // the output never grows past the content the header gave: once it is
    // full, one byte more means a frame that says otherwise
    char probe;
    ZSTD_outBuffer extra {&probe, 1, 0};
    for (;;) {
        const size_t inBefore = in.pos, outBefore = o.pos;
        // Decoding goes on after the content is full, because zstd has yet to read the frame's
        // checksum and return 0.
        r = ZSTD_decompressStream(d, o.pos < o.size ? &o : &extra, &in);
        if (ZSTD_isError(r) || r == 0)
            break;
        if (extra.pos > 0) {
            more = true;
            break;
        }
        if (in.pos == inBefore && o.pos == outBefore)
            break; // cut short: nothing more comes
    }
    ZSTD_freeDCtx(d);
    if (ZSTD_isError(r))
        return fail(std::string("сжатые данные резервной копии повреждены (") + ZSTD_getErrorName(r) + ")");
    // Catches a frame that is too long, cut short or too small for the header, and bytes left
    // after its end.
    if (more || r != 0 || o.pos != o.size || in.pos != in.size)
        return fail("сжатые данные резервной копии не согласованы с заголовком");
    return out;
}

} // namespace data
