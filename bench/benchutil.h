#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

class Stopwatch {
public:
    Stopwatch()
        : m_start(std::chrono::steady_clock::now())
    {
    }
    double ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Resident memory of this process in bytes.
size_t residentBytes();
// The same after the allocator has handed its free pages back, so that what
// is counted is what the process holds, not what an earlier step freed.
size_t heldResidentBytes();
// Bytes the allocator has handed out and not had back.
size_t allocatedBytes();
size_t peakResidentBytes();

void report(const std::string &what, double engineMs, double referenceMs);

// The tables' packets in a snapshot: its last cumulative block holds them
// all; 0 when the file cannot be read.
size_t packetBytes(const std::string &path);

} // namespace bench
