#pragma once

#include "platform/db/packet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// A table's saved state built directly, row by row, as a fresh table holds
// it: every record original (status 0), no change log.
class StateBuilder {
public:
    explicit StateBuilder(std::string_view tableName);
    // Values in the order of the table's stored definition; missing ones are null.
    void addRow(std::vector<db::Value> values);
    size_t rowCount() const { return m_packet.recordCount(); }
    // The state of the rows of several builders of one table, one after the
    // other, written from where they are (packed on a few threads).
    static std::string joinedBytes(const std::vector<const StateBuilder *> &parts);
    std::string bytes() const; // the binary data packet

private:
    db::Packet m_packet;
    int m_autoIncColumn = -1;
    int64_t m_maxKey = 0;
};

// The fifteen states of a new snapshot: every table empty but for the null
// reference records (key 1, "<нет>") of the seven reference tables.
std::vector<std::string> newSnapshotStates();

// A living register: locations, categories with their parameters and units,
// failure groups and names, documents, the four suggestion lists, and
// `failures` failures over twenty years with about five parameter values
// each. The same seed gives the same bytes.
std::vector<std::string> demoSnapshotStates(int failures, uint32_t seed = 1);

} // namespace data
