/*
 * Turns one commit into the live values of a list row, fed by three independent streams: an author
 * lookup, a clock and a git diff. The factory constructs the object first and then binds each
 * stream to its properties, because the file stream needs a weak reference that exists only once a
 * shared pointer owns the row. Results from the streams are moved to the main thread before they
 * reach a property. The lookup is started with the row, the clock ticks only while the row is
 * active, and the diff waits for the first request for files. The lookup and the file list are
 * replayed, so several consumers share one run.
 */
#include "VLCommitViewModel.h"

#include "Accounts/VLAvatarURL.h"
#include "Commits/VLTextFilter.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLGitError.h"
#include "GitEngine/VLGitExtensions.h"
#include "Localized.h"

#include "Extensions/VLClock.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QTimeZone>

namespace {

constexpr double dateRefreshInterval = 60.0;

// The current date at once (read when subscribed), then every minute, all sent on the scheduler.
rx::Signal<QDateTime> dateSource(const rx::SchedulerPtr &scheduler)
{
    // The body runs once per subscription, so each activation of a row reads the clock anew and
    // starts its own 60-second cycle.
    return rx::Signal<QDateTime>::create([scheduler](const rx::SubscriberPtr<QDateTime> &down) {
        // Read here and not in the scheduled block, so the first date is the moment of
        // subscription even if the low-priority scheduler runs late.
        const QDateTime now = VLClock::now();
        rx::CompoundDisposable timers;
        timers.add(scheduler->schedule([down, now] { down->sendNext(now); }));
        timers.add(scheduler->afterRepeating(dateRefreshInterval, dateRefreshInterval,
                                             [down] { down->sendNext(VLClock::now()); }));
        // Handing back both timers lets the end of the subscription cancel them; without this a
        // row that became inactive would keep ticking.
        return timers;
    });
}

QString signatureDescription(const VLGitSignatureValue &signature)
{
    return QStringLiteral("%1 <%2>").arg(signature.name, signature.email);
}

// Reads the tree at once, when called, and wraps the outcome in a signal, so that a git error code
// travels down the chain as an ordinary signal error.
rx::Signal<VLGitTreeHandle> treeOfCommit(const VLGitCommitHandle &commit)
{
    int code = 0;
    VLGitTreeHandle tree = vl_treeOfCommit(commit, &code);
    if (!tree)
        return rx::Signal<VLGitTreeHandle>::error(vl_gitError(code));
    return rx::Signal<VLGitTreeHandle>::just(std::move(tree));
}

}  // namespace

VLCommitViewModelPtr VLCommitViewModel::create(const VLComparisonGraphCommitPtr &commit,
                                               const VLRepositoryPtr &repository, const rx::Signal<bool> &isLocalSignal,
                                               const std::shared_ptr<VLVantrelUserCache> &userCache,
                                               const rx::SchedulerPtr &dateScheduler)
{
    // A missing commit, repository, local signal or scheduler is a programming error; the user
    // cache alone may be null, and bindAuthor handles that.
    VL_ASSERT_MSG(commit != nullptr, QStringLiteral("commit != nil"));
    VL_ASSERT_MSG(repository != nullptr, QStringLiteral("repository != nil"));
    VL_ASSERT_MSG(!isLocalSignal.isNull(), QStringLiteral("isLocalSignal != nil"));
    VL_ASSERT(dateScheduler != nullptr);

    auto model = std::make_shared<VLCommitViewModel>(Private(), commit, repository, dateScheduler);
    model->bindAuthor(userCache);
    model->makeFileViewModelsSignal();
    // The signal tells whether the commit is local, the property whether it is on the remote,
    // hence the negation. Repeated equal values are dropped before they cost a hop to the main
    // thread.
    model->syncedProperty.bind(isLocalSignal.negate().distinctUntilChanged().deliverOn(rx::Scheduler::mainThread()));
    model->bindRelativeDate();
    return model;
}

