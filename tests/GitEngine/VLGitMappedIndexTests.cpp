/*
 * Reads git index files with VLGitMappedIndex and compares the result with what command-line git
 * lists for the same repository. Both sides are brought into one text form per entry, so a single
 * vector comparison covers mode, id, stage, path and order. Repositories are built to hit the
 * format's hard spots: long shared prefixes, an overlong path, extended flags, conflicts and
 * cached trees. Damaged copies of a good index then show what is refused.
 */
#include "GitEngine/VLGitMappedIndex.h"

#include "GitEngineTestSupport.h"
#include "GitFixture.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "mode id stage\tpath" for every entry, as git lists them.
std::vector<std::string> gitEntries(const GitFixture &repository)
{
    // With -z git ends each entry with a NUL and leaves paths unquoted, so they can be compared
    // byte for byte. The split yields an empty piece after the last NUL, which the loop drops.
    const QByteArray listed = repository.git(args({"ls-files", "--stage", "-z"})).output;
    std::vector<std::string> entries;
    for (const QByteArray &entry : listed.split('\0')) {
        if (!entry.isEmpty())
            entries.push_back(entry.toStdString());
    }
    return entries;
}

// Besides building the list, this checks for each entry that looking up its path and stage leads
// back to its position. In a conflict several entries share a path, and only the stage tells them
// apart.
std::vector<std::string> readEntries(const VLGitMappedIndex &index)
{
    std::vector<std::string> entries;
    for (size_t position = 0; position < index.count(); ++position) {
        const git_index_entry entry = index.entry(position);
        char id[GIT_OID_HEXSZ + 1];
        git_oid_tostr(id, sizeof id, &entry.id);
        // The mode is printed in octal with six digits, giving 100644 for a plain file. The path
        // is appended after the last arg() call, so a percent sign in it is not taken for a
        // placeholder and its bytes are not converted.
        entries.push_back(QStringLiteral("%1 %2 %3\t")
                              .arg(entry.mode, 6, 8, QLatin1Char('0'))
                              .arg(QLatin1String(id))
                              .arg(index.stage(position))
                              .toStdString()
                          + std::string(index.path(position)));
        EXPECT_EQ(std::string(entry.path), std::string(index.path(position)));
        EXPECT_EQ(index.find(index.path(position), index.stage(position)), position);
    }
    return entries;
}

std::string indexPath(const GitFixture &repository)
{
    return QFile::encodeName(repository.filePath(QStringLiteral(".git/index"))).toStdString();
}

class MappedIndexTest : public ::testing::Test {
protected:
    TempDir temp;

    // Paths that share long prefixes (what version 4 compresses), a folder beside a file that sorts
    // between it and its contents, and one path longer than the 4,095 bytes the entry's length
    // field holds.
    GitFixture makeRepository(const QString &name) const
    {
        // Git sorts by bytes, and '.' comes before '/', which comes before 'b'. So src/a.txt,
        // src/a/b.txt and src/ab.txt follow each other in this order, and a search for the folder
        // src/a lands among them without a match.
        const GitFixture repository = GitFixture::init(temp.filePath(name));
        repository.commit(QStringLiteral("base"),
                          {{QStringLiteral("src/a.txt"), "a\n"},
                           {QStringLiteral("src/a/b.txt"), "b\n"},
                           {QStringLiteral("src/ab.txt"), "ab\n"},
                           {QStringLiteral("top.txt"), "top\n"}});
        QString longPath;
        // Each folder name contains the length reached so far, so no two are alike: the first ends
        // in 0 and is 28 characters long with its slash, the next ends in 28.
        while (longPath.size() < 4200)
            longPath += QStringLiteral("a-rather-long-folder-name-%1/").arg(longPath.size());
        longPath += QStringLiteral("file.txt");
        // The long path goes straight into the index with an existing blob's id. No such file has
        // to be created, which a file system might refuse at this length.
        const QString blob = repository.git(args({"rev-parse", "HEAD:top.txt"})).text();
        repository.gitWithInput(args({"update-index", "--add", "--index-info"}),
                                QStringLiteral("100755 %1 0\t%2\n").arg(blob, longPath).toUtf8());
        return repository;
    }
};

