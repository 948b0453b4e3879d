#include "Commits/VLComparisonGraphCommit.h"
#include "Commits/VLValueEquality.h"

#include "GitEngine/VLGitExtensions.h"

#include "Log.h"

#include <QHashFunctions>
#include <QTimeZone>

#include <cstdlib>

namespace {

QString textOrEmpty(const char *text)
{
    return text ? QString::fromUtf8(text) : QString(QLatin1String(""));
}

VLGitSignatureValue signatureValue(const git_signature *signature)
{
    VL_ASSERT(signature != nullptr);
    VLGitSignatureValue value;
    value.name = QString::fromUtf8(signature->name);
    value.email = QString::fromUtf8(signature->email);
    value.when = QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::UTC);
    value.offsetMinutes = signature->when.offset;
    return value;
}

QString oidText(const git_oid *oid)
{
    char text[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(text, sizeof(text), oid);
    return QString::fromLatin1(text);
}

}  // namespace

VLComparisonGraphCommitPtr VLComparisonGraphCommit::withCommit(const VLGitCommitHandle &commit)
{
    VL_ASSERT(commit != nullptr);
    git_commit *handle = commit.get();

    std::shared_ptr<VLComparisonGraphCommit> value(new VLComparisonGraphCommit());
    value->m_sha = oidText(git_commit_id(handle));
    value->m_commitDate = QDateTime::fromSecsSinceEpoch(git_commit_time(handle), Qt::UTC);
    value->m_date = pageDateString(value->m_commitDate);
    // A commit a shallow clone ends at has no parents here, as git shows it: lines to commits the
    // repository lacks would lead nowhere, and loading earlier commits would start at one.
    const unsigned int parentCount = vl_parentCount(handle);
    for (unsigned int index = 0; index < parentCount; ++index)
        value->m_parentSHAs << oidText(git_commit_parent_id(handle, index));
    value->m_author = signatureValue(git_commit_author(handle));
    value->m_committer = signatureValue(git_commit_committer(handle));

    VLGitBuffer shortID;
    if (git_object_short_id(shortID.get(), reinterpret_cast<const git_object *>(handle)) == 0)
        value->m_shortSHA = QString::fromLatin1(shortID.data());
    else
        value->m_shortSHA = value->m_sha.left(7);

    value->m_messageSummary = textOrEmpty(git_commit_summary(handle));
    value->m_messageDetails = textOrEmpty(git_commit_body(handle));
    return value;
}

VLComparisonGraphCommitPtr VLComparisonGraphCommit::make(const QString &sha, const QStringList &parentSHAs,
                                                         const QDateTime &commitDate, const QString &messageSummary,
                                                         const QString &messageDetails,
                                                         const VLGitSignatureValue &author,
                                                         const VLGitSignatureValue &committer)
{
    std::shared_ptr<VLComparisonGraphCommit> value(new VLComparisonGraphCommit());
    value->m_sha = sha;
    value->m_commitDate = commitDate;
    value->m_date = pageDateString(commitDate);
    value->m_parentSHAs = parentSHAs;
    value->m_author = author;
    value->m_committer = committer;
    value->m_shortSHA = sha.left(7);
    value->m_messageSummary = messageSummary;
    value->m_messageDetails = messageDetails;
    return value;
}

size_t VLComparisonGraphCommit::hashValue() const
{
    return qHash(m_sha);
}

bool VLComparisonGraphCommit::isEqual(const VLComparisonGraphCommitPtr &a, const VLComparisonGraphCommitPtr &b)
{
    return vl_valuesEqual(a, b);
}

bool VLComparisonGraphCommit::isEqual(const VLComparisonGraphCommits &a, const VLComparisonGraphCommits &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t index = 0; index < a.size(); ++index) {
        if (!isEqual(a[index], b[index]))
            return false;
    }
    return true;
}

QString VLComparisonGraphCommit::pageDateString(const QDateTime &instant, int offsetSeconds)
{
    // The offset is written by hand: Qt's ISO form writes a zero offset as "Z", which the page does
    // not read as an offset.
    const int offsetMinutes = offsetSeconds / 60;
    const QDateTime local = instant.toOffsetFromUtc(offsetMinutes * 60);
    const int magnitude = std::abs(offsetMinutes);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offsetMinutes < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(magnitude / 60, 2, 10, QChar(u'0')).arg(magnitude % 60, 2, 10, QChar(u'0'));
}

QString VLComparisonGraphCommit::pageDateString(const QDateTime &instant)
{
    return pageDateString(instant, QTimeZone::systemTimeZone().offsetFromUtc(instant));
}

size_t qHash(const VLComparisonGraphCommit &commit, size_t seed)
{
    return commit.hashValue() ^ seed;
}
