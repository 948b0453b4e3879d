/*
 * Runs an execution in two stages: the installer process is started and kept in startedInstaller,
 * then a connection moves it into activeConnection for as long as the work lasts. Requests go out
 * as JSON lines, and each reply line read answers the request at the front of pendingReplies, so
 * order alone matches them. Old links are looked up on the scan scheduler, while the process is
 * used on the main thread. Closing the write channel tells the installer to end, and the closing
 * flag separates that end from an unexpected one. The steps hold the controller weakly.
 */
#include "VLCommandLineToolsController.h"

#include "AppShell/VLInstallCLIConstants.h"
#include "Bundle.h"
#include "Extensions/VLBundleExtensions.h"
#include "GitEngine/VLGitConnection.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <climits>
#include <unistd.h>

const QString VLCommandLineToolsControllerErrorDomain = QStringLiteral("VLCommandLineToolsControllerErrorDomain");

namespace {

// pkexec's statuses for a dismissed dialog and a refused authorization.
constexpr int pkexecDismissedStatus = 126;
constexpr int pkexecNotAuthorizedStatus = 127;

QString supportSentence()
{
    return vl::localized("Please contact ") + QStringLiteral("support@vantrel.com")
        + vl::localized(" if the problem persists.");
}

Error makeError(int code, const QString &description, const QString &suggestion = {})
{
    QVariantMap info{{ErrorLocalizedDescriptionKey, description}};
    // Only a null suggestion leaves the key out; an empty string that is not null would still be
    // stored.
    if (!suggestion.isNull())
        info.insert(ErrorLocalizedRecoverySuggestionKey, suggestion);
    return qrv_errorWithDomain(VLCommandLineToolsControllerErrorDomain, code, info);
}

Error connectionError(int code)
{
    return makeError(code, vl::localized("Installation Failed"),
                     vl::localized("There was an error communicating with the tools installer. ") + supportSentence());
}

}  // namespace

VLCommandLineToolsController::Environment VLCommandLineToolsController::standardEnvironment()
{
    Environment environment;
    environment.pkexecPath = QStringLiteral("/usr/bin/pkexec");
    environment.installerPath = seriouslyFindPathForAlternativeExecutable(QString::fromLatin1(VLInstallCLILabel));
    environment.launcherPath = seriouslyFindPathForAlternativeExecutable(QStringLiteral("vantrel_cli"));
    environment.gitLFSPath = VLGitConnection::gitLFSExecutableURL().toLocalFile();
    environment.toolsFolder = QString::fromLatin1(VLInstallCLIToolsPrefix) + QStringLiteral("/bin");
    // path() drops the last part, so an executable directory of "/opt/Vantrel.app/bin" gives
    // "/opt/Vantrel.app", whose last part oldInstalledSymlinks compares with the old bundle name.
    environment.applicationBundlePath = QFileInfo(vl::executableDirectory()).path();
    environment.installerEnvironment = QProcessEnvironment::systemEnvironment();
    environment.preferences = VLUserDefaults::sharedDefaults();
    environment.scanScheduler = rx::Scheduler::create(vl::DispatchPriority::Background);
    return environment;
}

