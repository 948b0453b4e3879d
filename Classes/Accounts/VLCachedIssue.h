#pragma once

#include <QString>

#include <cstddef>

// One open issue as the issues cache keeps it: service id, number (as text), the service id of its
// repository and its title. Two records are equal when repository and issue id agree.
class VLCachedIssue {
public:
    VLCachedIssue(QString id, QString number, QString repositoryID, QString title);

    QString id() const { return issueID; }
    QString number() const { return issueNumber; }
    QString repositoryID() const { return repository; }
    QString title() const { return issueTitle; }

    bool operator==(const VLCachedIssue &other) const
    {
        return repository == other.repository && issueID == other.issueID;
    }
    bool operator!=(const VLCachedIssue &other) const { return !(*this == other); }
    size_t hashValue() const;

private:
    QString issueID;
    QString issueNumber;
    QString repository;
    QString issueTitle;
};

size_t qHash(const VLCachedIssue &issue, size_t seed = 0);
