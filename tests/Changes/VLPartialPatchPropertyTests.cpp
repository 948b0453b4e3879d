// Random files, random edits, random picks: every patch of picked lines must be accepted by git,
// and the index must then hold exactly the old file with the picked changes made.
//
// The cases run in batches in one repository, so that a case costs a few git runs: each batch
// commits the old versions of its files at once, makes every change, loads each file's diff as
// the changes pane does, takes the files out of the index as a commit does, checks each patch
// with "git apply --cached --check", stages all patches of the batch through the engine and
// reads every resulting blob in one run. VANTREL_PROPERTY_SEED replaces the fixed seed.

#include "Changes/VLPartialPatch.h"

#include "ChangesTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

constexpr int batchCount = 4;
constexpr int casesPerBatch = 100;

enum class Kind { Modified, Untracked, StagedNew, Deleted, StagedDeleted };

const char *nameOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Modified:
        return "modified";
    case Kind::Untracked:
        return "untracked";
    case Kind::StagedNew:
        return "staged new";
    case Kind::Deleted:
        return "deleted";
    case Kind::StagedDeleted:
        return "staged deleted";
    }
    return "?";
}

// A file as its lines, each with its own line end ("\n", "\r\n", or none for a last line without
// one; a last line may also end in a bare "\r").
using Lines = std::vector<QByteArray>;

QByteArray joined(const Lines &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line;
    return text;
}

Lines splitLines(const QByteArray &text)
{
    Lines lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        lines.push_back(text.mid(start, next - start));
        start = next;
    }
    return lines;
}

class Generator {
public:
    explicit Generator(quint32 seed) : engine(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine); }
    bool chance(int percent) { return below(100) < percent; }

    QByteArray line()
    {
        // Few distinct words, so that equal lines recur and the diff has to choose among them;
        // Latin-1 bytes, 0x85 among them, and spaces that git's whitespace rules look at.
        static const char *const words[] = {"a",     "b",        "c",     "x",     "y",      "caf\xe9",
                                            "b\x85", "\xff\xfe", "tab\t", " lead", "trail ", ""};
        QByteArray text = words[below(int(std::size(words)))];
        if (chance(30))
            text += words[below(int(std::size(words)))];
        return text + (chance(70) ? "\n" : "\r\n");
    }

    Lines file(int maximumLines)
    {
        Lines lines;
        const int count = below(maximumLines + 1);
        for (int index = 0; index < count; ++index)
            lines.push_back(line());
        if (!lines.empty() && chance(25))
            dropLastLineEnd(lines);
        return lines;
    }

    void dropLastLineEnd(Lines &lines)
    {
        QByteArray &last = lines.back();
        last.chop(last.endsWith("\r\n") ? (chance(30) ? 1 : 2) : 1);  // sometimes a bare CR stays
    }

    Lines edited(Lines lines)
    {
        const int edits = 1 + below(4);
        for (int edit = 0; edit < edits; ++edit) {
            const int at = below(int(lines.size()) + 1);
            switch (below(3)) {
            case 0: {  // insert
                const int count = 1 + below(4);
                for (int index = 0; index < count; ++index)
                    lines.insert(lines.begin() + at, line());
                break;
            }
            case 1: {  // delete
                const int count = std::min<int>(1 + below(4), int(lines.size()) - at);
                lines.erase(lines.begin() + at, lines.begin() + at + count);
                break;
            }
            default: {  // replace
                const int count = std::min<int>(1 + below(3), int(lines.size()) - at);
                for (int index = at; index < at + count; ++index)
                    lines[size_t(index)] = line();
                break;
            }
            }
            // A line without its end that is no longer last gets one.
            for (size_t index = 0; index + 1 < lines.size(); ++index) {
                if (!lines[index].endsWith('\n'))
                    lines[index] += '\n';
            }
        }
        if (!lines.empty() && chance(20)) {
            if (lines.back().endsWith('\n'))
                dropLastLineEnd(lines);
            else
                lines.back() += '\n';
        }
        return lines;
    }

private:
    std::mt19937 engine;
};

struct Case {
    int number = 0;
    Kind kind = Kind::Modified;
    QString path;
    QByteArray oldText;
    QByteArray newText;
    QByteArray patch;
    std::optional<QByteArray> expected;  // none: the file leaves the index
    QString description() const
    {
        return QStringLiteral("case %1 (%2, %3)\n--- old:\n%4\n--- new:\n%5\n--- patch:\n%6")
            .arg(number)
            .arg(QString::fromLatin1(nameOfKind(kind)), path, QString::fromLatin1(oldText),
                 QString::fromLatin1(newText), QString::fromLatin1(patch));
    }
};

