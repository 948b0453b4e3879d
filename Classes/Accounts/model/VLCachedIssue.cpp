/*
 * Hashes the record by the two strings that equality compares, not by the address of the shared
 * block, so equal records hash alike even when built separately.
 */
#include "VLCachedIssue.h"

#include <QHash>

VLCachedIssue::VLCachedIssue(QString id, QString number, QString repositoryID, QString title)
    : fields(std::make_shared<const Fields>(
        Fields{std::move(id), std::move(number), std::move(repositoryID), std::move(title)}))
{}

size_t VLCachedIssue::hashValue() const
{
    return qHash(fields->id) ^ qHash(fields->repositoryID);
}

size_t qHash(const VLCachedIssue &issue, size_t seed)
{
    return issue.hashValue() ^ seed;
}