TEST_F(MappedIndexTest, ReadsTheEntriesOfEveryIndexVersionGitWrites)
{
    for (const char *version : {"2", "3", "4"}) {
        SCOPED_TRACE(std::string("version ") + version);
        const GitFixture repository = makeRepository(QStringLiteral("v") + QString::fromLatin1(version));
        repository.writeFile(QStringLiteral("intent.txt"), "intent\n");
        // Version 2 has no room for extended flags, so intent.txt stays untracked in that round.
        // For version 3 the flag is needed before the version is set, because git writes version 2
        // instead when no entry has one.
        if (std::string(version) != "2")
            repository.git(args({"add", "-N", "--", "intent.txt"}));  // an extended flag
        repository.git(args({"update-index", "--index-version", version}));

        const auto index = VLGitMappedIndex::read(indexPath(repository));
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(readEntries(*index), gitEntries(repository));
        EXPECT_FALSE(index->hasConflicts());
        // find() reports a miss by returning count(), the position after the last entry.
        EXPECT_EQ(index->find("src/a"), index->count()) << "a folder is no entry";
        if (std::string(version) != "2") {
            const size_t intent = index->find("intent.txt");
            ASSERT_LT(intent, index->count());
            EXPECT_EQ(index->extendedFlags(intent), GIT_INDEX_ENTRY_INTENT_TO_ADD);
        }
    }
}

TEST_F(MappedIndexTest, ReadsTheCachedTreesAndTheStagesOfAConflict)
{
    const GitFixture repository = makeRepository(QStringLiteral("repository"));
    // makeRepository staged the long path after its commit, which left the root without a valid
    // cached tree. Committing makes git record the trees again.
    repository.git(args({"commit", "--quiet", "-m", "long path"}));
    const auto clean = VLGitMappedIndex::read(indexPath(repository));
    ASSERT_NE(clean, nullptr);
    auto hex = [](const git_oid *id) {
        char text[GIT_OID_HEXSZ + 1];
        git_oid_tostr(text, sizeof text, id);
        return QString::fromLatin1(text);
    };
    // The empty path stands for the root tree.
    ASSERT_NE(clean->cachedTree({}), nullptr);
    EXPECT_EQ(hex(clean->cachedTree({})), repository.git(args({"rev-parse", "HEAD^{tree}"})).text());
    ASSERT_NE(clean->cachedTree("src/a"), nullptr);
    EXPECT_EQ(hex(clean->cachedTree("src/a")), repository.git(args({"rev-parse", "HEAD:src/a"})).text());
    EXPECT_EQ(clean->cachedTree("src/a.txt"), nullptr);

    // A staged change no longer names the trees of the folders above it.
    repository.writeFile(QStringLiteral("src/a/b.txt"), "changed\n");
    repository.git(args({"add", "--", "src/a/b.txt"}));
    const QString blob = repository.git(args({"rev-parse", "HEAD:top.txt"})).text();
    // Mode 0 removes the entry of top.txt, then stages 1 and 3 are added without a stage 2. That
    // is a file present in the common ancestor and on their side but not on ours.
    repository.gitWithInput(args({"update-index", "--index-info"}),
                            QStringLiteral("0 %1 0\ttop.txt\n100644 %2 1\ttop.txt\n100644 %2 3\ttop.txt\n")
                                .arg(QStringLiteral("0000000000000000000000000000000000000000"), blob)
                                .toUtf8());
    const auto conflicted = VLGitMappedIndex::read(indexPath(repository));
    ASSERT_NE(conflicted, nullptr);
    EXPECT_EQ(readEntries(*conflicted), gitEntries(repository));
    EXPECT_TRUE(conflicted->hasConflicts());
    EXPECT_EQ(conflicted->find("top.txt", 0), conflicted->count());
    EXPECT_LT(conflicted->find("top.txt", 1), conflicted->count());
    EXPECT_EQ(conflicted->find("top.txt", 2), conflicted->count());
    EXPECT_LT(conflicted->find("top.txt", 3), conflicted->count());
    // The root is an ancestor of both changed paths and src/a of one, so neither may still offer a
    // tree id.
    EXPECT_EQ(conflicted->cachedTree({}), nullptr);
    EXPECT_EQ(conflicted->cachedTree("src/a"), nullptr);
}

