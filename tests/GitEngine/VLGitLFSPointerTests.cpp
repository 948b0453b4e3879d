/*
 * Checks how pointer text is parsed and how the info about an object is judged and archived,
 * without any repository. The pointer cases run through one table in which a missing size marks
 * input that has to be refused. The info cases build their values directly and compare them after
 * a round trip.
 */
#include "GitEngine/VLGitLFSInfo.h"
#include "GitEngine/VLGitLFSPointer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Its first two pairs of digits, 4d and 7a, are the folder names in the storage path expected
// below.
const QByteArray oid = "4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393";

struct PointerCase {
    const char *what;
    QByteArray data;
    std::optional<qint64> size;  // nothing: not a pointer
};

}  // namespace

TEST(VLGitLFSPointer, ReadsWhatGitLFSWritesAndNothingElse)
{
    const QByteArray version = "version https://git-lfs.github.com/spec/v1\n";
    // Most refused entries are a valid pointer with one thing spoiled, so each shows a single
    // rule. The last one is a complete pointer followed by 1,100 bytes, which takes it over the
    // 1,024 bytes that bound a pointer file.
    const PointerCase cases[] = {
        {"a pointer as git-lfs writes it", version + "oid sha256:" + oid + "\nsize 12345\n", 12345},
        {"extension keys before the oid", version + "ext-0-foo sha256:" + oid + "\noid sha256:" + oid + "\nsize 7\n",
         7},
        {"an empty object", version + "oid sha256:" + oid + "\nsize 0\n", 0},
        {"CR LF line ends", "version https://git-lfs.github.com/spec/v1\r\noid sha256:" + oid + "\r\nsize 42\r\n", 42},
        {"no final line end", version + "oid sha256:" + oid + "\nsize 42", 42},
        {"the format's older name", "version https://hawser.github.com/spec/v1\noid sha256:" + oid + "\nsize 3\n", 3},
        {"ordinary file content", "hello, world\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"truncated in the oid", version + "oid sha256:" + oid.left(30), std::nullopt},
        {"truncated before the size", version + "oid sha256:" + oid + "\n", std::nullopt},
        {"size that is no number", version + "oid sha256:" + oid + "\nsize 12a\n", std::nullopt},
        {"negative size", version + "oid sha256:" + oid + "\nsize -1\n", std::nullopt},
        {"keys out of order", version + "size 42\noid sha256:" + oid + "\n", std::nullopt},
        {"another hash", version + "oid sha1:" + oid.left(40) + "\nsize 42\n", std::nullopt},
        {"upper-case digits", version + "oid sha256:" + oid.toUpper() + "\nsize 42\n", std::nullopt},
        {"another version", "version https://example.com/spec/v9\noid sha256:" + oid + "\nsize 42\n", std::nullopt},
        {"too large for a pointer", version + "oid sha256:" + oid + "\nsize 42\n" + QByteArray(1100, 'x'),
         std::nullopt},
    };
    for (const PointerCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<VLGitLFSPointer> pointer = VLGitLFSPointer::fromData(c.data);
        // A mismatch has to end the test here: it is what makes *c.size below valid whenever a
        // pointer was parsed.
        ASSERT_EQ(pointer.has_value(), c.size.has_value());
        if (!pointer)
            continue;
        EXPECT_EQ(pointer->oid(), QString::fromLatin1(oid));
        EXPECT_EQ(pointer->size(), *c.size);
        EXPECT_EQ(pointer->objectPathInStorage(), QStringLiteral("objects/4d/7a/") + QString::fromLatin1(oid));
    }
}

// An object needs both to be local and to have a size above zero. A size of 0 fails even with a
// local file, and 1234 fails without one.
TEST(VLGitLFSInfo, IsValidOnlyForALocalObjectWithContent)
{
    const QByteArray pointer = "version https://git-lfs.github.com/spec/v1\n";
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/store/objects/4d/7a/x"));
    EXPECT_TRUE(VLGitLFSInfo(pointer, 1234, true, file).isValid());
    EXPECT_FALSE(VLGitLFSInfo(pointer, 1234, false, QUrl()).isValid());
    EXPECT_FALSE(VLGitLFSInfo(pointer, 0, true, file).isValid());

    const VLGitLFSInfo info(pointer, 1234, true, file);
    EXPECT_EQ(VLGitLFSInfo::unarchive(info.archive()), info);
    // One more byte of pointer data is enough to make two infos differ, although size, state and
    // file are the same.
    EXPECT_NE(info, VLGitLFSInfo(pointer + "x", 1234, true, file));
}
