// faultek-data: looks into, converts and checks data packets and snapshot files.
// It never changes its input; any error ends it with one line on stderr.

#include "data/backupfile.h"

#include "platform/db/blockfile.h"
#include "platform/db/cp1251.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"
#include "platform/db/packetcodec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// snapshotcommands.cpp
int cmdNewSnapshot(const std::vector<std::string> &args);
// These functions are declared by hand, without a shared header. A parameter list changed in one
// place must be changed here too, or the program will not link.
int cmdDemoSnapshot(const std::vector<std::string> &args);
// dbcommands.cpp
int cmdDb(const std::vector<std::string> &args);
// The register's reference rules over the fifteen states, one line per violation;
// the parameter values left by deleted failures, one line each, go to leftBehind.
std::vector<std::string> snapshotIntegrity(const std::vector<std::string> &states,
                                           std::vector<std::string> &leftBehind);
// The checksum the program keeps beside a snapshot, when there is one.
std::vector<std::string> snapshotChecksum(const std::string &file);
// journalcommands.cpp
int cmdJournal(const std::vector<std::string> &args);
int cmdHistory(const std::vector<std::string> &args);
int cmdPending(const std::vector<std::string> &args);
// Both lists are appended to and never cleared, so what the caller gathered before stays in them.
void checkJournalAndHistory(const std::string &snapshot, const std::vector<std::string> &states,
                            std::vector<std::string> &problems, std::vector<std::string> &notes);

namespace {

// The readers demand exactly this many states. A state's position is its identity: index 0 is
// dataset 01 and index 14 is dataset 15.
constexpr size_t kSnapshotStates = 15;

// A failure in the input or output, which main turns into exit code 1.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &m)
        : std::runtime_error(m)
    {
    }
};

// A wrong call by the user, which main turns into exit code 2. It derives from ToolError, so main
// has to catch it before the general handler.
class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

// Every error is reported on one line.
std::string oneLine(std::string text)
{
    // The cast matters where char is signed: the bytes of Cyrillic UTF-8 text would be negative
    // there, compare below 0x20 and turn into spaces.
    for (char &c : text)
        if (uint8_t(c) < 0x20)
            c = ' ';
    return text;
}

// The most the tool holds of one input: a data packet is at most what one
// block of a snapshot can hold (its length is a signed 32-bit number), and a
// snapshot is at most fifteen such blocks, of which only the states are read.
constexpr uint64_t kMaxPacketBytes = uint64_t(INT32_MAX);
// Each block is a 4-byte length and its content, so this is 15 * (4 + 2147483647) = 32212254765
// bytes.
constexpr uint64_t kMaxSnapshotBytes = kSnapshotStates * (4 + kMaxPacketBytes);

// An input file opened for reading, with its size.
struct InputFile {
    fs::path path;
    std::ifstream in;
    // Taken once on opening. The readers check their limits and lengths against it before they
    // allocate or read anything.
    uint64_t size = 0;
};

void openInput(InputFile &f, const fs::path &path)
{
    std::error_code ec;
    // A folder gets its own message before the general test for a regular file. A path that does
    // not exist passes both tests and is reported by the failed open below.
    if (fs::is_directory(path, ec))
        throw ToolError("«" + path.string() + "» — это папка, а не файл");
    // a named pipe or a device would be read for ever
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        throw ToolError("«" + path.string() + "» — не обычный файл");
    f.path = path;
    f.in.open(path, std::ios::binary);
    if (!f.in)
        throw ToolError("не удаётся открыть файл «" + path.string() + "»");
    // The call with an error code does not throw, so the failure can be reported with the path
    // like the others.
    f.size = fs::file_size(path, ec);
    if (ec)
        throw ToolError("не удаётся узнать размер файла «" + path.string() + "»");
}

// Never returns, so callers can go on after the call as if the size were within the limit. They
// call it before reading, and no memory is taken for an oversized file.
[[noreturn]] void tooLarge(const InputFile &f, const char *what, uint64_t most)
{
    throw ToolError("«" + f.path.string() + "» — файл слишком велик (" + std::to_string(f.size) + " байт): " + what
                    + " не бывает больше " + std::to_string(most) + " байт; файл не читается");
}

