/*
 * Supplies a repository's settings sheet with the default remote and its caption, the ignore
 * file's text and the Git LFS patterns, and writes edits of them back. Each value has its own read
 * pipeline, which runs again at activation or when its refresh subject fires. The update methods
 * never set a property from the text they were given: they write in an exclusive operation and
 * fire the subject on completion, so the property shows what was read back. saveChanges compares
 * the edited values with those properties and combines only the writes that are needed.
 */
#include "VLRepositorySettingsViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Extensions/VLStringExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"

#include <QFile>

const QString VLRepositorySettingsViewModelPlaceholderPath = QStringLiteral("*.jpg");

namespace {

using RemotePair = std::pair<QString, QString>;  // name (null for none), URL

}  // namespace

std::shared_ptr<VLRepositorySettingsViewModel>
VLRepositorySettingsViewModel::create(const VLRepositoryPtr &repository, const rx::Signal<rx::Unit> &becameActive)
{
    VL_ASSERT(repository != nullptr);
    auto model = std::make_shared<VLRepositorySettingsViewModel>(Private(), repository, becameActive);
    // A null signal is replaced by one that never sends, so setUp can merge it without testing.
    // setUp runs here because weak_from_this() needs the finished shared_ptr.
    model->setUp(becameActive.isNull() ? rx::Signal<rx::Unit>::never() : becameActive);
    return model;
}

// The caption names "origin" until the first read of the remote delivers the actual name.
VLRepositorySettingsViewModel::VLRepositorySettingsViewModel(Private, const VLRepositoryPtr &repository,
                                                             const rx::Signal<rx::Unit> &)
    : editedRepository(repository), labelProperty(primaryRemoteLabelStringWithRemoteName(QStringLiteral("origin")))
{}

VLRepositorySettingsViewModel::~VLRepositorySettingsViewModel()
{
    // The subscriptions end before the subjects complete, so no completion reaches a property of
    // the dying model. Updates still under way hold copies of the subjects, and completing them
    // leaves a late refresh without effect.
    lifetime.dispose();
    refreshRemote.sendCompleted();
    refreshIgnore.sendCompleted();
    refreshPathspecs.sendCompleted();
}

QString VLRepositorySettingsViewModel::noRemoteString()
{
    return vl::localized("(no remote)");
}

VLRepositorySettingsLabel
VLRepositorySettingsViewModel::primaryRemoteLabelStringWithRemoteName(const QString &remoteName)
{
    // For "upstream" the secondary part is " (upstream)"; for a null or empty name it stays null
    // and only the main text remains.
    VLRepositorySettingsLabel label{vl::localized("Primary remote repository"), QString()};
    if (!remoteName.isEmpty())
        label.secondary = QStringLiteral(" (%1)").arg(remoteName);
    return label;
}

