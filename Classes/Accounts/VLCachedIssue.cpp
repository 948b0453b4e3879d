/*
 * Stores the strings by moving them in, and hashes the record over the same two fields that
 * equality compares, so that equal records hash alike.
 */
#include "VLCachedIssue.h"

#include <QHash>

VLCachedIssue::VLCachedIssue(QString id, QString number, QString repositoryID, QString title)
    : issueID(std::move(id)), issueNumber(std::move(number)), repository(std::move(repositoryID)),
      issueTitle(std::move(title))
{
}

size_t VLCachedIssue::hashValue() const
{
    return qHash(issueID) ^ qHash(repository);
}

size_t qHash(const VLCachedIssue &issue, size_t seed)
{
    return issue.hashValue() ^ seed;
}