// The attributed summary is built from the member summary, so summary must stay declared before it
// in the class. If the text filter yields nothing, the attributed text is empty.
VLCommitViewModel::VLCommitViewModel(Private, const VLComparisonGraphCommitPtr &commit,
                                     const VLRepositoryPtr &repository, const rx::SchedulerPtr &dateScheduler)
    : shownCommit(commit), owningRepository(repository), dateScheduler(dateScheduler),
      summary(commit->messageSummary()),
      attributedSummary(VLTextFilter::attributedStringWithString(summary, nullptr).value_or(VLAttributedText()))
{}

VLCommitViewModel::~VLCommitViewModel() = default;

// Shows the git author's name and e-mail avatar first, then lets the lookup replace them. Without
// an e-mail address or a cache those first values stay for good and the username remains absent.
void VLCommitViewModel::bindAuthor(const std::shared_ptr<VLVantrelUserCache> &userCache)
{
    const VLGitSignatureValue author = shownCommit->author();
    const QUrl emailAvatar = VLAvatarURL::forEmail(author.email);
    displayNameProperty.set(author.name);
    avatarProperty.set(emailAvatar);
    if (author.email.isEmpty() || !userCache)
        return;

    // One replayed lookup feeds the three bindings below; without the replay each binding would
    // start a lookup of its own.
    const rx::Signal<APIUserPtr> lookup =
        userCache
            ->userForGitUser(VLGitUser::gitUserWithEmail(author.email, author.name),
                             owningRepository->vantrelRepository(), shownCommit->sha())
            .catchError([author](const Error &error) {
                VL_LOG(QStringLiteral("Error looking up username for commit author %1, error: %2")
                           .arg(signatureDescription(author), qrv_description(error)));
                // Ending empty instead of failing means that no value arrives, so the name and
                // avatar set above survive a failed lookup.
                return rx::Signal<APIUserPtr>::empty();
            })
            .deliverOn(rx::Scheduler::mainThread())
            .takeUntil(deallocated())
            .replayLazily();

    usernameProperty.bind(lookup.map([](const APIUserPtr &user) -> std::optional<QString> {
        if (!user || user->login().isEmpty())
            return std::nullopt;
        return user->login();
    }));
    displayNameProperty.bind(lookup.map([name = author.name](const APIUserPtr &user) {
        // A user that is null or has no login falls back to the git name, just as a user without
        // an avatar address falls back to the e-mail avatar.
        return user && !user->login().isEmpty() ? user->login() : name;
    }));
    avatarProperty.bind(lookup.map([emailAvatar](const APIUserPtr &user) {
        return user && !user->avatarURL().isEmpty() ? user->avatarURL() : emailAvatar;
    }));
}

void VLCommitViewModel::bindRelativeDate()
{
    const rx::Signal<QDateTime> source = dateSource(dateScheduler);
    // The date before, whether or not it was shown: a row made active again within a minute of its
    // last date keeps its text.
    auto previous = std::make_shared<std::optional<QDateTime>>();
    // Copied out of the commit so that the blocks below hold plain values and not the row, which
    // would otherwise be kept alive by its own binding.
    const QDateTime commitDate = shownCommit->commitDate();
    const rx::Signal<std::optional<QString>> texts =
        active()
            .values()
            .distinctUntilChanged()
            .switchMap([source](const bool &isActive) { return isActive ? source : rx::Signal<QDateTime>::never(); })
            .filter([previous](const QDateTime &date) {
                // With a date passed at 12:00:00, a row reactivated at 12:00:30 sends a date only
                // 30,000 ms later, which is held back. That date still becomes the previous one,
                // so the tick at 12:01:30 is measured from 12:00:30 and passes.
                const bool passes =
                    !previous->has_value() || (*previous)->msecsTo(date) >= qint64(dateRefreshInterval * 1000);
                *previous = date;
                return passes;
            })
            .map([commitDate](const QDateTime &date) {
                return std::optional<QString>(relativeDateString(commitDate, date));
            })
            .deliverOn(rx::Scheduler::mainThread());
    dateTextProperty.bind(texts);

    // Combines the latest date text and name, so the line is rebuilt when either changes, for
    // instance when the lookup replaces the git name with a login.
    attributionProperty.bind(
        rx::combineLatest(dateTextProperty.values(), displayNameProperty.values())
            .map([](const std::tuple<std::optional<QString>, QString> &parts) -> std::optional<QString> {
                const auto &[date, name] = parts;
                if (!date)
                    return std::nullopt;
                return vl::localized("%1 by %2").arg(*date, name);
            }));
}