void VLRepositorySettingsViewModel::setUp(const rx::Signal<rx::Unit> &becameActive)
{
    // The lambdas capture this copy of the pointer and not the model, so a running read keeps the
    // repository alive but not the model.
    const VLRepositoryPtr repository = editedRepository;

    // The remote: at once, at each activation and on request; only the newest read counts.
    const auto remote =
        rx::Signal<rx::Unit>::just(rx::Unit())
            .merge(becameActive)
            .merge(refreshRemote.signal())
            .switchMap([repository](const rx::Unit &) {
                // The error is caught inside switchMap, so a failed read yields the "no remote"
                // pair and the outer stream lives on. Caught outside, the first failure would end
                // all later refreshes.
                return repository
                    ->createConcurrentOperation(
                        [](const VLGitConnectionPtr &connection) { return connection->findDefaultRemote(); })
                    .map([](const std::optional<VLGitRemote> &found) {
                        if (!found)
                            return RemotePair(QString(), noRemoteString());
                        // A remote that has a name but no URL keeps its name in the caption and
                        // shows the placeholder as its URL.
                        return RemotePair(found->name(),
                                          found->URLString().isEmpty() ? noRemoteString() : found->URLString());
                    })
                    .catchTo(rx::Signal<RemotePair>::just(RemotePair(QString(), noRemoteString())));
            });
    // One read sets both, the caption first, so a reader of the URL finds the caption of that read.
    const std::weak_ptr<VLRepositorySettingsViewModel> weak = weak_from_this();
    lifetime.add(vl_ensureDeliveryOnMainThread(remote).subscribeNext([weak](const RemotePair &pair) {
        const auto self = weak.lock();
        if (!self)
            return;
        const VLRepositorySettingsLabel label = primaryRemoteLabelStringWithRemoteName(pair.first);
        // Equal values are held back here and below, so an activation that finds the same remote
        // sets nothing.
        if (!(self->labelProperty.get() == label))
            self->labelProperty.set(label);
        if (self->remoteURLProperty.get() != pair.second)
            self->remoteURLProperty.set(pair.second);
    }));

    // The ignore file, read as text of the encoding its bytes have.
    const auto ignoreScheduler = rx::Scheduler::create(vl::DispatchPriority::Default,
                                                       QStringLiteral("VLRepositorySettingsViewModel ignore file"));
    const auto ignore =
        rx::Signal<rx::Unit>::just(rx::Unit())
            .merge(becameActive)
            .merge(refreshIgnore.signal())
            .switchMap([repository, ignoreScheduler](const rx::Unit &) {
                // With defer the file is opened at subscription, which subscribeOn moves to the
                // scheduler; without it the read would run on whichever thread sent the trigger.
                return rx::Signal<std::optional<QString>>::defer([repository] {
                           const QString path = repository->gitIgnoreURL().toLocalFile();
                           QFile file(path);
                           // A missing file gives no value, while an existing empty file gives an
                           // empty text.
                           if (path.isEmpty() || !file.exists())
                               return rx::Signal<std::optional<QString>>::just(std::nullopt);
                           // An open failure is logged and then reported like a missing file,
                           // which lets the pipeline carry on with later triggers.
                           if (!file.open(QIODevice::ReadOnly)) {
                               VL_LOG(QStringLiteral("Couldn't load gitignore: %1").arg(file.errorString()));
                               return rx::Signal<std::optional<QString>>::just(std::nullopt);
                           }
                           return rx::Signal<std::optional<QString>>::just(stringFromData(file.readAll()));
                       })
                    .subscribeOn(ignoreScheduler);
            });
    // Rereading an unchanged file announces nothing. No value and an empty text count as
    // different, so deleting an empty ignore file is still passed on.
    lifetime.add(ignoreProperty.bind(vl_ensureDeliveryOnMainThread(ignore).distinctUntilChanged()));

    // The patterns, only while the sheet is up.
    const rx::Signal<rx::Unit> triggers =
        becameActive.merge(repository->HEADUpdated().mapReplace(rx::Unit())).merge(refreshPathspecs.signal());
    // Git LFS keeps its patterns in .gitattributes, which is versioned, so a move of HEAD can
    // change them and is among the triggers.
    const auto pathspecs =
        active().values().distinctUntilChanged().switchMap([repository, triggers](const bool &isActive) {
            // Going inactive makes switchMap drop the running read and its triggers; the property
            // keeps the last patterns.
            if (!isActive)
                return rx::Signal<QStringList>::never();
            // The leading value reads once as soon as the sheet becomes active, without waiting
            // for a trigger.
            return rx::Signal<rx::Unit>::just(rx::Unit()).merge(triggers).switchMap([repository](const rx::Unit &) {
                // collect gathers the patterns into one list, so the property changes once per
                // read and not once per pattern. A failed read gives an empty list.
                return repository
                    ->createConcurrentOperation(
                        [](const VLGitConnectionPtr &connection) { return connection->gitLFSPathspecs().collect(); })
                    .map([](const std::vector<QString> &list) { return QStringList(list.begin(), list.end()); })
                    .catchTo(rx::Signal<QStringList>::just(QStringList()));
            });
        });
    lifetime.add(pathspecsProperty.bind(vl_ensureDeliveryOnMainThread(pathspecs)));
}

rx::Signal<rx::Unit> VLRepositorySettingsViewModel::updatePrimaryRemoteURLString(const QString &URLString)
{
    // The signal captures the subject and not the model, so it can outlive the model. The refresh
    // hangs on completion, so a failed write causes no reread.
    const rx::Subject<rx::Unit> refresh = refreshRemote;
    return vl_ensureDeliveryOnMainThread(
               editedRepository->createExclusiveOperation([URLString](const VLExclusiveGitConnectionPtr &connection) {
                   return connection->updateDefaultRemoteURL(URLString);
               }))
        .doCompleted([refresh] { refresh.sendNext(rx::Unit()); });
}

