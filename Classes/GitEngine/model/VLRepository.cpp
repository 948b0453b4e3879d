/*
 * Creates repository objects, binds their derived names and state answers, and supplies the
 * logging and update forwarding that wrap an operation's connection. Creation goes in a fixed
 * order: shared object, bindings, commands, then stored values. Git work started here goes through
 * the same read/write queue as the callers' operations. What an operation changed comes back
 * through forwardUpdates into updateSubjects, and a HEAD update among them starts new emptiness
 * and unborn-HEAD checks, so one finished operation can lead to further ones. Long-lived
 * subscriptions hold the repository weakly and end with lifetime.
 */
#include "VLRepository.h"

#include "Bundle.h"
#include "QRVErrorExtensions.h"
#include "VLRepositoryErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <vector>

namespace {

// Where the timing and hang logs of all repositories are written, one line at a time.
rx::SchedulerPtr VLRepositoryBenchmarkLoggingScheduler()
{
    // Never destroyed: log lines may still be queued on it while the process exits.
    static const rx::SchedulerPtr *const scheduler = new rx::SchedulerPtr(rx::Scheduler::create(
        vl::DispatchPriority::Background, QStringLiteral("VLRepositoryBenchmarkLoggingScheduler")));
    return *scheduler;
}

// The calling function's name without its return type and parameters.
QString callerName(const std::source_location &caller)
{
    // The text's format is up to the compiler, so it is cut by position: "auto
    // VLRepository::setUp(int)" loses everything from the first "(", then everything up to the
    // last space, leaving "VLRepository::setUp".
    QString name = QString::fromUtf8(caller.function_name());
    const int parameters = name.indexOf(u'(');
    if (parameters >= 0)
        name.truncate(parameters);
    const int space = name.lastIndexOf(u' ');
    if (space >= 0)
        name = name.mid(space + 1);
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString lastPathComponent(const QUrl &url)
{
    // An empty URL gives a null name, which is what a repository without a location ends up with
    // as its local name.
    if (url.isEmpty())
        return QString();
    return QFileInfo(url.toLocalFile()).fileName();
}

}  // namespace

// The logging state of one operation's subscription: its label and the timing records its
// connection sent, collected on the logging scheduler.
class VLRepository::OperationSession {
public:
    OperationLogging logging;
    // Guards records, which beginOperation's subscription appends to and logOperationEnd reads.
    std::mutex mutex;
    std::vector<VLBenchmarkRecord> records;
    double startTime = 0;
};

// ---- Creation

VLRepositoryPtr VLRepository::create(const QUrl &fileURL)
{
    VL_ASSERT(!fileURL.isEmpty());
    VL_ASSERT(fileURL.isLocalFile());
    const VLFileLocationPtr location = VLFileLocation::create(fileURL);
    if (!location)
        return nullptr;
    // Goes through the dictionary form so that both ways of creating a repository share one setup
    // order.
    return createWithDictionary({{QStringLiteral("fileLocation"), QVariant::fromValue(location)}});
}

VLRepositoryPtr VLRepository::createWithDictionary(const QVariantMap &values)
{
    // setUp() is a separate step because weak_from_this() is still empty inside the constructor;
    // it works only once a shared pointer owns the object.
    auto repository = std::make_shared<VLRepository>(Private());
    repository->setUp();
    repository->setUpCommands();
    // The stored values are set after the bindings exist, which react to them.
    if (values.contains(QStringLiteral("vantrelRepository")))
        repository->setVantrelRepository(values.value(QStringLiteral("vantrelRepository")).value<APIRepositoryPtr>());
    // Kept after the hosted repository: if the location came first, the default-branch binding
    // would see it paired with a null hosted branch and start a git lookup even where the hosting
    // service already names the branch.
    if (values.contains(QStringLiteral("fileLocation")))
        repository->setFileLocation(values.value(QStringLiteral("fileLocation")).value<VLFileLocationPtr>());
    if (values.contains(QStringLiteral("defaultRemoteURLString")))
        repository->setDefaultRemoteURLString(values.value(QStringLiteral("defaultRemoteURLString")).toString());
    if (values.contains(QStringLiteral("openPullRequests")))
        repository->setOpenPullRequests(
            values.value(QStringLiteral("openPullRequests")).value<QList<APIPullRequestPtr>>());
    if (values.contains(QStringLiteral("parentVantrelRepository")))
        repository->setParentVantrelRepository(
            values.value(QStringLiteral("parentVantrelRepository")).value<APIRepositoryPtr>());
    if (values.contains(QStringLiteral("tutorial")))
        repository->setTutorial(values.value(QStringLiteral("tutorial")).toBool());
    if (values.contains(QStringLiteral("benchmarkingDisabled")))
        repository->setBenchmarkingDisabled(values.value(QStringLiteral("benchmarkingDisabled")).toBool());
    return repository;
}

VLRepository::VLRepository(Private)
    : queue(
        std::make_unique<VLReadWriteQueue>(vl::bundleIdentifier() + QStringLiteral(".VLRepository.connectionQueue")))
{
    // updateSubjects is indexed by VLGitConnectionUpdate, so these names must stay in the order of
    // that enumeration.
    const char *const names[VLGitConnectionUpdateCount] = {
        "-workingDirectoryUpdated", "-HEADUpdated",   "-branchesUpdated", "-remoteUpdated",
        "-pushCompleted",           "-pullCompleted", "-fetchCompleted",
    };
    // No location is set yet at this point, so the labels tell repositories apart by address, not
    // by folder.
    for (int index = 0; index < VLGitConnectionUpdateCount; ++index)
        updateSubjects[size_t(index)] =
            rx::Subject<VLRepositoryPtr>(description() + u' ' + QString::fromLatin1(names[index]));
}

VLRepository::~VLRepository()
{
    // The checks feed emptySubject and unbornSubject, so they are stopped before those subjects
    // complete. Completing the subjects tells subscribers who outlive the repository that nothing
    // more will come.
    lifetime.dispose();
    for (const auto &subject : updateSubjects)
        subject.sendCompleted();
    emptySubject.sendCompleted();
    unbornSubject.sendCompleted();
}

void VLRepository::setUp()
{
    // The repository owns these bindings and subscriptions; a strong pointer in them would form a
    // cycle and the destructor would never run.
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();

    // Derived names, first, so that the operations below already see the local name.
    boundLocalName.bind(location.values()
                            .map([](const VLFileLocationPtr &fileLocation) {
                                // The inner signal keeps sending as the last-seen path changes, so
                                // a renamed folder updates the name without a new location being
                                // set. Setting another location drops the old one's signal.
                                return fileLocation ? fileLocation->lastSeenFilePathURLValues()
                                                    : rx::Signal<QUrl>::just(QUrl());
                            })
                            .switchToLatest()
                            .map(lastPathComponent));
    const rx::Signal<QString> localNames = boundLocalName.values();
    boundDisplayName.bind(hostedRepository.values()
                              .map([localNames](const APIRepositoryPtr &hosted) {
                                  // Returns the signal rather than the current name, so a purely
                                  // local repository's display name keeps following folder
                                  // renames.
                                  if (!hosted)
                                      return localNames;
                                  // Owner "octo" and name "demo" give "octo/demo", which stands
                                  // until another hosted repository is set.
                                  return rx::Signal<QString>::just(
                                      QStringLiteral("%1/%2").arg(hosted->ownerLogin(), hosted->name()));
                              })
                              .switchToLatest());
    boundShortDisplayName.bind(hostedRepository.values()
                                   .map([localNames](const APIRepositoryPtr &hosted) {
                                       // Unlike the display name, this one also falls back to the
                                       // local name when a hosted repository is set but has a null
                                       // name.
                                       if (!hosted || hosted->name().isNull())
                                           return localNames;
                                       return rx::Signal<QString>::just(hosted->name());
                                   })
                                   .switchToLatest());
    // The hosted repository's default branch, else the local default branch, looked up again
    // whenever the folder's location is set as well: the lookup needs the folder, and a
    // repository's stored values are set after its bindings exist, possibly on another thread.
    const auto hostedDefaultBranches = hostedRepository.values().map(
        [](const APIRepositoryPtr &hosted) { return hosted ? hosted->defaultBranch() : QString(); });
    boundDefaultBranchName.bind(
        rx::combineLatest(hostedDefaultBranches, location.values())
            // In a later turn, not inside the setting of a property.
            .delay(
                0,
                rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLRepository.defaultBranchName")))
            .map([weakSelf](const std::tuple<QString, VLFileLocationPtr> &inputs) {
                const auto &[hostedDefaultBranch, fileLocation] = inputs;
                // A null hosted branch covers both no hosted repository and one without a known
                // default branch; either way the local lookup below is tried.
                if (!hostedDefaultBranch.isNull())
                    return rx::Signal<QString>::just(hostedDefaultBranch);
                // Sends nothing instead of a null name, so the property keeps the value it had.
                if (!fileLocation)
                    return rx::Signal<QString>::empty();
                // The repository is locked only when the lookup is subscribed, so a lookup waiting
                // its turn does not keep it alive.
                return rx::Signal<QString>::defer([weakSelf] {
                    const auto self = weakSelf.lock();
                    if (!self)
                        return rx::Signal<QString>::empty();
                    return self
                        ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                            return connection->findDefaultBranch().map(
                                [](const VLGitBranch &branch) { return branch.shortName(); });
                        })
                        .catchError([](const Error &error) {
                            // The failure must end here: passed on, it would end the whole
                            // binding, and later changes of location or hosted repository would no
                            // longer update the name.
                            VL_LOG(QStringLiteral("Could not find default branch: %1").arg(qrv_description(error)));
                            return rx::Signal<QString>::empty();
                        });
                });
            })
            .switchToLatest()
            .distinctUntilChanged());

