/*
 * Prepares what a commit's detail pane shows and does: filtered texts and a date tool tip at
 * construction, then web page commands, and the check and operation for reverting. create() makes
 * the object and then binds its commands, which need a shared owner. Both page commands end in
 * openURL, which turns a missing or unsuitable address into an error. canRevert and revertCommit
 * share one test, isInHistoryOfHEAD, the first to keep a flag current and the second to guard the
 * actual revert.
 */
#include "VLCommitDetailViewModel.h"

#include "Commits/VLTextFilter.h"
#include "GitEngine/VLExclusiveGitConnection.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLGitOID.h"
#include "Localized.h"

#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QDesktopServices>
#include <QLocale>
#include <QTimeZone>

#include <git2.h>

const QString VLCommitDetailViewModelErrorDomain = QStringLiteral("VLCommitDetailViewModelErrorDomain");

namespace {

QString tooltipOfSignature(const VLGitSignatureValue &author)
{
    // The instant stays the same and only the zone changes. QTimeZone takes seconds, so an offset
    // of 120 minutes becomes 7200 and 12:00 UTC reads 14:00.
    const QDateTime inAuthorsZone = author.when.toTimeZone(QTimeZone(author.offsetMinutes * 60));
    return QLocale().toString(inAuthorsZone, QLocale::LongFormat);
}

VLAttributedText filtered(const QString &text, const VLRepositoryPtr &repository)
{
    return VLTextFilter::attributedStringWithString(text, repository->vantrelRepository()).value_or(VLAttributedText());
}

// Whether the commit of the SHA is HEAD's commit or one of its ancestors. Unrelated histories (no
// merge base) answer NO; other failures fail.
rx::Signal<bool> isInHistoryOfHEAD(const VLGitConnectionPtr &connection, const QString &sha)
{
    // A commit is an ancestor of HEAD exactly when the merge base of the two is the commit itself.
    // In a history A-B-C with HEAD at C, the base of B and C is B, so B passes; for a commit D
    // branching off B the base is B, not D, so D fails.
    return connection->HEADCommit().flattenMap([connection, sha](const VLGitCommitHandle &head) {
        const VLGitOID headOID(*git_commit_id(head.get()));
        const std::optional<VLGitOID> commitOID = VLGitOID::fromSHA(sha);
        // A text that is no valid SHA answers false instead of failing.
        if (!commitOID)
            return rx::Signal<bool>::just(false);
        // HEAD's own commit needs no merge base search.
        if (headOID == *commitOID)
            return rx::Signal<bool>::just(true);
        return connection->mergeBaseBetweenFirstOID(*commitOID, headOID)
            .map([commitOID](const VLGitCommitHandle &base) {
                return VLGitOID(*git_commit_id(base.get())) == *commitOID;
            })
            .catchError([](const Error &error) {
                if (error.domain() == VLGitErrorDomain && error.code() == GIT_ENOTFOUND)
                    return rx::Signal<bool>::just(false);
                return rx::Signal<bool>::error(error);
            });
    });
}

}  // namespace

VLCommitDetailViewModel::URLOpener VLCommitDetailViewModel::defaultURLOpener()
{
    return [](const QUrl &URL) { return QDesktopServices::openUrl(URL); };
}

VLCommitDetailViewModelPtr VLCommitDetailViewModel::create(const VLCommitViewModelPtr &commitViewModel,
                                                           const VLRepositoryPtr &repository,
                                                           const VLPasteboardCommand &writeSHAToPasteboardCommand,
                                                           const URLOpener &openURLInBrowser)
{
    VL_ASSERT_MSG(commitViewModel != nullptr, QStringLiteral("commitViewModel != nil"));
    VL_ASSERT_MSG(repository != nullptr, QStringLiteral("repository != nil"));
    VL_ASSERT(openURLInBrowser != nullptr);
    auto model = std::make_shared<VLCommitDetailViewModel>(Private(), commitViewModel, repository,
                                                           writeSHAToPasteboardCommand, openURLInBrowser);
    // Bound here and not in the constructor, because weak_from_this() is empty until a shared_ptr
    // owns the object.
    model->bindCommands();
    return model;
}

