#include "VLIssueSearchIndex.h"

#include "Extensions/VLSearchFolding.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace {

bool byID(const QString &left, const QString &right)
{
    // Ids are the service's decimal numbers, ASCII, so this is also the byte order of the store's key.
    return left < right;
}

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

void append(std::string &buffer, std::vector<std::uint32_t> &ends, std::string_view text)
{
    buffer.append(text);
    ends.push_back(std::uint32_t(buffer.size()));
    buffer.push_back('\0');
}

}  // namespace

VLIssueSearchIndex::VLIssueSearchIndex(QString repositoryID, std::vector<Issue> issues)
    : repositoryID(std::move(repositoryID))
{
    const auto compare = [](const Issue &left, const Issue &right) { return byID(left.id, right.id); };
    if (!std::is_sorted(issues.begin(), issues.end(), compare))  // the store reads them in order
        std::sort(issues.begin(), issues.end(), compare);
    std::vector<PendingRow> pending;
    pending.reserve(issues.size());
    for (Issue &issue : issues) {
        pending.push_back(
            {VLCachedIssue(std::move(issue.id), std::move(issue.number), this->repositoryID, std::move(issue.title)),
             viewOf(issue.foldedTitle)});
    }
    pack(pending);
}

void VLIssueSearchIndex::pack(const std::vector<PendingRow> &pending)
{
    size_t titleBytes = 0;
    for (const PendingRow &row : pending)
        titleBytes += row.foldedTitle.size() + 1;
    rows.reserve(pending.size());
    titleEnds.reserve(pending.size());
    numberEnds.reserve(pending.size());
    foldedTitles.reserve(titleBytes);
    for (const PendingRow &row : pending) {
        rows.push_back(row.issue);
        append(foldedTitles, titleEnds, row.foldedTitle);
        const QString number = row.issue.number();
        if (std::all_of(number.begin(), number.end(), [](QChar character) { return character.unicode() < 0x80; })) {
            for (const QChar character : number)  // the usual case, without a conversion
                numbers.push_back(char(character.unicode()));
            numberEnds.push_back(std::uint32_t(numbers.size()));
            numbers.push_back('\0');
        } else {
            append(numbers, numberEnds, viewOf(number.toUtf8()));
        }
    }
}

std::string_view VLIssueSearchIndex::foldedTitleAt(size_t index) const
{
    const size_t start = index == 0 ? 0 : titleEnds[index - 1] + 1;
    return std::string_view(foldedTitles).substr(start, titleEnds[index] - start);
}

std::shared_ptr<const VLIssueSearchIndex> VLIssueSearchIndex::applying(const std::vector<Change> &changes) const
{
    // What each changed id comes to after all the changes, in order.
    struct Outcome {
        bool removed = false;
        bool renumbered = false;  // added after a removal: the row is new, number and all
        bool taken = false;       // met among the rows; what is not is new to the index
        Issue issue;
    };
    QHash<QString, Outcome> outcomes;
    for (const Change &change : changes) {
        const auto found = outcomes.find(change.issue.id);
        if (change.removal) {
            outcomes.insert(change.issue.id, Outcome{true, false, false, {}});
        } else if (found == outcomes.end()) {
            outcomes.insert(change.issue.id, Outcome{false, false, false, change.issue});
        } else if (found->removed) {
            *found = Outcome{false, true, false, change.issue};
        } else {
            found->issue.title = change.issue.title;
            found->issue.foldedTitle = change.issue.foldedTitle;
        }
    }

    std::vector<PendingRow> pending;
    pending.reserve(rows.size() + size_t(outcomes.size()));
    for (size_t index = 0; index < rows.size(); ++index) {
        const VLCachedIssue &row = rows[index];
        const auto found = outcomes.find(row.id());
        if (found == outcomes.end()) {
            pending.push_back({row, foldedTitleAt(index)});
            continue;
        }
        if (!found->removed) {
            const QString number = found->renumbered ? found->issue.number : row.number();
            pending.push_back(
                {VLCachedIssue(row.id(), number, repositoryID, found->issue.title), viewOf(found->issue.foldedTitle)});
        }
        found->taken = true;
    }
    // What is left is new to this index: sorted, then merged in among the rows kept.
    const size_t kept = pending.size();
    for (const Outcome &outcome : std::as_const(outcomes)) {
        if (outcome.removed || outcome.taken)
            continue;
        pending.push_back({VLCachedIssue(outcome.issue.id, outcome.issue.number, repositoryID, outcome.issue.title),
                           viewOf(outcome.issue.foldedTitle)});
    }
    const auto compare = [](const PendingRow &left, const PendingRow &right) {
        return byID(left.issue.id(), right.issue.id());
    };
    std::sort(pending.begin() + std::ptrdiff_t(kept), pending.end(), compare);
    std::inplace_merge(pending.begin(), pending.begin() + std::ptrdiff_t(kept), pending.end(), compare);

    auto index = std::shared_ptr<VLIssueSearchIndex>(new VLIssueSearchIndex(repositoryID));
    index->pack(pending);
    return index;
}

std::vector<VLCachedIssue> VLIssueSearchIndex::find(const QString &text) const
{
    const size_t count = rows.size();
    std::vector<char> matched(count, 0);

    // The folded titles: each occurrence of the text that lies inside one title (not across the NUL
    // after it) marks that title, and the scan goes on from the next one. A text that folds to
    // nothing is in every title.
    const QByteArray needle = vl_foldedForSearch(text).toUtf8();
    if (needle.isEmpty()) {
        std::fill(matched.begin(), matched.end(), 1);
    } else {
        const char *const titles = foldedTitles.data();
        const size_t size = foldedTitles.size();
        const size_t length = size_t(needle.size());
        size_t from = 0;
        auto row = titleEnds.begin();
        while (from < size) {
            const void *hit = memmem(titles + from, size - from, needle.constData(), length);
            if (!hit)
                break;
            const size_t at = size_t(static_cast<const char *>(hit) - titles);
            row = std::lower_bound(row, titleEnds.end(), at);
            if (at + length <= *row) {
                matched[size_t(row - titleEnds.begin())] = 1;
                from = *row + 1;
                ++row;
            } else {
                from = at + 1;
            }
        }
    }

    // The numbers, by prefix, as the text is typed.
    const QByteArray prefix = text.toUtf8();
    const size_t prefixLength = size_t(prefix.size());
    size_t start = 0;
    for (size_t index = 0; index < count; ++index) {
        const size_t end = numberEnds[index];
        if (!matched[index] && end - start >= prefixLength
            && std::memcmp(numbers.data() + start, prefix.constData(), prefixLength) == 0)
            matched[index] = 1;
        start = end + 1;
    }

    std::vector<VLCachedIssue> found;
    found.reserve(size_t(std::count(matched.begin(), matched.end(), 1)));
    for (size_t index = 0; index < count; ++index) {
        if (matched[index])
            found.push_back(rows[index]);
    }
    return found;
}
