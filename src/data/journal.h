#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshotfile.h"

namespace data {

// The change journal and the history share one file layout: a header, then
// framed records appended one after the other. A record is one user action:
// every row it inserted, changed or deleted, in the order they were stored.
//
//   header:  "FTKJRNL1" or "FTKHIST1", u32 version, u32 header size,
//            64 hex digits of the SHA-256 of the snapshot it follows (the
//            history: zeros), u64 first sequence number, i64 creation time
//            (ms since 1970, UTC), u32 CRC-32C of the bytes before it
//   record:  u32 payload length, u32 CRC-32C of the payload, payload
//   payload: u64 sequence number, i64 time (ms since 1970, UTC), u8 flags
//            (1: the action goes on in the next record), user and
//            host (u16 length + UTF-8 each), u32 change count, each change:
//            u8 table (component order), u8 kind, u32 row id, u8 has key,
//            i64 key, u8 has owner, u8 owner's table, i64 owner's key,
//            u32 length + the row's new cells in the binary packet's
//            cell encoding, u32 length + its cells before the change (the
//            history only; the journal leaves them empty)
//
// All numbers little-endian.

enum class ChangeKind : uint8_t { Insert = 1, Edit = 2, Delete = 3 };
const char *changeKindName(ChangeKind kind); // Russian, for people

struct ChangeEntry {
    uint8_t table = 0;
    ChangeKind kind = ChangeKind::Insert;
    uint32_t row = 0;
    std::optional<int64_t> key;
    // The row a detail row belongs to (a parameter value's failure), so that
    // the history of that row shows it too.
    std::optional<int64_t> ownerKey;
    uint8_t ownerTable = 0;
    std::string cells; // new cells (insert, edit)
    std::string oldCells; // before the change (edit, delete), when kept
};

struct ChangeRecord {
    uint64_t seq = 0;
    int64_t timeMs = 0;
    // The action goes on in the next record (rows its after-post rules add):
    // such a record last in the journal belongs to a post that never returned.
    bool continued = false;
    QString user;
    QString host;
    // The database role that made it, in a shared register's history (the
    // files keep none).
    QString role;
    std::vector<ChangeEntry> changes;
};

enum class LogKind { Journal, History };

struct LogHeader {
    LogKind kind = LogKind::Journal;
    QByteArray snapshotSha; // 64 hex digits; empty for the history
    uint64_t firstSeq = 1;
    int64_t createdMs = 0;
};
constexpr size_t kLogHeaderSize = 8 + 4 + 4 + 64 + 8 + 8 + 4;
// A record longer than this is refused before anything is allocated for it.
constexpr uint32_t kMaxRecordPayload = 256u << 20;

uint32_t crc32c(const void *data, size_t size, uint32_t crc = 0);

std::string encodeHeader(const LogHeader &header);
// The framed record; withOld keeps the cells before each change.
std::string encodeRecord(const ChangeRecord &record, bool withOld);
// Throws std::runtime_error (Russian) when payload is not one record.
ChangeRecord decodePayload(std::string_view payload);

// What reading a journal or history file found.
struct LogRead {
    QString error; // the file cannot be read at all (empty: it can)
    LogHeader header;
    struct Item {
        uint64_t offset; // of the record's frame in the file
        ChangeRecord record;
    };
    std::vector<Item> records; // the good ones, in order
    uint64_t goodSize = 0; // the bytes up to the end of the last good record
    bool tornTail = false; // the last record was cut (dropped)
    bool roomAfter = false; // zeros follow the last record: room made for later ones
    // A damaged record with good data after it: where and what.
    std::optional<uint64_t> damagedAt;
    QString damage;
};
// Reads the whole file; refuses what is not a regular file, a wrong header
// and a file larger than maxSize. Every length is checked against what is
// left of the file before anything is allocated for it.
LogRead readLogFile(const QString &path, LogKind kind, uint64_t maxSize = uint64_t(8) << 30);
// The same over bytes already in memory (a header and records).
LogRead readLogBytes(std::string_view bytes, LogKind kind);
// Only the records in bytes (no header), the first at file offset base; the
// history's tail is read so, from its last indexed record on.
void readLogRecords(std::string_view bytes, uint64_t base, uint64_t nextSeq, LogRead &out);

// The steps of the journal's own writes; the same hook as the snapshot's save.
// A failing write or sync leaves the file as it was before the append.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens an existing file to append after its first goodSize bytes.
    // Anything after them is cut away, unless keepRoom says it is room made
    // before (zeros). Returns an empty text, else the cause.
    QString openForAppend(const QString &path, uint64_t goodSize, const SaveStepHook &hook, bool keepRoom = false);
    // Appends that are synced go into room made beforehand (zeros, which a
    // reader takes for the end): a sync then writes the data alone.
    void setReserving(bool on) { m_reserving = on; }
    // Writes a new file with only its header beside path, syncs it, renames it
    // into place and syncs the folder; then opens it for append.
    QString create(const QString &path, const LogHeader &header, const SaveStepHook &hook);
    bool isOpen() const { return m_fd >= 0; }
    void setHook(SaveStepHook hook) { m_hook = std::move(hook); }
    void close();
    const QString &path() const { return m_path; }
    uint64_t size() const { return m_size; }

    // One write of bytes at the end; synced when sync is set. Empty text on
    // success; else the cause in Russian and the file's end is where it was.
    QString append(std::string_view bytes, bool sync);
    QString sync(); // fdatasync of what was written
    // Makes sure at least bytes of room follow the records (when reserving),
    // so that the appends to come need not make it. Empty text, else the cause.
    QString makeRoom(uint64_t bytes);
    uint64_t room() const { return m_reserved - m_size; }

private:
    int step(SaveStep s) const;
    // Makes room up to at least end with zeros written and synced, so that the
    // syncs of later appends carry data only, never a new size or extent.
    int reserve(uint64_t end);
    QString m_path;
    int m_fd = -1;
    uint64_t m_size = 0; // the records' end
    uint64_t m_reserved = 0; // the file's end: zeros after the records
    bool m_reserving = false;
    SaveStepHook m_hook;
};

// Syncs a folder's entries; false with errno set when it cannot.
bool syncFolderOf(const QString &path);
// "<path>.yyyyMMdd-HHmmss<suffix>", unused yet: where a file is kept aside.
QString asideName(const QString &path, const QString &suffix);

} // namespace data
