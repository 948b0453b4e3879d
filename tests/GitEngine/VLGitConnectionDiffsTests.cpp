/*
 * Follows the diff operations from commit to tree, from two trees to a diff, from the diff to its
 * deltas and from a delta to its patch. The helpers chain these steps as signals on one connection
 * and reduce the result to strings, which compare and print easily. The failure tests first obtain
 * valid handles and then delete objects or the whole repository, because the order decides which
 * step fails. One test cancels the delta stream from inside its own callback.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace {

// Builds on the repository fixture of the base class. Its helpers take commit ids and hide the
// handles, while tests that need to interfere between two steps build the chain themselves from
// treeOf().
class DiffTest : public RepositoryConnectionTest {
protected:
    // The tree of a commit, looked up on the connection's scheduler.
    static rx::Signal<VLGitTreeHandle> treeOf(const VLGitConnectionPtr &connection, const QString &SHA)
    {
        // Needs two signals in sequence, since the tree is shared together with the repository
        // handle. The inner lambda captures the commit by value, which keeps it alive until the
        // tree has been read from it.
        return connection->commitFromSHA(SHA).flattenMap([connection](const VLGitCommitHandle &commit) {
            return connection->repositoryHandle().map([commit](const VLGitRepositoryHandle &repository) {
                git_tree *tree = nullptr;
                EXPECT_EQ(git_commit_tree(&tree, commit.get()), 0);
                return vl_gitShare(tree, repository);
            });
        });
    }

    // "status path" for each delta of the diff between two commits (no old commit: the empty tree).
    std::vector<std::string> deltas(const QString &oldSHA, const QString &newSHA, const QString &path = QString())
    {
        const auto connection = connect();
        // A null tree handle stands for the empty tree, so against it each file of the new commit
        // appears as added. zip() then waits for both sides before the diff is made.
        const auto oldTree = oldSHA.isEmpty() ? rx::Signal<VLGitTreeHandle>::just(nullptr) : treeOf(connection, oldSHA);
        return valuesOf(
            rx::zip(oldTree, treeOf(connection, newSHA))
                .flattenMap([connection, path](const std::tuple<VLGitTreeHandle, VLGitTreeHandle> &trees) {
                    const auto &[left, right] = trees;
                    // The null default path selects the diff of the whole tree; a given path goes
                    // through the file variant, which treats it as a pattern.
                    return path.isNull() ? connection->fetchDiffBetweenLeftTree(left, right)
                                         : connection->fetchDiffOfFile(path, left, right);
                })
                .flattenMap([connection](const VLGitDiffHandle &diff) { return connection->diffDeltasForDiff(diff); })
                .map([](const VLGitDiffDelta &delta) {
                    // The status is printed as libgit2's delta number: 1 for added and 3 for
                    // modified, so "3 a.txt" is a changed a.txt.
                    return QStringLiteral("%1 %2").arg(int(delta.status())).arg(delta.newPath()).toStdString();
                }));
    }

    // The lines of each patch of the diff between two commits ("+text", "-text", " text", and the
    // libgit2 markers for a missing final newline), or "binary" for a delta without a patch.
    std::vector<std::string> patchLines(const QString &oldSHA, const QString &newSHA)
    {
        // One connection serves the whole chain, from the trees to the patches, and the lambdas
        // capture it so that it lives as long as the signals do.
        const auto connection = connect();
        return valuesOf(
                   rx::zip(treeOf(connection, oldSHA), treeOf(connection, newSHA))
                       .flattenMap([connection](const std::tuple<VLGitTreeHandle, VLGitTreeHandle> &trees) {
                           return connection->fetchDiffBetweenLeftTree(std::get<0>(trees), std::get<1>(trees));
                       })
                       .flattenMap(
                           [connection](const VLGitDiffHandle &diff) { return connection->diffDeltasForDiff(diff); })
                       .flattenMap([connection](const VLGitDiffDelta &delta) {
                           // A binary delta completes without sending a patch. The fallback signal
                           // then supplies "binary" and the file name, so such a file still leaves
                           // a trace in the result.
                           return vl_ifEmptyConcat(
                               connection->diffPatchFromDiffDelta(delta).map([](const VLGitPatchHandle &patch) {
                                   std::vector<std::string> lines;
                                   for (size_t hunk = 0; hunk < git_patch_num_hunks(patch.get()); ++hunk) {
                                       const int count = git_patch_num_lines_in_hunk(patch.get(), hunk);
                                       for (int index = 0; index < count; ++index) {
                                           const git_diff_line *diffLine = nullptr;
                                           git_patch_get_line_in_hunk(&diffLine, patch.get(), hunk, size_t(index));
                                           // The line content is not null-terminated, so it has to
                                           // be copied with its length.
                                           std::string text(diffLine->content, diffLine->content_len);
                                           // Drops the line end, which makes terminated and
                                           // unterminated lines look alike; whether the final
                                           // newline is missing shows in the marker line instead.
                                           if (!text.empty() && text.back() == '\n')
                                               text.pop_back();
                                           // The markers of a missing final newline carry git's note.
                                           const bool marker = diffLine->origin == GIT_DIFF_LINE_ADD_EOFNL
                                               || diffLine->origin == GIT_DIFF_LINE_DEL_EOFNL
                                               || diffLine->origin == GIT_DIFF_LINE_CONTEXT_EOFNL;
                                           // The origin character leads the line, so an added "2"
                                           // becomes "+2" and a context line starts with a space.
                                           // A marker is reduced to that character alone.
                                           lines.push_back(std::string(1, diffLine->origin) + (marker ? "" : text));
                                       }
                                   }
                                   return lines;
                               }),
                               rx::Signal<std::vector<std::string>>::just({"binary " + delta.newPath().toStdString()}));
                       })
                       .aggregate(std::vector<std::string>(),
                                  [](std::vector<std::string> all, const std::vector<std::string> &more) {
                                      // Joins the lines of successive files in delta order into
                                      // one vector. The fold starts from an empty vector and sends
                                      // a single result at the end, which is what at(0) picks out.
                                      all.insert(all.end(), more.begin(), more.end());
                                      return all;
                                  }))
            .at(0);
    }
};

}  // namespace

TEST_F(DiffTest, TheDiffOfARootCommitListsEveryFileAsAdded)
{
    const QString root = fixture.commit(QStringLiteral("root"),
                                        {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("dir/b.txt"), "b\n"}});
    // The null id makes the old side the empty tree, and the file in the subfolder is listed with
    // its full path rather than as a folder.
    EXPECT_EQ(deltas(QString(), root), (std::vector<std::string>{"1 a.txt", "1 dir/b.txt"}));

    const QString second =
        fixture.commit(QStringLiteral("second"), {{QStringLiteral("a.txt"), "a2\n"}, {QStringLiteral("c.txt"), "c\n"}});
    // The second commit changes a.txt and adds c.txt. dir/b.txt is the same on both sides and
    // gives no delta.
    EXPECT_EQ(deltas(root, second), (std::vector<std::string>{"3 a.txt", "1 c.txt"}));
    EXPECT_EQ(deltas(root, second, QStringLiteral("c.txt")), (std::vector<std::string>{"1 c.txt"}));
    EXPECT_EQ(deltas(root, second, QStringLiteral("*.txt")), (std::vector<std::string>{"3 a.txt", "1 c.txt"}))
        << "the path of a file diff follows libgit2's pathspec rules";
}

TEST_F(DiffTest, PatchesOfTextBinaryAndUnterminatedFiles)
{
    // Zero bytes are what makes git treat a file as binary, so 64 of them follow the 8-byte start.
    QByteArray binary("\x89PNG\r\n\x1a\n", 8);
    binary.append(QByteArray(64, '\0'));
    const QString before = fixture.commit(QStringLiteral("before"),
                                          {
                                              {QStringLiteral("text.txt"), "one\ntwo\nthree\n"},
                                              {QStringLiteral("image.png"), binary},
                                              {QStringLiteral("unterminated.txt"), "last line"},
                                          });
    // Index 20 lies within the zeros, which fill 8 to 71. The size stays at 72 and the file
    // remains binary, but its content differs, so there is a delta to report.
    binary[20] = 'x';
    const QString after = fixture.commit(QStringLiteral("after"),
                                         {
                                             {QStringLiteral("text.txt"), "one\n2\nthree\n"},
                                             {QStringLiteral("image.png"), binary},
                                             {QStringLiteral("unterminated.txt"), "last line, changed"},
                                         });
    // Files come in path order: image.png, text.txt, unterminated.txt. In the last one both
    // versions lack a final newline, so a marker follows the removed line and another the added
    // one.
    EXPECT_EQ(patchLines(before, after),
              (std::vector<std::string>{
                  "binary image.png",
                  " one",
                  "-two",
                  "+2",
                  " three",
                  "-last line",
                  ">",
                  "+last line, changed",
                  "<",
              }));
}

TEST_F(DiffTest, APatchThatCannotBeMadeFailsWithLibgit2sError)
{
    const QString before = fixture.commit(QStringLiteral("before"), {{QStringLiteral("file.txt"), "before\n"}});
    const QString after = fixture.commit(QStringLiteral("after"), {{QStringLiteral("file.txt"), "after\n"}});
    // The new blob goes missing from the object database after the diff was made.
    const QString blob = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD:file.txt")}).text();
    const QString objectPath = fixture.filePath(QStringLiteral(".git/objects/%1/%2").arg(blob.left(2), blob.mid(2)));
    const auto connection = connect();
    // Comparing trees needs their entries and ids, not the file contents. The diff is therefore
    // collected completely before the blob is deleted, and the loss comes to light when the patch
    // has to load the text.
    const auto diffs =
        valuesOf(rx::zip(treeOf(connection, before), treeOf(connection, after))
                     .flattenMap([connection](const std::tuple<VLGitTreeHandle, VLGitTreeHandle> &trees) {
                         return connection->fetchDiffBetweenLeftTree(std::get<0>(trees), std::get<1>(trees));
                     }));
    ASSERT_EQ(diffs.size(), 1u);
    ASSERT_TRUE(QFile::remove(objectPath)) << objectPath.toStdString();
    const Error error = errorOf(connection->diffDeltasForDiff(diffs[0]).flattenMap(
        [connection](const VLGitDiffDelta &delta) { return connection->diffPatchFromDiffDelta(delta); }));
    EXPECT_EQ(error.domain(), VLGitErrorDomain) << qrv_description(error).toStdString();
    // Code 260 is how a failed tree diff is wrapped in the test at the end. A failed patch must
    // pass libgit2's error on directly instead.
    EXPECT_NE(error.code(), 260);
}

TEST_F(DiffTest, DisposingTheDeltaStreamStopsIt)
{
    QMap<QString, QByteArray> files;
    // Two-digit names, file00.txt to file19.txt, give twenty deltas, enough for nineteen to remain
    // when the first one cancels the stream.
    for (int index = 0; index < 20; ++index)
        files.insert(QStringLiteral("file%1.txt").arg(index, 2, 10, QLatin1Char('0')), "x\n");
    const QString root = fixture.commit(QStringLiteral("root"), files);
    const auto connection = connect();
    const auto diff = firstValueOf(treeOf(connection, root).flattenMap([connection](const VLGitTreeHandle &tree) {
        return connection->fetchDiffBetweenLeftTree(nullptr, tree);
    }));
    ASSERT_TRUE(diff.has_value());

    // The counters are shared pointers because the callbacks own copies of them and may run on the
    // connection's scheduler.
    auto received = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The value callback has to dispose the very subscriber it belongs to, whose disposable exists
    // only once the subscriber has been made. This shared holder is captured empty and filled
    // before the subscription starts; filled later, the first delta could find nothing to cancel.
    auto subscription = std::make_shared<rx::Disposable>();
    auto subscriber = rx::makeSubscriber<VLGitDiffDelta>(
        [received, subscription](const VLGitDiffDelta &) {
            ++*received;
            subscription->dispose();
        },
        [ended](const Error &) { *ended = true; }, [ended] { *ended = true; });
    *subscription = subscriber->disposable();
    connection->diffDeltasForDiff(*diff).subscribe(subscriber);
    // Whatever the block still does runs before this on the connection's serial scheduler.
    EXPECT_TRUE(firstValueOf(connection->repositoryHandle()).has_value());
    // The first delta disposes the subscription, so the other nineteen must not arrive. Disposal
    // is also not completion, hence the flag checked next stays false.
    EXPECT_EQ(received->load(), 1);
    EXPECT_FALSE(ended->load()) << "the disposed subscriber got a terminal event";
}

TEST_F(DiffTest, TreeDiffFailuresAreFailedToLoadDiffUnlessTheRepositoryIsGone)
{
    // The changed file sits in a subfolder, so the two commits have different trees for dir. With
    // equal ids libgit2 would skip the folder and would not notice that one of them is missing.
    const QString before = fixture.commit(QStringLiteral("before"), {{QStringLiteral("dir/file.txt"), "before\n"}});
    const QString after = fixture.commit(QStringLiteral("after"), {{QStringLiteral("dir/file.txt"), "after\n"}});
    const auto connection = connect();
    // Both top-level trees are loaded while the repository is intact, so the failure below comes
    // from the diff and not from looking up a commit.
    const auto trees = firstValueOf(rx::zip(treeOf(connection, before), treeOf(connection, after)));
    ASSERT_TRUE(trees.has_value());

    // The folder's tree goes missing from the object database: libgit2 cannot diff into it.
    const QString subtree = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD:dir")}).text();
    ASSERT_TRUE(
        QFile::remove(fixture.filePath(QStringLiteral(".git/objects/%1/%2").arg(subtree.left(2), subtree.mid(2)))));
    const Error failed = errorOf(connection->fetchDiffBetweenLeftTree(std::get<0>(*trees), std::get<1>(*trees)));
    EXPECT_EQ(failed.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(failed.code(), 260);
    EXPECT_EQ(failed.localizedDescription(), QStringLiteral("Failed to load diff"));
    // libgit2's reason is kept as the underlying error beneath the general message.
    EXPECT_EQ(failed.underlyingError().domain(), VLGitErrorDomain) << qrv_description(failed).toStdString();

    // Gone: the missing repository, not a diff failure.
    const auto late = connect();
    // The second connection is created before the folder disappears but has run no operation yet,
    // so its first one meets the missing repository. The right tree comes from the handles loaded
    // earlier, as it could no longer be looked up.
    ASSERT_TRUE(QDir(fixture.path()).removeRecursively());
    const Error missing = errorOf(late->fetchDiffBetweenLeftTree(nullptr, std::get<1>(*trees)));
    EXPECT_EQ(missing.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(missing.code(), 268);
}