    // Emptiness and unborn HEAD: checked again at every HEAD update and whenever the folder's
    // location is set; only the latest check counts.
    const auto locationPresent =
        location.values()
            .map([](const VLFileLocationPtr &fileLocation) {
                if (!fileLocation)
                    return rx::Signal<rx::Unit>::empty();
                // Only false values pass, so a folder that comes back after being missing triggers
                // the checks again, while its disappearance triggers nothing and the last answers
                // stand.
                return fileLocation->missingValues().filter([](const bool &missing) { return !missing; }).asUnit();
            })
            .switchToLatest();
    // Both checks below subscribe to this, so one trigger starts two separate concurrent
    // operations.
    const auto triggers = rx::merge(std::vector<rx::Signal<rx::Unit>>{HEADUpdated().asUnit(), locationPresent});
    // Turns a connection's test method into a function from trigger to answer, so that both checks
    // share the same weak locking and the same handling of failure.
    auto check = [weakSelf](rx::Signal<bool> (VLGitConnection::*test)()) {
        return [weakSelf, test](const rx::Unit &) {
            return rx::Signal<bool>::defer([weakSelf, test] {
                const auto self = weakSelf.lock();
                if (!self)
                    return rx::Signal<bool>::empty();
                return self
                    ->createConcurrentOperation(
                        [test](const VLGitConnectionPtr &connection) { return ((*connection).*test)(); })
                    .catchTo(rx::Signal<bool>::just(true));
            });
        };
    };
    // The handler captures the subject itself, not the repository, so it needs no locking. Because
    // of switchToLatest, a newer trigger withdraws a check still waiting in the queue and discards
    // the answer of one already running.
    const rx::ReplaySubject<bool> emptyAnswers = emptySubject;
    lifetime.add(triggers.map(check(&VLGitConnection::isEmpty))
                     .switchToLatest()
                     .distinctUntilChanged()
                     .subscribeNext([emptyAnswers](const bool &answer) { emptyAnswers.sendNext(answer); }));
    const rx::ReplaySubject<bool> unbornAnswers = unbornSubject;
    lifetime.add(triggers.map(check(&VLGitConnection::isHEADUnborn))
                     .switchToLatest()
                     .distinctUntilChanged()
                     .subscribeNext([unbornAnswers](const bool &answer) { unbornAnswers.sendNext(answer); }));