// Only builds the chain; no git work happens until something subscribes. The path is commit,
// parent tree and own tree, diff, one path per delta, one vector, then one list of rows.
void VLCommitViewModel::makeFileViewModelsSignal()
{
    // The row owns the signal, so a strong reference inside it would form a cycle and the row
    // would never be freed.
    const std::weak_ptr<VLCommitViewModel> weak = weak_from_this();
    const QString sha = shownCommit->sha();
    const rx::Signal<QString> paths =
        owningRepository->createConcurrentOperation([weak, sha](const VLGitConnectionPtr &connection) {
            return connection->commitFromSHA(sha)
                .flattenMap([connection](const VLGitCommitHandle &commit) {
                    // A commit without a parent is compared with a null tree handle, so the first
                    // commit of a history goes through the same diff call as the others.
                    const VLGitCommitHandle parent = vl_preferredParent(commit);
                    const rx::Signal<VLGitTreeHandle> parentTree =
                        parent ? treeOfCommit(parent) : rx::Signal<VLGitTreeHandle>::just(VLGitTreeHandle());
                    return rx::zip(parentTree, treeOfCommit(commit)).flattenMap([connection](const auto &trees) {
                        return connection->fetchDiffBetweenLeftTree(std::get<0>(trees), std::get<1>(trees));
                    });
                })
                .flattenMap([connection, weak](const VLGitDiffHandle &diff) {
                    const auto count = static_cast<unsigned int>(git_diff_num_deltas(diff.get()));
                    // This block runs in the repository operation, while the property may change
                    // only on the main thread. The row may be gone by then, hence the lock.
                    rx::Scheduler::mainThread()->schedule([weak, count] {
                        if (auto self = weak.lock(); self && self->diffCountProperty.get() != count)
                            self->diffCountProperty.set(count);
                    });
                    return connection->diffDeltasForDiff(diff).map([](const VLGitDiffDelta &delta) {
                        // A deleted file is listed under the path it had before the commit; other
                        // deltas, renames included, appear under their new path.
                        return delta.status() == GIT_DELTA_DELETED ? delta.oldPath() : delta.newPath();
                    });
                });
        });
    // The rows are made where the paths were read: a commit of 100,000 files must not make them on
    // the main thread.
    // Gathered into one shared vector: collect() copies its vector at every value, which is
    // quadratic for a commit of 100,000 files.
    using Paths = std::shared_ptr<std::vector<QString>>;
    filesSignal = paths
                      .aggregate(Paths(),
                                 [](Paths all, const QString &path) {
                                     // The starting value is null and the vector is made at the
                                     // first path. A vector made as the starting value would be
                                     // shared by every run of this chain, and paths would pile up
                                     // in it.
                                     if (!all)
                                         all = std::make_shared<std::vector<QString>>();
                                     all->push_back(path);
                                     return all;
                                 })
                      .map([](const Paths &gathered) {
                          static const std::vector<QString> none;
                          // Still null when the diff had no deltas, in which case the result is an
                          // empty list of rows.
                          const std::vector<QString> &filePaths = gathered ? *gathered : none;
                          FileViewModels rows;
                          rows.reserve(qsizetype(filePaths.size()));
                          for (const QString &path : filePaths)
                              rows << std::make_shared<VLChangedFileViewModel>(
                                  path, std::nullopt, rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty());
                          return rows;
                      })
                      .deliverOn(rx::Scheduler::mainThread())
                      .takeUntil(deallocated())
                      .replayLazily();
}

void VLCommitViewModel::startLoadingFiles() const
{
    // Binding subscribes to the file signal and so starts the load; the once flag keeps later
    // requests, from whatever thread, from binding again.
    std::call_once(filesRequested, [this] {
        const QString row = description();
        // Only the property's branch swallows the error and keeps its empty list. Subscribers of
        // fileViewModelsSignal use the signal itself and do receive the error.
        filesProperty.bind(filesSignal.catchError([row](const Error &error) {
            VL_LOG(QStringLiteral("Error loading file view models for commit %1, error: %2")
                       .arg(row, qrv_description(error)));
            return rx::Signal<FileViewModels>::empty();
        }));
    });
}