VLCommitDetailViewModel::VLCommitDetailViewModel(Private, const VLCommitViewModelPtr &commitViewModel,
                                                 const VLRepositoryPtr &repository,
                                                 const VLPasteboardCommand &writeSHAToPasteboardCommand,
                                                 const URLOpener &openURLInBrowser)
    : rowModel(commitViewModel), owningRepository(repository), writeSHACommand(writeSHAToPasteboardCommand),
      openInBrowser(openURLInBrowser), summaryText(filtered(commitViewModel->commit()->messageSummary(), repository)),
      messageText(filtered(commitViewModel->commit()->messageDetails(), repository)),
      dateTooltip(tooltipOfSignature(commitViewModel->commit()->author()))
{}

void VLCommitDetailViewModel::bindCommands()
{
    // The model holds the commands, so a strong reference in their blocks would form a cycle and
    // keep it alive for good. The repository is captured on its own for the same reason.
    const std::weak_ptr<const VLCommitDetailViewModel> weak = weak_from_this();
    const VLRepositoryPtr repository = owningRepository;

    // The login's page on the server of the hosted repository of the moment.
    authorURLProperty.bind(rowModel->authorUsername()
                               .values()
                               .filter([](const std::optional<QString> &login) { return login && !login->isEmpty(); })
                               .map([repository](const std::optional<QString> &login) -> std::optional<QUrl> {
                                   const APIRepositoryPtr hosted = repository->vantrelRepository();
                                   if (!hosted)
                                       return std::nullopt;
                                   return VLTextFilter::URLByAppendingPathComponent(hosted->server().baseWebURL(),
                                                                                    *login);
                               }));

    const rx::Signal<bool> hasPage = repository->vantrelRepositoryValues().map(
        [](const APIRepositoryPtr &hosted) { return hosted != nullptr && !hosted->htmlURL().isEmpty(); });
    // Viewing needs both a hosted page and a synced commit, and combineLatest gives no answer
    // until each side has sent a value.
    const rx::Signal<bool> canView =
        rx::combineLatest(hasPage, rowModel->synced().values()).map([](const std::tuple<bool, bool> &flags) {
            return std::get<0>(flags) && std::get<1>(flags);
        });
    // Adds a non-empty login to the conditions of canView, so the author's page is also closed
    // while the commit isn't synced.
    const rx::Signal<bool> canViewAuthor = rx::combineLatest(canView, rowModel->authorUsername().values())
                                               .map([](const std::tuple<bool, std::optional<QString>> &parts) {
                                                   const auto &[viewable, login] = parts;
                                                   return viewable && login && !login->isEmpty();
                                               });

    // A command run after the model has gone completes without a value. The address is worked out
    // at each run, so it follows the hosted repository of that moment.
    viewCommand = rx::Command<rx::Unit, rx::Unit>(canView, [weak](const rx::Unit &) {
        const auto self = weak.lock();
        return self ? self->openURL(self->commitURL()) : rx::Signal<rx::Unit>::empty();
    });
    viewAuthorCommand = rx::Command<rx::Unit, rx::Unit>(canViewAuthor, [weak](const rx::Unit &) {
        const auto self = weak.lock();
        return self ? self->openURL(self->authorURL().get()) : rx::Signal<rx::Unit>::empty();
    });
}

std::optional<QUrl> VLCommitDetailViewModel::commitURL() const
{
    const APIRepositoryPtr hosted = owningRepository->vantrelRepository();
    if (!hosted || hosted->htmlURL().isEmpty())
        return std::nullopt;
    // Appends two components in turn, giving the repository's page followed by "commit" and the
    // full SHA.
    return VLTextFilter::URLByAppendingPathComponent(
        VLTextFilter::URLByAppendingPathComponent(hosted->htmlURL(), QStringLiteral("commit")), fullSHA());
}