std::string readAt(InputFile &f, uint64_t at, uint64_t count)
{
    // The buffer is allocated in full before reading, so callers must have checked count against
    // the file size. A count of 0 is valid and gives an empty string.
    std::string bytes(size_t(count), '\0');
    // A stream left in a failed state would ignore the seek, so its flags are dropped first. Every
    // read names its own position and does not depend on the one before.
    f.in.clear();
    f.in.seekg(std::streamoff(at));
    f.in.read(bytes.data(), std::streamsize(count));
    // A short read is an error, never a shorter string, which can happen when the file shrinks
    // after it was opened.
    if (!f.in || uint64_t(f.in.gcount()) != count)
        throw ToolError("ошибка чтения файла «" + f.path.string() + "»");
    return bytes;
}

// The first bytes, enough to tell a packet from a snapshot.
std::string headOf(InputFile &f)
{
    // A file under 4096 bytes is taken whole, so asking for the head never fails just because the
    // file is small or empty.
    return readAt(f, 0, std::min<uint64_t>(f.size, 4096));
}

std::string readPacketFile(InputFile &f)
{
    if (f.size > kMaxPacketBytes)
        tooLarge(f, "пакет данных", kMaxPacketBytes);
    return readAt(f, 0, f.size);
}

// The states of a snapshot, read block by block: each block's repeated
// prefix is skipped, so what is held is the last block at most. The checks
// and their texts are those of db::splitCumulativeBlocks.
std::vector<std::string> readSnapshotStates(InputFile &f, uint64_t &used)
{
    if (f.size > kMaxSnapshotBytes)
        tooLarge(f, "файл снимка", kMaxSnapshotBytes);
    std::vector<std::string> states;
    uint64_t pos = 0;
    int64_t previous = 0;
    // The block being read is the one after those stored, hence the + 1. The position still points
    // at its length field, because pos moves only after all the checks have passed.
    auto fail = [&](const std::string &what) {
        throw db::PacketError("Повреждённый файл снимка: блок " + std::to_string(states.size() + 1) + " " + what
                              + " (смещение " + std::to_string(pos) + ")");
    };
    while (states.size() < kSnapshotStates) {
        // The subtraction cannot wrap: pos never passes the file size, as each length is checked
        // against the rest before pos moves over it.
        if (f.size - pos < 4)
            fail("обрывается в поле длины");
        const std::string field = readAt(f, pos, 4);
        uint32_t u = 0;
        // The length is stored with its lowest byte first, so it is put together from the last
        // byte down: 10 27 00 00 gives 0x2710, which is 10000.
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | uint8_t(field[size_t(i)]);
        // The bits are read as signed before widening, so FF FF FF FF becomes -1 and is refused
        // instead of passing for about 4 GB.
        const int64_t len = int32_t(u);
        if (len < 0)
            fail("имеет отрицательную длину " + std::to_string(len));
        // Each block repeats all before it and so cannot be shorter than the previous one. An
        // equal length is allowed and means an empty dataset.
        if (len < previous)
            fail("короче предыдущего (" + std::to_string(len) + " < " + std::to_string(previous) + ")");
        // Negative lengths are out by now, so the cast is exact. With a size of 100 and pos at 50,
        // 46 bytes are left after the length field, and a length of 47 is refused.
        if (uint64_t(len) > f.size - pos - 4)
            fail("обрывается: нужно " + std::to_string(len) + " байт, осталось " + std::to_string(f.size - pos - 4));
        pos += 4;
        // Only the new part is read. After a block of 100 bytes, one of 160 skips its first 100
        // and yields a state of 60, while pos moves on by the full 160.
        states.push_back(readAt(f, pos + uint64_t(previous), uint64_t(len - previous)));
        pos += uint64_t(len);
        previous = len;
    }
    // The end of the last block goes to the caller, who decides what bytes after it mean: cmdCheck
    // reports them, load does not look at them.
    used = pos;
    return states;
}

// The states of a compressed backup of a snapshot: it holds a snapshot's
// content once, so no more than one block's worth, and unpacks to no more.
std::vector<std::string> readBackupStates(InputFile &f)
{
    if (f.size > kMaxPacketBytes)
        tooLarge(f, "сжатая резервная копия", kMaxPacketBytes);
    const std::string bytes = readAt(f, 0, f.size);
    const data::UnpackedBackup u = data::unpackBackup(bytes, kMaxPacketBytes, kSnapshotStates);
    // This is a ToolError and not a PacketError, so neither load nor cmdCheck catches it. It ends
    // the command instead of joining the list of problems.
    if (!u.error.empty())
        throw ToolError("«" + f.path.string() + "» — сжатая резервная копия не читается: " + u.error);
    std::vector<std::string> states;
    // Each state is copied into a string of its own, so the result does not depend on the unpacked
    // buffer, which ends with this function.
    for (size_t k = 0; k < u.count(); ++k)
        states.emplace_back(u.state(k));
    return states;
}

