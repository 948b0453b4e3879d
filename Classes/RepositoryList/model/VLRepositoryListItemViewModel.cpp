/*
 * Presents one tracked repository as a sidebar row and opens its folder in other programs. setUp
 * combines the repository's signals with the cloning state and the selection, and binds the
 * results to the properties for the busy flag, icon and display name, with delivery on the main
 * thread. The sort functions read the current display name, so an order holds only until a name
 * changes. The open commands are built on first request, share one signal that enables them while
 * the folder exists, and reach the desktop through replaceable functions.
 */
#include "VLRepositoryListItemViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryOption.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "GitEngine/VLURLInfo.h"
#include "Localized.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

const QString VLRepositoryListItemViewModelErrorDomain = QStringLiteral("VLRepositoryListItemViewModelErrorDomain");

namespace {

// The terminal program: the preference, else $TERMINAL, else the desktop's default terminal.
QString terminalProgram()
{
    // The preference is read at each launch, so a change applies from the next one without
    // rebuilding the command.
    const QString preferred = VLUserDefaults::sharedDefaults()->terminalApplication();
    if (!preferred.isEmpty())
        return preferred;
    const QString fromEnvironment = qEnvironmentVariable("TERMINAL");
    return fromEnvironment.isEmpty() ? QStringLiteral("x-terminal-emulator") : fromEnvironment;
}

// Builds the failure shared by the terminal and file manager commands. The URL is attached only
// when there is one, so readers of the user info must allow for its absence.
Error openError(const QString &description, const QString &path, const QUrl &url)
{
    QVariantMap userInfo{{ErrorLocalizedDescriptionKey, description},
                         {ErrorLocalizedRecoverySuggestionKey, vl::localized("%1 may not be a valid path.").arg(path)}};
    if (!url.isEmpty())
        userInfo.insert(ErrorURLKey, url);
    return qrv_errorWithDomain(VLRepositoryListItemViewModelErrorDomain, -1, userInfo);
}

// Builds an error that carries its own way out: one option opens the editor's website, the other
// cancels. The web function is passed in so that the recovery goes through the same environment as
// the commands.
Error editorMissingError(const std::function<bool(const QUrl &)> &openWebPage)
{
    auto openWebsite =
        std::make_shared<QRVErrorRecoveryOption>(vl::localized("Open Website"), [openWebPage](const Error &error) {
            // Recovery succeeds by completing without a value. If the page cannot be opened, the
            // original error is sent again, so the failure is not lost.
            if (openWebPage && openWebPage(VLRepositoryListItemViewModel::editorWebsiteURL()))
                return rx::Signal<QVariant>::empty();
            return rx::Signal<QVariant>::error(error);
        });
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{openWebsite, QRVErrorRecoveryOption::cancelRecoveryOption()});
    return qrv_errorWithDomain(VLRepositoryListItemViewModelErrorDomain, -1, attempter,
                               {{ErrorLocalizedDescriptionKey, vl::localized("Orbix is not installed")},
                                {ErrorLocalizedRecoverySuggestionKey,
                                 vl::localized("The Orbix text editor doesn’t appear to be installed. Would you like "
                                               "to open the official website to learn more?")}});
}

}  // namespace

VLRepositoryListItemViewModel::Environment VLRepositoryListItemViewModel::standardEnvironment()
{
    Environment environment;
    environment.openInTerminal = [](const QString &path) {
        // An argument vector and a working folder: the path never passes through a shell.
        return QProcess::startDetached(terminalProgram(), {}, path);
    };
    environment.openInFileManager = [](const QUrl &folderURL) { return QDesktopServices::openUrl(folderURL); };
    environment.openInEditor = [](const QString &path) {
        const QString editor = QStandardPaths::findExecutable(QStringLiteral("orbix"));
        // The "--" ends the options, so a path that begins with a dash is still read as a path. An
        // editor not found on the search path gives false, which the command turns into the
        // website offer.
        return !editor.isEmpty() && QProcess::startDetached(editor, {QStringLiteral("--"), path}, path);
    };
    environment.openWebPage = [](const QUrl &webURL) { return QDesktopServices::openUrl(webURL); };
    return environment;
}

QUrl VLRepositoryListItemViewModel::editorWebsiteURL()
{
    return QUrl(QStringLiteral("https://orbix.vantrel.com/"));
}