    // The branch list changes once the repository has its first commit: at once when it had
    // commits at its first check, else at its first HEAD update after that.
    const rx::Signal<VLRepositoryPtr> headUpdates = HEADUpdated();
    const rx::Subject<VLRepositoryPtr> branches = updateSubjects[size_t(VLGitConnectionUpdate::Branches)];
    // Only the first answer decides. Since a failed check answers true, a repository whose first
    // check fails also waits for a HEAD update before its branches are announced.
    lifetime.add(empty()
                     .take(1)
                     .flattenMap([headUpdates](const bool &isEmpty) {
                         return isEmpty ? headUpdates.take(1).asUnit() : rx::Signal<rx::Unit>::just(rx::Unit());
                     })
                     .subscribeNext([weakSelf, branches](const rx::Unit &) {
                         if (const auto self = weakSelf.lock())
                             branches.sendNext(self);
                     }));
}

// ---- Identity

bool VLRepository::isEqual(const VLRepository &other) const
{
    if (this == &other)
        return true;
    return vl_fileLocationsEqual(fileLocation(), other.fileLocation());
}

size_t VLRepository::hash() const
{
    const VLFileLocationPtr fileLocation = this->fileLocation();
    // Must agree with isEqual: two repositories without a location are equal, so both hash to 0.
    // Setting a new location can change the hash, so a repository must not be given one while it
    // is a key in a hashed container.
    return fileLocation ? fileLocation->hash() : 0;
}

