/*
 * Maps a git index file and builds a small table of offsets into it, so that an entry is decoded
 * from the mapped bytes only when asked for. read maps the file and hands it to parse, which
 * checks bounds, order and extensions and gives up on the whole file at what it does not accept,
 * except that a malformed cached tree is merely dropped. The accessors rely on those checks and
 * make none of their own, so a position has to be below count().
 */
#include "VLGitMappedIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t checksumSize = 20;    // SHA-1, the only object format libgit2 1.5 reads
constexpr size_t headerSize = 12;      // "DIRC", version, entry count
constexpr size_t entryFixedSize = 62;  // stat data, mode, id, flags
constexpr uint16_t extendedFlag = 0x4000;
constexpr uint16_t stageMask = 0x3000;
constexpr uint16_t skipWorktreeFlag = 0x4000;  // of the extended flags
constexpr uint16_t knownExtendedFlags = 0x6000;

uint32_t big32(const unsigned char *b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint16_t big16(const unsigned char *b)
{
    return uint16_t((b[0] << 8) | b[1]);
}

// A decimal number of the cached tree extension, up to the terminator; false when malformed.
bool decimal(const unsigned char *&cursor, const unsigned char *end, char terminator, long *out)
{
    bool negative = false;
    if (cursor < end && *cursor == '-') {
        negative = true;
        ++cursor;
    }
    long value = 0;
    const unsigned char *start = cursor;
    // Stopping once the value reaches 100000000 keeps it from overflowing: nine digits still fit,
    // and a tenth is left standing where the terminator should be and fails the check below.
    while (cursor < end && *cursor >= '0' && *cursor <= '9' && value < 100000000)
        value = value * 10 + (*cursor++ - '0');
    if (cursor == start || cursor >= end || *cursor != terminator)
        return false;
    ++cursor;
    *out = negative ? -value : value;
    return true;
}

}  // namespace

std::unique_ptr<const VLGitMappedIndex> VLGitMappedIndex::read(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat info;
    void *mapped = MAP_FAILED;
    // The smallest file accepted holds a header and a checksum, 32 bytes, so parse can read both
    // without checking. The mapping outlives the descriptor, which is closed right after.
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) >= headerSize + checksumSize)
        mapped = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return nullptr;
    std::unique_ptr<VLGitMappedIndex> index(new VLGitMappedIndex());
    index->bytes = static_cast<const unsigned char *>(mapped);
    index->size = size_t(info.st_size);
    // The object already owns the mapping, so returning here unmaps it in the destructor.
    if (!index->parse())
        return nullptr;
    return index;
}

VLGitMappedIndex::~VLGitMappedIndex()
{
    if (bytes)
        munmap(const_cast<unsigned char *>(bytes), size);
}

