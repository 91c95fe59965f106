#pragma once

#include "backupfile.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFile;

namespace data {

// The durable save of the snapshot file. At every instant the file's name
// holds a complete snapshot: the new one is written beside it and synced,
// the current one is kept as a dated backup, and the new one is renamed over
// it in one step. Backups are compressed (backupfile.h): each save packs its
// own snapshot while writing it, so the next one keeps that by a name; a file
// without one is packed then, or, where its checksum cannot tell that the
// packed form restores it exactly, kept by a hard link as it is (the file
// itself never leaves its name). A checksum file of our own ("<name>.sum") lies beside every name a saved
// snapshot has (the file, its new file, each backup), so that the snapshot's
// bytes stay exactly what the format says; a checksum kept under another name
// of the same file (a hard link) counts for it too.

// Each step that touches the disk, in the order the save runs them.
enum class SaveStep {
    Create, // the new file
    Write, // one write to it
    Sync, // flushing it to the disk
    Close,
    Link, // a backup of the current file (hard link, else a copy)
    Rename, // a file put in place in one step
    SyncFolder, // the folder's entries made durable
    Remove, // an old backup or a leftover
};
const char *saveStepName(SaveStep step);

// Called before each step with the file it acts on; returns 0 to let the step
// run, or an errno that the step then fails with. The only way to reach it is
// this parameter: tests stop or fail the save at any step through it.
using SaveStepHook = std::function<int(SaveStep step, const QString &path)>;

struct SaveResult {
    bool saved = false; // the new snapshot is in place
    QString error; // why not; or, when saved, what went wrong after (a warning)
    QByteArray sha256; // when saved: the hex digest of the new snapshot
};

// How many dated backups a save keeps (besides the newest good one). Each
// save keeps its own snapshot compressed under a dated name, so these are the
// current snapshot's and the four before it.
constexpr int kBackupGenerations = 5;

SaveResult saveSnapshotFile(const QString &path, const std::vector<std::string> &states, const SaveStepHook &hook = {});
// The same with the `count` states made by `state(k)`, k = 0, 1, ... in turn,
// on another thread while the blocks already complete are written: the
// caller's thread must not touch what `state` reads until this returns. An
// exception from `state` ends the save with the old file in place and is
// passed on.
SaveResult saveSnapshotFile(const QString &path, int count, const std::function<std::string(int k)> &state,
                            const SaveStepHook &hook = {});

// The cause of a failed system call, in words a user understands.
QString systemErrorText(int errnum);
// The same for a file that was to be read: a denial is of reading.
QString readErrorText(int errnum);

// ---- reading

// What the checksums kept for a file say of its bytes, whatever its date:
// the file is read whole each time (SHA-256).
enum class ChecksumVerdict {
    None, // no checksum under any of its names: a file from elsewhere, or from before checksums
    Matches,
    Differs, // other bytes than when saved: damaged (or replaced) since
};
ChecksumVerdict checkChecksum(const QString &path);
// The same, reading the file once for both: digest gets its hex SHA-256
// (empty when it cannot be read). Meant to run beside the start's loading of
// the tables, on fewer threads than the other checks.
ChecksumVerdict checkChecksum(const QString &path, QByteArray &digest);
// The hex SHA-256 digest of a file's bytes; empty when it cannot be read.
QByteArray fileChecksum(const QString &path);
QString checksumPath(const QString &path);
// The snapshot's name of one of its copies: "faultek.bin" for
// "faultek.bin.new", "faultek.bin.bak" and "faultek.bin.20250101-101010.bak".
QString snapshotNameOf(const QString &fileName);

// Opens a snapshot for reading; refuses what is not a regular file without
// blocking on it (a named pipe, a device, a folder). Returns an empty text on
// success, else the cause; *errnum (when given) gets the open's errno, 0 for
// anything else.
QString openSnapshot(QFile &file, const QString &path, int *errnum = nullptr);

// Files a failed start may offer instead of the snapshot, newest first: a
// new file left by an interrupted save and the backups. Each file once (hard
// links to one file count once).
struct SnapshotCopy {
    QString path;
    QDateTime saved;
};
std::vector<SnapshotCopy> recoveryCandidates(const QString &path);

// ---- compressed backups (backupfile.h)

// Whether a file is a compressed backup (from its first bytes); older
// backups are plain snapshots.
bool isCompressedCopy(const QString &path);

// A compressed backup read whole and unpacked. The snapshot it restores is
// checked against the digest its checksum keeps, when it keeps one (the
// packed data has a checksum of its own besides).
struct UnpackedCopy {
    UnpackedBackup unpacked;
    QByteArray sha256; // of the snapshot it restores
    QString error; // why it cannot be used
};
// maxContent: the most its content may hold; more is refused before unpacking.
UnpackedCopy unpackCopy(const QString &path, uint64_t maxContent = uint64_t(INT32_MAX));

// The snapshot restored from a compressed backup and put in place as a save
// puts a new one (the file it replaces kept as a backup); saved when the file
// in place is exactly what the backup held.
SaveResult restoreCopy(const QString &backup, const QString &path, const SaveStepHook &hook = {});

} // namespace data
