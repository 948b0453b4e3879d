#pragma once

#include "GitEngine/VLGitHandles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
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

// One commit of a lane of the comparison graph: an immutable value, made on the connection's
// scheduler from a libgit2 commit and read anywhere afterwards. Two commits are the same commit when
// their SHAs are, whatever else they carry.
class VLComparisonGraphCommit {
public:
    // The commit as the graph shows it. The handle must be a commit read from a repository; this runs
    // on the scheduler of the connection that read it.
    static VLComparisonGraphCommitPtr withCommit(const VLGitCommitHandle &commit);
    // A commit from plain values, for building graphs without a repository. The short SHA is the
    // first seven digits, the page date is written in the system's zone.
    static VLComparisonGraphCommitPtr make(const QString &sha, const QStringList &parentSHAs,
                                           const QDateTime &commitDate, const QString &messageSummary = {},
                                           const QString &messageDetails = {}, const VLGitSignatureValue &author = {},
                                           const VLGitSignatureValue &committer = {});

    // The full hexadecimal SHA.
    const QString &sha() const { return m_sha; }
    // The commit date as the graph page reads it: "2014-05-06T17:08:09+02:00".
    const QString &date() const { return m_date; }
    // The parents' SHAs, first parent first; empty for a root commit.
    const QStringList &parentSHAs() const { return m_parentSHAs; }
    // Offered to the page under this name; nothing sets it.
    std::optional<QString> PR() const { return std::nullopt; }
    const VLGitSignatureValue &author() const { return m_author; }
    const VLGitSignatureValue &committer() const { return m_committer; }
    const QDateTime &commitDate() const { return m_commitDate; }
    const QString &shortSHA() const { return m_shortSHA; }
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

private:
    VLComparisonGraphCommit() = default;

    QString m_sha;
    QString m_date;
    QStringList m_parentSHAs;
    VLGitSignatureValue m_author;
    VLGitSignatureValue m_committer;
    QDateTime m_commitDate;
    QString m_shortSHA;
    QString m_messageSummary;
    QString m_messageDetails;
};

size_t qHash(const VLComparisonGraphCommit &commit, size_t seed = 0);