// What the index must hold after the patch: the old file with the picked deletions gone and the
// picked additions in their places; unpicked additions stay out. An old last line without a line
// end that picked lines follow gets the line end of its hunk's first line that has one ("\r\n" or
// "\n"; just "\n" after a bare CR).
std::optional<QByteArray> expectedContents(const Case &test, const VLTextDiffViewModel &diff,
                                           const VLTextDiffLineSet &picked)
{
    const Lines oldLines = splitLines(test.oldText);
    const Lines newLines = splitLines(test.newText);
    struct Kept {
        QByteArray line;
        QByteArray lineEnd;  // for a line without one that others follow
    };
    std::vector<Kept> result;
    size_t nextOld = 0;
    auto copyOldUpTo = [&](size_t end) {
        for (; nextOld < end; ++nextOld)
            result.push_back({oldLines[nextOld], "\n"});
    };
    QByteArray hunkLineEnd = "\n";
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    for (size_t index = 0; index < lines.size(); ++index) {
        const VLTextDiffLineViewModel &line = *lines[index];
        if (line.isHunkHeader()) {
            hunkLineEnd = "\n";
            for (size_t next = index + 1; next < lines.size() && !lines[next]->isHunkHeader(); ++next) {
                if (lines[next]->rawContent().endsWith('\n')) {
                    hunkLineEnd = lines[next]->rawContent().endsWith("\r\n") ? "\r\n" : "\n";
                    break;
                }
            }
            continue;
        }
        const bool isPicked = picked.count(lines[index]) != 0;
        switch (line.type()) {
        case VLTextDiffLineViewModelType::Context:
        case VLTextDiffLineViewModelType::Deletion: {
            const size_t position = size_t(line.oldLineNumber() - 1);
            copyOldUpTo(position);
            if (line.type() == VLTextDiffLineViewModelType::Context || !isPicked) {
                const QByteArray &kept = oldLines[position];
                result.push_back({kept, kept.endsWith('\r') ? QByteArray("\n") : hunkLineEnd});
            }
            nextOld = position + 1;
            break;
        }
        case VLTextDiffLineViewModelType::Addition:
            if (isPicked)
                result.push_back({newLines[size_t(line.newLineNumber() - 1)], hunkLineEnd});
            break;
        case VLTextDiffLineViewModelType::HunkHeader:
            break;
        }
    }
    copyOldUpTo(oldLines.size());
    // A deleted file whose every line is picked leaves the index.
    if ((test.kind == Kind::Deleted || test.kind == Kind::StagedDeleted) && result.empty())
        return std::nullopt;
    QByteArray text;
    for (size_t index = 0; index < result.size(); ++index) {
        text += result[index].line;
        if (index + 1 < result.size() && !result[index].line.endsWith('\n'))
            text += result[index].lineEnd;
    }
    return text;
}

quint32 propertySeed()
{
    bool ok = false;
    const quint32 fromEnvironment = qEnvironmentVariable("VANTREL_PROPERTY_SEED").toUInt(&ok, 0);
    return ok ? fromEnvironment : 20261215u;
}