bool samePath(const fs::path &a, const fs::path &b)
{
    // Compares the files and not the spelling, so a link or a relative path to the same file is
    // recognised. An output that does not exist yet is never the same as the input.
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// Writes through a temporary file so that a failed run leaves no half-written output.
void writeWholeFile(const fs::path &path, const std::string &data, const fs::path &input)
{
    // Tested before the temporary file is created, so a refused call leaves nothing behind.
    if (samePath(path, input))
        throw ToolError("выходной файл «" + path.string() + "» совпадает с входным; входной файл не изменяется");
    // The suffix is appended, so a.xml is first written as a.xml.tmp in the same folder. That
    // keeps the rename within one file system.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ToolError("не удаётся создать файл «" + tmp.string() + "»");
        out.write(data.data(), std::streamsize(data.size()));
        // Closing flushes the buffer, and a full disk may show only then, so the stream is tested
        // after it. The file must also be closed before the rename, which can fail on an open file
        // under Windows.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw ToolError("ошибка записи файла «" + tmp.string() + "»");
        }
    }
    std::error_code ec;
    // An existing output is replaced only at this step, so until then a failed run leaves the old
    // one as it was.
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw ToolError("не удаётся записать файл «" + path.string() + "»");
    }
}

bool looksLikePacket(std::string_view bytes)
{
    // The second mark contains zero bytes, so it needs an explicit length: taken as a plain C
    // string, it would end at the first of them and never match four bytes.
    if (bytes.size() >= 4
        && (bytes.substr(0, 4) == "\x96\x19\xE0\xBD" || bytes.substr(0, 4) == std::string_view("\xCD\xAB\x00\x00", 4)))
        return true;
    // An XML packet may begin with a UTF-8 byte order mark and blank space, and both are skipped
    // before looking for '<'. An empty or blank file is no packet, so load goes on to try it as a
    // snapshot.
    size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

// A packet file, or a snapshot of cumulative blocks (one packet per dataset).
struct Input {
    // Tells which of the other two members is filled: packet when false, states when true. The
    // other one stays empty.
    bool snapshot = false;
    db::Packet packet;
    std::vector<std::string> states;
};

Input load(const fs::path &path)
{
    InputFile f;
    openInput(f, path);
    Input in;
    // The order of the tests decides the kind. A snapshot has no mark that is checked here, so it
    // is what remains when the input is neither a packet nor a compressed backup.
    if (looksLikePacket(headOf(f))) {
        in.packet = db::readPacket(readPacketFile(f));
        return in;
    }
    in.snapshot = true;
    if (data::isCompressedBackup(headOf(f))) {
        in.states = readBackupStates(f);
        return in;
    }
    // Only format errors are reworded and given the path. Errors about size or reading already
    // name the file and pass through unchanged.
    try {
        uint64_t used = 0;
        in.states = readSnapshotStates(f, used);
    } catch (const db::PacketError &e) {
        throw ToolError("«" + path.string() + "» — не пакет данных и не файл снимка: " + e.what());
    }
    return in;
}

// The position becomes a two-digit number from 1 up: index 0 is "01", index 9 is "10". convert
// also uses it as a file name, so the files sort in dataset order.
std::string stateName(size_t i)
{
    std::string s = std::to_string(i + 1);
    return s.size() < 2 ? "0" + s : s;
}

// Callers handle an empty state themselves before calling this, since an absent dataset is not a
// packet to be read. The error gains the dataset number, which the packet reader does not know.
db::Packet stateOf(const Input &in, size_t i)
{
    try {
        return db::readPacket(in.states[i]);
    } catch (const db::PacketError &e) {
        throw ToolError("набор данных " + stateName(i) + ": " + e.what());
    }
}

std::string extension(const fs::path &p)
{
    std::string e = p.extension().string();
    // The cast keeps tolower within its domain, because a negative char other than EOF is
    // undefined there. OUT.XML is then treated like out.xml.
    for (char &c : e)
        c = char(std::tolower(uint8_t(c)));
    return e;
}

std::string encodePacket(const db::Packet &p, const fs::path &out, bool utf8)
{
    const std::string ext = extension(out);
    if (ext == ".xml")
        return db::writeXmlPacket(p, utf8 ? db::XmlEncoding::Utf8 : db::XmlEncoding::Ansi);
    if (ext == ".cds")
        return db::writeBinaryPacket(p);
    throw UsageError("неизвестный вид выходного файла «" + out.string() + "»: нужно расширение .cds или .xml");
}

// ---- dump ----

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Line breaks, tabs, quotes and backslashes are escaped, so they cannot break a record's line in
// the dump or be taken for the end of the value.
std::string quotedText(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "\"";
}

std::string dateText(int32_t day)
{
    db::DateParts d = db::dateFromDayNumber(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Takes milliseconds since midnight, not a moment in time: 45296789 gives 12:34:56.789. The hours
// are not wrapped at 24. The function of the same name in journalcommands.cpp does not clash, as
// both are in unnamed namespaces.
std::string timeText(int64_t ms)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
                  int(ms % 1000));
    return buf;
}

// A SQL timestamp as "YYYY-MM-DD HH:MM:SS.mmm", with its offset when it has one.
std::string sqlTimeStampText(std::string_view raw)
{
    const db::packetcodec::SqlTimeStamp t = db::packetcodec::unpackSqlTimeStamp(raw);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, unsigned(t.fraction));
    std::string text = buf;
    // The longer form carries the offset in its last four bytes, as two signed 16-bit numbers with
    // the low byte first: hours, then minutes. FD FF 00 00 is -3 and 0, printed as " -03:00".
    if (raw.size() == 20) {
        const int hours = int(int16_t(uint16_t(uint8_t(raw[16]) | uint16_t(uint8_t(raw[17])) << 8)));
        const int minutes = int(int16_t(uint16_t(uint8_t(raw[18]) | uint16_t(uint8_t(raw[19])) << 8)));
        // The sign is worked out from both parts and the digits from their absolute values. With
        // hours 0 and minutes -30, the hours alone would lose the minus; this prints -00:30.
        std::snprintf(buf, sizeof buf, " %c%02d:%02d", hours < 0 || minutes < 0 ? '-' : '+', std::abs(hours),
                      std::abs(minutes));
        text += buf;
    }
    return text;
}

