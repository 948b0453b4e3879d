#pragma once

#include "GitEngine/VLGitHandles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A person and moment of a commit (author or committer), copied out of libgit2 so that no libgit2
// object leaves the connection's scheduler.
struct VLGitSignatureValue {
    QString name;
    QString email;
    QDateTime when;         // the instant, in UTC
    int offsetMinutes = 0;  // the zone offset the person's clock had, east of UTC

    bool operator==(const VLGitSignatureValue &other) const = default;
};

class VLComparisonGraphCommit;
using VLComparisonGraphCommitPtr = std::shared_ptr<const VLComparisonGraphCommit>;
using VLComparisonGraphCommits = std::vector<VLComparisonGraphCommitPtr>;
// A list read by many and changed by none. A lane's local commits can be a whole history (a million
// pointers when nothing was pushed): signals hand this on instead of a copy of the list. Never null.
using VLSharedComparisonGraphCommits = std::shared_ptr<const VLComparisonGraphCommits>;
inline VLSharedComparisonGraphCommits vl_shareCommits(VLComparisonGraphCommits commits)
{
    return std::make_shared<const VLComparisonGraphCommits>(std::move(commits));
}

// One commit of a lane of the comparison graph: an immutable value, made on the connection's
// scheduler from a libgit2 commit and read anywhere afterwards. Two commits are the same commit when
// their SHAs are, whatever else they carry.
class VLComparisonGraphCommit {
public:
    // Texts the commits made from one walk share: a person's name and address are one string for
    // all their commits, and a commit's SHA is the string its child already holds among its parents
    // (the walk gives a child before its parents). A long history then costs its summaries and
    // SHAs, once each. For one thread at a time.
    class SharedTexts {
    public:
        QString person(const char *text);
        QString parentSHA(const git_oid *id);
        QString SHA(const git_oid *id);

    private:
        std::unordered_map<std::string, QString> people;
        // Parents' SHAs not yet taken by their own commits (merges' later parents never are).
        std::unordered_map<std::string, QString> parents;
    };

    // The commit as the graph shows it. The handle must be a commit read from a repository; this runs
    // on the scheduler of the connection that read it. Commits of one walk may share texts.
    static VLComparisonGraphCommitPtr withCommit(const VLGitCommitHandle &commit, SharedTexts *texts = nullptr);
    // A commit from plain values, for building graphs without a repository. The short SHA is the
    // first seven digits, the page date is written in the system's zone.
    static VLComparisonGraphCommitPtr make(const QString &sha, const QStringList &parentSHAs,
                                           const QDateTime &commitDate, const QString &messageSummary = {},
                                           const QString &messageDetails = {}, const VLGitSignatureValue &author = {},
                                           const VLGitSignatureValue &committer = {});

    // The full hexadecimal SHA.
    const QString &sha() const { return m_sha; }
    // The commit date as the graph page reads it: "2014-05-06T17:08:09+02:00". Written when asked
    // for: only the commits the page draws need it.
    QString date() const { return pageDateString(m_commitDate); }
    // The parents' SHAs, first parent first; empty for a root commit.
    const QStringList &parentSHAs() const { return m_parentSHAs; }
    // Offered to the page under this name; nothing sets it.
    std::optional<QString> PR() const { return std::nullopt; }
    const VLGitSignatureValue &author() const { return m_author; }
    const VLGitSignatureValue &committer() const { return m_committer; }
    const QDateTime &commitDate() const { return m_commitDate; }
    // As short as the repository's objects allowed when the commit was read (as git abbreviates:
    // seven digits unless more are needed or configured).
    QString shortSHA() const { return m_sha.left(m_shortLength); }
    // The leading line of the message; empty when there is none.
    const QString &messageSummary() const { return m_messageSummary; }
    // The message after its leading line; empty when there is none.
    const QString &messageDetails() const { return m_messageDetails; }

    // Equal when the SHAs are.
    bool operator==(const VLComparisonGraphCommit &other) const { return m_sha == other.m_sha; }
    size_t hashValue() const;
    // Equality of two commits that may be absent (two absent ones are equal).
    static bool isEqual(const VLComparisonGraphCommitPtr &a, const VLComparisonGraphCommitPtr &b);
    // Pairwise equality of two lists, in order.
    static bool isEqual(const VLComparisonGraphCommits &a, const VLComparisonGraphCommits &b);

    // "yyyy-MM-ddTHH:mm:ss" of the instant in a zone of the given offset, followed by the offset as
    // sign, two digits of hours, ":" and two digits of minutes. A zero offset is "+00:00"; the sign
    // follows the offset itself, so thirty minutes west is "-00:30"; seconds of an offset are dropped.
    static QString pageDateString(const QDateTime &instant, int offsetSeconds);
    // The page date in the system's zone at that instant.
    static QString pageDateString(const QDateTime &instant);

protected:
    VLComparisonGraphCommit() = default;

private:
    static std::shared_ptr<VLComparisonGraphCommit> made();

    QString m_sha;
    QStringList m_parentSHAs;
    VLGitSignatureValue m_author;
    VLGitSignatureValue m_committer;
    QDateTime m_commitDate;
    std::uint8_t m_shortLength = 7;
    QString m_messageSummary;
    QString m_messageDetails;
};

size_t qHash(const VLComparisonGraphCommit &commit, size_t seed = 0);
