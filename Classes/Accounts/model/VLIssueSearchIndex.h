#pragma once

#include "Accounts/VLCachedIssue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One repository's cached issues as the issues cache searches them on every keystroke: the folded
// titles packed in one UTF-8 buffer and the numbers in another, so a search is a substring scan of
// one block of memory and a prefix compare per issue, instead of a query over the store.
//
// An index never changes once built: the cache swaps in a new one with each write it commits, so a
// search in progress goes on over the index it started with, without a lock. Issues are kept in the
// order of their ids, the order of the store's key, and searches list them in that order.
class VLIssueSearchIndex {
public:
    struct Issue {
        QString id;
        QString number;
        QString title;
        QByteArray foldedTitle;  // vl_foldedForSearch(title) in UTF-8
    };

    // The issues in any order, one per id.
    VLIssueSearchIndex(QString repositoryID, std::vector<Issue> issues);

    // A write of the store, as the index takes it: an issue removed, or one added or retitled (an
    // issue whose id is already there takes the new title and keeps its number, as the store's
    // rows do).
    struct Change {
        bool removal = false;
        Issue issue;  // only the id for a removal
    };
    // A copy with the changes made in order.
    std::shared_ptr<const VLIssueSearchIndex> applying(const std::vector<Change> &changes) const;

    // The issues whose folded title contains the folded text, or whose number starts with the text
    // as it is; every character is plain text. An empty text finds every issue.
    std::vector<VLCachedIssue> find(const QString &text) const;

    size_t size() const { return rows.size(); }

private:
    // An issue with its folded title in UTF-8, on its way into a new index.
    struct PendingRow {
        VLCachedIssue issue;
        std::string_view foldedTitle;
    };

    explicit VLIssueSearchIndex(QString repositoryID) : repositoryID(std::move(repositoryID)) {}
    // Fills the index with rows already in the order of their ids.
    void pack(const std::vector<PendingRow> &pending);
    std::string_view foldedTitleAt(size_t index) const;

    QString repositoryID;
    std::vector<VLCachedIssue> rows;       // by id, handed out as they are
    std::string foldedTitles;              // each row's folded title in UTF-8, followed by a NUL
    std::vector<std::uint32_t> titleEnds;  // where each row's folded title ends in foldedTitles
    std::string numbers;                   // likewise, the numbers
    std::vector<std::uint32_t> numberEnds;
};
