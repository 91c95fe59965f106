/*
 * Turns change records into checksummed frames, appends them to a log file and reads such files
 * back. For writing, encodeRecord builds one complete frame and LogFile::append puts it at the
 * records' end. For reading, readLogFile loads the bytes, readLogBytes checks the header, and
 * readLogRecords walks the frames through decodePayload, all filling one LogRead. Its goodSize and
 * roomAfter correspond to the goodSize and keepRoom that openForAppend takes. A LogFile must be
 * opened by openForAppend or create before append; it then tracks the records' end (m_size) apart
 * from the end of the zero-filled room (m_reserved).
 */
#include "journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data {

namespace {

// Exactly eight bytes with no terminating zero, so they are copied and compared with an explicit
// length, not as C strings.
constexpr char kJournalMagic[8] = {'F', 'T', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr char kHistoryMagic[8] = {'F', 'T', 'K', 'H', 'I', 'S', 'T', '1'};
// readLogBytes accepts this value alone, so raising it makes existing files unreadable unless the
// reader learns the older layout too.
constexpr uint32_t kVersion = 1;

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// CRC-32C (Castagnoli), reflected, eight bytes a step.
struct CrcTables {
    // t[k][i] is the remainder of byte i followed by k zero bytes. Eight input bytes can thus be
    // looked up separately and XORed together in one step.
    std::array<std::array<uint32_t, 256>, 8> t {};
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One turn per bit. 0u - (c & 1u) is all ones when the low bit is set and zero
            // otherwise, so the polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
            t[0][i] = c;
        }
        // Needs t[0] complete: each further table pushes the previous one's remainder through one
        // more zero byte.
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
const CrcTables &crcTables()
{
    // Built on the first call and by one thread only, as the language guarantees for a local
    // static.
    static const CrcTables tables;
    return tables;
}

void putU32(std::string &out, uint32_t v)
{
    // Shifting rather than copying memory fixes the byte order whatever the machine: 0x01020304 is
    // stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
void putU64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
uint64_t getLE(const char *p, int size)
{
    // Starts from the last byte, the most significant one: 02 01 with size 2 gives 1, then 1 * 256
    // + 2 = 258. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended. Size may
    // be at most 8.
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

// Reads a payload; every length is checked against what is left first.
class Cursor {
public:
    // Holds a view, not a copy: the payload must outlive the cursor and whatever bytes() returned.
    explicit Cursor(std::string_view b)
        : m_b(b)
    {
    }
    uint64_t number(int size)
    {
        // Checked before the position moves, so a throw leaves m_pos at the start of the field
        // that did not fit.
        need(size_t(size));
        const uint64_t v = getLE(m_b.data() + m_pos, size);
        m_pos += size_t(size);
        return v;
    }
    std::string_view bytes(uint64_t n)
    {
        need(n);
        const std::string_view v = m_b.substr(m_pos, size_t(n));
        m_pos += size_t(n);
        return v;
    }
    size_t remaining() const { return m_b.size() - m_pos; }

private:
    void need(uint64_t n) const
    {
        // Compares with what is left instead of adding n to m_pos, since a huge length from the
        // file could wrap the sum. The difference itself cannot wrap, because m_pos moves only
        // after this check passed.
        if (n > remaining())
            throw std::runtime_error("запись обрывается на байте " + std::to_string(m_pos) + " (нужно "
                                     + std::to_string(n) + ", осталось " + std::to_string(remaining()) + ")");
    }
    std::string_view m_b;
    size_t m_pos = 0;
};

bool plausibleFrameAt(std::string_view bytes, size_t at)
{
    // The caller keeps at within bytes.size(); otherwise this unsigned difference would wrap.
    if (bytes.size() - at < 8)
        return false;
    const uint64_t len = getLE(bytes.data() + at, 4);
    // A zero length must be refused here: the checksum of no bytes is 0, so eight zero bytes would
    // otherwise pass for a good frame.
    if (len == 0 || len > kMaxRecordPayload || len > bytes.size() - at - 8)
        return false;
    return crc32c(bytes.data() + at + 8, size_t(len)) == uint32_t(getLE(bytes.data() + at + 4, 4));
}

// Whether a whole good record starts anywhere after a bad one: then the bad
// one is damage, not the end cut by a crash.
bool goodRecordAfter(std::string_view bytes, size_t from)
{
    // Tries each following byte, not the end of the bad record, because the length that would lead
    // there may itself be the damaged part.
    for (size_t at = from + 1; at + 8 <= bytes.size(); ++at)
        if (plausibleFrameAt(bytes, at))
            return true;
    return false;
}

QString errnoText(const QString &what, const QString &path, int err)
{
    // The three-argument arg() replaces all places in one pass, so a "%1" inside the path stays as
    // it is.
    return QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(path), systemErrorText(err));
}

} // namespace

const char *changeKindName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Insert: return "добавление";
    case ChangeKind::Edit: return "изменение";
    case ChangeKind::Delete: return "удаление";
    }
    return "?";
}