std::string valueText(const db::FieldDef &f, const db::Value &v)
{
    using K = db::Value::Kind;
    // Asked before null, so that a value never set gets a text of its own in the dump and is not
    // shown as NULL.
    if (v.isUnassigned())
        return "(не задано)";
    if (v.isNull())
        return "NULL";
    switch (v.kind()) {
    case K::Int: return std::to_string(v.rawInt());
    case K::UInt: return std::to_string(v.rawUInt());
    case K::Bool: return v.toBool() ? "да" : "нет";
    case K::Float: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.16g", v.rawDouble());
        return buf;
    }
    case K::Date: return dateText(int32_t(v.rawInt()));
    case K::Time: return timeText(v.rawInt());
    case K::DateTime: {
        const double ms = v.rawDouble();
        // Infinite, undefined or huge values have no usable result from llround. At the limit of
        // 1e15 ms the day number is about 11.6 million, which fits the 32-bit day below.
        if (!std::isfinite(ms) || std::fabs(ms) > 1e15)
            return "?";
        int64_t total = std::llround(ms);
        // Whole days are split off and the rest is the time of day: 90061001 ms is day 1 and
        // 3661001 ms, shown as 01:01:01.001.
        int64_t day = total / 86400000;
        return dateText(int32_t(day)) + " " + timeText(total - day * 86400000);
    }
    case K::Text: return quotedText(v.rawString());
    case K::Bcd: return db::packetcodec::withDecimals(db::packetcodec::bcdToText(v.rawString()), f.decimals);
    case K::Bytes:
        if (f.type == db::DataType::Adt || f.type == db::DataType::Array)
            return "(составное)";
        // The length is checked together with the type because sqlTimeStampText reads fixed
        // positions, up to byte 19 in the longer form. A value of another length is shown by its
        // size only.
        if ((f.type == db::DataType::SqlTimeStamp && v.rawString().size() == 16)
            || (f.type == db::DataType::SqlTimeStampOffset && v.rawString().size() == 20))
            return sqlTimeStampText(v.rawString());
        return "<байты: " + std::to_string(v.rawString().size()) + ">";
    default: return v.toText();
    }
}

