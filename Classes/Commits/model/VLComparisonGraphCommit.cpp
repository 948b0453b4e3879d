/*
 * Turns libgit2 commits into immutable values holding their own copies of the SHA, parents, dates,
 * people and message. withCommit reads the handle field by field; given a SharedTexts, it takes
 * names, addresses and SHAs through two maps, so that equal texts can share one implicitly shared
 * QString. Sharing SHAs pays off when children are read before their parents: a child leaves its
 * parents' SHAs in the map, and each parent's own read takes its one out again. Equality and
 * hashing rest on the SHA alone.
 */
#include "Commits/VLComparisonGraphCommit.h"
#include "Commits/VLValueEquality.h"

#include "GitEngine/VLGitExtensions.h"

#include "Log.h"

#include <QHashFunctions>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// libgit2 gives a null pointer where a text is absent, such as the body of a one-line message;
// that becomes an empty text here.
QString textOrEmpty(const char *text)
{
    return text ? QString::fromUtf8(text) : QString(QLatin1String(""));
}

// Copies the person out of the signature, which belongs to the libgit2 commit. The time counts
// seconds since 1970 in UTC and the offset counts minutes; an offset of 120 is stored beside the
// instant and does not shift it.
VLGitSignatureValue signatureValue(const git_signature *signature, VLComparisonGraphCommit::SharedTexts *texts)
{
    VL_ASSERT(signature != nullptr);
    VLGitSignatureValue value;
    value.name = texts ? texts->person(signature->name) : QString::fromUtf8(signature->name);
    value.email = texts ? texts->person(signature->email) : QString::fromUtf8(signature->email);
    value.when = QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::UTC);
    value.offsetMinutes = signature->when.offset;
    return value;
}

std::string oidHex(const git_oid *oid)
{
    // One character more than the digits, for the terminating zero git_oid_tostr writes; with less
    // room the last digit would be cut off.
    char text[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(text, sizeof(text), oid);
    return std::string(text, GIT_OID_HEXSZ);
}

QString oidText(const git_oid *oid)
{
    return QString::fromLatin1(oidHex(oid));
}

// Past this many different people a walk stops sharing their texts: it would keep more than it saves.
constexpr size_t sharedPeopleLimit = 100000;

}  // namespace

// A null pointer counts as the empty text. Once the map holds sharedPeopleLimit entries, the texts
// in it are still shared, while a new one is converted afresh at each call and not kept.
QString VLComparisonGraphCommit::SharedTexts::person(const char *text)
{
    std::string key(text ? text : "");
    const auto found = people.find(key);
    if (found != people.end())
        return found->second;
    QString value = QString::fromUtf8(key.data(), qsizetype(key.size()));
    if (people.size() < sharedPeopleLimit)
        people.emplace(std::move(key), value);
    return value;
}

// Leaves the SHA in the map for the parent's own SHA() call to collect. Two children read before
// their common parent get the same string, as the second call finds the entry of the first.
QString VLComparisonGraphCommit::SharedTexts::parentSHA(const git_oid *id)
{
    std::string key = oidHex(id);
    const auto found = parents.find(key);
    if (found != parents.end())
        return found->second;
    QString value = QString::fromLatin1(key);
    parents.emplace(std::move(key), value);
    return value;
}

// Takes the entry out instead of only reading it, so that the map does not grow along a linear
// history. A commit no child has announced, such as the tip a walk starts from, gets a string of
// its own.
QString VLComparisonGraphCommit::SharedTexts::SHA(const git_oid *id)
{
    const auto found = parents.find(oidHex(id));
    if (found == parents.end())
        return oidText(id);
    QString value = std::move(found->second);
    parents.erase(found);
    return value;
}

// make_shared cannot call the protected constructor, but the derived Made has a public one. The
// result is not const, so that withCommit and make can fill it before handing it out as a pointer
// to const.
std::shared_ptr<VLComparisonGraphCommit> VLComparisonGraphCommit::made()
{
    // One allocation for the value and its count.
    struct Made : VLComparisonGraphCommit {};
    return std::make_shared<Made>();
}