// A file the reader cannot take whole is refused (and left to libgit2), never read past its end
// (the sanitizer build checks that).
TEST_F(MappedIndexTest, RefusesAFileItCannotReadWhole)
{
    const GitFixture repository = GitFixture::init(temp.filePath(QStringLiteral("repository")));
    repository.commit(QStringLiteral("base"),
                      {{QStringLiteral("x-one.txt"), "1\n"},
                       {QStringLiteral("x-two.txt"), "2\n"},
                       {QStringLiteral("folder/inside.txt"), "3\n"}});
    QFile file(repository.filePath(QStringLiteral(".git/index")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    const std::string variantPath = temp.filePath(QStringLiteral("variant")).toStdString();
    // Every variant is written to the same path, replacing the one before it.
    auto readBytes = [&](const QByteArray &bytes) {
        QFile variant(QString::fromStdString(variantPath));
        EXPECT_TRUE(variant.open(QIODevice::WriteOnly | QIODevice::Truncate));
        variant.write(bytes);
        variant.close();
        return VLGitMappedIndex::read(variantPath);
    };
    const auto whole = readBytes(good);
    ASSERT_NE(whole, nullptr);
    // The entries are copied into strings now, before the next call of readBytes rewrites the file
    // that whole was read from.
    const std::vector<std::string> entries = readEntries(*whole);

    const qsizetype body = good.size() - 20;  // before the trailing checksum
    // An extension is a four-byte signature and a four-byte length, here 0, placed before the
    // checksum. A signature starting with a capital letter may be ignored by a reader that does
    // not know it; any other, such as "link", may not.
    auto withExtension = [&](const char *signature) {
        return good.left(body) + QByteArray(signature, 4) + QByteArray(4, '\0') + good.mid(body);
    };
    QByteArray unsorted = good;
    // Swaps the two names by way of a third of equal length: one, two becomes tmp, two, then tmp,
    // one, then two, one. All lengths and offsets stay the same, so only the order is wrong.
    unsorted.replace("x-one.txt", "x-tmp.txt").replace("x-two.txt", "x-one.txt").replace("x-tmp.txt", "x-two.txt");
    QByteArray otherVersion = good;
    // The header holds three big-endian fields of four bytes: signature, version and entry count.
    // Bytes 7 and 11 are the lowest bytes of the version and the count.
    otherVersion[7] = 5;
    QByteArray moreEntries = good;
    moreEntries[11] = char(moreEntries[11] + 1);
    QByteArray otherSignature = good;
    otherSignature[0] = 'X';
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> refused = {
        {"entries out of order", unsorted},
        {"a version it does not know", otherVersion},
        {"more entries than the file holds", moreEntries},
        {"no index signature", otherSignature},
        {"an extension that changes what the entries mean", withExtension("link")},
        {"an empty file", QByteArray()},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBytes(c.bytes), nullptr);
    }
    EXPECT_NE(readBytes(withExtension("ZZZZ")), nullptr) << "an optional extension is passed over";
    // A cut file is refused, unless what is left still holds every entry whole (as git, the
    // reader does not hash the file to check its trailing checksum).
    for (qsizetype length = 0; length < good.size(); ++length) {
        // Refusal is fine at any length; the one thing not allowed is an index with missing or
        // altered entries.
        if (const auto cut = readBytes(good.left(length))) {
            EXPECT_EQ(readEntries(*cut), entries) << "cut to " << length << " bytes";
        }
    }
}

}  // namespace
