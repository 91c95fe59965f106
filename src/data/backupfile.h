#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// A backup of the snapshot kept small: the snapshot's blocks repeat the
// states before them, so its content is only the last block (every state
// once) and the blocks' lengths; that content is compressed with zstd.
//
//   a zstd skippable frame: "faultek snapshot backup 1\n", u32 block count,
//                           u32 L(k) of each block, all little-endian
//   a zstd frame:           the last block's L(count) bytes, with the
//                           frame's own checksum of them
//
// The snapshot comes back byte for byte: block k is L(k) and the first L(k)
// bytes of the content. `zstd -d` gives the content itself.

// True when the bytes begin a compressed backup (a snapshot cannot begin
// so: its first length would be negative).
bool isCompressedBackup(std::string_view head);
// Enough of a file's start for isCompressedBackup.
constexpr size_t kBackupHeadBytes = 8 + 26;

// Compresses the states as they come, on the compressor's own threads.
class BackupCompressor {
public:
    BackupCompressor();
    ~BackupCompressor();
    BackupCompressor(const BackupCompressor &) = delete;
    BackupCompressor &operator=(const BackupCompressor &) = delete;

    // The next state; false when the compressor failed (then nothing more is done).
    bool add(std::string_view state);
    // The whole backup file's bytes; empty when compression failed.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> m_ctx;
    std::vector<uint32_t> m_lengths;
    uint64_t m_total = 0;
    std::string m_packed;
    bool m_failed = false;
};

// A backup read back: the blocks' lengths and the content (the last block).
struct UnpackedBackup {
    std::vector<uint32_t> lengths;
    std::string content;
    std::string error; // non-empty: why it cannot be read (Russian, UTF-8)

    size_t count() const { return lengths.size(); }
    std::string_view state(size_t k) const
    {
        const uint32_t from = k == 0 ? 0 : lengths[k - 1];
        return std::string_view(content).substr(from, lengths[k] - from);
    }
    // The size of the snapshot it restores.
    uint64_t snapshotBytes() const;
};

// Unpacks a whole backup file's bytes. Nothing is allocated for more than the
// header says, and the header may say at most `maxContent` bytes of content
// and `maxBlocks` blocks: a file that would unpack to more is refused.
UnpackedBackup unpackBackup(std::string_view file, uint64_t maxContent, size_t maxBlocks);

} // namespace data
