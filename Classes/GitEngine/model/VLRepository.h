#pragma once

#include "Log.h"
#include "Reactive/Reactive.h"
#include "VLExclusiveGitConnection.h"
#include "VLFileLocation.h"
#include "VLGitConnection.h"
#include "APIPullRequest.h"
#include "APIRepository.h"
#include "VLReadWriteQueue.h"
#include "VLRepositoryErrors.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <source_location>
#include <type_traits>

class VLRepository;
using VLRepositoryPtr = std::shared_ptr<VLRepository>;

// One local repository that the application tracks: one object per folder, held by the state
// store's list for as long as the folder is tracked.
//
// Every part of the program that needs git asks the repository for an operation: a concurrent one
// for reading work, an exclusive one for work that changes the work tree, the index, references,
// configuration or remotes. Each subscription of an operation creates a fresh connection to the
// folder, is admitted by the repository's read/write queue, runs the caller's work on the
// connection's own serial scheduler, translates failures into readable errors and, once the
// connection is released, announces what the work changed on the repository's update signals
// (each at most once per operation, on a background thread).
//
// The repository also carries the folder's identity (equality and hashing go by it alone), its
// hosted counterpart on the hosting service, names derived from both, and two replayed state
// signals. Properties may be read and set from any thread; the derived names are set by bindings
// from background threads, and their signals deliver there too: move to the main thread yourself.
class VLRepository : public std::enable_shared_from_this<VLRepository> {
    struct Private {};

public:
    // A repository for the folder at the file URL; none when no location can be made for it.
    static VLRepositoryPtr create(const QUrl &fileURL);
    // A repository with the given stored values (keys of propertyKeys and "benchmarkingDisabled";
    // "fileLocation" holds a VLFileLocationPtr, the hosted repositories APIRepositoryPtr and
    // "openPullRequests" a QList<APIPullRequestPtr>).
    static VLRepositoryPtr createWithDictionary(const QVariantMap &values);

    explicit VLRepository(Private);
    ~VLRepository();
    VLRepository(const VLRepository &) = delete;
    VLRepository &operator=(const VLRepository &) = delete;

    // ---- Identity

    // The same object, or one whose folder location is equal (two absent locations are equal).
    bool isEqual(const VLRepository &other) const;
    size_t hash() const;
    QString description() const;

    // ---- Stored properties

    // The repository on the hosting service matched to this folder; none for a purely local one.
    // Set by the state store; a set model is not changed afterwards (set a changed copy instead).
    APIRepositoryPtr vantrelRepository() const { return hostedRepository.get(); }
    void setVantrelRepository(const APIRepositoryPtr &repository) { hostedRepository.set(repository); }
    rx::Signal<APIRepositoryPtr> vantrelRepositoryValues() const { return hostedRepository.values(); }

    VLFileLocationPtr fileLocation() const { return location.get(); }
    void setFileLocation(const VLFileLocationPtr &fileLocation) { location.set(fileLocation); }
    rx::Signal<VLFileLocationPtr> fileLocationValues() const { return location.values(); }

    QString defaultRemoteURLString() const { return defaultRemoteURL.get(); }
    void setDefaultRemoteURLString(const QString &URLString) { defaultRemoteURL.set(URLString); }

    // The open pull requests of the hosted repository and of its fork parent, set by the state store.
    QList<APIPullRequestPtr> openPullRequests() const { return pullRequests.get(); }
    void setOpenPullRequests(const QList<APIPullRequestPtr> &requests) { pullRequests.set(requests); }
    // The current set first, then every later assignment (an equal set included).
    rx::Signal<QList<APIPullRequestPtr>> openPullRequestsValues() const { return pullRequests.values(); }

    // The fork parent of the hosted repository, when it is a fork.
    APIRepositoryPtr parentVantrelRepository() const { return parentRepository.get(); }
    void setParentVantrelRepository(const APIRepositoryPtr &repository) { parentRepository.set(repository); }

    bool isTutorial() const { return tutorial.load(); }
    void setTutorial(bool isTutorial) { tutorial.store(isTutorial); }

    // Turns off the LOG_GIT timing logs of this repository's operations (submodule repositories).
    bool isBenchmarkingDisabled() const { return benchmarkingDisabled.load(); }
    void setBenchmarkingDisabled(bool disabled) { benchmarkingDisabled.store(disabled); }

