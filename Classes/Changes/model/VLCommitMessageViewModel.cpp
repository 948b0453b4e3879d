/*
 * Holds the text of a commit being composed and turns it into the message to commit. The
 * constructor binds the given signals to the properties and starts the prefill, which runs from a
 * HEAD move through a read of git's prepared message, its split into summary and description and
 * the removal of comment lines to nicelySetCommitSummary. On the way out, formattedCommitMessage
 * takes the description apart with splitLines and cuts each line with wrappedLine. The
 * subscriptions deliver on the main thread and point back at the model, so the destructor ends
 * them.
 */
#include "VLCommitMessageViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Extensions/VLStringExtensions.h"

namespace {

bool isLineEnd(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// The lines of the text without their ends; a line end at the very end adds no empty line.
QStringList splitLines(const QString &text)
{
    // The text "a\r\n\r\nb\n" gives "a", "" and "b": empty lines between others are kept, and an
    // empty text gives no lines at all.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype position = 0; position < text.size(); ++position) {
        const char16_t unit = text.at(position).unicode();
        if (!isLineEnd(unit))
            continue;
        lines << text.mid(start, position - start);
        // CR and LF together are one end; without this step the LF would end a further, empty
        // line.
        if (unit == u'\r' && position + 1 < text.size() && text.at(position + 1) == u'\n')
            ++position;
        start = position + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

}  // namespace

// The words "summary" and "description" become part of the stored preference keys, so changing
// them would detach the switches users have already saved.
VLCommitMessageViewModel::VLCommitMessageViewModel(const VLRepositoryPtr &repository,
                                                   const rx::Signal<QString> &currentBranchNameSignal,
                                                   const rx::Signal<APIUserPtr> &userSignal,
                                                   const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                                                   const rx::SchedulerPtr &inactiveThrottleScheduler)
    : owner(repository),
      summaryPreferences(std::make_unique<VLCommitTextPreferencesViewModel>(QStringLiteral("summary"))),
      descriptionPreferences(std::make_unique<VLCommitTextPreferencesViewModel>(QStringLiteral("description")))
{
    VL_ASSERT_MSG(repository != nullptr, QStringLiteral("repository != nil"));
    VL_ASSERT_MSG(!currentBranchNameSignal.isNull(), QStringLiteral("currentBranchNameSignal != nil"));
    VL_ASSERT_MSG(!userSignal.isNull(), QStringLiteral("userSignal != nil"));
    VL_ASSERT_MSG(!localCommitsSignal.isNull(), QStringLiteral("localCommitsSignal != nil"));

    // Derived from the summary, so it is made here and declared after it in the class, which also
    // destroys it first. Exactly 50 units is still within the ideal; 51 is not.
    exceedsIdealLength = std::make_unique<rx::ReadOnlyProperty<bool>>(
        false,
        summary.values()
            .map([](const QString &text) { return text.size() > idealSummaryLength; })
            .distinctUntilChanged());

    subscriptions.add(hostedRepository.bind(vl_ensureDeliveryOnMainThread(repository->vantrelRepositoryValues())));
    subscriptions.add(branchName.bind(vl_ensureDeliveryOnMainThread(currentBranchNameSignal)));
    subscriptions.add(avatar.bind(vl_ensureDeliveryOnMainThread(
        userSignal.map([](const APIUserPtr &user) { return user ? user->avatarURL() : QUrl(); }))));
    // An empty list is passed on as a null commit, so the property is cleared once no local commit
    // is left.
    subscriptions.add(mostRecentCommit.bind(
        vl_ensureDeliveryOnMainThread(localCommitsSignal.map([](const VLSharedComparisonGraphCommits &commits) {
            return commits->empty() ? VLComparisonGraphCommitPtr() : commits->front();
        }))));

    // The prefill: every HEAD move reads the prepared message again; a failed read ends it.
    const std::weak_ptr<VLRepository> weakRepository = repository;
    // The chain hangs on the repository's own signal, so it holds the repository weakly and yields
    // nothing once that is gone. Empty messages are dropped before repeats are compared: the reads
    // "A", "", "A" let only the first "A" through, so the same prepared text does not come back
    // after the user has cleared the fields.
    auto preparedMessages =
        throttleSignalWhileInactive(repository->HEADUpdated().asUnit(), 1.0, inactiveThrottleScheduler)
            .flattenMap([weakRepository](const rx::Unit &) {
                const auto strong = weakRepository.lock();
                if (!strong)
                    return rx::Signal<QString>::empty();
                return strong->createConcurrentOperation(
                    [](const VLGitConnectionPtr &connection) { return connection->preparedCommitMessage(); });
            })
            .filter([](const QString &message) { return !message.isEmpty(); })
            .distinctUntilChanged();
    // Delivered on the main thread, where the subscription ends with the model.
    subscriptions.add(vl_ensureDeliveryOnMainThread(preparedMessages).subscribeNext([this](const QString &message) {
        // A message of one line fills nothing. One whose further lines are all comments, such as
        // "Merge x\n\n# Conflicts:\n#\ta.txt", still fills the summary and leaves the description
        // empty.
        const auto [preparedSummary, preparedDescription] = summaryAndDescriptionOfPreparedMessage(message);
        // Whether to fill is decided on the message as git wrote it; its comment lines (the list of
        // conflicts of a stopped merge) are for whoever edits the message and stay out of the fields.
        if (!preparedDescription.isEmpty())
            nicelySetCommitSummary(preparedSummary, withoutCommentLines(preparedDescription));
    }));
}

VLCommitMessageViewModel::~VLCommitMessageViewModel()
{
    // The prefill callback captures this, so it must be cut off before the members it writes to
    // are destroyed.
    subscriptions.dispose();
}

QString VLCommitMessageViewModel::formattedCommitMessage() const
{
    return formattedCommitMessage(summary.get(), description.get());
}

void VLCommitMessageViewModel::nicelySetCommitSummary(const QString &newSummary, const QString &newDescription)
{
    // One field with text is enough to refuse both, so a prepared description is never put under a
    // summary the user typed.
    if (!summary.get().isEmpty() || !description.get().isEmpty())
        return;
    // A null text is turned into an empty one, so the fields keep the non-null state they start
    // with.
    summary.set(newSummary.isNull() ? QString(QLatin1String("")) : newSummary);
    description.set(newDescription.isNull() ? QString(QLatin1String("")) : newDescription);
}

QString VLCommitMessageViewModel::formattedCommitMessage(const QString &summary, const QString &description)
{
    QString message;
    if (!summary.isEmpty()) {
        message += summary;
        if (!description.isEmpty())
            message += QLatin1String("\n\n");
    }
    if (!description.isEmpty()) {
        // wrappedLine gives at least one piece even for an empty line, so the blank lines between
        // paragraphs survive the join.
        QStringList pieces;
        for (const QString &line : splitLines(description))
            pieces << wrappedLine(line);
        message += pieces.join(u'\n');
    }
    return message;
}

QStringList VLCommitMessageViewModel::wrappedLine(const QString &line)
{
    QStringList pieces;
    qsizetype start = 0;
    // A line of 72 units stays whole; one of 100 units without whitespace becomes pieces of 72 and
    // 28. The pieces put together give the line again, as nothing is dropped at a cut.
    while (line.size() - start > descriptionWrapWidth) {
        qsizetype length = wordRangeForRange(line, VLRange{start, descriptionWrapWidth}).length;
        // A cut without whitespace must not part the two halves of a character beyond U+FFFF
        // (an emoji): the piece ends before the pair instead.
        const qsizetype last = start + length - 1;
        // More than 72 units remain here, so the unit after the cut exists. With a pair at units
        // 71 and 72 the first piece shrinks to 71 units. A piece of one unit is not shortened,
        // since a length of 0 would keep the loop from advancing.
        if (line.at(last).isHighSurrogate() && line.at(last + 1).isLowSurrogate() && length > 1)
            --length;
        pieces << line.mid(start, length);
        start += length;
    }
    pieces << line.mid(start);
    return pieces;
}

QString VLCommitMessageViewModel::withoutCommentLines(const QString &text)
{
    QStringList kept;
    // The split keeps empty lines, so paragraphs stay apart; those left at either end by removed
    // comments go with the final trim.
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(u'#'))
            kept << line;
    }
    return kept.join(u'\n').trimmed();
}

std::pair<QString, QString> VLCommitMessageViewModel::summaryAndDescriptionOfPreparedMessage(const QString &message)
{
    // The split gives at least one entry, even for an empty message. "Title\n\nBody\n" gives
    // "Title" and "Body", while "Title\n" has a second line but still an empty description,
    // because of the trim.
    const QStringList lines = message.split(u'\n');
    const QString preparedSummary = lines.value(0);
    if (lines.size() < 2)
        return {preparedSummary, QString()};
    return {preparedSummary, lines.mid(1).join(u'\n').trimmed()};
}