QString VLRepository::description() const
{
    const VLFileLocationPtr fileLocation = location.get();
    return QStringLiteral("<VLRepository: 0x%1>{ fileLocation: %2 }")
        .arg(quintptr(this), 0, 16)
        .arg(fileLocation ? fileLocation->description() : QStringLiteral("(null)"));
}

// ---- Operations

VLRepository::OperationLogging VLRepository::makeOperationLogging(const QString &connectionType,
                                                                  const std::source_location &caller)
{
    OperationLogging logging;
    // Only the presence of the variable counts, so LOG_GIT=0 also turns timing on. Hang logging
    // below ignores the repository's benchmarking switch.
    logging.timing = !isBenchmarkingDisabled() && qEnvironmentVariableIsSet("LOG_GIT");
    logging.hangs = qEnvironmentVariableIsSet("LOG_GIT_HANGS");
    // Leaves the label null, sparing unlogged operations the cost of building it; beginOperation
    // makes the same test and creates no session.
    if (!logging.timing && !logging.hangs)
        return logging;
    const QString type = connectionType.toUpper();
    if (logging.hangs) {
        // Numbers start at 0 and are taken when the operation signal is made, not when it is
        // subscribed, so repeated subscriptions of one signal log under the same number.
        const std::int32_t number = operationCount.fetch_add(1);
        logging.label = QStringLiteral("%1 %2 %3 %4").arg(localName()).arg(number).arg(type, callerName(caller));
    } else {
        logging.label = QStringLiteral("%1 %2 %3").arg(localName(), type, callerName(caller));
    }
    return logging;
}

std::shared_ptr<VLRepository::OperationSession> VLRepository::beginOperation(const VLGitConnectionPtr &connection,
                                                                             const OperationLogging &logging)
{
    if (!logging.timing && !logging.hangs)
        return nullptr;
    auto session = std::make_shared<OperationSession>();
    session->logging = logging;
    session->startTime = VLRepositoryBenchmarkLoggingScheduler()->now();
    if (logging.timing) {
        // The operation calls this before running the caller's block, so the records are collected
        // from the start of the work. They arrive on the scheduler that also writes the END lines.
        connection->benchmarkCompleted()
            .deliverOn(VLRepositoryBenchmarkLoggingScheduler())
            .subscribeNext([session](const VLBenchmarkRecord &record) {
                std::lock_guard lock(session->mutex);
                session->records.push_back(record);
            });
    }
    return session;
}

void VLRepository::logOperationBegin(const std::shared_ptr<OperationSession> &session)
{
    VLRepositoryBenchmarkLoggingScheduler()->schedule(
        [session] { vl::logPlain(QStringLiteral("BEGIN %1").arg(session->logging.label)); });
}