    // ---- Derived names (bound; each signal sends the current value first)

    // The last path component of the folder's last-seen path.
    QString localName() const { return boundLocalName.get(); }
    rx::Signal<QString> localNameValues() const { return boundLocalName.values(); }
    // "owner/name" of the hosted repository; else localName.
    QString displayName() const { return boundDisplayName.get(); }
    rx::Signal<QString> displayNameValues() const { return boundDisplayName.values(); }
    // The hosted repository's name; else localName.
    QString shortDisplayName() const { return boundShortDisplayName.get(); }
    rx::Signal<QString> shortDisplayNameValues() const { return boundShortDisplayName.values(); }
    // The hosted repository's default branch; else the short name of the local default branch.
    QString defaultBranchName() const { return boundDefaultBranchName.get(); }
    rx::Signal<QString> defaultBranchNameValues() const { return boundDefaultBranchName.values(); }

    const VLReadWriteQueue &connectionQueue() const { return *queue; }

    // ---- Update signals: each sends this repository once per operation that changed the state

    rx::Signal<VLRepositoryPtr> workingDirectoryUpdated() const
    {
        return updateSignal(VLGitConnectionUpdate::WorkingDirectory);
    }
    rx::Signal<VLRepositoryPtr> HEADUpdated() const { return updateSignal(VLGitConnectionUpdate::HEAD); }
    rx::Signal<VLRepositoryPtr> branchesUpdated() const { return updateSignal(VLGitConnectionUpdate::Branches); }
    rx::Signal<VLRepositoryPtr> remoteUpdated() const { return updateSignal(VLGitConnectionUpdate::Remote); }
    rx::Signal<VLRepositoryPtr> pushCompleted() const { return updateSignal(VLGitConnectionUpdate::PushCompleted); }
    rx::Signal<VLRepositoryPtr> pullCompleted() const { return updateSignal(VLGitConnectionUpdate::PullCompleted); }
    rx::Signal<VLRepositoryPtr> fetchCompleted() const { return updateSignal(VLGitConnectionUpdate::FetchCompleted); }
    rx::Signal<VLRepositoryPtr> updateSignal(VLGitConnectionUpdate kind) const
    {
        return updateSubjects[size_t(kind)].signal();
    }

    // Whether the repository has no commits; replays its latest answer. A failed check answers YES.
    rx::Signal<bool> empty() const { return emptySubject.signal(); }
    // Whether HEAD names a branch that does not exist yet; replays its latest answer.
    rx::Signal<bool> onUnbornBranch() const { return unbornSubject.signal(); }

    // ---- Operations

    // A cold signal: each subscription runs the block's work as a concurrent operation on a new
    // VLGitConnection. The block receives the connection and returns the signal of the work, which
    // must terminate; the operation sends the work's values and completion and fails with the
    // translated error.
    template <class Block>
    auto createConcurrentOperation(Block block, const std::source_location &caller = std::source_location::current())
    {
        return connectionQueue()
            .addConcurrentSignal(operationWithConnectionClass<VLGitConnection>(std::move(block), caller))
            .setName(QStringLiteral("%1 createConcurrentOperation:").arg(description()));
    }

    // The same as an exclusive operation on a new VLExclusiveGitConnection.
    template <class Block>
    auto createExclusiveOperation(Block block, const std::source_location &caller = std::source_location::current())
    {
        return connectionQueue()
            .addExclusiveSignal(operationWithConnectionClass<VLExclusiveGitConnection>(std::move(block), caller))
            .setName(QStringLiteral("%1 createExclusiveOperation:").arg(description()));
    }

    // The cold operation signal of one connection class, before admission.
    template <class Connection, class Block>
    auto operationWithConnectionClass(Block block, const std::source_location &caller);

    // ---- Queries

    // The folder's current path; fails with VLRepositoryErrorDomain 268 when it cannot be found.
    rx::Signal<QString> resolvedPath() const;
    // The ".gitignore" at the top of the folder as it is found now; empty when the folder is not
    // found.
    QUrl gitIgnoreURL() const;

    // ---- Commands and repository queries