VLComparisonGraphCommitPtr VLComparisonGraphCommit::withCommit(const VLGitCommitHandle &commit, SharedTexts *texts)
{
    VL_ASSERT(commit != nullptr);
    git_commit *handle = commit.get();

    const std::shared_ptr<VLComparisonGraphCommit> value = made();
    value->m_sha = texts ? texts->SHA(git_commit_id(handle)) : oidText(git_commit_id(handle));
    value->m_commitDate = QDateTime::fromSecsSinceEpoch(git_commit_time(handle), Qt::UTC);
    // A commit a shallow clone ends at has no parents here, as git shows it: lines to commits the
    // repository lacks would lead nowhere, and loading earlier commits would start at one.
    const unsigned int parentCount = vl_parentCount(handle);
    value->m_parentSHAs.reserve(qsizetype(parentCount));
    for (unsigned int index = 0; index < parentCount; ++index) {
        const git_oid *parent = git_commit_parent_id(handle, index);
        value->m_parentSHAs << (texts ? texts->parentSHA(parent) : oidText(parent));
    }
    value->m_author = signatureValue(git_commit_author(handle), texts);
    value->m_committer = signatureValue(git_commit_committer(handle), texts);

    // The default length stays when libgit2 reports an error or gives an empty text. Only the
    // length is kept, since the short SHA is a prefix of m_sha: an answer of nine digits stores 9.
    // The cap at GIT_OID_HEXSZ keeps the number within eight bits.
    VLGitBuffer shortID;
    if (git_object_short_id(shortID.get(), reinterpret_cast<const git_object *>(handle)) == 0 && *shortID.data())
        value->m_shortLength = std::uint8_t(std::min<size_t>(std::strlen(shortID.data()), GIT_OID_HEXSZ));

    value->m_messageSummary = textOrEmpty(git_commit_summary(handle));
    value->m_messageDetails = textOrEmpty(git_commit_body(handle));
    return value;
}

// The values are taken as given. Equality and hashing use sha alone, so different commits need
// different ones.
VLComparisonGraphCommitPtr VLComparisonGraphCommit::make(const QString &sha, const QStringList &parentSHAs,
                                                         const QDateTime &commitDate, const QString &messageSummary,
                                                         const QString &messageDetails,
                                                         const VLGitSignatureValue &author,
                                                         const VLGitSignatureValue &committer)
{
    const std::shared_ptr<VLComparisonGraphCommit> value = made();
    value->m_sha = sha;
    value->m_commitDate = commitDate;
    value->m_parentSHAs = parentSHAs;
    value->m_author = author;
    value->m_committer = committer;
    value->m_messageSummary = messageSummary;
    value->m_messageDetails = messageDetails;
    return value;
}

// Must use the same field as operator==, since equal commits need equal hashes to be found in a
// hash table.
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
    // Equal sizes make b[index] valid for every index of a.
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
    // Built from the whole minutes, not from offsetSeconds, so that the clock time agrees with the
    // offset printed after it: 5025 seconds become 83 minutes, the clock moves by 4980 seconds and
    // the text ends in "+01:23".
    const QDateTime local = instant.toOffsetFromUtc(offsetMinutes * 60);
    const int magnitude = std::abs(offsetMinutes);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offsetMinutes < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(magnitude / 60, 2, 10, QChar(u'0')).arg(magnitude % 60, 2, 10, QChar(u'0'));
}

QString VLComparisonGraphCommit::pageDateString(const QDateTime &instant)
{
    // The zone is asked for its offset at the instant itself, so summer and winter commits can get
    // different offsets.
    return pageDateString(instant, QTimeZone::systemTimeZone().offsetFromUtc(instant));
}

size_t qHash(const VLComparisonGraphCommit &commit, size_t seed)
{
    return commit.hashValue() ^ seed;
}