std::string propertyValueText(const db::PacketProperty &p)
{
    // The top bit is masked off. The low 16 bits then serve as the element size in bytes and the
    // six bits above them as the type code, on which the branches below depend.
    const uint32_t tw = p.typeWord & 0x7FFFFFFF;
    const int size = int(tw & 0xFFFF);
    const int code = int((tw >> 16) & 0x3F);
    // Builds a number from size bytes with the lowest first. Callers make sure that the bytes from
    // this position exist and that size is at most 8.
    auto number = [&](size_t at) {
        uint64_t v = 0;
        for (int b = size - 1; b >= 0; --b)
            v = (v << 8) | uint8_t(p.value[at + size_t(b)]);
        // Code 1 is treated as signed. With size 2 the bytes FE FF make 65534; the top bit is set,
        // so 65536 is taken off and -2 is printed. The test for less than 8 bytes keeps the shift
        // below 64 bits.
        if (code == 1 && size < 8 && size > 0 && (v >> (size * 8 - 1)))
            return std::to_string(int64_t(v) - (int64_t(1) << (size * 8)));
        return std::to_string(v);
    };
    // In this form a 4-byte count comes before the elements, so at least 4 bytes must be there
    // before it is copied out.
    if ((tw & 0x00800000) && p.value.size() >= 4 && size > 0 && size <= 8) {
        uint32_t count = 0;
        std::memcpy(&count, p.value.data(), 4);
        std::string out = "[" + std::to_string(count) + "]";
        // Stops at 12 elements or at the end of the data, whatever the count claims. With 4-byte
        // elements and 16 bytes in all, the third ends at 4 + 3 * 4 = 16 and is printed, while a
        // fourth would need 20.
        for (uint32_t i = 0; i < count && i < 12 && 4 + (i + 1) * size_t(size) <= p.value.size(); ++i)
            out += " " + number(4 + i * size_t(size));
        if (count > 12)
            out += " ...";
        return out;
    }
    if ((tw & 0x00400000) && code == 9 && p.value.size() >= size_t(size)) {
        // The text starts after a prefix of size bytes and ends at the first zero byte, or at the
        // end of the value when there is none. It is converted from code page 1251, as the output
        // is UTF-8.
        std::string s = p.value.substr(size_t(size));
        size_t zero = s.find('\0');
        return quotedText(db::cp1251ToUtf8(s.substr(0, zero)));
    }
    // A plain number is shown only when the value is exactly as long as its declared size.
    // Everything else falls through to the byte count, so an unknown property still appears in the
    // dump.
    if (!(tw & 0x00C00000) && (code == 1 || code == 2 || code == 3) && size >= 1 && size <= 8
        && p.value.size() == size_t(size))
        return number(0);
    return "<" + std::to_string(p.value.size()) + " байт>";
}