    // A command whose every execution runs the block as one exclusive operation with that input;
    // the execution sends what the block's work sends and fails with the translated error. The
    // command holds the repository weakly.
    template <class In, class Out>
    rx::Command<In, Out> commandWithExclusiveOperation(
        std::function<rx::Signal<Out>(const VLExclusiveGitConnectionPtr &, const In &)> block);

    // The repository's end of the Sync button: syncs the current branch with its tracking branch
    // on the default remote, pushes a branch without one there, or pulls onto a detached HEAD;
    // then touches FETCH_HEAD. Sends progress fractions.
    rx::Command<rx::Unit, double> syncCommand() const { return *commands.sync; }
    // Pushes the current branch (a detached HEAD fails).
    rx::Command<rx::Unit, double> pushCommand() const { return *commands.push; }
    // Pulls the current branch's tracking branch by merging (FETCH_HEAD without one).
    rx::Command<rx::Unit, double> pullCommand() const { return *commands.pull; }
    // Deletes the branch (switching to the default branch first when it is the current one, taking
    // uncommitted changes along) and its tracking branch on its remote.
    rx::Command<VLBranchPtr, rx::Unit> deleteBranchCommand() const { return *commands.deleteBranch; }
    // Merges the branch into the current branch; YES when the merge stopped with conflicts.
    rx::Command<VLBranchPtr, bool> mergeCommand() const { return *commands.merge; }

    // The five most recent branches checked out (by HEAD's reflog), newest first, without the
    // default branch; again at every HEAD update and change of the default branch name.
    rx::Signal<QStringList> recentBranchNames();
    // The hosted repository's HTTPS URL, else the default remote's URL, else
    // defaultRemoteURLString (null for none). One value.
    rx::Signal<QString> remoteURLString();
    // "remote/name" for a branch of the fork parent's remote, else the short name.
    QString localBranchNameWithBranch(const VLBranchPtr &branch) const;
    // Null when the name may be created beside the existing ones; else 271 (the name exists,
    // ignoring case) or 272 (one of its folders is a branch).
    static Error validateBranchName(const QString &name, const QStringList &branchNames);
    // The name with everything git refuses in a branch name replaced by "-" (a leading "-" then
    // becomes "_"), cut to 250 characters; null for null.
    static QString sanitizedBranchNameForName(const QString &name);
    // A repository of the folder at the relative path (benchmarking off); none when it is missing.
    VLRepositoryPtr submoduleRepositoryAtPath(const QString &path) const;
    // Makes a folder (and its parents) with an empty repository from the application's templates.
    static rx::Signal<VLRepositoryPtr> createEmptyRepositoryAtFileURL(const QUrl &fileURL);

    // ---- Archive

    static QStringList propertyKeys();
    static int modelVersion() { return 7; }
    // The keyed archive: the class name, the model version and the stored properties.
    QVariantMap archive() const;
    // The repository an archive describes, reading the folder from older keys when the entry has
    // no location.
    static VLRepositoryPtr fromArchive(const QVariantMap &archive);
    // The folder that older keys of an archive name, first hit wins.
    static QUrl decodeFileURL(const QVariantMap &archive);
    // The folder bookmark data names; else the path recorded in it; else empty.
    static QUrl fileURLWithBookmarkData(const QByteArray &bookmarkData);
    // The stored values of an entry in the oldest form, one dictionary.
    static QVariantMap dictionaryValueFromArchivedExternalRepresentation(const QVariantMap &externalRepresentation,
                                                                         int version);

private:
    // How one operation is logged, decided when the operation signal is made.
    struct OperationLogging {
        bool timing = false;
        bool hangs = false;
        QString label;
    };
    class OperationSession;

    OperationLogging makeOperationLogging(const QString &connectionType, const std::source_location &caller);
    // Starts the logging of one subscription; null when nothing is logged.
    std::shared_ptr<OperationSession> beginOperation(const VLGitConnectionPtr &connection,
                                                     const OperationLogging &logging);
    static void logOperationBegin(const std::shared_ptr<OperationSession> &session);
    static void logOperationEnd(const std::shared_ptr<OperationSession> &session, double seconds);
    static rx::Disposable startHangTimer(const std::shared_ptr<OperationSession> &session);
    // Announces, once the connection is gone, each update subject it sent on.
    void forwardUpdates(const VLGitConnectionPtr &connection);
    // Bindings and checks that run for the repository's life.
    void setUp();