VLRepositoryListItemViewModelPtr VLRepositoryListItemViewModel::create(
    const VLRepositoryPtr &repository, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const std::shared_ptr<VLUsageTracker> &usageTracker, bool showOwner, Environment environment)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(usageTracker != nullptr);
    auto item = std::make_shared<VLRepositoryListItemViewModel>(Private(), repository, cloningRepositoriesManager,
                                                                usageTracker, showOwner, std::move(environment));
    item->setUp();
    return item;
}

VLRepositoryListItemViewModel::VLRepositoryListItemViewModel(
    Private, const VLRepositoryPtr &repository,
    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const std::shared_ptr<VLUsageTracker> &usageTracker, bool showOwner, Environment environment)
    : shownRepository(repository), cloningManager(cloningRepositoriesManager), tracker(usageTracker),
      showOwner(showOwner), world(std::move(environment))
{}

VLRepositoryListItemViewModel::~VLRepositoryListItemViewModel()
{
    // The bindings end here, in the destructor body, before the properties they write to are
    // destroyed as members.
    lifetime.dispose();
}

void VLRepositoryListItemViewModel::setUp()
{
    // The closures below capture this local pointer instead of the item, so the subscriptions do
    // not depend on the item's address.
    const VLRepositoryPtr repository = shownRepository;

    // Repositories are matched with isEqual, so a different object for the same repository also
    // counts. Without a manager a constant false takes its place, because combineLatest sends
    // nothing until every source has sent a value.
    const rx::Signal<bool> beingCloned = cloningManager
        ? cloningManager->repositoriesBeingClonedValues().map([repository](const QList<VLRepositoryPtr> &cloning) {
              return std::any_of(cloning.begin(), cloning.end(),
                                 [&](const VLRepositoryPtr &r) { return r->isEqual(*repository); });
          })
        : rx::Signal<bool>::just(false);
    // Either activity makes the row busy. When a sync starts before the clone ends, the flag stays
    // true throughout and distinctUntilChanged keeps the overlap from being announced twice.
    lifetime.add(cloningOrSyncingProperty.bind(vl_ensureDeliveryOnMainThread(
        rx::combineLatest(beingCloned, repository->syncCommand().executing())
            .map([](const std::tuple<bool, bool> &flags) { return std::get<0>(flags) || std::get<1>(flags); })
            .distinctUntilChanged())));

    // switchMap drops the old location's signal when the location changes, so a folder left behind
    // can no longer affect the row. No location at all counts as missing.
    const rx::Signal<bool> missing = repository->fileLocationValues()
                                         .switchMap([](const VLFileLocationPtr &location) {
                                             return location ? location->missingValues() : rx::Signal<bool>::just(true);
                                         })
                                         .distinctUntilChanged();
    // The open commands subscribe only when first requested, perhaps long after the last change;
    // replayLast hands them the latest state at once. takeUntil ends the signal with the item.
    existsSignal = vl_ensureDeliveryOnMainThread(missing.map([](const bool &isMissing) { return !isMissing; }))
                       .takeUntil(deallocated())
                       .replayLast();

    const rx::Signal<bool> busy = cloningOrSyncingProperty.values();
    // The tuple holds missing, hosted, busy, while iconName takes missing, busy, hosted, hence the
    // order 0, 2, 1.
    lifetime.add(iconProperty.bind(
        vl_ensureDeliveryOnMainThread(rx::combineLatest(missing, repository->vantrelRepositoryValues(), busy)
                                          .map([](const std::tuple<bool, APIRepositoryPtr, bool> &state) {
                                              return iconName(std::get<0>(state), std::get<2>(state),
                                                              std::get<1>(state));
                                          }))
            .distinctUntilChanged()));

    // The remote address matters only where the owner is shown.
    const rx::Signal<QString> remoteText = showOwner
        ? rx::Signal<QString>::just(repository->defaultRemoteURLString())
              .concat(repository->remoteURLString().catchTo(rx::Signal<QString>::empty()))
        : rx::Signal<QString>::just(QString());
    const bool owner = showOwner;
    // The name follows four sources and is first computed once each has sent a value. That is why
    // the remote text starts with a plain value even where the owner is hidden. A failing remote
    // signal is turned into a completion, so the last known address stays in use and the binding
    // survives.
    lifetime.add(displayNameProperty.bind(
        vl_ensureDeliveryOnMainThread(
            rx::combineLatest(repository->vantrelRepositoryValues(), repository->localNameValues(),
                              selectedProperty.values(), remoteText)
                .map([owner](const std::tuple<APIRepositoryPtr, QString, bool, QString> &state) {
                    const auto &[hosted, folderName, isSelected, remote] = state;
                    // Hosted data wins over anything read from the remote address, as it carries
                    // both the name and the owner.
                    if (hosted && owner)
                        return displayNameWithOwner(hosted->name(), hosted->ownerLogin(), isSelected);
                    if (!remote.isEmpty() && owner) {
                        // The remote address can supply the owner even without hosted data. If it
                        // parses to the owner "team" but no repository name, the row shows the
                        // folder name with "team"; if it does not parse, the folder name stands
                        // alone.
                        const auto info = VLURLInfo::URLInfoWithString(remote);
                        const QString name =
                            info && !info->repositoryName().isEmpty() ? info->repositoryName() : folderName;
                        return displayNameWithOwner(name, info ? info->ownerName() : QString(), isSelected);
                    }
                    // This is reached when the owner is hidden, or when there is neither hosted
                    // data nor a remote. The hosted name still comes before the folder name.
                    return displayNameWithOwner(hosted ? hosted->name() : folderName, QString(), isSelected);
                }))
            .distinctUntilChanged()));
}