#if defined(__x86_64__)
namespace {
// The processor's own CRC-32C instruction: the same sums, eight bytes a cycle or so.
__attribute__((target("sse4.2"))) uint32_t crc32cByInstruction(const unsigned char *p, size_t size, uint32_t crc)
{
    // Takes and returns the running value without the inversions; crc32c does those for both ways
    // of computing.
    uint64_t c = crc;
    while (size >= 8) {
        uint64_t v;
        // Copied through memcpy because p need not be aligned for an eight-byte read.
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
        p += 8;
        size -= 8;
    }
    // The instruction leaves the upper half of its result zero, so narrowing loses nothing before
    // the remaining 0 to 7 bytes go in singly.
    uint32_t c32 = uint32_t(c);
    while (size--)
        c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}
bool hasCrcInstruction()
{
    // Asked once and kept. The answer must be known before crc32cByInstruction is called, as a
    // processor lacking the instruction would stop the program there.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
} // namespace
#endif

uint32_t crc32c(const void *data, size_t size, uint32_t crc)
{
    const auto *p = static_cast<const unsigned char *>(data);
    // Inverted on the way in and again on the way out, so a result can be passed back as crc: the
    // sum of A, continued over B, equals the sum of A and B joined.
    crc = ~crc;
#if defined(__x86_64__)
    if (hasCrcInstruction())
        return ~crc32cByInstruction(p, size, crc);
#endif
    const auto &t = crcTables().t;
    while (size >= 8) {
        // The running value is folded into the first four bytes only. p[0] has seven bytes after
        // it in this step and so uses t[7]; p[7] has none and uses t[0].
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]]
            ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

std::string encodeHeader(const LogHeader &header)
{
    std::string out;
    out.append(header.kind == LogKind::Journal ? kJournalMagic : kHistoryMagic, 8);
    putU32(out, kVersion);
    putU32(out, uint32_t(kLogHeaderSize));
    // Cut or padded to exactly 64 digits so that the fields after it stay at the fixed offsets
    // readLogBytes uses, 80 and 88. An empty digest becomes 64 '0' characters.
    QByteArray sha = header.snapshotSha.left(64);
    sha.append(QByteArray(64 - sha.size(), '0'));
    out.append(sha.constData(), 64);
    putU64(out, header.firstSeq);
    putU64(out, uint64_t(header.createdMs));
    // Must come last: it covers the 96 bytes written so far and brings the header to its 100.
    putU32(out, crc32c(out.data(), out.size()));
    return out;
}

std::string encodeRecord(const ChangeRecord &record, bool withOld)
{
    // The length is stored in two bytes, hence the cut at 65535. It is made before the size is
    // summed, so the sum and the bytes written agree.
    const QByteArray user = record.user.toUtf8().left(0xFFFF);
    const QByteArray host = record.host.toUtf8().left(0xFFFF);
    // Must match the puts below byte for byte, for they write through p without a bounds check.
    // With a user of 5 bytes, a host of 3 and one change with 10 bytes of cells and no old ones:
    // 33 + 8 + 43 = 84, of which 76 are payload.
    size_t size = 8 + 8 + 8 + 1 + 2 + size_t(user.size()) + 2 + size_t(host.size()) + 4;
    for (const ChangeEntry &c : record.changes)
        size += 33 + c.cells.size() + (withOld ? c.oldCells.size() : 0);
    // one buffer, the frame's length and checksum filled in once the payload is there
    std::string out(size, '\0');
    char *p = out.data() + 8;
    auto put = [&p](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            *p++ = char((v >> (8 * i)) & 0xFF);
    };
    // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
    auto putRaw = [&p](const char *data, size_t n) {
        if (n)
            std::memcpy(p, data, n);
        p += n;
    };
    put(record.seq, 8);
    put(uint64_t(record.timeMs), 8);
    put(record.continued ? 1 : 0, 1);
    put(uint64_t(user.size()), 2);
    putRaw(user.constData(), size_t(user.size()));
    put(uint64_t(host.size()), 2);
    putRaw(host.constData(), size_t(host.size()));
    put(record.changes.size(), 4);
    for (const ChangeEntry &c : record.changes) {
        put(c.table, 1);
        put(uint8_t(c.kind), 1);
        put(c.row, 4);
        put(c.key ? 1 : 0, 1);
        // A missing key still takes its eight bytes, as 0; the flag before it tells that from a
        // real key of 0.
        put(uint64_t(c.key.value_or(0)), 8);
        put(c.ownerKey ? 1 : 0, 1);
        put(c.ownerTable, 1);
        put(uint64_t(c.ownerKey.value_or(0)), 8);
        put(c.cells.size(), 4);
        putRaw(c.cells.data(), c.cells.size());
        // Without old cells the length field stays, as 0, so both kinds of log decode the same
        // way.
        const size_t oldSize = withOld ? c.oldCells.size() : 0;
        put(oldSize, 4);
        putRaw(c.oldCells.data(), oldSize);
    }
    const size_t payload = size - 8;
    // Back to the eight bytes skipped at the start. The checksum covers the payload alone, not the
    // length before it.
    p = out.data();
    put(payload, 4);
    put(crc32c(out.data() + 8, payload), 4);
    return out;
}

ChangeRecord decodePayload(std::string_view payload)
{
    // The fields are read in the order encodeRecord puts them; a change to one side needs the same
    // change in the other.
    Cursor c(payload);
    ChangeRecord r;
    r.seq = c.number(8);
    r.timeMs = int64_t(c.number(8));
    const uint64_t flags = c.number(1);
    // A bit without a known meaning stops the decoding instead of being dropped silently.
    if (flags > 1)
        throw std::runtime_error("неизвестные признаки записи " + std::to_string(flags));
    r.continued = flags & 1;
    std::string_view user = c.bytes(c.number(2));
    r.user = QString::fromUtf8(user.data(), qsizetype(user.size()));
    std::string_view host = c.bytes(c.number(2));
    r.host = QString::fromUtf8(host.data(), qsizetype(host.size()));
    const uint64_t count = c.number(4);
    // each change takes at least 33 bytes: a count past that is damage, not a reason to allocate
    if (count > c.remaining() / 33)
        throw std::runtime_error("число изменений " + std::to_string(count) + " больше, чем помещается в записи");
    r.changes.reserve(size_t(count));
    for (uint64_t k = 0; k < count; ++k) {
        ChangeEntry e;
        e.table = uint8_t(c.number(1));
        const uint64_t kind = c.number(1);
        // Tested before the cast, so e.kind can only hold one of the three enumerators.
        if (kind < 1 || kind > 3)
            throw std::runtime_error("неизвестный вид изменения " + std::to_string(kind));
        e.kind = ChangeKind(kind);
        e.row = uint32_t(c.number(4));
        const bool hasKey = c.number(1) != 0;
        // Read whether or not the flag is set, since the bytes are there either way and the next
        // field follows them.
        const int64_t key = int64_t(c.number(8));
        if (hasKey)
            e.key = key;
        const bool hasOwner = c.number(1) != 0;
        e.ownerTable = uint8_t(c.number(1));
        const int64_t owner = int64_t(c.number(8));
        if (hasOwner)
            e.ownerKey = owner;
        // Copied out of the payload, so the record stays valid after the file's bytes are freed.
        e.cells = std::string(c.bytes(c.number(4)));
        e.oldCells = std::string(c.bytes(c.number(4)));
        r.changes.push_back(std::move(e));
    }
    // Leftover bytes mean that the count or a length disagrees with the payload's size, so the
    // record is refused whole.
    if (c.remaining() != 0)
        throw std::runtime_error("лишние байты в конце записи: " + std::to_string(c.remaining()));
    return r;
}

LogRead readLogBytes(std::string_view bytes, LogKind kind)
{
    LogRead out;
    out.header.kind = kind;
    if (bytes.size() < kLogHeaderSize) {
        out.error = QStringLiteral("файл короче заголовка (%1 байт)").arg(bytes.size());
        return out;
    }
    // Kind and version come before the checksum, so a file of another sort is reported as such and
    // not as a damaged header.
    if (std::memcmp(bytes.data(), kind == LogKind::Journal ? kJournalMagic : kHistoryMagic, 8) != 0) {
        out.error = kind == LogKind::Journal ? QStringLiteral("это не журнал изменений")
                                             : QStringLiteral("это не файл истории");
        return out;
    }
    if (getLE(bytes.data() + 8, 4) != kVersion || getLE(bytes.data() + 12, 4) != kLogHeaderSize) {
        out.error = QStringLiteral("неподдерживаемая версия файла");
        return out;
    }
    if (crc32c(bytes.data(), kLogHeaderSize - 4) != uint32_t(getLE(bytes.data() + kLogHeaderSize - 4, 4))) {
        out.error = QStringLiteral("заголовок повреждён (контрольная сумма не совпадает)");
        return out;
    }
    const QByteArray sha(bytes.data() + 16, 64);
    // A history has no snapshot to follow: its 64 characters are not handed on.
    out.header.snapshotSha = kind == LogKind::Journal ? sha : QByteArray();
    out.header.firstSeq = getLE(bytes.data() + 80, 8);
    out.header.createdMs = int64_t(getLE(bytes.data() + 88, 8));
    // The header's size is the base, so the offsets found count from the start of the file.
    readLogRecords(bytes.substr(kLogHeaderSize), kLogHeaderSize, out.header.firstSeq, out);
    return out;
}

void readLogRecords(std::string_view bytes, uint64_t base, uint64_t nextSeq, LogRead &out)
{
    size_t at = 0;
    // Set before the loop so that, with no good record at all, appending would start right at
    // base.
    out.goodSize = base;
    while (at < bytes.size()) {
        // room made for later records ends the file as its end would
        if (bytes.find_first_not_of('\0', at) == std::string_view::npos) {
            out.roomAfter = true;
            return;
        }
        QString bad;
        if (bytes.size() - at < 8) {
            bad = QStringLiteral("запись обрывается");
        } else {
            const uint64_t len = getLE(bytes.data() + at, 4);
            // Each test relies on the one before: at least eight bytes are left, so the
            // subtraction cannot wrap, and the checksum reads only bytes known to exist.
            if (len == 0 || len > kMaxRecordPayload)
                bad = QStringLiteral("недопустимая длина записи %1").arg(len);
            else if (len > bytes.size() - at - 8)
                bad = QStringLiteral("запись длиной %1 байт выходит за конец файла").arg(len);
            else if (crc32c(bytes.data() + at + 8, size_t(len)) != uint32_t(getLE(bytes.data() + at + 4, 4)))
                bad = QStringLiteral("контрольная сумма записи не совпадает");
            else {
                try {
                    ChangeRecord record = decodePayload(bytes.substr(at + 8, size_t(len)));
                    // numbers only grow: a number may be skipped (a record dropped at a start), never repeated
                    if (record.seq < nextSeq)
                        throw std::runtime_error("номер записи " + std::to_string(record.seq) + " вместо "
                                                 + std::to_string(nextSeq));
                    // nextSeq is the lowest number still accepted: when 5 is awaited and 7 comes,
                    // 7 is taken and the next must be 8 or more. It is read here because the
                    // record is moved away on the next line.
                    nextSeq = record.seq + 1;
                    out.records.push_back({base + at, std::move(record)});
                    at += 8 + size_t(len);
                    out.goodSize = base + at;
                    continue;
                } catch (const std::exception &e) {
                    // whole and checked, yet not readable: never a cut end
                    out.damagedAt = base + at;
                    out.damage = QString::fromUtf8(e.what());
                    return;
                }
            }
        }
        // The same fault means two things. With a good frame further on, cutting here would lose
        // it, so the place and cause are reported; with none, it counts as an unfinished last
        // write. goodSize stays at the end of the last good record in both cases.
        if (goodRecordAfter(bytes, at)) {
            out.damagedAt = base + at;
            out.damage = bad;
        } else {
            out.tornTail = true;
        }
        return;
    }
}

LogRead readLogFile(const QString &path, LogKind kind, uint64_t maxSize)
{
    LogRead out;
    out.header.kind = kind;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
    // S_ISREG test then refuses it.
    const int fd = ::open(native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno == ENOENT ? QStringLiteral("файл не найден") : systemErrorText(errno);
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.error = QStringLiteral("это не обычный файл");
        return out;
    }
    // Refused before the buffer is sized, as the whole file is held in memory at once.
    if (uint64_t(st.st_size) > maxSize) {
        ::close(fd);
        out.error = QStringLiteral("файл слишком велик (%1 байт, допустимо не более %2)").arg(st.st_size).arg(maxSize);
        return out;
    }
    std::string bytes;
    try {
        bytes.resize(size_t(st.st_size));
    } catch (const std::bad_alloc &) {
        ::close(fd);
        out.error = QStringLiteral("недостаточно памяти, чтобы прочитать файл (%1 байт)").arg(st.st_size);
        return out;
    }
    size_t got = 0;
    while (got < bytes.size()) {
        // A read may return less than asked or be interrupted by a signal, so it goes on from got
        // until the buffer is full.
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The text is made before the close, which may change errno.
            out.error = systemErrorText(errno);
            ::close(fd);
            return out;
        }
        // The file became shorter after fstat; the buffer is cut to what was really read.
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return readLogBytes(bytes, kind);
}

// ---- writing

LogFile::~LogFile()
{
    close();
}

void LogFile::close()
{
    // Closes without syncing. Setting -1 afterwards makes a repeated call, such as the
    // destructor's, do nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int LogFile::step(SaveStep s) const
{
    // A nonzero answer from the hook is treated as the errno of a failed step; without a hook the
    // steps simply go on.
    return m_hook ? m_hook(s, m_path) : 0;
}

QString LogFile::openForAppend(const QString &path, uint64_t goodSize, const SaveStepHook &hook, bool keepRoom)
{
    close();
    m_path = path;
    m_hook = hook;
    const int fd = ::open(native(path).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errnoText(QStringLiteral("Невозможно открыть файл"), path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("Невозможно открыть файл \"%1\": это не обычный файл")
            .arg(QDir::toNativeSeparators(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint64_t end = goodSize;
    // The zeros stay and count as room: with goodSize 300 in a file of 1048576 bytes, the next
    // record goes to offset 300 and 1048276 bytes are free.
    if (uint64_t(st.st_size) > goodSize && keepRoom) {
        end = uint64_t(st.st_size);
    } else if (uint64_t(st.st_size) > goodSize) {
        // a record cut by a crash: what follows must come straight after the last whole one
        if (::ftruncate(fd, off_t(goodSize)) != 0 || ::fdatasync(fd) != 0) {
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return errnoText(QStringLiteral("Невозможно отрезать оборванную запись файла"), path, err);
        }
    }
    // Members take the new file only after all checks passed; a failure above leaves the object
    // closed.
    m_fd = fd;
    m_size = goodSize;
    m_reserved = end;
    return {};
}

int LogFile::reserve(uint64_t end)
{
    if (end <= m_reserved)
        return 0;
    constexpr uint64_t kStep = uint64_t(1) << 20;
    // Rounded up to whole steps of 1048576 bytes, so many small appends share one extension: an
    // end of 1048600 gives 2097152.
    const uint64_t target = (end + kStep - 1) / kStep * kStep;
    static const std::string zeros(size_t(kStep), '\0');
    int err = 0;
    // Starts at the old end of the room, which is at or past m_size, so no record is overwritten
    // with zeros.
    for (uint64_t at = m_reserved; at < target && !err;) {
        const size_t n = size_t(std::min<uint64_t>(target - at, zeros.size()));
        const ssize_t w = ::pwrite(m_fd, zeros.data(), n, off_t(at));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            err = w < 0 ? errno : EIO;
        else
            at += uint64_t(w);
    }
    if (!err && ::fdatasync(m_fd) != 0)
        err = errno;
    if (err) {
        // what the room took of a nearly full disk is given back for the records themselves
        (void)::ftruncate(m_fd, off_t(m_reserved));
        return err;
    }
    // Moved only once the zeros are synced; until then the room does not count.
    m_reserved = target;
    return 0;
}

QString LogFile::create(const QString &path, const LogHeader &header, const SaveStepHook &hook)
{
    close();
    m_path = path;
    m_hook = hook;
    const QString tmp = path + QStringLiteral(".tmp");
    auto fail = [&](const QString &what, const QString &file, int err) { return errnoText(what, file, err); };
    const SaveStepHook h = hook;
    auto run = [&](SaveStep s, const QString &file) { return h ? h(s, file) : 0; };
    // The header is written and synced under the temporary name before the rename, so path does
    // not come to name a half-written file after a crash. The order of these steps is what ensures
    // it.
    int err = run(SaveStep::Create, tmp);
    // A failure from the hook skips the open, and its code is preferred to errno in the message.
    const int fd = err ? -1 : ::open(native(tmp).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("Невозможно создать файл"), tmp, err ? err : errno);
    const std::string head = encodeHeader(header);
    err = run(SaveStep::Write, tmp);
    if (!err && ::write(fd, head.data(), head.size()) != ssize_t(head.size()))
        err = errno ? errno : EIO;
    if (!err)
        err = run(SaveStep::Sync, tmp);
    if (!err && ::fdatasync(fd) != 0)
        err = errno;
    if (!err)
        err = run(SaveStep::Close, tmp);
    // Runs after a failure too, so the descriptor is not leaked, but its own error counts only
    // when nothing failed earlier.
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(native(tmp).c_str());
        return fail(QStringLiteral("Невозможно записать файл"), tmp, err);
    }
    err = run(SaveStep::Rename, path);
    if (!err && ::rename(native(tmp).c_str(), native(path).c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(native(tmp).c_str());
        return fail(QStringLiteral("Невозможно переименовать файл"), tmp, err);
    }
    // The rename becomes lasting only once the folder is synced. The temporary name is gone by
    // now, so a failure here has nothing to unlink.
    err = run(SaveStep::SyncFolder, path);
    if (!err && !syncFolderOf(path))
        err = errno;
    if (err)
        return fail(QStringLiteral("Невозможно сохранить на диске папку файла"), path, err);
    // Opened again under the final name, with the header as the good bytes, so the first record
    // follows at offset 100.
    return openForAppend(path, head.size(), hook);
}

QString LogFile::append(std::string_view bytes, bool doSync)
{
    if (m_fd < 0)
        return QStringLiteral("Файл \"%1\" не открыт").arg(QDir::toNativeSeparators(m_path));
    int err = step(SaveStep::Write);
    // without room (a disk too full for a whole chunk) the record goes at the end all the same
    if (!err && doSync && m_reserving)
        (void)reserve(m_size + bytes.size());
    // m_size stays put while done grows, so a partial write continues where it stopped and a
    // failure still knows the old end.
    size_t done = 0;
    while (!err && done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(m_size + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    // Without doSync no room is made either; the bytes may stay in the system's cache until sync()
    // or a later synced append.
    if (!err && doSync) {
        err = step(SaveStep::Sync);
        if (!err && ::fdatasync(m_fd) != 0)
            err = errno;
    }
    if (err) {
        // the file ends where it did: a record the post did not complete never replays
        if (::ftruncate(m_fd, off_t(m_size)) == 0)
            (void)::fdatasync(m_fd);
        // The cut removes the made room along with the partial record, so reserve starts again
        // from the records' end.
        m_reserved = m_size;
        return errnoText(QStringLiteral("Невозможно записать изменение в файл"), m_path, err);
    }
    m_size += bytes.size();
    // A record that fitted into the room leaves the file's end alone; one that went past it moves
    // the end along. This keeps m_size <= m_reserved, on which room() depends.
    m_reserved = std::max(m_reserved, m_size);
    return {};
}

QString LogFile::makeRoom(uint64_t bytes)
{
    // A closed file or one that does not reserve also gives an empty text, so success does not by
    // itself mean that room exists.
    if (m_fd < 0 || !m_reserving || room() >= bytes)
        return {};
    const int err = reserve(m_size + bytes);
    return err ? errnoText(QStringLiteral("Невозможно выделить место в файле"), m_path, err) : QString();
}

QString LogFile::sync()
{
    // Nothing open counts as success, unlike in append, which reports it.
    if (m_fd < 0)
        return {};
    int err = step(SaveStep::Sync);
    if (!err && ::fdatasync(m_fd) != 0)
        err = errno;
    return err ? errnoText(QStringLiteral("Невозможно записать на диск файл"), m_path, err) : QString();
}

bool syncFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // Kept across the close because create reads errno when this returns false.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

QString asideName(const QString &path, const QString &suffix)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = path + QLatin1Char('.') + stamp + suffix;
    // A second name within the same second gets "-2" before the suffix, then "-3" and so on until
    // none exists.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n) + suffix;
    return name;
}

} // namespace data