    std::unique_ptr<VLReadWriteQueue> queue;
    std::array<rx::Subject<VLRepositoryPtr>, VLGitConnectionUpdateCount> updateSubjects;
    rx::ReplaySubject<bool> emptySubject{1};
    rx::ReplaySubject<bool> unbornSubject{1};

    rx::Property<APIRepositoryPtr> hostedRepository;
    rx::Property<VLFileLocationPtr> location;
    rx::Property<QString> defaultRemoteURL;
    rx::Property<QList<APIPullRequestPtr>> pullRequests;
    rx::Property<APIRepositoryPtr> parentRepository;
    std::atomic<bool> tutorial{false};
    std::atomic<bool> benchmarkingDisabled{false};

    rx::Property<QString> boundLocalName;
    rx::Property<QString> boundDisplayName;
    rx::Property<QString> boundShortDisplayName;
    rx::Property<QString> boundDefaultBranchName;

    std::atomic<std::int32_t> operationCount{0};
    rx::CompoundDisposable lifetime;

    // The five commands, made once by setUpCommands() when the repository is created.
    struct Commands {
        std::optional<rx::Command<rx::Unit, double>> sync;
        std::optional<rx::Command<rx::Unit, double>> push;
        std::optional<rx::Command<rx::Unit, double>> pull;
        std::optional<rx::Command<VLBranchPtr, rx::Unit>> deleteBranch;
        std::optional<rx::Command<VLBranchPtr, bool>> merge;
    } commands;
    void setUpCommands();
};

Q_DECLARE_METATYPE(VLRepositoryPtr)
Q_DECLARE_METATYPE(APIRepositoryPtr)
Q_DECLARE_METATYPE(QList<APIPullRequestPtr>)

template <class Connection, class Block>
auto VLRepository::operationWithConnectionClass(Block block, const std::source_location &caller)
{
    static_assert(std::is_base_of_v<VLGitConnection, Connection>, "The connection class must be a VLGitConnection");
    using ConnectionPtr = std::shared_ptr<Connection>;
    using Work = std::decay_t<std::invoke_result_t<Block &, const ConnectionPtr &>>;
    static_assert(rx::isSignal<Work>, "The operation block must return a signal");
    using T = typename Work::ValueType;

    auto self = shared_from_this();
    const auto logging =
        std::make_shared<const OperationLogging>(makeOperationLogging(Connection::connectionType(), caller));
    return rx::Signal<T>::create([self, block = std::move(block),
                                  logging](const rx::SubscriberPtr<T> &subscriber) mutable {
               const ConnectionPtr connection = Connection::create(self);
               const auto session = self->beginOperation(connection, *logging);
               self->forwardUpdates(connection);

               Work work = block(connection);
               VL_ASSERT_MSG(
                   !work.isNull(),
                   QStringLiteral("%1 operation block returned a nil signal").arg(Connection::connectionType()));
               if (session) {
                   work = vl_benchmark(work, [session](double seconds) { logOperationEnd(session, seconds); });
                   if (logging->hangs) {
                       work = Work::defer([session, work] {
                           logOperationBegin(session);
                           return work;
                       });
                   }
               }

               // The work runs on the connection's scheduler; its failure becomes the translated
               // error. The connection lives as long as this subscription's work.
               auto translated = work.subscribeOn(connection->scheduler()).catchError([connection](const Error &error) {
                   return VLRepositoryErrors::reparsedErrorFromGitError<T>(error, connection);
               });
               translated.subscribeFor(subscriber, [subscriber](const T &value) { subscriber->sendNext(value); });
               if (session && logging->hangs)
                   subscriber->disposable().add(startHangTimer(session));
               return rx::Disposable();
           })
        .setName(QStringLiteral("%1 operationWithConnectionClass:usingBlock:").arg(description()));
}

template <class In, class Out>
rx::Command<In, Out> VLRepository::commandWithExclusiveOperation(
    std::function<rx::Signal<Out>(const VLExclusiveGitConnectionPtr &, const In &)> block)
{
    VL_ASSERT(block != nullptr);
    // The repository owns its commands: they hold it weakly.
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();
    return rx::Command<In, Out>([weakSelf, block](const In &input) {
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<Out>::empty();
        return self->createExclusiveOperation(
            [block, input](const VLExclusiveGitConnectionPtr &connection) { return block(connection, input); });
    });
}