VLRepositoryListDisplayName VLRepositoryListItemViewModel::displayNameWithOwner(const QString &name,
                                                                                const QString &owner, bool selected)
{
    // The structure takes the owner first, the reverse of the parameters. Both are strings, so a
    // swap would compile unnoticed.
    return VLRepositoryListDisplayName{owner, name, selected};
}

// Picks the icon by the first matching state, so the order of the tests matters: a private fork
// gets the fork icon, not the private one.
QString VLRepositoryListItemViewModel::iconName(bool missing, bool cloningOrSyncing, const APIRepositoryPtr &hosted)
{
    const QString prefix = QStringLiteral("<VLRepositoryListItemViewModel>-");
    // A clone in progress may have no folder yet, so a busy row keeps its ordinary icon: missing
    // and busy without hosted data gives "local".
    if (missing && !cloningOrSyncing)
        return prefix + QStringLiteral("missing");
    if (!hosted)
        return prefix + QStringLiteral("local");
    if (hosted->isFork())
        return prefix + QStringLiteral("fork");
    if (hosted->isPrivate())
        return prefix + QStringLiteral("private");
    return prefix + QStringLiteral("repo");
}

bool VLRepositoryListItemViewModel::isEqual(const VLRepositoryListItemViewModel &other) const
{
    // Only the repository counts; two items that differ in selection or owner display are still
    // equal. hash relies on the same repository, so the two must change together.
    return this == &other || shownRepository->isEqual(*other.shownRepository);
}

size_t VLRepositoryListItemViewModel::hash() const
{
    return shownRepository->hash();
}

// Compares names, then owners, ignoring case, and returns exactly -1, 0 or 1.
int VLRepositoryListItemViewModel::caseInsensitiveCompare(const VLRepositoryListItemViewModel &a,
                                                          const VLRepositoryListItemViewModel &b)
{
    const VLRepositoryListDisplayName first = a.displayNameProperty.get();
    const VLRepositoryListDisplayName second = b.displayNameProperty.get();
    const int names = first.name.compare(second.name, Qt::CaseInsensitive);
    if (names != 0)
        return names < 0 ? -1 : 1;
    // A missing owner ties with any owner, which makes this unfit for sorting: "app" of "a" ties
    // with an ownerless "app", which ties with "app" of "b", yet "a" comes before "b". sortsBefore
    // has no such tie.
    if (first.owner.isEmpty() || second.owner.isEmpty())
        return 0;
    const int owners = first.owner.compare(second.owner, Qt::CaseInsensitive);
    return owners == 0 ? 0 : (owners < 0 ? -1 : 1);
}

