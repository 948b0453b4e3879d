#pragma once

#include "APIIssue.h"
#include "APIRepository.h"
#include "Reactive/Signal.h"

#include <QDateTime>

#include <vector>

// The issues of one listing, with the date of the server's answer.
struct VLFetchedIssues {
    std::vector<APIIssuePtr> issues;
    // The "Date" of the listing's first answer, by the server's clock; invalid when the server sent
    // none or the listing was empty.
    QDateTime serverDate;
};

// Where an issues cache gets a repository's issues; the program's API client is one.
class VLIssuesProvider {
public:
    virtual ~VLIssuesProvider() = default;
    // The repository's issues in the state, changed since the date when it is valid: one value with
    // all of them (across every page), then completion; or an error.
    virtual rx::Signal<VLFetchedIssues> fetchIssuesForRepository(const APIRepository &repository,
                                                                 APIIssueStateFilter state,
                                                                 const QDateTime &since) const = 0;
};
