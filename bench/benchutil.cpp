/*
 * Measures the process's memory through Linux's /proc and glibc's allocator, prints the benches'
 * timing lines and finds a packet size by walking the length-prefixed blocks of a snapshot.
 */
#include "benchutil.h"

#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace bench {

size_t residentBytes()
{
    std::ifstream f("/proc/self/statm");
    size_t pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

size_t heldResidentBytes()
{
    malloc_trim(0);
    return residentBytes();
}

size_t allocatedBytes()
{
    const struct mallinfo2 m = mallinfo2();
    // Large blocks that glibc maps separately are missing from uordblks, so hblkhd is added.
    return m.uordblks + m.hblkhd;
}

size_t peakResidentBytes()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    // The kernel gives this peak in kB, so "VmHWM: 2048 kB" returns 2,097,152.
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

void report(const std::string &what, double engineMs, double referenceMs)
{
    std::printf("%-52s engine %10.1f ms   sqlite %10.1f ms   ratio %6.2f\n", what.c_str(), engineMs, referenceMs,
                referenceMs > 0 ? engineMs / referenceMs : 0.0);
    std::fflush(stdout);
}

size_t packetBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    size_t last = 0;
    for (int k = 0; k < 15; ++k) {
        unsigned char len[4];
        if (!file.read(reinterpret_cast<char *>(len), 4))
            return 0;
        // Lengths are little-endian: bytes 10 27 00 00 in hex give 10000, and the seek skips that
        // many bytes to the next length.
        last = size_t(len[0]) | size_t(len[1]) << 8 | size_t(len[2]) << 16 | size_t(len[3]) << 24;
        file.seekg(std::streamoff(last), std::ios::cur);
    }
    return last;
}

} // namespace bench
