/*
 * Patches stat fields inside the bytes of a git index file, without libgit2's index code. The
 * write takes the lock file first, then reads the index and checks that it is still the one the
 * caller saw, patches it in memory, renews the trailing checksum, fills the lock file and renames
 * it over the index. Until that rename the index is not touched, so an earlier exit simply means
 * no refresh. The entry walk parses unchanged entries too, since an entry's start follows from the
 * length of the one before.
 */
#include "VLGitIndexRefresh.h"

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr size_t checksumSize = 20;    // SHA-1, the only object format libgit2 1.5 reads
// Ten 4-byte fields, a 20-byte id and 2 bytes of flags: 40 + 20 + 2 = 62.
constexpr size_t entryFixedSize = 62;  // stat data, mode, id, flags
constexpr uint16_t extendedFlag = 0x4000;
constexpr uint16_t skipWorkTreeFlag = 0x4000;  // of the extended flags
constexpr uint16_t intentToAddFlag = 0x2000;   // of the extended flags

uint32_t readBig32(const char *bytes)
{
    // Read as unsigned: a plain char of 0x80 or more may be negative, and its sign would spread
    // over the higher bytes.
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint16_t readBig16(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return uint16_t((b[0] << 8) | b[1]);
}

void writeBig32(char *bytes, uint64_t value)
{
    const auto truncated = uint32_t(value);  // the index keeps the low 32 bits, as git does
    bytes[0] = char(truncated >> 24);
    bytes[1] = char(truncated >> 16);
    bytes[2] = char(truncated >> 8);
    bytes[3] = char(truncated);
}

bool readWholeFile(int descriptor, std::string *contents)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    contents->resize(size_t(info.st_size));
    size_t done = 0;
    while (done < contents->size()) {
        const ssize_t got = ::read(descriptor, contents->data() + done, contents->size() - done);
        // Zero means the file ended before the size fstat gave, so a file that shrank meanwhile is
        // a failure and not a buffer with a zeroed tail.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool writeWholeFile(int descriptor, const std::string &contents)
{
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t put = ::write(descriptor, contents.data() + done, contents.size() - done);
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// The lock file, removed unless it became the index.
struct Lock {
    std::string path;
    int descriptor = -1;
    bool committed = false;
    // Unlinking depends on an open descriptor: when the exclusive create failed, the lock file
    // belongs to another process and must stay.
    ~Lock()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (!committed && descriptor >= 0)
            ::unlink(path.c_str());
    }
};

// Patches the entries of an index file's bytes; false when the file is not one this understands.
bool patchEntries(std::string *bytes, const std::unordered_map<std::string_view, const struct stat *> &updates,
                  const struct stat &oldIndexInfo, size_t *patched)
{
    *patched = 0;
    // The header takes 12 bytes: signature, version and entry count, 4 each. Positions below are
    // checked against end, which excludes the checksum, so an entry that runs into it makes the
    // whole patch fail.
    if (bytes->size() < 12 + checksumSize || bytes->compare(0, 4, "DIRC") != 0)
        return false;
    const uint32_t version = readBig32(bytes->data() + 4);
    const uint32_t count = readBig32(bytes->data() + 8);
    if (version < 2 || version > 4)
        return false;
    const size_t end = bytes->size() - checksumSize;
    size_t offset = 12;
    std::string path;  // the previous path, for version 4's prefix compression
    for (uint32_t index = 0; index < count; ++index) {
        if (offset + entryFixedSize > end)
            return false;
        char *entry = bytes->data() + offset;
        const uint16_t flags = readBig16(entry + 60);
        uint16_t extended = 0;
        size_t pathOffset = offset + entryFixedSize;
        if ((flags & extendedFlag) && version >= 3) {
            if (pathOffset + 2 > end)
                return false;
            extended = readBig16(bytes->data() + pathOffset);
            pathOffset += 2;
        }
        size_t next = 0;
        if (version == 4) {
            // The number of bytes to drop from the previous path, then the rest of this one.
            size_t cursor = pathOffset;
            if (cursor >= end)
                return false;
            unsigned char byte = static_cast<unsigned char>((*bytes)[cursor++]);
            uint64_t strip = byte & 127;
            while (byte & 128) {
                if (cursor >= end)
                    return false;
                byte = static_cast<unsigned char>((*bytes)[cursor++]);
                // One is added before each shift, so no number has two encodings: the bytes 0x80
                // 0x00 give ((0 + 1) << 7) | 0 = 128, while 0x05 alone gives 5.
                strip = ((strip + 1) << 7) | (byte & 127);
            }
            const size_t terminator = bytes->find('\0', cursor);
            if (strip > path.size() || terminator == std::string::npos || terminator >= end)
                return false;
            // After "src/main.c", a strip of 6 and the rest "util.c" give "src/util.c". The path
            // is kept up for entries without an update too, since the next one builds on it.
            path.resize(path.size() - size_t(strip));
            path.append(*bytes, cursor, terminator - cursor);
            next = terminator + 1;
        } else {
            const size_t terminator = bytes->find('\0', pathOffset);
            if (terminator == std::string::npos || terminator >= end)
                return false;
            // Without extended flags, a path of 9 bytes gives 62 + 9 + 8 = 79, rounded down to 72,
            // so one NUL; 10 bytes give 80, which stays 80, so eight NULs.
            path.assign(*bytes, pathOffset, terminator - pathOffset);
            // Padded with one to eight NULs to a multiple of eight bytes.
            next = offset + ((pathOffset - offset + path.size() + 8) & ~size_t(7));
        }
        if (next > end)
            return false;

        const int stage = (flags >> 12) & 3;
        const auto update = updates.find(path);
        // An entry in conflict, marked skip-worktree or intent-to-add gets no stat data even when
        // an update names it; it goes through the racy check instead.
        if (update != updates.end() && stage == 0 && !(extended & (skipWorkTreeFlag | intentToAddFlag))) {
            const struct stat &info = *update->second;
            writeBig32(entry + 0, uint64_t(info.st_ctim.tv_sec));
            writeBig32(entry + 4, uint64_t(info.st_ctim.tv_nsec));
            writeBig32(entry + 8, uint64_t(info.st_mtim.tv_sec));
            writeBig32(entry + 12, uint64_t(info.st_mtim.tv_nsec));
            writeBig32(entry + 16, uint64_t(info.st_dev));
            writeBig32(entry + 20, uint64_t(info.st_ino));
            writeBig32(entry + 28, uint64_t(info.st_uid));
            writeBig32(entry + 32, uint64_t(info.st_gid));
            writeBig32(entry + 36, uint64_t(info.st_size));
            ++*patched;
        } else {
            // Racily clean in the old file: changed within its timestamp, so its stat data cannot
            // tell. A newer index file would make it look clean; a cleared size keeps it compared.
            const uint32_t seconds = readBig32(entry + 8);
            const uint32_t nanoseconds = readBig32(entry + 12);
            const auto indexSeconds = uint32_t(oldIndexInfo.st_mtim.tv_sec);
            const auto indexNanoseconds = uint32_t(oldIndexInfo.st_mtim.tv_nsec);
            if (seconds > indexSeconds || (seconds == indexSeconds && nanoseconds >= indexNanoseconds))
                writeBig32(entry + 36, 0);
        }
        offset = next;
    }
    return true;
}

}  // namespace

bool VLGitIndexRefresh::optionalLocksAllowed()
{
    const char *value = std::getenv("GIT_OPTIONAL_LOCKS");
    return !value || std::strcmp(value, "0") != 0;
}

bool VLGitIndexRefresh::write(const std::string &indexPath, const git_oid &checksum, const std::vector<Update> &updates)
{
    if (updates.empty() || !optionalLocksAllowed())
        return false;
    Lock lock;
    lock.path = indexPath + ".lock";
    lock.descriptor = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (lock.descriptor < 0)
        return false;  // another process holds the index: the refresh is not worth a wait

    // Read after the lock is taken: a process that honours the lock cannot replace the index
    // between the checksum test and the rename.
    const int indexDescriptor = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (indexDescriptor < 0)
        return false;
    std::string bytes;
    struct stat indexInfo;
    const bool read = fstat(indexDescriptor, &indexInfo) == 0 && readWholeFile(indexDescriptor, &bytes);
    ::close(indexDescriptor);
    if (!read || bytes.size() < checksumSize
        || std::memcmp(bytes.data() + bytes.size() - checksumSize, checksum.id, checksumSize) != 0)
        return false;  // changed since the status read it

    // Keys and values point into updates, which outlives the map. Of two updates for one path the
    // first is kept.
    std::unordered_map<std::string_view, const struct stat *> byPath;
    byPath.reserve(updates.size());
    for (const Update &update : updates)
        byPath.emplace(update.path, &update.info);
    size_t patched = 0;
    if (!patchEntries(&bytes, byPath, indexInfo, &patched) || patched == 0)
        return false;
    const QByteArray sum = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), qsizetype(bytes.size() - checksumSize)), QCryptographicHash::Sha1);
    std::memcpy(bytes.data() + bytes.size() - checksumSize, sum.constData(), checksumSize);

    // The umask may have narrowed the mode at creation; as this file is to take the index's place,
    // it gets the index's permission bits.
    if (::fchmod(lock.descriptor, indexInfo.st_mode & 07777) != 0 || !writeWholeFile(lock.descriptor, bytes))
        return false;
    // Closed by hand because a delayed write error may show up here, and such a file must not
    // become the index. The descriptor becomes -1 either way, so that the destructor does not
    // close a number another thread may have been given since.
    if (::close(lock.descriptor) != 0) {
        lock.descriptor = -1;
        ::unlink(lock.path.c_str());
        return false;
    }
    lock.descriptor = -1;
    // The rename swaps the whole file at once: a reader opens either the old index or the new one.
    if (::rename(lock.path.c_str(), indexPath.c_str()) != 0) {
        ::unlink(lock.path.c_str());
        return false;
    }
    lock.committed = true;
    return true;
}