rx::Signal<rx::Unit> VLRepositorySettingsViewModel::updateGitIgnore(const QString &text)
{
    // Wakes the ignore file's reader alone; the remote and the patterns are not read again.
    const rx::Subject<rx::Unit> refresh = refreshIgnore;
    return vl_ensureDeliveryOnMainThread(
               editedRepository->createExclusiveOperation(
                   [text](const VLExclusiveGitConnectionPtr &connection) { return connection->writeGitIgnore(text); }))
        .doCompleted([refresh] { refresh.sendNext(rx::Unit()); });
}

// Finds the patterns to untrack and then track so that the new list comes out in its order,
// assuming tracking appends. From a, b, c to a, c, d it keeps a, untracks b, keeps c and tracks d.
// From a, b to b, a it untracks a and tracks it again after b.
std::pair<QStringList, QStringList> VLRepositorySettingsViewModel::pathspecChanges(const QStringList &oldPathspecs,
                                                                                   const QStringList &newPathspecs)
{
    QStringList untrack;
    qsizetype cursor = 0;
    for (const QString &old : oldPathspecs) {
        // The cursor counts how many new patterns are matched so far. Once all are matched, the
        // remaining old ones are untracked; an empty new list therefore untracks everything.
        if (cursor < newPathspecs.size() && newPathspecs[cursor] == old)
            ++cursor;
        else
            untrack.append(old);
    }
    // What follows the cursor was not matched in order and has to be tracked, including a pattern
    // that was just put on the untrack list.
    return {untrack, newPathspecs.mid(cursor)};
}

rx::Signal<rx::Unit> VLRepositorySettingsViewModel::updateGitLFSPathspecs(const QStringList &pathspecs)
{
    // The difference is taken when this method is called, against the patterns last read, and not
    // when the signal is subscribed.
    const auto [untrack, track] = pathspecChanges(pathspecsProperty.get(), pathspecs);
    const rx::Subject<rx::Unit> refresh = refreshPathspecs;
    const auto write = editedRepository->createExclusiveOperation(
        [untrack = untrack, track = track](const VLExclusiveGitConnectionPtr &connection) {
            // Builds one chain in which each step starts only after the one before completed, and
            // an error stops the rest. Untracking has to come first: a moved pattern is in both
            // lists and would otherwise end up untracked.
            rx::Signal<rx::Unit> steps = rx::Signal<rx::Unit>::empty();
            for (const QString &pathspec : untrack)
                steps = steps.concat(rx::Signal<rx::Unit>::defer(
                    [connection, pathspec] { return connection->untrackGitLFSPathspec(pathspec); }));
            for (const QString &pathspec : track)
                steps = steps.concat(rx::Signal<rx::Unit>::defer(
                    [connection, pathspec] { return connection->trackGitLFSPathspec(pathspec); }));
            return steps.ignoreValues();
        });
    return vl_ensureDeliveryOnMainThread(write).doCompleted([refresh] { refresh.sendNext(rx::Unit()); });
}

rx::Signal<Error> VLRepositorySettingsViewModel::saveChanges(const QString &remoteURLText, const QString &ignoreText,
                                                             const QStringList &pathspecs)
{
    QList<rx::Signal<rx::Unit>> writes;
    // Without a remote the property holds the placeholder text, so a field left as it was compares
    // equal and the placeholder is not written as a URL.
    if (remoteURLText != remoteURLProperty.get() && !(remoteURLText.isEmpty() && remoteURLProperty.get().isNull()))
        writes.append(updatePrimaryRemoteURLString(remoteURLText));
    // A missing file counts as empty text, so saving an empty editor does not create one. Changing
    // "*.o" to an empty text does count as an edit and is written.
    const QString current = ignoreProperty.get().value_or(QString());
    if ((!current.isEmpty() || !ignoreText.isEmpty()) && current != ignoreText)
        writes.append(updateGitIgnore(ignoreText));
    // List comparison includes the order, so b, a in place of a, b is a change too.
    if (pathspecs != pathspecsProperty.get())
        writes.append(updateGitLFSPathspecs(pathspecs));

    rx::Signal<Error> errors = rx::Signal<Error>::empty();
    for (const rx::Signal<rx::Unit> &write : writes) {
        // ignoreValues lets no value through, so mapReplace only changes the signal's type. Each
        // failure becomes an ordinary value, which keeps one failed write from cancelling the
        // others: two failures out of three give two values and then completion. With nothing to
        // write the result completes empty.
        errors = errors.merge(write.ignoreValues().mapReplace(Error()).catchError(
            [](const Error &error) { return rx::Signal<Error>::just(error); }));
    }
    return errors;
}