void dumpPacket(std::ostream &out, const db::Packet &p, const std::string &indent)
{
    size_t visible = 0;
    // Counted apart from the total because the packet also holds records that are not visible;
    // those are listed below too, marked as hidden.
    for (uint8_t s : p.status)
        visible += db::isVisibleStatus(s);
    out << indent << "Версия формата: " << p.majorVersion << "." << p.minorVersion << "\n";
    out << indent << "Полей: " << p.fieldCount() << ", записей: " << p.recordCount() << " (видимых: " << visible
        << ")\n";
    out << indent << "Поля:\n";
    for (size_t k = 0; k < p.fieldCount(); ++k) {
        const db::FieldDef &f = p.fields[k];
        out << indent << "  " << k + 1 << ". " << f.name << ": " << db::dataTypeName(f.type) << ", тип "
            << hex(f.typeWord);
        if (f.size)
            out << ", размер " << f.size;
        if (f.decimals)
            out << ", знаков после запятой " << f.decimals;
        if (!f.subtype.empty())
            out << ", подтип " << f.subtype;
        if (f.childCount)
            out << ", вложенных полей " << f.childCount;
        if (f.attributes & db::faReadOnly)
            out << ", только чтение";
        if (f.attributes & db::faRequired)
            out << ", обязательное";
        if (f.attributes & db::faHidden)
            out << ", скрытое";
        if (f.attributes & db::faLink)
            out << ", связь";
        if (f.calculated)
            out << ", вычисляемое";
        for (const db::PacketProperty &pp : f.otherProperties)
            out << ", " << pp.name << "=" << propertyValueText(pp);
        out << "\n";
    }
    out << indent << "Свойства пакета:" << (p.properties.empty() ? " нет" : "") << "\n";
    for (const db::PacketProperty &pp : p.properties)
        out << indent << "  " << pp.name << " (" << hex(pp.typeWord) << ") = " << propertyValueText(pp) << "\n";
    const std::vector<uint32_t> log = p.changeLog();
    if (log.empty()) {
        out << indent << "Журнал изменений: нет\n";
    } else {
        size_t inserts = 0, edits = 0, deletes = 0, other = 0;
        // The log is a flat list in groups of three numbers, and the third of each tells the kind
        // of change, so the loop looks at positions 2, 5, 8 and so on. Six numbers are two
        // entries.
        for (size_t i = 2; i < log.size(); i += 3) {
            if (log[i] == 4)
                ++inserts;
            else if (log[i] == 8)
                ++edits;
            else if (log[i] == 2)
                ++deletes;
            else
                ++other;
        }
        out << indent << "Журнал изменений: " << log.size() / 3 << " записей (вставок " << inserts << ", изменений "
            << edits << ", удалений " << deletes << ", прочих " << other << ")\n";
    }
    out << indent << "Записи:\n";
    for (size_t r = 0; r < p.recordCount(); ++r) {
        // The status is printed as a number beside the mark, so records hidden for different
        // reasons can be told apart.
        out << indent << "  #" << r + 1 << " [статус " << int(p.status[r])
            << (db::isVisibleStatus(p.status[r]) ? "" : ", скрыта") << "]";
        for (size_t k = 0; k < p.fieldCount(); ++k)
            out << (k ? " | " : " ") << p.fields[k].name << "=" << valueText(p.fields[k], p.cell(r, k));
        out << "\n";
    }
}

int cmdDump(const std::vector<std::string> &args)
{
    const Input in = load(args[0]);
    // The whole dump is built in memory and printed at the end. If dataset 9 fails to read, the
    // user gets the error and not eight datasets that look like a complete dump.
    std::ostringstream out;
    if (!in.snapshot) {
        out << "Пакет данных: " << args[0] << "\n";
        dumpPacket(out, in.packet, "");
    } else {
        out << "Файл снимка: " << args[0] << ", наборов данных: " << in.states.size() << "\n";
        for (size_t i = 0; i < in.states.size(); ++i) {
            out << "\n== Набор данных " << stateName(i) << " (" << in.states[i].size() << " байт) ==\n";
            // An empty state is not a readable packet, so it is named as having no data and the
            // dump goes on with the next.
            if (in.states[i].empty()) {
                out << "  (нет данных)\n";
                continue;
            }
            dumpPacket(out, stateOf(in, i), "  ");
        }
    }
    std::cout << out.str();
    return 0;
}

// ---- convert / compact ----

struct OutputOptions {
    fs::path out;
    bool utf8 = false;
};

OutputOptions outputOptions(const std::vector<std::string> &args)
{
    OutputOptions o;
    // The command table guarantees at least two arguments for convert and compact, so args[1]
    // exists. Options can only follow it.
    o.out = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--utf8")
            o.utf8 = true;
        else
            throw UsageError("неизвестный параметр «" + args[i] + "»");
    }
    return o;
}

