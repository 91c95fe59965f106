#pragma once

#include "fielddef.h"
#include "value.h"

#include <cstdint>
#include <functional>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// Record status bits of the data packet.
enum RecordStatus : uint8_t {
    rsOriginal = 0x01, // superseded by a later version
    rsDeleted = 0x02,
    rsNew = 0x04,
    rsModified = 0x08,
    rsUnused = 0x20,
    rsDetailUpdate = 0x40,
};
inline bool isVisibleStatus(uint8_t status)
{
    return (status & 0x23) == 0;
}

// The whole content of one data packet, as close to the bytes as is useful:
// reading then writing a packet gives back the same bytes.
struct Packet {
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 0;
    std::vector<FieldDef> fields; // every descriptor, in order (ADT children included)
    std::vector<PacketProperty> properties; // packet properties in their order
    std::vector<uint8_t> status; // one status byte per record
    // records x fields, record-major. Field state 1 (null) is Value::null(),
    // state 2 (not changed) is Value::unassigned(). Text is UTF-8.
    std::vector<Value> cells;

    size_t recordCount() const { return status.size(); }
    size_t fieldCount() const { return fields.size(); }
    const Value &cell(size_t record, size_t field) const { return cells[record * fields.size() + field]; }
    Value &cell(size_t record, size_t field) { return cells[record * fields.size() + field]; }

    const PacketProperty *property(std::string_view name) const;
    // CHANGE_LOG as triples (record, previous, action); empty when absent.
    std::vector<uint32_t> changeLog() const;
    void setChangeLog(const std::vector<uint32_t> &log); // removes the property when empty
};

// Where a writer takes the cells from when they are not in the packet itself.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual InPlaceValue cell(size_t record, size_t field) const = 0;
    // Bytes the cells will take, roughly and rather more than fewer; 0 when unknown.
    virtual size_t sizeHint() const { return 0; }
    // A source that can write a cell's packet bytes itself (a field of this
    // type, size bytes wide or with a size-byte length) appends them and
    // returns the field state (0 a value, 1 null, 2 not changed); -1 leaves
    // the cell to the writer, through cell().
    virtual int appendCell(std::string &, size_t, size_t, DataType, int) const { return -1; }
    // True when cells may be read from several threads at once and in any
    // order (nothing read changes the source); a writer then packs records
    // in parallel. A source that makes its cells as it is asked keeps false.
    virtual bool concurrentReads() const { return false; }
};

// Where a writer hands a packet's bytes, in order, a piece at a time.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Where a reader puts the cells when they do not go into the packet itself:
// begin once the fields are known, then every cell in record order.
class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void begin(const std::vector<FieldDef> &fields, size_t records) = 0;
    virtual void cell(size_t record, size_t field, InPlaceValue &&v) = 0;
    // A sink may take a large packet's records a stretch at a time on several
    // threads: part(first, count) is the sink of records [first, first +
    // count), made in order on the reader's thread and then filled by one
    // thread each; joinParts() runs once all are filled. When it returns false
    // the reader gives every cell again in one pass, from begin() on.
    virtual bool takesParts() const { return false; }
    virtual CellSink *part(size_t first, size_t count)
    {
        (void)first;
        (void)count;
        return nullptr;
    }
    virtual bool joinParts() { return true; }
};

// Binary form (.cds). Throws PacketError on any malformed input.
Packet readBinaryPacket(std::string_view bytes);
// The same, the cells going to sink; the packet returned holds no cells.
Packet readBinaryPacket(std::string_view bytes, CellSink &sink);
bool isBinaryPacket(std::string_view bytes); // by its signature
// The number of records a binary packet's header gives, read from the header alone.
size_t binaryPacketRecordCount(std::string_view bytes);
std::string writeBinaryPacket(const Packet &packet);
// The packet's header, fields, properties and statuses with the cells from elsewhere.
std::string writeBinaryPacket(const Packet &packet, const CellSource &cells);
// The same bytes handed to sink a block of records at a time, never held
// whole. When cells allows concurrent reads, large packets are packed on a
// few threads at once while sink takes the blocks packed before (nothing may
// change the cells until this returns). What sink throws comes out.
void writeBinaryPacket(const Packet &packet, const CellSource &cells, ByteSink &sink);

// A binary packet made a record at a time, each record encoded as it comes,
// so that a packet too large to hold as values first is never held so: the
// same bytes as writeBinaryPacket of the packet with those records.
class PacketBuilder {
public:
    explicit PacketBuilder(std::vector<FieldDef> fields);
    // Values in field order; missing ones are null. Throws PacketError when a
    // value does not fit its field.
    void addRecord(uint8_t status, const std::vector<Value> &values);
    size_t recordCount() const { return m_records; }
    // The whole packet with these properties; the builder is empty after.
    std::string take(const std::vector<PacketProperty> &properties);

private:
    Packet m_head; // the fields only
    std::vector<size_t> m_stored;
    std::vector<uint32_t> m_words;
    std::deque<std::string> m_pieces; // the records' bytes, in order
    size_t m_records = 0;
};

// XML form. Throws PacketError on malformed input.
Packet readXmlPacket(std::string_view bytes);
std::string writeXmlPacket(const Packet &packet);
// The plain form holds Windows-1251 text; the UTF-8 form declares its encoding.
enum class XmlEncoding { Ansi, Utf8 };
std::string writeXmlPacket(const Packet &source, XmlEncoding encoding);

// One record's cells in the binary packet's own encoding: the field-state
// bitmap (two bits a field: 0 a value, 1 null, 2 not changed) then the
// values, for the fields that are not transient. A field whose assigned flag
// is false is written as not changed. Throws PacketError when a value does
// not fit its field.
std::string encodeRecordCells(const std::vector<FieldDef> &fields, const std::vector<Value> &values,
                              const std::vector<bool> &assigned);
// The same for a whole row read in place (every field assigned, as valueAt
// gives it), with no copy of its values.
std::string encodeRowCells(const std::vector<FieldDef> &fields, const std::function<InPlaceValue(size_t)> &valueAt);
// Reads them back into one value per field (transient ones null and not
// assigned); "not changed" reads as not assigned. Text values borrow from
// bytes. Throws PacketError naming the offset when bytes do not hold exactly
// such a record.
void decodeRecordCells(const std::vector<FieldDef> &fields, std::string_view bytes, std::vector<Value> &values,
                       std::vector<bool> &assigned);

// Reads either form, telling them apart by the signature.
Packet readPacket(std::string_view bytes);

// Fills in the blobs that a modified record version keeps from the version it
// replaced (stored as "not changed"), from that version, chains included.
void resolveInheritedBlobs(Packet &packet);

// The packet with its history merged: only the visible records, each with
// status 0, fields left "not changed" resolved, and no CHANGE_LOG.
Packet compactPacket(const Packet &source);

} // namespace db
