/*
 * Builds comparison graph commits and lanes from short names, using the SHA-1 of a name as its
 * SHA. sha() also notes each name in a map shared by the whole process, from which nameOf() and
 * names() translate back for failure messages. chain() expands a run into commits through
 * commit(), and LaneBuilder collects such lists with a tip and a synced commit until build() makes
 * the branch.
 */
#include "GraphTestSupport.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Created on first use, so it is ready even when a static object elsewhere calls sha() before
// main() starts.
QHash<QString, QString> &namesBySHA()
{
    static QHash<QString, QString> names;
    return names;
}

// One date for all commits, so their order can't come from their dates.
const QDateTime fixedDate = QDateTime::fromSecsSinceEpoch(1'400'000'000, Qt::UTC);

}  // namespace

QString sha(const QString &name)
{
    const QString value =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    namesBySHA().insert(value, name);
    return value;
}

QString nameOf(const QString &sha)
{
    // A SHA that was not made by sha() comes back as it is.
    return namesBySHA().value(sha, sha);
}

QString names(const VLComparisonGraphCommits &commits)
{
    QStringList list;
    for (const VLComparisonGraphCommitPtr &commit : commits)
        list << nameOf(commit->sha());
    return list.join(u' ');
}

VLComparisonGraphCommitPtr commit(const QString &name, const QStringList &parentNames)
{
    QStringList parents;
    for (const QString &parent : parentNames)
        parents << sha(parent);
    return VLComparisonGraphCommit::make(sha(name), parents, fixedDate, QStringLiteral("Summary of ") + name);
}

VLComparisonGraphCommits chain(const QString &run, const std::optional<QString> &oldestParent)
{
    // Groups 3 and 4 are filled for a range alone: "c5..c1" gives c, 5, c, 1, while "c5" gives c,
    // 5. The prefixes must agree, so "c5..d1" is reported as a test failure.
    static const QRegularExpression runPattern(QStringLiteral("^([a-z]+)(\\d+)(?:\\.\\.([a-z]+)(\\d+))?$"));
    const QRegularExpressionMatch match = runPattern.match(run);
    if (!match.hasMatch() || (match.hasCaptured(3) && match.captured(3) != match.captured(1))) {
        ADD_FAILURE() << "not a run of commits: " << run.toStdString();
        return {};
    }
    const QString prefix = match.captured(1);
    const int newest = match.captured(2).toInt();
    // A single name is a run of one. A run written upwards, such as "c1..c5", passes the pattern
    // but gives an empty list, since the loop counts down.
    const int oldest = match.hasCaptured(4) ? match.captured(4).toInt() : newest;
    VLComparisonGraphCommits commits;
    for (int number = newest; number >= oldest; --number) {
        QStringList parents;
        // chain("c3..c2", "m7") gives c3 the parent c2, and c2 the parent m7. An empty string
        // makes the oldest commit a root, and no value falls through to the number below, which c0
        // doesn't have.
        if (number == oldest && oldestParent) {
            if (!oldestParent->isEmpty())
                parents << *oldestParent;
        } else if (number > 0) {
            parents << prefix + QString::number(number - 1);
        }
        commits.push_back(commit(prefix + QString::number(number), parents));
    }
    return commits;
}

VLComparisonGraphCommits join(std::initializer_list<VLComparisonGraphCommits> lists)
{
    VLComparisonGraphCommits joined;
    for (const VLComparisonGraphCommits &list : lists)
        joined.insert(joined.end(), list.begin(), list.end());
    return joined;
}

LaneBuilder &LaneBuilder::displayName(const QString &displayName)
{
    m_displayName = displayName;
    return *this;
}

LaneBuilder &LaneBuilder::commits(const QString &run, const std::optional<QString> &oldestParent)
{
    return commits(chain(run, oldestParent));
}

LaneBuilder &LaneBuilder::commits(const VLComparisonGraphCommits &commits)
{
    // Replaces the earlier list rather than adding to it; use join() to put several runs in one
    // lane.
    m_commits = commits;
    return *this;
}

LaneBuilder &LaneBuilder::synced(const QString &name)
{
    m_syncedSHA = sha(name);
    return *this;
}

LaneBuilder &LaneBuilder::tip(const QString &name)
{
    m_tipSHA = sha(name);
    return *this;
}

LaneBuilder &LaneBuilder::loadedAll()
{
    m_loadedAll = true;
    return *this;
}

VLComparisonGraphBranchPtr LaneBuilder::build() const
{
    // A tip that was given wins over the first commit, so a lane can have a tip that is not among
    // its loaded commits.
    std::optional<QString> tipSHA = m_tipSHA;
    if (!tipSHA && !m_commits.empty())
        tipSHA = m_commits.front()->sha();
    if (!tipSHA) {
        ADD_FAILURE() << "the lane " << m_name.toStdString() << " has neither commits nor a tip";
        // The test has already failed here; the made-up tip lets build() still return a branch, so
        // the caller doesn't stumble over a missing one.
        tipSHA = sha(QStringLiteral("missing tip"));
    }
    VLComparisonGraphBranchPtr branch =
        VLComparisonGraphBranch::make(m_name, m_displayName, *VLGitOID::fromSHA(*tipSHA), m_syncedSHA, m_commits);
    return m_loadedAll ? branch->withHasLoadedAllCommits(true) : branch;
}