void VLRepository::logOperationEnd(const std::shared_ptr<OperationSession> &session, double seconds)
{
    VLRepositoryBenchmarkLoggingScheduler()->schedule([session, seconds] {
        // With hang logging alone no records were collected, so a single line is enough.
        if (!session->logging.timing) {
            vl::logPlain(
                QStringLiteral("END %1 \u2014 %2 elapsed").arg(session->logging.label).arg(seconds, 0, 'f', 6));
            return;
        }
        // The widths line up the dashes: "END " and 115 columns make 119, as do the 8 leading
        // spaces and 111 columns of the record lines. Negative widths pad on the right, and longer
        // labels are not cut.
        QString lines =
            QStringLiteral("END %1 \u2014 %2 overall\n").arg(session->logging.label, -115).arg(seconds, 0, 'f', 6);
        std::lock_guard lock(session->mutex);
        for (const VLBenchmarkRecord &record : session->records)
            lines += QStringLiteral("        %1 \u2014 %2\n").arg(record.first, -111).arg(record.second, 0, 'f', 6);
        vl::logPlain(lines);
    });
}

rx::Disposable VLRepository::startHangTimer(const std::shared_ptr<OperationSession> &session)
{
    const rx::SchedulerPtr scheduler = VLRepositoryBenchmarkLoggingScheduler();
    const double start = scheduler->now();
    // The first line comes only after the initial delay of 5, so short operations write none.
    // Disposing the result stops the timer; the operation adds it to the subscriber's disposable
    // so that it ends with the subscription.
    return scheduler->afterRepeating(5.0, 5.0, [session, scheduler, start] {
        vl::logPlain(QStringLiteral("TIMER %1 \u2014 %2 elapsed")
                         .arg(session->logging.label)
                         .arg(scheduler->now() - start, 0, 'f', 6));
    });
}

void VLRepository::forwardUpdates(const VLGitConnectionPtr &connection)
{
    // The last value of each connection subject, delivered when the subject completes: at most one
    // announcement per subject and operation, after the connection is gone. The values are only
    // the kinds, so nothing here keeps the connection alive.
    std::vector<rx::Signal<int>> lastUpdates;
    for (int index = 0; index < VLGitConnectionUpdateCount; ++index) {
        // An operation that sends HEAD three times leads to one announcement, and a kind it did
        // not send leads to none.
        lastUpdates.push_back(connection->updateSignal(VLGitConnectionUpdate(index))
                                  .map([index](const VLGitConnectionRef &) { return index; })
                                  .takeLast(1));
    }
    const auto subjects = updateSubjects;
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();
    // This subscription is not tied to the caller's: an operation whose caller has stopped
    // listening still announces its changes. It has to be made before the work is subscribed.
    rx::merge(lastUpdates)
        .deliverOn(rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLRepository.updates")))
        .subscribeNext([weakSelf, subjects](const int &index) {
            // With the repository gone there is nothing to send, and the announcement is dropped.
            if (const auto self = weakSelf.lock())
                subjects[size_t(index)].sendNext(self);
        });
}

// ---- Queries

rx::Signal<QString> VLRepository::resolvedPath() const
{
    const auto self = shared_from_this();
    // The path is looked up at each subscription, so a signal kept for later finds a folder that
    // has moved in the meantime. The signal keeps the repository alive while it is held.
    return rx::Signal<QString>::defer([self] {
               const VLFileLocationPtr fileLocation = self->fileLocation();
               const QString path = fileLocation ? fileLocation->fileReferencePath() : QString();
               // A repository without a location and one whose folder cannot be found fail with
               // the same error.
               if (path.isEmpty())
                   return rx::Signal<QString>::error(
                       Error(VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository));
               return rx::Signal<QString>::just(path);
           })
        .setName(QStringLiteral("%1 resolvedPath").arg(description()));
}

QUrl VLRepository::gitIgnoreURL() const
{
    const VLFileLocationPtr fileLocation = this->fileLocation();
    const QString path = fileLocation ? fileLocation->fileReferencePath() : QString();
    if (path.isEmpty())
        return QUrl();
    // Only builds the path, "/a/demo" giving "/a/demo/.gitignore"; whether that file exists is not
    // checked.
    return QUrl::fromLocalFile(QDir(path).filePath(QStringLiteral(".gitignore")));
}