// Orders rows by name, owner, exact text and finally folder, moving on to the next key only on a
// tie.
bool VLRepositoryListItemViewModel::sortsBefore(const VLRepositoryListItemViewModel &a,
                                                const VLRepositoryListItemViewModel &b)
{
    const VLRepositoryListDisplayName first = a.displayNameProperty.get();
    const VLRepositoryListDisplayName second = b.displayNameProperty.get();
    // Each step compares one key of a total order, so the whole is a strict weak order.
    if (const int names = first.name.compare(second.name, Qt::CaseInsensitive); names != 0)
        return names < 0;
    if (const int owners = first.owner.compare(second.owner, Qt::CaseInsensitive); owners != 0)
        return owners < 0;
    // This comparison is case-sensitive, so it can separate texts that tied above because they
    // differ only in case.
    if (const int exact = first.plainText().compare(second.plainText()); exact != 0)
        return exact < 0;
    // The folder separates copies of one repository that show the same text. An item without a
    // location has an empty path and sorts first among them.
    const auto path = [](const VLRepositoryListItemViewModel &item) {
        const auto location = item.shownRepository->fileLocation();
        return location ? location->lastSeenFilePathURL().toLocalFile() : QString();
    };
    return path(a) < path(b);
}

// Wraps an action with what the open commands share: they are enabled only while the folder
// exists, and they count their use. The repository and tracker are captured, not the item, so a
// running command does not need the item alive.
rx::Command<rx::Unit, QString>
VLRepositoryListItemViewModel::makeOpenCommand(VLUsageCounts::Counter counter,
                                               std::function<rx::Signal<QString>(const VLRepositoryPtr &)> action)
{
    const VLRepositoryPtr repository = shownRepository;
    const std::shared_ptr<VLUsageTracker> usage = tracker;
    return rx::Command<rx::Unit, QString>(existsSignal, [repository, usage, counter, action](const rx::Unit &) {
        // Counting comes before the action, so an attempt that fails is counted too.
        usage->modifyCounts([counter](VLUsageCounts &counts) { counts.addToCount(counter); });
        return action(repository);
    });
}

const rx::Command<rx::Unit, QString> &VLRepositoryListItemViewModel::openInTerminalCommand()
{
    // The command is made once and kept, so callers holding the returned reference and observing
    // its state keep seeing the same command.
    if (!terminalCommand) {
        const auto open = world.openInTerminal;
        terminalCommand.emplace(makeOpenCommand(VLUsageCounts::OpenInShell, [open](const VLRepositoryPtr &repository) {
            // The path is resolved at each run, and an error from resolving it passes through
            // unchanged. Success sends the opened path.
            return repository->resolvedPath().flattenMap([open](const QString &path) {
                // An unset environment function is handled as a failed launch, so a partly filled
                // environment gives an error instead of a crash.
                if (open && open(path))
                    return rx::Signal<QString>::just(path);
                return rx::Signal<QString>::error(
                    openError(vl::localized("Could not open repository in Terminal"), path, QUrl::fromLocalFile(path)));
            });
        }));
    }
    return *terminalCommand;
}

const rx::Command<rx::Unit, QString> &VLRepositoryListItemViewModel::openInFinderCommand()
{
    if (!finderCommand) {
        const auto open = world.openInFileManager;
        finderCommand.emplace(makeOpenCommand(VLUsageCounts::OpenOnDisk, [open](const VLRepositoryPtr &repository) {
            // The location is read when the command runs, not when it is made, so a location set
            // later is used.
            const auto location = repository->fileLocation();
            const QUrl folderURL = location ? location->fileReferenceURL() : QUrl();
            // The empty check comes first, so the file manager is not called without a folder.
            // Success completes without a value here, unlike the terminal and editor commands,
            // which send the path.
            if (!folderURL.isEmpty() && open && open(folderURL))
                return rx::Signal<QString>::empty();
            return rx::Signal<QString>::error(
                openError(vl::localized("Could not open repository in Finder"), folderURL.toLocalFile(), folderURL));
        }));
    }
    return *finderCommand;
}

const rx::Command<rx::Unit, QString> &VLRepositoryListItemViewModel::openInOrbixCommand()
{
    if (!editorCommand) {
        const auto open = world.openInEditor;
        // The web function is copied along because the recovery option may run long after the
        // command itself has failed.
        const auto openWebPage = world.openWebPage;
        editorCommand.emplace(
            makeOpenCommand(VLUsageCounts::OpenInOrbix, [open, openWebPage](const VLRepositoryPtr &repository) {
                return repository->resolvedPath().flattenMap([open, openWebPage](const QString &path) {
                    if (open && open(path))
                        return rx::Signal<QString>::just(path);
                    // A false result from the editor function ends here, as does an unset one, and
                    // the user is offered the website. An error in resolving the path does not
                    // reach this point.
                    return rx::Signal<QString>::error(editorMissingError(openWebPage));
                });
            }));
    }
    return *editorCommand;
}