const rx::Property<VLCommitViewModel::FileViewModels> &VLCommitViewModel::fileViewModels() const
{
    startLoadingFiles();
    return filesProperty;
}

rx::Signal<VLCommitViewModel::FileViewModels> VLCommitViewModel::fileViewModelsSignal() const
{
    startLoadingFiles();
    return filesSignal;
}

QList<VLTreeNodeViewModelPtr> VLCommitViewModel::children() const
{
    QList<VLTreeNodeViewModelPtr> nodes;
    for (const VLChangedFileViewModelPtr &row : fileViewModels().get())
        nodes << row;
    return nodes;
}

bool VLCommitViewModel::isLeaf() const
{
    // Asking this also starts the loading. Until the rows arrive the count is 0, so a commit of
    // five files is first reported as a leaf and later not.
    return fileViewModels().get().size() < 2;
}

bool VLCommitViewModel::isEqual(const VLCommitViewModel &other) const
{
    // Compares the commits alone; activity, expansion and loaded files play no part.
    return this == &other || *shownCommit == *other.shownCommit;
}

QString VLCommitViewModel::description() const
{
    return QStringLiteral("<VLCommitViewModel: 0x%1> %2 %3")
        .arg(quintptr(this), 0, 16)
        .arg(shownCommit->sha(), shownCommit->messageSummary());
}

// Counts down from years to minutes and words only the largest unit that is not zero. From 20
// November 2021 to 5 March 2024 it finds 2 years and 3 months and returns "2 years ago".
QString VLCommitViewModel::relativeDateString(const QDateTime &commitDate, const QDateTime &now)
{
    // In UTC every day has 86,400 seconds, which the divisions below rely on; local times would go
    // wrong across a clock change.
    const QDateTime start = commitDate.toUTC();
    const QDateTime end = now.toUTC();
    if (end <= start)
        return vl::localized("Just now");

    // Each unit counted after the larger ones, as a calendar counts them: the whole years that fit,
    // then the whole months after those, and so on.
    int years = end.date().year() - start.date().year();
    // The difference of year numbers is one too high when the anniversary is still ahead: 2024
    // minus 2021 gives 3, but 20 November 2024 is after 5 March 2024, so 2 remain.
    if (start.addYears(years) > end)
        --years;
    const QDateTime afterYears = start.addYears(years);
    // Counted from the last anniversary and corrected the same way: from 20 November 2023 to 5
    // March 2024 is 12 + 3 - 11 = 4, and as 20 March is still ahead, 3.
    int months = (end.date().year() - afterYears.date().year()) * 12 + end.date().month() - afterYears.date().month();
    if (afterYears.addMonths(months) > end)
        --months;
    const QDateTime afterMonths = afterYears.addMonths(months);
    const qint64 seconds = afterMonths.secsTo(end);
    // What is left after whole months is split by remainders: 5,400 seconds give 0 days, 1 hour
    // and 30 minutes, worded as "1 hour ago".
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;

    // Called only with numbers of at least 1, so "number < 2" picks the singular for exactly 1.
    const auto phrase = [](qint64 number, const char *one, const char *many) {
        return vl::localized("%1 %2 %3")
            .arg(QString::number(number), vl::localized(number < 2 ? one : many), vl::localized("ago"));
    };
    if (years >= 1)
        return phrase(years, "year", "years");
    if (months >= 1)
        return phrase(months, "month", "months");
    if (days >= 1)
        return phrase(days, "day", "days");
    if (hours >= 1)
        return phrase(hours, "hour", "hours");
    // Under 60 seconds there is no whole unit to name, so the text is the same as for a future
    // date.
    if (minutes < 1)
        return vl::localized("Just now");
    return phrase(minutes, "minute", "minutes");
}

rx::SchedulerPtr VLCommitViewModel::defaultDateScheduler()
{
    // Created at the first call and then shared, so rows made with the default do not each bring a
    // scheduler.
    static const rx::SchedulerPtr scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("com.vantrel.VLCommitViewModel.dates"));
    return scheduler;
}