rx::Signal<rx::Unit> VLCommitDetailViewModel::openURL(const std::optional<QUrl> &URL) const
{
    const URLOpener opener = openInBrowser;
    // Deferred, so that the browser opens on subscription and not when the signal is made. The
    // opener and address are copied, so the block doesn't need the model.
    return rx::Signal<rx::Unit>::defer([opener, URL] {
        const QString scheme = URL ? URL->scheme().toLower() : QString();
        const bool isWebPage =
            URL && URL->isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        // Other schemes, such as file, never reach the opener. Success completes without a value;
        // an opener that returns false falls through to the same error as a missing address.
        if (isWebPage && opener(*URL))
            return rx::Signal<rx::Unit>::empty();
        QVariantMap userInfo{{ErrorLocalizedDescriptionKey, vl::localized("Could not open URL in web browser")},
                             {ErrorLocalizedRecoverySuggestionKey,
                              vl::localized("%1 may not be a valid URL.").arg(URL ? URL->toString() : QString())}};
        // The key is left out when there is no address to report.
        if (URL)
            userInfo.insert(ErrorURLKey, *URL);
        return rx::Signal<rx::Unit>::error(qrv_errorWithDomain(VLCommitDetailViewModelErrorDomain,
                                                               VLCommitDetailViewModelErrorCouldNotOpenURL, userInfo));
    });
}

const rx::ReadOnlyProperty<bool> &VLCommitDetailViewModel::canRevert() const
{
    // The check is set up by the first caller, so models whose flag is never asked for cost no
    // repository work. Later calls return the same property.
    std::call_once(canRevertRequested, [this] {
        const QString sha = fullSHA();
        const VLRepositoryPtr repository = owningRepository;
        const rx::Signal<bool> check = repository->createConcurrentOperation(
            [sha](const VLGitConnectionPtr &connection) { return isInHistoryOfHEAD(connection, sha); });
        // Asked again whenever HEAD moves: a checkout can take the commit out of HEAD's history.
        canRevertProperty.bind(
            repository->HEADUpdated()
                .asUnit()
                .startWith(rx::Unit{})
                .switchMap([check](const rx::Unit &) { return check.catchTo(rx::Signal<bool>::just(false)); })
                .deliverOn(rx::Scheduler::mainThread())
                .takeUntil(deallocated()));
    });
    return canRevertProperty;
}

rx::Signal<QByteArray> VLCommitDetailViewModel::revertCommit() const
{
    // The SHA and description are copied out, so the operation doesn't depend on the model staying
    // alive.
    const QString sha = fullSHA();
    const QString commitDescription = rowModel->description();
    return owningRepository
        ->createExclusiveOperation([sha](const VLExclusiveGitConnectionPtr &connection) {
            // Tested again inside the exclusive operation, on the connection that does the revert,
            // since HEAD may have moved after canRevert last answered.
            return isInHistoryOfHEAD(connection, sha).flattenMap([connection, sha](const bool &inHistory) {
                if (!inHistory) {
                    return rx::Signal<QByteArray>::error(qrv_errorWithDomain(
                        VLCommitDetailViewModelErrorDomain, VLCommitDetailViewModelErrorNotInCurrentBranch,
                        {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Revert Commit")},
                         {ErrorLocalizedRecoverySuggestionKey,
                          vl::localized("The commit is not part of the current branch.")}}));
                }
                return connection->commitFromSHA(sha).flattenMap(
                    [connection](const VLGitCommitHandle &commit) { return connection->revertCommit(commit); });
            });
        })
        .doError([commitDescription](const Error &error) {
            VL_LOG(QStringLiteral("Error %1 attempting to revert commit %2")
                       .arg(qrv_description(error), commitDescription));
        });
}
