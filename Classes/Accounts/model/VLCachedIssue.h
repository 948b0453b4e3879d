#pragma once

#include <QString>

#include <cstddef>
#include <memory>

// One open issue as the issues cache keeps it: service id, number (as text), the service id of its
// repository and its title. Two records are equal when repository and issue id agree.
//
// The fields are shared between copies, so a search's list of thousands of records is passed on
// at the cost of one reference count per record.
class VLCachedIssue {
public:
    VLCachedIssue(QString id, QString number, QString repositoryID, QString title);

    QString id() const { return fields->id; }
    QString number() const { return fields->number; }
    QString repositoryID() const { return fields->repositoryID; }
    QString title() const { return fields->title; }

    bool operator==(const VLCachedIssue &other) const
    {
        return fields->repositoryID == other.fields->repositoryID && fields->id == other.fields->id;
    }
    bool operator!=(const VLCachedIssue &other) const { return !(*this == other); }
    size_t hashValue() const;

private:
    struct Fields {
        QString id;
        QString number;
        QString repositoryID;
        QString title;
    };
    std::shared_ptr<const Fields> fields;
};

size_t qHash(const VLCachedIssue &issue, size_t seed = 0);
