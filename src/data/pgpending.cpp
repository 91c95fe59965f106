/*
 * Keeps changes waiting for a server in a local file and brings them back in a later run. open
 * locks a free name and hands it to openFree, which reads the file and either takes over its
 * changes or has create begin a new one. append writes to the file before it adds to the queue in
 * memory; dropFirst shortens only that queue, so the file still holds the sent changes until
 * restart replaces it. encode and decode must agree byte for byte, as must header and read.
 * applyForViewing stands apart: it touches only the tables it is given.
 */
#include "pgpending.h"

#include "platform/db/errors.h"
#include "platform/db/packet.h"
#include "platform/db/table.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data {

namespace {

constexpr char kMagic[8] = {'F', 'T', 'K', 'P', 'E', 'N', 'D', '1'};
constexpr uint32_t kVersion = 1;
// Magic, version, origin, next number, time and checksum: 96 bytes in all. read relies on the same
// order for its offsets: version at 8, origin at 12, next number at 76, checksum at 92.
constexpr size_t kHeaderSize = 8 + 4 + 64 + 8 + 8 + 4;
// 4 GiB, tested before the whole file is read into memory.
constexpr uint64_t kMaxFile = uint64_t(4) << 30;

// Lowest byte first, the opposite of the putInt functions for COPY: 513 in two bytes gives 01 02.
void put(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
// Goes from the last byte to the first, so 01 02 gives 2, then 2 * 256 + 1 = 513. Without the cast
// to uint8_t a byte above 127 could be sign-extended and spoil the higher bits. The caller must
// have checked that the bytes are there.
uint64_t get(const char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

// origin must hold at least 64 bytes, as that many are copied without a check.
std::string header(const QByteArray &origin, uint64_t nextSeq)
{
    std::string out(kMagic, 8);
    put(out, kVersion, 4);
    out.append(origin.constData(), 64);
    put(out, nextSeq, 8);
    put(out, uint64_t(QDateTime::currentMSecsSinceEpoch()), 8);
    // The checksum is worked out before put appends it, so it covers exactly the 92 bytes in
    // front; read checks the same span.
    put(out, crc32c(out.data(), out.size()), 4);
    return out;
}

// Capital letters are refused too: toHex in freshOrigin gives small ones.
bool isOrigin(const QByteArray &origin)
{
    if (origin.size() != 64)
        return false;
    for (char c : origin)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Eight 32-bit numbers fill the 32 bytes, which become the 64 hex digits the header has room for.
QByteArray freshOrigin()
{
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return bytes.toHex();
}

// Whether a whole record with a good checksum starts anywhere after from.
bool goodFrameAfter(std::string_view bytes, size_t from)
{
    // Tries each offset, since the length in a broken record cannot tell where the next one
    // starts. The action inside a payload is itself framed and ends where the payload ends: a cut
    // record loses the end of both, while damage limited to the row heads of the last record still
    // leaves a good inner frame to be found, and so counts as damage.
    for (size_t at = from + 1; at + 8 <= bytes.size(); ++at) {
        // The length is tested against the bytes left before the checksum reads them; the loop's
        // condition keeps that subtraction from going below zero.
        const uint64_t len = get(bytes.data() + at, 4);
        if (len > 0 && len <= kMaxRecordPayload && len <= bytes.size() - at - 8
            && crc32c(bytes.data() + at + 8, size_t(len)) == uint32_t(get(bytes.data() + at + 4, 4)))
            return true;
    }
    return false;
}

// Turns a payload back into a change, or throws with the cause, which read puts into its error
// text.
PendingChange decode(std::string_view payload)
{
    if (payload.size() < 4)
        throw std::runtime_error("запись короче заголовка");
    const uint64_t rows = get(payload.data(), 4);
    // Each row head takes 17 bytes (8 version, 1 flag, 8 key), so a payload of 40 bytes can hold
    // at most 36 / 17 = 2. This bound keeps the loop below inside the payload.
    if (rows > (payload.size() - 4) / 17)
        throw std::runtime_error("число строк " + std::to_string(rows) + " больше, чем помещается в записи");
    PendingChange c;
    size_t at = 4;
    for (uint64_t k = 0; k < rows; ++k) {
        c.versions.push_back(int64_t(get(payload.data() + at, 8)));
        const bool hasKey = payload[at + 8] != 0;
        const int64_t key = int64_t(get(payload.data() + at + 9, 8));
        c.keys.push_back(hasKey ? std::optional<int64_t>(key) : std::nullopt);
        at += 17;
    }
    // With one row the inner record starts at 4 + 17 = 21. It must fill the rest exactly, so stray
    // bytes after it are refused as well.
    const std::string_view inner = payload.substr(at);
    if (inner.size() < 8 || get(inner.data(), 4) != inner.size() - 8
        || crc32c(inner.data() + 8, inner.size() - 8) != uint32_t(get(inner.data() + 4, 4)))
        throw std::runtime_error("вложенная запись повреждена");
    c.record = decodePayload(inner.substr(8));
    // Keeps versions and keys in step with the record's changes, so that one index serves all
    // three.
    if (c.record.changes.size() != rows)
        throw std::runtime_error("число строк не совпадает с записью");
    return c;
}

} // namespace

// Versions or keys shorter than the list of changes are filled up with 0 and "no key", because
// decode insists on one head for each change. The flag byte tells a missing key from a key of 0.
std::string PendingJournal::encode(const PendingChange &change)
{
    std::string payload;
    put(payload, change.record.changes.size(), 4);
    for (size_t k = 0; k < change.record.changes.size(); ++k) {
        put(payload, uint64_t(k < change.versions.size() ? change.versions[k] : 0), 8);
        const std::optional<int64_t> key = k < change.keys.size() ? change.keys[k] : std::nullopt;
        put(payload, key ? 1 : 0, 1);
        put(payload, uint64_t(key.value_or(0)), 8);
    }
    payload += encodeRecord(change.record,
                            true); // with the cells before: for the history, and for a refused change kept aside
    std::string out;
    put(out, payload.size(), 4);
    put(out, crc32c(payload.data(), payload.size()), 4);
    return out + payload;
}

// A missing file is no error: exists stays false and the caller makes one. When a record is found
// bad, the changes before it stay in the result beside the error.
PendingJournal::Read PendingJournal::read(const QString &path)
{
    Read out;
    const QFileInfo info(path);
    if (!info.exists())
        return out;
    out.exists = true;
    if (!info.isFile()) {
        out.error = QStringLiteral("это не обычный файл");
        return out;
    }
    if (uint64_t(info.size()) > kMaxFile) {
        out.error = QStringLiteral("файл слишком велик (%1 байт)").arg(info.size());
        return out;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = f.errorString();
        return out;
    }
    const QByteArray all = f.readAll();
    const std::string_view bytes(all.constData(), size_t(all.size()));
    // The size is tested first, since the other tests read from the header.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0 || get(bytes.data() + 8, 4) != kVersion
        || crc32c(bytes.data(), kHeaderSize - 4) != uint32_t(get(bytes.data() + kHeaderSize - 4, 4))) {
        out.error = QStringLiteral("заголовок файла не тот или повреждён");
        return out;
    }
    out.origin = QByteArray(bytes.data() + 12, 64);
    if (!isOrigin(out.origin)) {
        out.error = QStringLiteral("заголовок файла повреждён");
        return out;
    }
    out.nextSeq = get(bytes.data() + 76, 8);
    size_t at = kHeaderSize;
    // Moves on only after a record has been decoded, so it marks the end of the last good one,
    // where appending may go on.
    out.goodSize = at;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        // Fewer than 8 bytes left cannot hold a frame; the length then counts as 0, which makes
        // the record not whole.
        const uint64_t len = left >= 8 ? get(bytes.data() + at, 4) : 0;
        const bool whole = left >= 8 && len > 0 && len <= kMaxRecordPayload && len <= left - 8;
        if (!whole || crc32c(bytes.data() + at + 8, size_t(len)) != uint32_t(get(bytes.data() + at + 4, 4))) {
            // cut by a crash when nothing good follows; else damage, and what follows is never dropped
            if (goodFrameAfter(bytes, at))
                out.error = QStringLiteral("запись на байте %1 повреждена (контрольная сумма не совпадает)").arg(at);
            else
                out.tornTail = true;
            return out;
        }
        try {
            PendingChange c = decode(bytes.substr(at + 8, size_t(len)));
            // Numbers may skip but not go back. With 5 expected, records 5 and 8 are accepted and
            // 9 is expected next; another 8 is an error. Gaps are normal, as live posts draw from
            // the same count.
            if (c.record.seq < out.nextSeq)
                throw std::runtime_error("номер изменения " + std::to_string(c.record.seq) + " повторяется");
            out.nextSeq = c.record.seq + 1;
            c.earlierRun = true;
            out.changes.push_back(std::move(c));
        } catch (const std::exception &e) {
            out.error = QStringLiteral("запись на байте %1 не читается: %2").arg(at).arg(QString::fromUtf8(e.what()));
            return out;
        }
        at += 8 + size_t(len);
        out.goodSize = at;
    }
    return out;
}

// Writes the header under a temporary name, syncs it and only then renames it over path, so a
// crash leaves either the former file or a complete new header there. Uses m_origin and m_nextSeq,
// which must be set before the call.
QString PendingJournal::create(const QString &path)
{
    const QString made = path + QStringLiteral(".new");
    const std::string bytes = header(m_origin, m_nextSeq);
    const QByteArray name = QFile::encodeName(made);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("Невозможно создать файл \"%1\": %2")
            .arg(QDir::toNativeSeparators(made), systemErrorText(errno));
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    // Saved at once, because close may change errno.
    const int err = errno;
    ::close(fd);
    if (!written || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0 || !syncFolderOf(path)) {
        const int why = written ? errno : err;
        QFile::remove(made);
        return QStringLiteral("Невозможно записать файл \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), systemErrorText(why));
    }
    // The new file holds the header alone, so its length is where the first record goes.
    return m_file.openForAppend(path, bytes.size(), {});
}

// The file is closed before the lock goes, so no other copy can take the name while this one still
// has it open.
PendingJournal::~PendingJournal()
{
    m_file.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QStringList PendingJournal::candidates(const QString &path)
{
    QStringList names {path};
    // A dot counts as the start of a suffix only after the last slash: "a/b.dat" gives
    // "a/b-2.dat", but "x.d/reg" gives "x.d/reg-2".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    for (int n = 2; n <= 9; ++n)
        names << (dot > slash ? path.left(dot) + QStringLiteral("-%1").arg(n) + path.mid(dot)
                              : path + QStringLiteral("-%1").arg(n));
    return names;
}

QString PendingJournal::open(const QString &path, QByteArray *oldOrigin, Take take)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // a file no copy holds that has changes waiting comes first: what a killed copy left goes now
    for (const bool withChanges : {true, false}) {
        if (!withChanges && take == Take::OnlyWithChanges)
            break;
        for (const QString &name : candidates(path)) {
            // Read without the lock, merely to choose; openFree reads again once the lock is held.
            if (withChanges && read(name).changes.empty())
                continue;
            // The lock sits on a file of its own because create replaces the data file by a
            // rename, and a lock on that would stay with the replaced one.
            const int fd = ::open(QFile::encodeName(name + QStringLiteral(".lock")).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return QStringLiteral("Невозможно открыть файл \"%1.lock\": %2")
                    .arg(QDir::toNativeSeparators(name), systemErrorText(errno));
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd); // another copy of the program sends what that one holds
                continue;
            }
            // The lock held so far goes only when a new one has been won; a call that finds no
            // free name leaves it in place.
            if (m_lockFd >= 0)
                ::close(m_lockFd);
            m_lockFd = fd;
            return openFree(name, oldOrigin);
        }
    }
    if (take == Take::OnlyWithChanges)
        return {};
    return QStringLiteral("все файлы неотправленных изменений заняты другими копиями программы");
}

// Needs the lock on path. After damage it returns a text even when the new file was made, so
// isOpen, not an empty text, tells whether changes can be kept.
QString PendingJournal::openFree(const QString &path, QByteArray *oldOrigin)
{
    m_path = path;
    m_changes.clear();
    Read r = read(path);
    if (!r.error.isEmpty()) {
        // never lost: the damaged file stays under another name, and a new one begins
        const QString aside = asideName(path, QStringLiteral(".damaged"));
        QFile::rename(path, aside);
        r = Read();
        m_origin = freshOrigin();
        m_nextSeq = 1;
        const QString made = create(path);
        return QStringLiteral("Файл неотправленных изменений повреждён; он сохранён как \"%1\". %2")
            .arg(QDir::toNativeSeparators(aside), made);
    }
    if (r.exists && !r.changes.empty()) {
        m_origin = r.origin;
        m_nextSeq = r.nextSeq;
        for (PendingChange &c : r.changes)
            m_changes.push_back(std::move(c));
        // goodSize leaves out a torn tail, so the next record follows the last good one.
        return m_file.openForAppend(path, r.goodSize, {});
    }
    if (oldOrigin && r.exists)
        *oldOrigin = r.origin;
    // The server remembers numbers for each origin, so under a new origin the count can begin at 1
    // again.
    m_origin = freshOrigin();
    m_nextSeq = 1;
    return create(path);
}

QString PendingJournal::append(PendingChange &&change)
{
    if (!m_file.isOpen())
        return QStringLiteral("файл неотправленных изменений не открыт");
    // The change is moved into the queue only after the file has it, so on failure the caller's
    // change is still intact.
    QString why = m_file.append(encode(change), true);
    if (!why.isEmpty())
        return why;
    m_changes.push_back(std::move(change));
    return {};
}

// m_nextSeq is kept and goes into the new header: if 3 was the last number taken, the file begins
// with 4 and a later run under this origin does not reuse a number the server has seen.
QString PendingJournal::restart()
{
    m_changes.clear();
    // Closed first, as create puts another file under this name and an open handle would go on
    // pointing to the replaced one.
    m_file.close();
    return create(m_path);
}

// The change keeps its own number. The queue is not touched, so the caller still has to drop the
// change there.
QString PendingJournal::keepAside(const PendingChange &change)
{
    const QString path = asidePath();
    LogFile aside;
    QString why;
    const Read r = read(path);
    if (!r.exists || !r.error.isEmpty()) {
        if (r.exists)
            QFile::rename(path, asideName(path, QStringLiteral(".damaged")));
        // the aside file has the layout of this one: made the same way, its numbers from the first
        PendingJournal made;
        // Starting from 1 lets read accept whatever number the first refused change carries.
        made.m_origin = m_origin;
        made.m_nextSeq = 1;
        why = made.create(path);
        if (!why.isEmpty())
            return why;
        // create leaves the file open in made; it is closed so that aside alone writes to it.
        made.m_file.close();
        why = aside.openForAppend(path, kHeaderSize, {});
    } else {
        why = aside.openForAppend(path, r.goodSize, {});
    }
    if (why.isEmpty())
        why = aside.append(encode(change), true);
    return why;
}

// keyColumns must be as long as tables; a negative entry means a table without a key, whose rows
// are told apart by the text in column 0. Changes are applied oldest first, so an update can find
// the row an earlier insert put in.
int applyForViewing(const std::vector<db::Table *> &tables, const std::vector<int> &keyColumns,
                    const std::vector<PendingChange> &changes)
{
    int changed = 0;
    for (const PendingChange &pc : changes)
        for (const ChangeEntry &c : pc.record.changes) {
            if (c.table >= tables.size() || !tables[c.table])
                continue;
            db::Table &table = *tables[c.table];
            const int key = keyColumns[c.table];
            // Caught for each row apart, so one that fails is not counted and does not stop the
            // rest.
            try {
                std::vector<db::Value> values;
                std::vector<bool> assigned;
                if (c.kind != ChangeKind::Delete)
                    db::decodeRecordCells(table.fieldDefs(), c.cells, values, assigned);
                std::vector<db::RowId> found;
                if (key >= 0 && c.key)
                    table.findRows(key, db::Value::fromInt(*c.key), false, found);
                else if (key < 0 && c.kind == ChangeKind::Insert && !values.empty() && assigned[0])
                    table.findRows(0, values[0], false, found);
                else if (key < 0)
                    continue; // a suggestion text changed: the copy's texts do
                std::exception_ptr ignored; // a view that fails is rebuilt when it is next read
                if (c.kind == ChangeKind::Delete) {
                    if (!found.empty())
                        table.deleteRow(found.front(), &ignored);
                } else if (!found.empty()) {
                    // Reached by an update and by an insert whose key is already there. In a table
                    // without a key the text found is left as it is.
                    if (key >= 0)
                        table.updateRow(found.front(), values, assigned, &ignored);
                } else if (c.kind == ChangeKind::Insert) {
                    table.insertRow(values, assigned, &ignored);
                } else {
                    // An update whose row is not in the copy: its cells alone do not make it a new
                    // row.
                    continue;
                }
                ++changed;
            } catch (const std::exception &) {
                // shown as far as it goes: the change itself stays in the file, unchanged
            }
        }
    return changed;
}

} // namespace data