// The blobs of the index by path, read in one run of git.
std::map<QString, QByteArray> indexContents(const GitFixture &fixture, const QString &folder)
{
    std::map<QString, QByteArray> contents;
    const GitResult listing = fixture.git(
        {QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z"), QStringLiteral("--"), folder});
    std::vector<std::pair<QString, QByteArray>> entries;  // path, blob id
    QByteArray request;
    for (const QByteArray &entry : listing.output.split('\0')) {
        if (entry.isEmpty())
            continue;
        const qsizetype tab = entry.indexOf('\t');
        const QList<QByteArray> fields = entry.left(tab).split(' ');
        entries.emplace_back(QString::fromUtf8(entry.mid(tab + 1)), fields.value(1));
        request += fields.value(1) + '\n';
    }
    const GitResult blobs = fixture.gitWithInput({QStringLiteral("cat-file"), QStringLiteral("--batch")}, request);
    qsizetype position = 0;
    for (const auto &[path, blob] : entries) {
        const qsizetype headerEnd = blobs.output.indexOf('\n', position);
        const QList<QByteArray> header = blobs.output.mid(position, headerEnd - position).split(' ');
        const qsizetype size = header.value(2).toLongLong();
        contents[path] = blobs.output.mid(headerEnd + 1, size);
        position = headerEnd + 1 + size + 1;
    }
    return contents;
}

class PartialPatchPropertyTest : public ChangesRepositoryTest {};

TEST_F(PartialPatchPropertyTest, EveryPatchAppliesAndStagesExactlyThePickedLines)
{
    const quint32 seed = propertySeed();
    SCOPED_TRACE(QStringLiteral("seed %1 (set VANTREL_PROPERTY_SEED to repeat)").arg(seed).toStdString());
    Generator random(seed);
    fixture.commit(QStringLiteral("start"), {{QStringLiteral("README"), "start\n"}});
    int checked = 0;
    int failures = 0;

    for (int batch = 0; batch < batchCount && failures < 3; ++batch) {
        const QString folder = QStringLiteral("batch%1").arg(batch);
        QDir(fixture.path()).mkpath(folder);
        std::vector<Case> cases(casesPerBatch);
        QStringList stagedNew;
        QStringList stagedDeleted;
        for (int index = 0; index < casesPerBatch; ++index) {
            Case &test = cases[size_t(index)];
            test.number = batch * casesPerBatch + index;
            test.path = QStringLiteral("%1/case%2.txt").arg(folder).arg(index);
            const int roll = random.below(10);
            test.kind = roll < 5 ? Kind::Modified
                : roll == 5      ? Kind::Untracked
                : roll == 6      ? Kind::StagedNew
                : roll == 7      ? Kind::Deleted
                : roll == 8      ? Kind::StagedDeleted
                                 : Kind::Modified;
            const Lines oldLines = random.file(40);
            switch (test.kind) {
            case Kind::Modified:
                test.oldText = joined(oldLines);
                test.newText = joined(random.edited(oldLines));
                break;
            case Kind::Untracked:
            case Kind::StagedNew:
                test.newText = joined(random.file(40));
                break;
            case Kind::Deleted:
            case Kind::StagedDeleted:
                test.oldText = joined(oldLines);
                break;
            }
            if (test.kind != Kind::Untracked && test.kind != Kind::StagedNew)
                fixture.writeFile(test.path, test.oldText);
        }
        fixture.git({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), folder});
        fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                     QStringLiteral("-m"), folder});
        for (const Case &test : cases) {
            switch (test.kind) {
            case Kind::Modified:
                fixture.writeFile(test.path, test.newText);
                break;
            case Kind::Untracked:
                fixture.writeFile(test.path, test.newText);
                break;
            case Kind::StagedNew:
                fixture.writeFile(test.path, test.newText);
                stagedNew << test.path;
                break;
            case Kind::Deleted:
                QFile::remove(fixture.filePath(test.path));
                break;
            case Kind::StagedDeleted:
                stagedDeleted << test.path;
                break;
            }
        }
        if (!stagedNew.isEmpty())
            fixture.git(QStringList{QStringLiteral("add"), QStringLiteral("--")} + stagedNew);
        if (!stagedDeleted.isEmpty())
            fixture.git(QStringList{QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--")} + stagedDeleted);

        // Each file's diff and a random pick of its lines.
        std::vector<Case *> patched;
        QStringList paths;
        for (const Case &test : cases)
            paths << test.path;
        const std::vector<VLTextDiffViewModelPtr> diffs = textDiffsOfLocalChanges(paths);
        for (size_t index = 0; index < cases.size(); ++index) {
            Case &test = cases[index];
            const VLTextDiffViewModelPtr &diff = diffs[index];
            if (!diff || diff->selectableLines().empty())
                continue;  // no change, or not a text diff
            VLTextDiffLineSet picked;
            const int percent = 10 + random.below(80);
            for (const VLTextDiffLineViewModelPtr &line : diff->lines()) {
                if (line->isSelectable() && random.chance(percent))
                    picked.insert(line);
            }
            if (picked.empty())
                picked.insert(diff->lines()[diff->lines().size() - 1]->isSelectable()
                                  ? diff->lines().back()
                                  : *diff->selectableLines().begin());
            Error error;
            test.patch = VLPartialPatchText(*diff, picked, &error);
            EXPECT_TRUE(error.isNull()) << test.description().toStdString();
            test.expected = expectedContents(test, *diff, picked);
            patched.push_back(&test);
        }

        // As a commit does: the files leave the index, so that the patches apply to HEAD's versions.
        fixture.git({QStringLiteral("reset"), QStringLiteral("-q")});
        // All patches at once, as a commit hands them to git; a refusal is then traced to its patch.
        QList<QByteArray> patches;
        for (const Case *test : patched)
            patches << test->patch;
        if (!checkPatch(patches.join()).isEmpty()) {
            patches.clear();
            for (const Case *test : patched) {
                const QString verdict = checkPatch(test->patch);
                if (verdict.isEmpty()) {
                    patches << test->patch;
                } else {
                    ADD_FAILURE() << "git refused the patch: " << verdict.toStdString() << "\n"
                                  << test->description().toStdString();
                    ++failures;
                }
            }
        }
        if (!patches.isEmpty())
            stage(patches);
        const std::map<QString, QByteArray> index = indexContents(fixture, folder);
        for (const Case *test : patched) {
            const auto found = index.find(test->path);
            const std::optional<QByteArray> staged =
                found == index.end() ? std::nullopt : std::optional<QByteArray>(found->second);
            if (staged != test->expected) {
                ADD_FAILURE() << "the index holds "
                              << (staged ? ("\"" + staged->toStdString() + "\"") : std::string("no file"))
                              << ", the picked lines make "
                              << (test->expected ? ("\"" + test->expected->toStdString() + "\"")
                                                 : std::string("no file"))
                              << "\n"
                              << test->description().toStdString();
                ++failures;
            }
            ++checked;
        }
        // The next batch starts from a clean tree without this batch's files.
        fixture.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard")});
        fixture.git({QStringLiteral("clean"), QStringLiteral("-fdq")});
        fixture.git({QStringLiteral("rm"), QStringLiteral("-rq"), QStringLiteral("--ignore-unmatch"),
                     QStringLiteral("--"), folder});
        fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                     QStringLiteral("-m"), QStringLiteral("done")});
    }
    // Most cases make a text diff with something to pick.
    EXPECT_GE(checked, batchCount * casesPerBatch * 3 / 4);
}

}  // namespace