int convertOrCompact(const std::vector<std::string> &args, bool compact)
{
    const fs::path inPath = args[0];
    // Options are read before the input is loaded, so a mistyped one is reported without reading a
    // large file first.
    const OutputOptions o = outputOptions(args);
    const Input in = load(inPath);
    if (!in.snapshot) {
        const db::Packet p = compact ? db::compactPacket(in.packet) : in.packet;
        // The packet is encoded before writeWholeFile starts, so an unknown extension or a failed
        // encoding creates no file.
        writeWholeFile(o.out, encodePacket(p, o.out, o.utf8), inPath);
        return 0;
    }
    if (compact) {
        std::vector<std::string> states;
        // An empty dataset stays in the list as an empty string. Leaving it out would move all
        // later datasets to another number.
        for (size_t i = 0; i < in.states.size(); ++i)
            states.push_back(in.states[i].empty() ? std::string()
                                                  : db::writeBinaryPacket(db::compactPacket(stateOf(in, i))));
        writeWholeFile(o.out, db::joinCumulativeBlocks(states), inPath);
        return 0;
    }
    // A snapshot goes into a folder, one XML packet per dataset.
    std::error_code ec;
    if (!fs::is_directory(o.out, ec)) {
        // A path that exists but is no folder is refused, and so is a new one with an extension:
        // "out.xml" was probably meant as a file. A new path without an extension is created along
        // with its parents.
        if (fs::exists(o.out, ec) || !o.out.extension().empty())
            throw UsageError("файл снимка преобразуется только в папку: «" + o.out.string() + "» — не папка");
        fs::create_directories(o.out, ec);
        if (ec)
            throw ToolError("не удаётся создать папку «" + o.out.string() + "»");
    }
    // All datasets are turned into XML before the first one is written, so an unreadable dataset
    // leaves no partial set of files in the folder.
    std::vector<std::string> texts;
    for (size_t i = 0; i < in.states.size(); ++i)
        texts.push_back(
            in.states[i].empty()
                ? std::string()
                : db::writeXmlPacket(stateOf(in, i), o.utf8 ? db::XmlEncoding::Utf8 : db::XmlEncoding::Ansi));
    // Empty datasets get no file but keep their number: if the third is empty, 02.xml is followed
    // by 04.xml.
    for (size_t i = 0; i < texts.size(); ++i)
        if (!in.states[i].empty())
            writeWholeFile(o.out / (stateName(i) + ".xml"), texts[i], inPath);
    return 0;
}

int cmdConvert(const std::vector<std::string> &args)
{
    return convertOrCompact(args, false);
}
int cmdCompact(const std::vector<std::string> &args)
{
    return convertOrCompact(args, true);
}

// ---- check ----

int cmdCheck(const std::vector<std::string> &args)
{
    const fs::path path = args[0];
    // The file is opened here and not through load, because the check wants to gather format
    // errors in a list and to compare the end of the last block with the file size.
    InputFile f;
    openInput(f, path);
    std::vector<std::string> problems;
    std::vector<std::string> notes; // listed, but the file is in order
    std::string summary;
    if (looksLikePacket(headOf(f))) {
        const std::string bytes = readPacketFile(f);
        // A damaged packet is a finding of the check, so it goes into the list. Failures to open
        // or read the file still end the command as errors.
        try {
            db::Packet p = db::readPacket(bytes);
            summary = "пакет данных в порядке: полей " + std::to_string(p.fieldCount()) + ", записей "
                + std::to_string(p.recordCount());
        } catch (const db::PacketError &e) {
            problems.push_back(e.what());
        }
    } else {
        std::vector<std::string> states;
        uint64_t used = 0;
        const bool backup = data::isCompressedBackup(headOf(f));
        try {
            if (backup) {
                states = readBackupStates(f);
                // The unpacker gives no end position, so the whole file counts as used and the
                // test for extra bytes below does not apply to a backup.
                used = f.size;
            } else {
                states = readSnapshotStates(f, used);
            }
        } catch (const db::PacketError &e) {
            problems.push_back(e.what());
        }
        if (problems.empty()) {
            if (used != f.size)
                problems.push_back("лишние байты после последнего блока: " + std::to_string(f.size - used));
            for (size_t i = 0; i < states.size(); ++i) {
                // Here an empty dataset is a problem, although dump and convert accept one: a
                // complete snapshot has data in all its positions.
                if (states[i].empty()) {
                    problems.push_back("набор данных " + stateName(i) + ": нет данных");
                    continue;
                }
                try {
                    db::readPacket(states[i]);
                } catch (const db::PacketError &e) {
                    problems.push_back("набор данных " + stateName(i) + ": " + e.what());
                }
            }
            for (std::string &damage : snapshotChecksum(path.string()))
                problems.push_back(std::move(damage));
            // The reference rules need every state to be readable, so they are checked only when
            // nothing has been found so far. The journal check below relies on the same condition.
            if (problems.empty())
                for (std::string &violation : snapshotIntegrity(states, notes))
                    problems.push_back(std::move(violation));
            if (problems.empty() && !backup) // the journal follows the snapshot, never a backup
                checkJournalAndHistory(path.string(), states, problems, notes);
            // Set whatever was found, but printed at the end only if the list of problems is
            // empty.
            summary = "файл снимка в порядке: наборов данных " + std::to_string(states.size());
        }
    }
    // Notes go to stdout and problems to stderr, each with the path in front. Notes are printed
    // even when the check fails, and they do not affect the exit code.
    for (const std::string &n : notes)
        std::cout << path.string() << ": " << oneLine(n) << "\n";
    for (const std::string &p : problems)
        std::cerr << path.string() << ": " << oneLine(p) << "\n";
    if (!problems.empty())
        return 1;
    std::cout << path.string() << ": " << summary << "\n";
    return 0;
}

