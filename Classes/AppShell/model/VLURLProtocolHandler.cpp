#include "VLURLProtocolHandler.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLCloneDestination.h"
#include "GitEngine/VLFileLocation.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageCounts.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

const QString VLURLProtocolHandlerActionKey = QStringLiteral("VLURLProtocolHandlerActionKey");
const QString VLURLProtocolHandlerPathKey = QStringLiteral("VLURLProtocolHandlerPathKey");
const QString VLURLProtocolHandlerPullRequestArgumentKey = QStringLiteral("pr");
const QString VLURLProtocolHandlerBranchArgumentKey = QStringLiteral("branch");
const QString VLURLProtocolHandlerFilePathArgumentKey = QStringLiteral("filepath");
const QString VLURLProtocolHandlerErrorDomain = QStringLiteral("VLURLProtocolHandlerErrorDomain");

namespace {

const QString scheme = QStringLiteral("vantrel-mac");
const QString schemePrefix = QStringLiteral("vantrel-mac://");

int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Removes the escapes of one piece once. A "%" not followed by two hex digits, or escapes that do
// not form UTF-8, give nothing. Unescaped characters (a blank the sender did not escape) stay.
std::optional<QString> percentDecoded(const QString &piece)
{
    QByteArray bytes;
    const QByteArray utf8 = piece.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QLatin1Char(utf8[i + 1]));
        const int low = hexValue(QLatin1Char(utf8[i + 2]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// "/a/b" holds "/a/b" and "/a/b/c", not "/a/bc".
bool folderHoldsPath(const QString &folder, const QString &path)
{
    if (folder.isEmpty())
        return false;
    if (folder == QStringLiteral("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString standardizedPath(const QString &path)
{
    QString expanded = path;
    if (expanded == QStringLiteral("~") || expanded.startsWith(QStringLiteral("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

Error unsupportedSourceError(const QString &text)
{
    return qrv_errorWithDomain(
        VLURLProtocolHandlerErrorDomain, VLURLProtocolHandlerErrorUnsupportedSource,
        {{ErrorLocalizedDescriptionKey, vl::localized("This link can't be opened")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("“%1” is neither a folder nor the web address of a repository.").arg(text)}});
}

}  // namespace

std::shared_ptr<VLURLProtocolHandler>
VLURLProtocolHandler::create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                             const std::shared_ptr<VLUsageTracker> &usageTracker,
                             const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                             const std::shared_ptr<VLUserDefaults> &preferences, Windows windows)
{
    return std::make_shared<VLURLProtocolHandler>(Private(), cloningRepositoriesManager, usageTracker,
                                                  repositoryTracker, preferences, std::move(windows));
}

VLURLProtocolHandler::VLURLProtocolHandler(Private,
                                           std::shared_ptr<VLCloningRepositoriesManager> cloningRepositoriesManager,
                                           std::shared_ptr<VLUsageTracker> usageTracker,
                                           std::shared_ptr<VLRepositoryTracker> repositoryTracker,
                                           std::shared_ptr<VLUserDefaults> preferences, Windows windows)
    : cloningManager(std::move(cloningRepositoriesManager)), tracker(std::move(usageTracker)),
      repositoryTracker(std::move(repositoryTracker)), preferences(std::move(preferences)), windows(std::move(windows))
{
    VL_ASSERT(cloningManager != nullptr);
    VL_ASSERT(tracker != nullptr);
    VL_ASSERT(this->repositoryTracker != nullptr);
}

VLURLProtocolHandler::~VLURLProtocolHandler()
{
    runningLinks.dispose();
}

// ---- Links

void VLURLProtocolHandler::handleURLString(const QString &URLString)
{
    if (URLString.isNull())
        return;
    const QUrl url(URLString);
    if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0
        && url.host() == QStringLiteral("oauth")) {
        if (windows.completeBrowserSignIn)
            windows.completeBrowserSignIn(url);
        return;
    }
    const std::optional<VLURLOptions> options = actionOptionsFromURLString(URLString);
    if (!options)
        return;
    const QString operationName = QStringLiteral("cli_%1:").arg(options->value(VLURLProtocolHandlerActionKey));
    const std::weak_ptr<VLURLProtocolHandler> weakSelf = weak_from_this();
    const VLURLOptions held = *options;
    auto action = [weakSelf, operationName, held] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->tracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::OpenedURL); });
        self->performCLIAction(operationName, held);
    };
    if (finishedLaunching)
        action();
    else
        delayedActionBlock = std::move(action);
}

void VLURLProtocolHandler::setApplicationHasFinishedLaunching(bool finished)
{
    finishedLaunching = finished;
    if (finished && delayedActionBlock) {
        const std::function<void()> action = std::move(delayedActionBlock);
        delayedActionBlock = nullptr;
        action();
    }
}

std::optional<VLURLOptions> VLURLProtocolHandler::actionOptionsFromURLString(const QString &URLString)
{
    VL_ASSERT(!URLString.isNull());
    QString rest = URLString;
    if (rest.startsWith(schemePrefix, Qt::CaseInsensitive))
        rest.remove(0, schemePrefix.size());
    QStringList pieces = rest.split(QLatin1Char('/'));
    const std::optional<QString> action = percentDecoded(pieces.takeFirst());
    if (!action || action->isEmpty())
        return std::nullopt;

    VLURLOptions options;
    options.insert(VLURLProtocolHandlerActionKey, *action);
    // A path after the action keeps its leading "/": the launcher's "openRepo//home/…" is absolute.
    const QString argument = pieces.join(QLatin1Char('/'));
    static const QRegularExpression separators(QStringLiteral("[&?]"));
    for (const QString &pair : argument.split(separators)) {
        // A separator at the end ("…?branch=topic&") names nothing; it must not empty the path.
        if (pair.isEmpty())
            continue;
        const QStringList parts = pair.split(QLatin1Char('='));
        const QString rawKey = parts.size() < 2 ? VLURLProtocolHandlerPathKey : parts.at(0);
        const QString rawValue = parts.size() < 2 ? pair : parts.at(1);
        // Escapes are removed here and only here, after splitting, so an escaped separator stays
        // in its piece and an escaped "%" is not read as the start of another escape.
        const std::optional<QString> key = parts.size() < 2 ? std::optional<QString>(rawKey) : percentDecoded(rawKey);
        if (!key) {
            VL_LOG(QStringLiteral("Error parsing key from pair %1 in URL %2").arg(pair, URLString));
            continue;
        }
        const std::optional<QString> value = percentDecoded(rawValue);
        if (!value) {
            VL_LOG(QStringLiteral("Error parsing value from pair %1 in URL %2").arg(pair, URLString));
            continue;
        }
        // The action and the path are the handler's own: an option of the link's text never
        // replaces them.
        if (parts.size() >= 2 && (*key == VLURLProtocolHandlerActionKey || *key == VLURLProtocolHandlerPathKey)) {
            VL_LOG(QStringLiteral("Ignoring the option %1 of a link: the name is the handler's own").arg(*key));
            continue;
        }
        options.insert(*key, *value);
    }
    return options;
}

void VLURLProtocolHandler::performCLIAction(const QString &operationName, const VLURLOptions &options)
{
    if (operationName == QStringLiteral("cli_openRepo:")) {
        cli_openRepo(options);
        return;
    }
    QStringList described;
    for (auto option = options.cbegin(); option != options.cend(); ++option)
        described << QStringLiteral("%1 = %2").arg(option.key(), option.value());
    VL_LOG(QStringLiteral("Unrecognized action: %1, {%2}").arg(operationName, described.join(QStringLiteral("; "))));
}

// ---- Opening a repository

void VLURLProtocolHandler::cli_openRepo(const VLURLOptions &options)
{
    const QString path = options.value(VLURLProtocolHandlerPathKey);
    if (path.isEmpty())
        return;
    VLRepositoryLink link;
    // Null when absent, so the window model tells an absent option from an empty one.
    if (options.contains(VLURLProtocolHandlerPullRequestArgumentKey))
        link.pullRequest = options.value(VLURLProtocolHandlerPullRequestArgumentKey);
    if (options.contains(VLURLProtocolHandlerBranchArgumentKey))
        link.branch = options.value(VLURLProtocolHandlerBranchArgumentKey);
    if (options.contains(VLURLProtocolHandlerFilePathArgumentKey))
        link.filePath = options.value(VLURLProtocolHandlerFilePathArgumentKey);
    keepUntilEnded(openRepository(path, link));
}

void VLURLProtocolHandler::openFolders(const QStringList &paths)
{
    // One at a time: each may ask its question on the window.
    rx::Signal<rx::Unit> work = rx::Signal<rx::Unit>::empty();
    for (const QString &path : paths) {
        if (!path.isEmpty())
            work = work.concat(openRepository(path, VLRepositoryLink()));
    }
    keepUntilEnded(work);
}

void VLURLProtocolHandler::keepUntilEnded(const rx::Signal<rx::Unit> &work)
{
    auto handle = std::make_shared<rx::Disposable>();
    auto ended = std::make_shared<bool>(false);
    const rx::CompoundDisposable running = runningLinks;
    // Letting go of the handle breaks the cycle through the subscriber that holds this block.
    const auto release = [running, handle, ended] {
        *ended = true;
        running.remove(*handle);
        *handle = rx::Disposable();
    };
    const rx::Disposable subscription = work.subscribe(
        {}, [release](const Error &) { release(); }, release);
    if (*ended)
        return;
    *handle = subscription;
    running.add(subscription);
}

rx::Signal<rx::Unit> VLURLProtocolHandler::openRepository(const QString &path, const VLRepositoryLink &link)
{
    const std::weak_ptr<VLURLProtocolHandler> weakSelf = weak_from_this();
    // The link's window, once one has been chosen: every later step and error goes there.
    const auto chosen = std::make_shared<LinkWindow>();
    const auto presentError = [weakSelf, chosen](const Error &error) {
        if (const auto self = weakSelf.lock(); self && self->windows.presentError)
            self->windows.presentError(*chosen, error);
        return rx::Signal<rx::Unit>::empty();
    };
    // A pull request or branch that would be refused later stops the link before it tracks or
    // clones anything.
    if (const Error refused = VLRepositoryLinkValidationError(link); !refused.isNull())
        return rx::Signal<rx::Unit>::defer([presentError, refused] { return presentError(refused); });

    struct Opened {
        VLRepositoryPtr repository;
        // Being cloned: selected at once, its link runs when the clone has ended.
        bool cloning = false;
    };
    rx::Signal<Opened> opened;
    const QUrl webAddress(path, QUrl::StrictMode);
    if (path.startsWith(QLatin1Char('/'))) {
        opened = openLocalFolder(path).map([](const VLRepositoryPtr &repository) { return Opened{repository, false}; });
    } else if (webAddress.isValid() && !webAddress.scheme().isEmpty()) {
        const CloneSource source = cloneSourceForURLString(path);
        const auto cloning = rx::Signal<VLRepositoryPtr>::defer([weakSelf, source, chosen] {
            const auto self = weakSelf.lock();
            if (!self)
                return rx::Signal<VLRepositoryPtr>::empty();
            if (!source.error.isNull())
                return rx::Signal<VLRepositoryPtr>::error(source.error);
            if (self->windows.showWindowForRepository)
                *chosen = self->windows.showWindowForRepository(nullptr);
            return self->cloneRepositoryWithGitURL(*chosen, source);
        });
        opened = vl_ensureDeliveryOnMainThread(repositoryTracker->matchingLocalRepositoryForVantrelURL(webAddress))
                     .flattenMap([cloning](const VLRepositoryPtr &match) {
                         if (match)
                             return rx::Signal<Opened>::just(Opened{match, false});
                         return cloning.map([](const VLRepositoryPtr &clone) { return Opened{clone, true}; });
                     });
    } else {
        // Neither a folder nor a web address: nothing is tracked, asked or cloned.
        return rx::Signal<rx::Unit>::defer([presentError, path] { return presentError(unsupportedSourceError(path)); });
    }

    // A clone is selected as soon as it is tracked, but its link runs only when the clone has
    // ended (its signal completes then): the list of clones in progress may not name it yet when
    // the repository first arrives here, so it cannot tell whether the clone is over.
    const auto cloneLink = std::make_shared<LinkRunner>();
    const auto shown = vl_ensureDeliveryOnMainThread(opened).flattenMap(
        [weakSelf, link, chosen, cloneLink](const Opened &result) -> rx::Signal<rx::Unit> {
            const auto self = weakSelf.lock();
            if (!self || !result.repository)
                return rx::Signal<rx::Unit>::empty();
            if (result.cloning) {
                if (self->windows.selectRepository)
                    *cloneLink = self->windows.selectRepository(*chosen, result.repository);
                return rx::Signal<rx::Unit>::empty();
            }
            if (self->windows.showWindowForRepository)
                *chosen = self->windows.showWindowForRepository(result.repository);
            return self->switchToRepository(*chosen, result.repository, link);
        });
    const auto followClone = rx::Signal<rx::Unit>::defer([cloneLink, link] {
        const LinkRunner runLink = std::exchange(*cloneLink, nullptr);
        return runLink ? runLink(link) : rx::Signal<rx::Unit>::empty();
    });
    return shown.concat(followClone).catchError(presentError);
}

rx::Signal<VLRepositoryPtr> VLURLProtocolHandler::openLocalFolder(const QString &path)
{
    const QString folder = standardizedPath(path);
    const QUrl folderURL = QUrl::fromLocalFile(folder);
    const std::weak_ptr<VLURLProtocolHandler> weakSelf = weak_from_this();
    const auto tracking = repositoryTracker;
    // A link can come from any web page: the repository of a folder the user has not tracked is
    // tracked only when the user says so. One that is tracked already is only shown. The tracked
    // folders are looked at on the disk where the probe ran, not on the main thread.
    struct Match {
        VLFolderProbe probe;
        VLRepositoryPtr tracked;
        VLRepositoryPtr same;
    };
    const rx::Signal<Match> matches =
        tracking->probeFolderAtURL(folderURL).map([weakSelf, folder](const VLFolderProbe &probe) {
            Match match{probe, nullptr, nullptr};
            const auto self = weakSelf.lock();
            if (!self)
                return match;
            match.tracked = self->bestMatchingRepositoryForPath(folder);
            // The same folder, however the link spells its path (a link, "..", a second name).
            for (const VLRepositoryPtr &repository : self->trackedRepositories()) {
                if (repository && probe.repository && repository->isEqual(*probe.repository)) {
                    match.same = repository;
                    break;
                }
            }
            return match;
        });
    return vl_ensureDeliveryOnMainThread(matches).flattenMap(
        [weakSelf, folder, folderURL, tracking](const Match &match) -> rx::Signal<VLRepositoryPtr> {
            const auto self = weakSelf.lock();
            if (!self)
                return rx::Signal<VLRepositoryPtr>::empty();
            const VLFolderProbe &probe = match.probe;
            if (!probe.holdsRepository()) {
                if (match.tracked)
                    return rx::Signal<VLRepositoryPtr>::just(match.tracked);
                return rx::Signal<VLRepositoryPtr>::error(VLRepositoryTracker::notARepositoryError(folderURL));
            }
            if (match.same)
                return rx::Signal<VLRepositoryPtr>::just(match.same);
            if (!self->windows.confirmTracking)
                return rx::Signal<VLRepositoryPtr>::empty();
            return vl_ensureDeliveryOnMainThread(self->windows.confirmTracking(folder))
                .take(1)
                .flattenMap([tracking, probe](bool agreed) {
                    if (!agreed)
                        return rx::Signal<VLRepositoryPtr>::empty();
                    return tracking->trackProbedRepository(probe);
                });
        });
}

VLLocalRepositories VLURLProtocolHandler::trackedRepositories() const
{
    return repositoryTracker->stateManager()->localRepositoriesSignal().first().value_or(VLLocalRepositories());
}

VLRepositoryPtr VLURLProtocolHandler::bestMatchingRepositoryForPath(const QString &path) const
{
    const VLLocalRepositories repositories = trackedRepositories();
    const QString standardized = standardizedPath(path);
    VLRepositoryPtr best;
    qsizetype bestLength = -1;
    for (const VLRepositoryPtr &repository : repositories) {
        const VLFileLocationPtr location = repository ? repository->fileLocation() : nullptr;
        if (!location)
            continue;
        const QString folder = standardizedPath(location->lastSeenFilePathURL().toLocalFile());
        if (folder.isEmpty() || !QFileInfo::exists(folder) || !folderHoldsPath(folder, standardized))
            continue;
        if (folder.size() > bestLength) {
            best = repository;
            bestLength = folder.size();
        }
    }
    return best;
}

// ---- Cloning

VLURLProtocolHandler::CloneSource VLURLProtocolHandler::cloneSourceForURLString(const QString &URLString)
{
    CloneSource source;
    QUrl url(URLString, QUrl::StrictMode);
    const QStringList allowed = vl_cloneAllowedProtocols().split(QLatin1Char(':'));
    const QString urlScheme = url.scheme().toLower();
    // Only the transports git runs unasked; "ext::" and other command transports never. A source
    // that git could read as an option never reaches it either (the clone also puts it after "--").
    if (!url.isValid() || URLString.startsWith(QLatin1Char('-')) || !allowed.contains(urlScheme)
        || (urlScheme != QStringLiteral("file") && url.host().isEmpty())) {
        source.error = unsupportedSourceError(URLString);
        return source;
    }
    QString urlPath = url.path();
    while (urlPath.endsWith(QLatin1Char('/')))
        urlPath.chop(1);
    if (!urlPath.endsWith(QStringLiteral(".git")))
        urlPath += QStringLiteral(".git");
    url.setPath(urlPath);
    source.URLString = url.toString(QUrl::FullyEncoded);
    QString name = urlPath.section(QLatin1Char('/'), -1);
    name.chop(4);
    // The name becomes a folder in the start folder (the home folder by default): never a hidden
    // one such as ".ssh", never one that leads elsewhere.
    source.suggestedName = vl_suggestedCloneFolderName(name);
    return source;
}

rx::Signal<VLRepositoryPtr> VLURLProtocolHandler::cloneRepositoryWithGitURL(const LinkWindow &window,
                                                                            const CloneSource &source)
{
    VL_ASSERT(!source.suggestedName.isEmpty());
    if (!windows.chooseCloneDestination)
        return rx::Signal<VLRepositoryPtr>::empty();
    QString start = preferences ? preferences->defaultLocalPath() : QString();
    if (start.isEmpty())
        start = QDir::homePath();
    start = standardizedPath(start);
    const auto cloning = cloningManager;
    const auto settings = preferences;
    const QString sourceURL = source.URLString;
    return vl_ensureDeliveryOnMainThread(
               windows.chooseCloneDestination(window, source.suggestedName, start, source.URLString))
        .take(1)
        .flattenMap([cloning, settings, sourceURL](const QUrl &chosen) {
            const QString parent = QFileInfo(chosen.toLocalFile()).absolutePath();
            if (settings && !parent.isEmpty())
                settings->setDefaultLocalPath(parent);
            // Nothing at the chosen place is removed: the clone makes a new folder there or takes
            // an empty one, and refuses a folder that holds anything.
            return cloning->cloneRepositoryAtURLString(sourceURL, chosen);
        });
}

// ---- Showing the repository

rx::Signal<rx::Unit> VLURLProtocolHandler::switchToRepository(const LinkWindow &window,
                                                              const VLRepositoryPtr &repository,
                                                              const VLRepositoryLink &link)
{
    VL_ASSERT(repository != nullptr);
    if (!windows.selectRepository)
        return rx::Signal<rx::Unit>::empty();
    const LinkRunner runLink = windows.selectRepository(window, repository);
    if (!runLink)
        return rx::Signal<rx::Unit>::empty();
    const rx::Signal<bool> notCloning = vl_ensureDeliveryOnMainThread(cloningManager->repositoriesBeingClonedValues())
                                            .map([repository](const QList<VLRepositoryPtr> &cloning) {
                                                for (const VLRepositoryPtr &other : cloning) {
                                                    if (other && other->isEqual(*repository))
                                                        return false;
                                                }
                                                return true;
                                            })
                                            .distinctUntilChanged()
                                            .filter([](bool done) { return done; })
                                            .take(1);
    return notCloning.flattenMap([runLink, link](bool) { return runLink(link); });
}