bool VLGitMappedIndex::parse()
{
    if (std::memcmp(bytes, "DIRC", 4) != 0)
        return false;
    const uint32_t version = big32(bytes + 4);
    const uint32_t count = big32(bytes + 8);
    if (version < 2 || version > 4)
        return false;
    const size_t end = size - checksumSize;
    std::memcpy(trailer, bytes + end, checksumSize);
    // An entry takes at least 63 bytes, its fixed fields and a NUL, so a count the file could not
    // hold is refused before memory is reserved for it.
    if (count > (end - headerSize) / (entryFixedSize + 1))
        return false;
    entries.reserve(count);

    size_t offset = headerSize;
    size_t previousLength = 0;  // version 4: the previous path, which this one starts from
    for (uint32_t index = 0; index < count; ++index) {
        if (offset + entryFixedSize > end)
            return false;
        const uint16_t flags = big16(bytes + offset + 60);
        uint16_t extended = 0;
        size_t pathOffset = offset + entryFixedSize;
        if (flags & extendedFlag) {
            if (version < 3 || pathOffset + 2 > end)
                return false;
            extended = big16(bytes + pathOffset);
            // A flag bit unknown here could change what the entry means, so it refuses the whole
            // file.
            if (extended & ~knownExtendedFlags)
                return false;
            pathOffset += 2;
        }
        size_t next = 0;
        Entry entry{};
        entry.offset = uint32_t(offset);
        if (version == 4) {
            size_t cursor = pathOffset;
            if (cursor >= end)
                return false;
            unsigned char byte = bytes[cursor++];
            // How many bytes to drop from the end of the previous path, seven bits to a byte, the
            // high bit meaning that more follow. Each further byte adds one before shifting, so
            // the bytes 0x80 0x00 give 128, not 0.
            uint64_t strip = byte & 127;
            while (byte & 128) {
                // The limit stops a long run of continuation bytes before the shift can overflow.
                if (cursor >= end || strip > (uint64_t(1) << 32))
                    return false;
                byte = bytes[cursor++];
                strip = ((strip + 1) << 7) | (byte & 127);
            }
            const auto *terminator = static_cast<const unsigned char *>(std::memchr(bytes + cursor, 0, end - cursor));
            if (!terminator || strip > previousLength)
                return false;
            const size_t kept = previousLength - size_t(strip);
            // The previous path and its NUL end the buffer; the first entry has neither. After
            // src/a.c, a strip of 3 and the suffix b.c keep 4 bytes and give src/b.c.
            const size_t previousStart = v4Paths.size() - previousLength - (index ? 1 : 0);
            entry.pathOffset = uint32_t(v4Paths.size());
            // The kept prefix is copied before the buffer may grow.
            const std::string prefix = v4Paths.substr(previousStart, kept);
            v4Paths.append(prefix);
            v4Paths.append(reinterpret_cast<const char *>(bytes + cursor), size_t(terminator - (bytes + cursor)));
            entry.length = uint32_t(v4Paths.size() - entry.pathOffset);
            v4Paths.push_back('\0');
            previousLength = entry.length;
            next = size_t(terminator - bytes) + 1;
        } else {
            // The length comes from the NUL, since the length field in the flags cannot hold more
            // than 4095.
            const auto *terminator =
                static_cast<const unsigned char *>(std::memchr(bytes + pathOffset, 0, end - pathOffset));
            if (!terminator)
                return false;
            // With 62 fixed bytes, a 1-byte path makes the entry 64 bytes long with one NUL, and a
            // 10-byte path makes it 80 with eight.
            entry.pathOffset = uint32_t(pathOffset);
            entry.length = uint32_t(terminator - (bytes + pathOffset));
            // Padded with one to eight NULs to a multiple of eight bytes.
            next = offset + ((pathOffset - offset + entry.length + 8) & ~size_t(7));
        }
        if (next > end || entry.length == 0)
            return false;
        if (flags & stageMask)
            conflicts.push_back(entries.size());
        if (extended & skipWorktreeFlag)
            skipWorktree = true;
        entries.push_back(entry);
        offset = next;
    }
    // Set only after the last append, since growing v4Paths may move its bytes; path() cannot be
    // used before this.
    pathBase = version == 4 ? v4Paths.data() : reinterpret_cast<const char *>(bytes);

    // Sorted by path, then stage, as git writes them; lookups depend on it.
    for (size_t position = 1; position < entries.size(); ++position) {
        // Bytes compare as unsigned, the order git sorts by. The same path may repeat only with a
        // rising stage, such as 1, 2, 3 for a conflict.
        const int order = path(position - 1).compare(path(position));
        if (order > 0 || (order == 0 && stage(position - 1) >= stage(position)))
            return false;
    }

    // Extensions: a signature, a size, the data. One whose signature starts with a capital letter
    // may be passed over; any other changes what the entries mean.
    while (offset + 8 <= end) {
        const unsigned char *signature = bytes + offset;
        const uint32_t length = big32(bytes + offset + 4);
        // Subtracting on the right keeps a huge length from wrapping a sum; the 8 bytes are
        // already known to fit.
        if (length > end - offset - 8)
            return false;
        if (std::memcmp(signature, "TREE", 4) == 0) {
            if (!parseCachedTrees(bytes + offset + 8, length))
                cachedTrees.clear();  // only an aid: entries are compared without it
        } else if (signature[0] < 'A' || signature[0] > 'Z') {
            return false;
        }
        offset += 8 + size_t(length);
    }
    return offset == end;
}