// ---- command table ----

struct Command {
    const char *name;
    const char *usage;
    // Both limits count the arguments after the command name. Commands index args on the strength
    // of minArgs, so lowering it needs a check in the command itself.
    size_t minArgs;
    size_t maxArgs;
    // All commands share this signature, and the returned number becomes the exit code of the
    // program.
    int (*run)(const std::vector<std::string> &args);
};

// "new FILE" and "demo FILE [--failures N]" write snapshots of the program's
// own tables (snapshotcommands.cpp).
const Command kCommands[] = {
    {"dump", "dump FILE                    показать пакет (.cds, .xml) или файл снимка", 1, 1, cmdDump},
    {"convert", "convert IN OUT [--utf8]      .cds <-> .xml; снимок -> папка с NN.xml", 2, 3, cmdConvert},
    {"check", "check FILE                   проверить пакет или файл снимка (с журналом и историей рядом)", 1, 1,
     cmdCheck},
    {"journal", "journal FILE                 показать журнал изменений", 1, 1, cmdJournal},
    {"history", "history FOLDER [TABLE KEY]   показать историю изменений (всю или одной строки)", 1, 3, cmdHistory},
    {"pending", "pending FILE                 показать изменения, ждущие сервера (или отклонённые им)", 1, 1,
     cmdPending},
    {"compact", "compact IN OUT [--utf8]      слить историю изменений (пакет или снимок)", 2, 3, cmdCompact},
    {"new", "new FILE                     новый снимок: пустые таблицы и нулевые записи", 1, 1, cmdNewSnapshot},
    {"demo", "demo FILE [--failures N]     демонстрационный снимок (N отказов, по умолчанию 5000)", 1, 3,
     cmdDemoSnapshot},
    {"db", "db init|push ФАЙЛ|pull ФАЙЛ|check [--database СТРОКА]  общий регистр на сервере PostgreSQL", 1, 4, cmdDb},
};

// The text comes from the same table that main searches, so a command added there appears in the
// help by itself.
void printUsage(std::ostream &out)
{
    out << "Использование: faultek-data КОМАНДА ...\n";
    for (const Command &c : kCommands)
        out << "  faultek-data " << c.usage << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        // Help that was asked for is a result: stdout and code 0. A call without a command is a
        // mistake: the same text goes to stderr with code 2.
        printUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    const std::string name = args[0];
    // After this, args[0] is the first argument of the command itself, which is how the commands
    // and the limits in the table count. The name was copied before.
    args.erase(args.begin());
    for (const Command &c : kCommands) {
        if (name != c.name)
            continue;
        // The count is checked before the command runs, which is what makes the unchecked args[0]
        // and args[1] in the commands valid.
        if (args.size() < c.minArgs || args.size() > c.maxArgs) {
            std::cerr << "faultek-data: неверное число аргументов; нужно: faultek-data " << c.usage << "\n";
            return 2;
        }
        try {
            return c.run(args);
        } catch (const UsageError &e) {
            // A usage error found inside a command gives the same code 2 as a wrong number of
            // arguments, so scripts can tell a bad call from bad data.
            std::cerr << "faultek-data " << name << ": " << oneLine(e.what()) << "\n";
            return 2;
        } catch (const std::exception &e) {
            // Everything else that derives from std::exception ends with code 1, including the
            // invalid_argument errors that cmdHistory throws for its arguments.
            std::cerr << "faultek-data " << name << ": " << oneLine(e.what()) << "\n";
            return 1;
        }
    }
    // Reached only when no name matched, since every path for a matching command returns from
    // inside the loop. The name is user input and is cleaned by oneLine to keep the message on one
    // line.
    std::cerr << "faultek-data: неизвестная команда «" << oneLine(name) << "»; faultek-data help — список команд\n";
    return 2;
}