std::shared_ptr<VLCommandLineToolsController> VLCommandLineToolsController::create(Environment environment)
{
    // The Private tag lets make_shared use a public constructor that other code cannot call, so
    // each controller is owned by a shared pointer, as weak_from_this needs.
    auto controller = std::make_shared<VLCommandLineToolsController>(Private{}, std::move(environment));
    // The controller owns the command, so a strong pointer inside the command's action would keep
    // the controller alive forever.
    const std::weak_ptr<VLCommandLineToolsController> weak = controller;
    controller->installCommand = std::make_unique<rx::Command<rx::Unit, rx::Unit>>([weak](const rx::Unit &) {
        const auto self = weak.lock();
        // A controller gone before the run ends it quietly; one lost between the steps below gives
        // an invalid-connection error instead.
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        return self->authorizeAndBlessInstaller()
            .then([weak] {
                const auto strong = weak.lock();
                if (!strong)
                    return rx::Signal<rx::Unit>::error(
                        connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
                return strong->executeWithConnection([weak] {
                    const auto inner = weak.lock();
                    return inner ? inner->installCommandLineTools()
                                 : rx::Signal<rx::Unit>::error(
                                     connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
                });
            })
            .deliverOn(rx::Scheduler::mainThread());
    });
    return controller;
}

VLCommandLineToolsController::VLCommandLineToolsController(Private, Environment environment)
    : world(std::move(environment))
{
    VL_ASSERT(world.preferences != nullptr);
    VL_ASSERT(world.scanScheduler != nullptr);
}

VLCommandLineToolsController::~VLCommandLineToolsController()
{
    // An installer still running loses its input and ends by itself; its process object goes once
    // it has.
    for (QProcess *process : {startedInstaller, activeConnection}) {
        if (!process)
            continue;
        // This also removes the deleteLater connection made when the process was started, which is
        // why the next line makes it again.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->closeWriteChannel();
        // A process that has already ended will not emit finished again, so its deletion is
        // scheduled here.
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    }
}

Error VLCommandLineToolsController::installationFailedErrorWithToolName(const QString &toolName,
                                                                        const QString &localizedDescription)
{
    // For "git-lfs" with the description "Disk full" the text is: Error installing "git-lfs": Disk
    // full, then a blank line and the support sentence. An empty description gives the
    // unknown-error wording instead.
    const QString suggestion = localizedDescription.isEmpty()
        ? vl::localized("An unknown error occurred trying to install \"%1\". ").arg(toolName) + supportSentence()
        : vl::localized("Error installing \"%1\": %2").arg(toolName, localizedDescription) + QStringLiteral("\n\n")
            + supportSentence();
    return makeError(VLCommandLineToolsControllerErrorInstallationFailed, vl::localized("Installation Failed"),
                     suggestion);
}

rx::Signal<bool> VLCommandLineToolsController::checkIfGitWasInstalled()
{
    // reinstallPreDesktopTools clears this preference when it completes, so later calls answer
    // without scanning the links.
    if (!world.preferences->hasInstalledGitKey())
        return rx::Signal<bool>::just(false);
    return checkForPreDesktopTools();
}

rx::Signal<bool> VLCommandLineToolsController::checkForPreDesktopTools()
{
    // Each old link becomes true, and false is appended for when there is none. take(1) keeps the
    // first value: two old links give a single true, no link gives a single false.
    return oldInstalledSymlinks()
        .map([](const QUrl &) { return true; })
        .concat(rx::Signal<bool>::just(false))
        .take(1)
        .deliverOn(rx::Scheduler::mainThread());
}

rx::Signal<rx::Unit> VLCommandLineToolsController::reinstallPreDesktopTools()
{
    const std::weak_ptr<VLCommandLineToolsController> weak = weak_from_this();
    // Held strongly so that the preference can be cleared even if the controller is gone by then.
    // It is cleared on completion alone, so after a failure checkIfGitWasInstalled still looks for
    // the links.
    const std::shared_ptr<VLUserDefaults> preferences = world.preferences;
    return authorizeAndBlessInstaller()
        .then([weak] {
            const auto self = weak.lock();
            if (!self)
                return rx::Signal<rx::Unit>::error(connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
            // Removal and linking share one connection, so the administrator's password is asked
            // for once.
            return self->executeWithConnection([weak] {
                const auto strong = weak.lock();
                if (!strong)
                    return rx::Signal<rx::Unit>::error(
                        connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
                // then() goes on only after the removal completed; if one old link stays, the run
                // ends with code 3 and neither tool is linked.
                return strong->uninstallOldSymlinks().then([weak] {
                    const auto last = weak.lock();
                    return last ? last->installCommandLineTools()
                                : rx::Signal<rx::Unit>::error(
                                    connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
                });
            });
        })
        .doCompleted([preferences] { preferences->setHasInstalledGitKey(false); });
}

// ---- Authorization and the connection

rx::Signal<rx::Unit> VLCommandLineToolsController::authorizeAndBlessInstaller()
{
    const std::weak_ptr<VLCommandLineToolsController> weak = weak_from_this();
    return rx::Signal<rx::Unit>::create([weak](const rx::SubscriberPtr<rx::Unit> &down) {
        const auto self = weak.lock();
        // A lost controller completes here without an error, because the step that follows in both
        // callers finds it gone and reports that.
        if (!self) {
            down->sendCompleted();
            return rx::Disposable();
        }
        // An installer started earlier and never connected is let go: its input closes and it ends.
        if (QProcess *earlier = std::exchange(self->startedInstaller, nullptr)) {
            QObject::disconnect(earlier, nullptr, nullptr, nullptr);
            QObject::connect(earlier, &QProcess::finished, earlier, &QObject::deleteLater);
            earlier->closeWriteChannel();
        }
        auto *process = new QProcess;
        process->setProgram(self->world.pkexecPath);
        process->setArguments({self->world.installerPath});
        process->setProcessEnvironment(self->world.installerEnvironment);
        // The installer's error output goes to the program's own, so standard output carries
        // nothing but what readReplies is to parse.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The process has no parent and deletes itself once it ends, whichever pointer held it
        // last.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // Shared by the two handlers below, so the subscriber gets one outcome, either completion
        // or an error.
        auto answered = std::make_shared<bool>(false);
        // This signal means that pkexec itself runs, not that the password was accepted. A
        // dismissed or refused authorization comes later as an exit status, which connectionEnded
        // turns into an error.
        QObject::connect(process, &QProcess::started, process, [down, answered] {
            if (std::exchange(*answered, true))
                return;
            down->sendCompleted();
        });
        QObject::connect(
            process, &QProcess::errorOccurred, process, [weak, down, answered, process](QProcess::ProcessError error) {
                // Other errors, such as a crash, are passed over here because they also lead to
                // finished, which the connection handles.
                if (error != QProcess::FailedToStart || std::exchange(*answered, true))
                    return;
                if (const auto strong = weak.lock(); strong && strong->startedInstaller == process)
                    strong->startedInstaller = nullptr;
                // finished is not emitted after a failed start, so the deletion set up above would
                // never happen.
                process->deleteLater();
                down->sendError(
                    makeError(VLCommandLineToolsControllerErrorInstallationFailed, vl::localized("Installation Failed"),
                              vl::localized("There was an error launching the tools installer. ") + supportSentence()));
            });
        // Stored before start(), because completion leads straight into executeWithConnection,
        // which expects to find the process here.
        self->startedInstaller = process;
        process->start(QIODevice::ReadWrite);
        // Disposing does not stop the process. It waits in startedInstaller until a connection,
        // the next authorization or the destructor takes it.
        return rx::Disposable();
    });
}

rx::Signal<rx::Unit> VLCommandLineToolsController::executeWithConnection(std::function<rx::Signal<rx::Unit>()> work)
{
    VL_ASSERT(work != nullptr);
    const std::weak_ptr<VLCommandLineToolsController> weak = weak_from_this();
    return rx::Signal<rx::Unit>::create([weak, work](const rx::SubscriberPtr<rx::Unit> &down) {
        const auto self = weak.lock();
        // Taking the process leaves null behind, so a started installer serves one connection, and
        // a second call without a new authorization fails with code 4.
        QProcess *process = self ? std::exchange(self->startedInstaller, nullptr) : nullptr;
        if (!process) {
            down->sendError(connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
            return rx::Disposable();
        }
        // The previous connection left this true; unless it is reset, connectionEnded would return
        // early and the subscriber would wait forever.
        self->closing = false;
        self->activeConnection = process;
        self->pendingReplies.clear();
        // Lets connectionEnded fail the whole subscription at once, since the unanswered requests
        // are dropped without an event of their own.
        self->failConnection = [down](const Error &error) { down->sendError(error); };
        // The handlers are connected before the work is subscribed to, because sendMessage writes
        // its request on subscription.
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [weak] {
            if (const auto strong = weak.lock())
                strong->readReplies();
        });
        QObject::connect(process, &QProcess::finished, process,
                         [weak, process](int exitCode, QProcess::ExitStatus status) {
                             const auto strong = weak.lock();
                             // closeConnection lets go of the process before it ends, so an
                             // expected end does not match here, nor does the late end of an older
                             // installer while a newer one is connected.
                             if (strong && strong->activeConnection == process)
                                 strong->connectionEnded(exitCode, status == QProcess::CrashExit);
                         });

        // Runs when the work is over and again when the subscription is disposed, so
        // closeConnection has to accept a call with no process left.
        const auto close = [weak] {
            if (const auto strong = weak.lock())
                strong->closeConnection();
        };
        rx::CompoundDisposable subscription;
        subscription.add(work().doDisposed(close).subscribe([down](const rx::Unit &value) { down->sendNext(value); },
                                                            [down](const Error &error) { down->sendError(error); },
                                                            [down] { down->sendCompleted(); }));
        subscription.add(rx::Disposable::create(close));
        // An installer that ended before the connection took it (pkexec answers at once when it
        // cannot authorize) ends the connection now.
        if (process->state() == QProcess::NotRunning && self->activeConnection == process)
            self->connectionEnded(process->exitCode(), process->exitStatus() == QProcess::CrashExit);
        return rx::Disposable(subscription);
    });
}

void VLCommandLineToolsController::closeConnection()
{
    closing = true;
    // Releases the subscriber held by the function, so nothing is reported through it after the
    // close.
    failConnection = nullptr;
    pendingReplies.clear();
    if (QProcess *process = std::exchange(activeConnection, nullptr)) {
        // The end of its input ends the installer.
        process->closeWriteChannel();
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    }
}

void VLCommandLineToolsController::connectionEnded(int exitCode, bool crashed)
{
    if (closing)
        return;
    // Cleared before the error is sent: the error disposes the subscription, and the
    // closeConnection that follows must not find the ended process.
    activeConnection = nullptr;
    pendingReplies.clear();
    Error error = connectionError(VLCommandLineToolsControllerErrorConnectionInvalid);
    // The exit code means nothing after a crash, so that is ruled out first. Other endings keep
    // the invalid-connection error, even a normal exit with status 0 while the work still waits
    // for a reply.
    if (!crashed && exitCode == pkexecDismissedStatus) {
        error =
            makeError(VLCommandLineToolsControllerErrorInstallationCancelled, vl::localized("Installation Cancelled"));
    } else if (!crashed && exitCode == pkexecNotAuthorizedStatus) {
        VL_LOG(QStringLiteral("Error authorizing VLInstallCLI: %1")
                   .arg(QStringLiteral("pkexec refused the authorization (status %1)").arg(exitCode)));
        error = makeError(VLCommandLineToolsControllerErrorInstallationFailed, vl::localized("Authorization Failed"),
                          vl::localized("You may not have permission to install files as an administrator."));
    }
    // Moved out before the call, because sending the error can lead to closeConnection, which
    // resets failConnection and would destroy the function while it runs.
    if (auto fail = std::exchange(failConnection, nullptr))
        fail(error);
}

void VLCommandLineToolsController::readReplies()
{
    // The connection is tested on each turn because an answer can finish the work and close it
    // inside the loop. An incomplete line stays buffered until more output arrives.
    while (activeConnection && activeConnection->canReadLine()) {
        const QByteArray line = activeConnection->readLine().trimmed();
        // A line that no request waits for is read and dropped, so it cannot be taken for the
        // reply to a later request.
        if (pendingReplies.empty())
            continue;
        // Taken off the queue before it is answered, because the answer can complete the work, and
        // closeConnection then clears the queue.
        const PendingReply pending = std::move(pendingReplies.front());
        pendingReplies.pop_front();
        // A line that is not a JSON object gives an empty object, which reads as a failure with no
        // text and is reported by sendMessage as "Unknown error".
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        pending.answer(reply.value(QLatin1String(VLInstallCLISuccessKey)).toBool(false),
                       reply.value(QLatin1String(VLInstallCLIErrorKey)).toString());
    }
}

rx::Signal<rx::Unit> VLCommandLineToolsController::sendMessage(const QString &sourcePath,
                                                               const QString &destinationPath)
{
    const std::weak_ptr<VLCommandLineToolsController> weak = weak_from_this();
    // The request is written on subscription, not when sendMessage is called, so a signal that is
    // never subscribed to sends nothing.
    return rx::Signal<rx::Unit>::create([weak, sourcePath, destinationPath](const rx::SubscriberPtr<rx::Unit> &down) {
        const auto self = weak.lock();
        // A request after the connection went (the program is quitting, the installer ended) is
        // never sent.
        if (!self || !self->activeConnection) {
            down->sendError(connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
            return rx::Disposable();
        }
        // Queued in the same step as the write below, so the queue keeps the order of the written
        // requests, on which the matching of replies depends.
        self->pendingReplies.push_back({[down](bool success, const QString &errorString) {
            if (success)
                down->sendCompleted();
            else
                down->sendError(makeError(VLCommandLineToolsControllerErrorInstallationFailed,
                                          errorString.isEmpty() ? vl::localized("Unknown error") : errorString));
        }});
        // A removal uses the same two keys: uninstallOldSymlinks passes no source path and names
        // the link as the destination.
        const QJsonObject request{{QLatin1String(VLInstallCLISourcePathKey), sourcePath},
                                  {QLatin1String(VLInstallCLIDestinationPathKey), destinationPath}};
        // Compact JSON has no line breaks and escapes those inside strings, so even a path
        // containing one stays on a single line, ended by the added newline.
        self->activeConnection->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        // A request once written is not withdrawn.
        return rx::Disposable();
    });
}

// ---- The tools

rx::Signal<rx::Unit> VLCommandLineToolsController::installTool(const QString &toolName, const QString &sourcePath,
                                                               const QString &linkName)
{
    // Names the tool in the error, as the merged installations could not be told apart otherwise.
    // The code becomes 1 here, even when the request failed with code 4 for want of a connection.
    return sendMessage(sourcePath, QDir(world.toolsFolder).filePath(linkName))
        .catchError([toolName](const Error &error) {
            return rx::Signal<rx::Unit>::error(
                installationFailedErrorWithToolName(toolName, error.localizedDescription()));
        });
}

rx::Signal<rx::Unit> VLCommandLineToolsController::installCommandLineTools()
{
    // merge subscribes to both, so the two requests are written in this order without waiting for
    // the first reply, and it completes when both have succeeded. After one failure the other tool
    // may still be linked, since its request is already written.
    return installTool(QStringLiteral("vantrel"), world.launcherPath, QString::fromLatin1(VLInstallCLILauncherLinkName))
        .merge(
            installTool(QStringLiteral("git-lfs"), world.gitLFSPath, QString::fromLatin1(VLInstallCLIGitLFSLinkName)));
}

bool VLCommandLineToolsController::isOldToolLinkTarget(const QByteArray &target)
{
    // Whole path parts are compared: "/Applications/Vantrel.app/Contents/tool" matches, while
    // "/opt/MyVantrel.app/tool" does not. A relative target is split in the same way.
    return target.split('/').contains(QByteArray(VLInstallCLIOldBundleName));
}

rx::Signal<QUrl> VLCommandLineToolsController::oldInstalledSymlinks()
{
    // When the program itself runs from a bundle of the old name, links into that bundle are its
    // own and do not count as old.
    if (QFileInfo(world.applicationBundlePath).fileName() == QLatin1String(VLInstallCLIOldBundleName))
        return rx::Signal<QUrl>::empty();
    // Only the two tool links, the ones the installer replaces: it removes nothing else, so a link
    // found elsewhere could never be removed and would fail every reinstallation.
    const QStringList links{QDir(world.toolsFolder).filePath(QString::fromLatin1(VLInstallCLILauncherLinkName)),
                            QDir(world.toolsFolder).filePath(QString::fromLatin1(VLInstallCLIGitLFSLinkName))};
    // Captures the paths alone, so the scan on the other scheduler does not touch the controller
    // and can outlive it.
    return rx::Signal<QUrl>::create([links](const rx::SubscriberPtr<QUrl> &down) {
               for (const QString &path : links) {
                   // checkForPreDesktopTools takes one value and then disposes the scan, so the
                   // second link need not be read.
                   if (down->isDisposed())
                       break;
                   // The target as stored, one level, not resolved.
                   QByteArray target(PATH_MAX, '\0');
                   const ssize_t length =
                       ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
                   // readlink fails for a missing name and for an ordinary file, so neither is
                   // reported as an old link.
                   if (length < 0)
                       continue;
                   // readlink adds no terminating zero and returns the number of bytes written, so
                   // the buffer is cut to that length before it is compared.
                   target.truncate(length);
                   if (isOldToolLinkTarget(target))
                       down->sendNext(QUrl::fromLocalFile(path));
               }
               down->sendCompleted();
               return rx::Disposable();
           })
        .subscribeOn(world.scanScheduler);
}

rx::Signal<rx::Unit> VLCommandLineToolsController::uninstallOldSymlinks()
{
    const std::weak_ptr<VLCommandLineToolsController> weak = weak_from_this();
    // The links are found on the scan scheduler, but sendMessage uses the process and the reply
    // queue, which belong to the main thread.
    return oldInstalledSymlinks()
        .deliverOn(rx::Scheduler::mainThread())
        .flattenMap([weak](const QUrl &link) {
            const auto self = weak.lock();
            const rx::Signal<rx::Unit> request = self
                ? self->sendMessage(QString(), link.toLocalFile())
                : rx::Signal<rx::Unit>::error(connectionError(VLCommandLineToolsControllerErrorConnectionInvalid));
            // A successful removal yields no value and a failed one yields its link, so collect()
            // gathers what could not be removed. One refusal among two links gives a list of one,
            // and the other link is still tried.
            return request.then([] { return rx::Signal<QUrl>::empty(); }).catchError([link](const Error &error) {
                VL_LOG(QStringLiteral("Could not remove '%1': %2").arg(link.toString(), error.localizedDescription()));
                return rx::Signal<QUrl>::just(link);
            });
        })
        .collect()
        .flattenMap([](const std::vector<QUrl> &failed) {
            // An empty list means that all removals succeeded or that there was nothing to remove;
            // both complete without an error.
            if (failed.empty())
                return rx::Signal<rx::Unit>::empty();
            return rx::Signal<rx::Unit>::error(
                makeError(VLCommandLineToolsControllerErrorOldLinksNotRemoved, vl::localized("Failed to Remove Files"),
                          vl::localized("An unknown error occurred trying to remove files. ") + supportSentence()));
        });
}