bool VLGitMappedIndex::parseCachedTrees(const unsigned char *data, size_t length)
{
    // Each node: its name, its entry count (-1 when invalid), its number of subtrees, and its tree
    // when valid; its subtrees follow it.
    const unsigned char *cursor = data;
    const unsigned char *end = data + length;
    struct Open {
        std::string folder;
        long remaining;
    };
    // The chain of folders from the top to the current one, each with the number of its subtrees
    // still to come.
    std::vector<Open> open;
    bool first = true;
    while (cursor < end) {
        const auto *terminator = static_cast<const unsigned char *>(std::memchr(cursor, 0, size_t(end - cursor)));
        if (!terminator)
            return false;
        const std::string_view name(reinterpret_cast<const char *>(cursor), size_t(terminator - cursor));
        cursor = terminator + 1;
        long entryCount = 0;
        long subtrees = 0;
        if (!decimal(cursor, end, ' ', &entryCount) || !decimal(cursor, end, '\n', &subtrees) || subtrees < 0)
            return false;
        std::string folder;
        if (first) {
            if (!name.empty())
                return false;
            first = false;
        } else {
            // Folders whose subtrees have all been read are closed first. After the top (2
            // subtrees), src (1) and ui (0), a node named tests closes ui and src and becomes the
            // top's second child.
            while (!open.empty() && open.back().remaining == 0)
                open.pop_back();
            if (open.empty() || name.empty())
                return false;
            --open.back().remaining;
            folder = open.back().folder.empty() ? std::string(name) : open.back().folder + '/' + std::string(name);
        }
        // An invalid node has no id in the data but is still opened below, since its subtrees may
        // be valid and need its name.
        if (entryCount >= 0) {
            if (size_t(end - cursor) < checksumSize)
                return false;
            git_oid id;
            std::memcpy(id.id, cursor, checksumSize);
            cursor += checksumSize;
            cachedTrees.emplace_back(folder, id);
        }
        open.push_back({std::move(folder), subtrees});
    }
    // The binary search in cachedTree needs byte order, which differs from parents-first order: a,
    // a/b, a.c sorts to a, a.c, a/b.
    std::sort(cachedTrees.begin(), cachedTrees.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return true;
}

git_index_entry VLGitMappedIndex::entry(size_t position) const
{
    const unsigned char *fields = bytes + entries[position].offset;
    git_index_entry made{};
    made.ctime.seconds = int32_t(big32(fields + 0));
    made.ctime.nanoseconds = big32(fields + 4);
    made.mtime.seconds = int32_t(big32(fields + 8));
    made.mtime.nanoseconds = big32(fields + 12);
    made.dev = big32(fields + 16);
    made.ino = big32(fields + 20);
    made.mode = big32(fields + 24);
    made.uid = big32(fields + 28);
    made.gid = big32(fields + 32);
    made.file_size = big32(fields + 36);
    std::memcpy(made.id.id, fields + 40, checksumSize);
    made.flags = big16(fields + 60);
    made.flags_extended = extendedFlags(position);
    // For version 4 this points into v4Paths, otherwise into the mapping; either way it is valid
    // only while the index lives.
    made.path = pathBase + entries[position].pathOffset;
    return made;
}

uint32_t VLGitMappedIndex::mode(size_t position) const
{
    return big32(bytes + entries[position].offset + 24);
}

int VLGitMappedIndex::stage(size_t position) const
{
    return (big16(bytes + entries[position].offset + 60) & stageMask) >> 12;
}

uint16_t VLGitMappedIndex::extendedFlags(size_t position) const
{
    const unsigned char *fields = bytes + entries[position].offset;
    // The second flag word is there only when the extended bit is set; without it those bytes
    // belong to the path.
    return (big16(fields + 60) & extendedFlag) ? big16(fields + entryFixedSize) : 0;
}

size_t VLGitMappedIndex::lowerBound(std::string_view wanted) const
{
    size_t low = 0;
    size_t high = entries.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (path(middle) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

size_t VLGitMappedIndex::find(std::string_view wanted, int wantedStage) const
{
    // Stages rise strictly within a path, so this looks at no more than four entries of it.
    for (size_t position = lowerBound(wanted); position < entries.size() && path(position) == wanted; ++position) {
        if (stage(position) == wantedStage)
            return position;
    }
    return entries.size();
}

const git_oid *VLGitMappedIndex::cachedTree(std::string_view folder) const
{
    const auto found = std::lower_bound(cachedTrees.begin(), cachedTrees.end(), folder,
                                        [](const auto &tree, std::string_view wanted) { return tree.first < wanted; });
    return found != cachedTrees.end() && found->first == folder ? &found->second : nullptr;
}
