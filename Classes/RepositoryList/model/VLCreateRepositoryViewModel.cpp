/*
 * Keeps a repository name, its folder and the combined path in step while the user edits any of
 * them, checks the result and creates the repository. create runs setUp after construction because
 * the subscriptions need weak_from_this. From then on a name or folder change rebuilds the path, a
 * path change is split back into folder and name, and the name and the path each feed an error
 * property. Those errors help decide whether the create command is enabled; the command sends the
 * folder-safe name to the tracker and remembers the folder when that succeeds.
 */
#include "VLCreateRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "RepositoryList/VLHomeFolderPaths.h"
#include "QRVErrorRecoveryAttempting.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

const QString VLCreateRepositoryErrorDomain = QStringLiteral("VLCreateRepositoryErrorDomain");

namespace {

// Expands a leading tilde and drops a trailing slash, so "~/code/" and "~/code" give equal URLs
// and setDirectoryURL sees no change between them. An empty path gives an empty URL.
QUrl folderURL(const QString &path)
{
    const QString expanded = vl_pathExpandingTilde(path);
    return expanded.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(expanded));
}

}  // namespace

std::shared_ptr<VLCreateRepositoryViewModel>
VLCreateRepositoryViewModel::create(RepositoryValidationBlock repositoryValidationBlock,
                                    const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                                    const std::shared_ptr<VLUserDefaults> &userDefaults)
{
    VL_ASSERT(repositoryValidationBlock != nullptr);
    auto model = std::make_shared<VLCreateRepositoryViewModel>(Private(), std::move(repositoryValidationBlock),
                                                               repositoryTracker, userDefaults);
    model->setUp();
    return model;
}

VLCreateRepositoryViewModel::VLCreateRepositoryViewModel(Private, RepositoryValidationBlock repositoryValidationBlock,
                                                         const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                                                         const std::shared_ptr<VLUserDefaults> &userDefaults)
    : validation(std::move(repositoryValidationBlock)), repositoryTracker(repositoryTracker), userDefaults(userDefaults)
{}

VLCreateRepositoryViewModel::~VLCreateRepositoryViewModel()
{
    lifetime.dispose();
}

// Each unsafe character becomes one hyphen and runs are not merged: "my repo!" gives "my-repo-". A
// slash is replaced too, so the result is a single path component, and applying the method again
// changes nothing.
QString VLCreateRepositoryViewModel::sanitizedNameFromName(const QString &name)
{
    // Word characters as Unicode regular expressions know them: letters and marks of any script,
    // decimal digits and connector punctuation (a decomposed "é" keeps its accent).
    static const QRegularExpression unsafe(QStringLiteral("[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}.-]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString sanitized = name;
    return sanitized.replace(unsafe, QStringLiteral("-"));
}

bool VLCreateRepositoryViewModel::isNameOfNoNewFolder(const QString &name)
{
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == QLatin1Char('.'); });
}

Error VLCreateRepositoryViewModel::validateName(const QString &name)
{
    // Dots pass through sanitizedNameFromName unchanged, so without this check first ".." would
    // come out as a valid name.
    if (isNameOfNoNewFolder(name))
        return unusableNameError(name);
    const QString sanitized = sanitizedNameFromName(name);
    if (name.isEmpty() || sanitized == name)
        return Error();
    return qrv_errorWithDomain(VLCreateRepositoryErrorDomain, VLCreateRepositoryErrorNameChanged,
                               {{ErrorLocalizedDescriptionKey, vl::localized("Will be created as %1").arg(sanitized)},
                                {QRVProblemLevelErrorKey, -1}});
}

// For the folder code in the home folder and the name "my repo" the text is "~/code/my-repo" and
// nameLength is 7. An empty name leaves "~/code/", and an empty folder leaves the bare name.
VLCreateRepositoryLocalPath VLCreateRepositoryViewModel::localPathWithName(const QString &name,
                                                                           const QUrl &directoryURL)
{
    QString base;
    if (!directoryURL.isEmpty()) {
        base = vl_pathAbbreviatingHome(QDir::cleanPath(directoryURL.toLocalFile()));
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
    }
    VLCreateRepositoryLocalPath path;
    path.text = name.isEmpty() ? base : base + sanitizedNameFromName(name);
    QString trimmed = name;
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (!trimmed.isEmpty()) {
        VL_ASSERT_MSG(path.text.size() >= name.size(),
                      QStringLiteral("The attributed string should be at least as long as the repo name."));
        path.nameLength = name.size();
    }
    return path;
}

// "~/code/my repo" splits into the folder ~/code and "my-repo", "/tool" into the root and "tool",
// and a bare "tool" has an empty folder. A trailing slash means all of the text is the folder, so
// the name is empty.
std::pair<QUrl, QString> VLCreateRepositoryViewModel::directoryAndNameFromLocalPath(const QString &text)
{
    if (text.endsWith(QLatin1Char('/')))
        return {folderURL(text), QString()};
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : text.left(slash));
    const QString name = slash < 0 ? text : text.mid(slash + 1);
    return {folderURL(folder), sanitizedNameFromName(name)};
}

void VLCreateRepositoryViewModel::setName(const QString &name)
{
    if (nameProperty.get() != name)
        nameProperty.set(name);
}

void VLCreateRepositoryViewModel::setDirectoryURL(const QUrl &directoryURL)
{
    if (directoryProperty.get() != directoryURL)
        directoryProperty.set(directoryURL);
}

void VLCreateRepositoryViewModel::setLocalPath(const VLCreateRepositoryLocalPath &localPath)
{
    if (localPathProperty.get() != localPath)
        localPathProperty.set(localPath);
}

void VLCreateRepositoryViewModel::setLocalPathText(const QString &text)
{
    const auto [directory, name] = directoryAndNameFromLocalPath(text);
    setLocalPath(VLCreateRepositoryLocalPath{text, name.isEmpty() ? 0 : qMin<qsizetype>(name.size(), text.size())});
}

Error VLCreateRepositoryViewModel::unusableNameError(const QString &name)
{
    return qrv_errorWithDomain(
        VLCreateRepositoryErrorDomain, VLCreateRepositoryErrorUnusableName,
        {{ErrorLocalizedDescriptionKey, vl::localized("“%1” cannot be the name of a repository").arg(name)},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized(
              "A name made only of dots stands for the folder itself or the one above it. Use other characters too.")},
         {QRVProblemLevelErrorKey, 1}});
}

rx::Signal<VLRepositoryPtr> VLCreateRepositoryViewModel::createRepositoryWithName(const QString &name,
                                                                                  const QUrl &directoryURL) const
{
    // "." or ".." would make the chosen folder or its parent the repository.
    if (name.isEmpty() || isNameOfNoNewFolder(name))
        return rx::Signal<VLRepositoryPtr>::error(unusableNameError(name));
    // filePath returns an absolute name as it is and resolves no "..", so the name has to be a
    // single component; the create command passes the sanitized one.
    const QUrl destination = QUrl::fromLocalFile(QDir(directoryURL.toLocalFile()).filePath(name));
    return repositoryTracker->createLocalRepositoryAtURL(destination);
}

void VLCreateRepositoryViewModel::setUp()
{
    const std::weak_ptr<VLCreateRepositoryViewModel> weak = weak_from_this();
    // Set before the subscriptions, so the first path is already built from the default folder, or
    // from the home folder without user defaults.
    directoryProperty.set(folderURL(userDefaults ? userDefaults->defaultLocalPath() : QStringLiteral("~")));

    // name and folder → path → folder and (when its folder-safe form differs) name. The setters
    // announce only real changes, so the round stops after one turn.
    // A change made while another is being delivered is delivered after it: each step reads the
    // values as they are now, not as they were sent, so a late delivery cannot undo a newer change.
    lifetime.add(rx::combineLatest(nameProperty.values(), directoryProperty.values())
                     .subscribeNext([weak](const std::tuple<QString, QUrl> &) {
                         if (const auto self = weak.lock())
                             self->setLocalPath(
                                 localPathWithName(self->nameProperty.get(), self->directoryProperty.get()));
                     }));
    lifetime.add(localPathProperty.changes().subscribeNext([weak](const VLCreateRepositoryLocalPath &) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Both parts are taken before a setter runs, since setDirectoryURL can already rebuild the
        // path with the old name; the copy kept here still carries the new one.
        const auto [directory, name] = directoryAndNameFromLocalPath(self->localPathProperty.get().text);
        self->setDirectoryURL(directory);
        // Comparing the sanitized forms keeps "my repo" as the name when the path says "my-repo";
        // otherwise the name would be overwritten and its notice would vanish.
        if (sanitizedNameFromName(name) != sanitizedNameFromName(self->nameProperty.get()))
            self->setName(name);
    }));

    lifetime.add(nameErrorProperty.bind(nameProperty.values().map(&VLCreateRepositoryViewModel::validateName)));

    const RepositoryValidationBlock check = validation;
    // switchMap drops the check of an older path, so a slow answer cannot replace a newer one.
    lifetime.add(
        pathErrorProperty.bind(localPathProperty.values().switchMap([check](const VLCreateRepositoryLocalPath &path) {
            if (path.text.isEmpty())
                return rx::Signal<Error>::just(Error());
            // Values of the check are ignored: completing means a null error, and a failure is
            // turned into a value so that the binding lives on for the next path. Until the answer
            // comes the previous error stays.
            return vl_ensureDeliveryOnMainThread(
                check(folderURL(path.text))
                    .ignoreValues()
                    .mapReplace(Error())
                    .concat(rx::Signal<Error>::just(Error()))
                    .take(1)
                    .catchError([](const Error &error) { return rx::Signal<Error>::just(error); }));
        })));

    const auto enabled =
        rx::combineLatest(nameProperty.values(), nameErrorProperty.values(), pathErrorProperty.values())
            .map([](const std::tuple<QString, Error, Error> &state) {
                const auto &[name, nameError, pathError] = state;
                // The changed-name notice has level -1 and does not block creation, nor does a
                // path error that carries a recovery attempter.
                return !name.isEmpty() && (nameError.isNull() || qrv_problemLevel(nameError) == -1)
                    && (pathError.isNull() || qrv_recoveryAttempter(pathError) != nullptr);
            });
    createCommand.emplace(enabled, [weak](const rx::Unit &) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<VLRepositoryPtr>::empty();
        // Copied now, so that folder edits during creation do not change what is saved as the
        // default.
        const QUrl directory = self->directoryProperty.get();
        const std::shared_ptr<VLUserDefaults> defaults = self->userDefaults;
        return vl_ensureDeliveryOnMainThread(
                   self->createRepositoryWithName(sanitizedNameFromName(self->nameProperty.get()), directory))
            .doNext([defaults, directory](const VLRepositoryPtr &) {
                if (defaults)
                    defaults->setDefaultLocalPath(directory.toLocalFile());
            });
    });

    // Each path value sends a null error, so editing the path clears the last failure. The command
    // has to exist before its errors are read.
    lifetime.add(
        createErrorProperty.bind(createCommand->errors().merge(localPathProperty.values().mapReplace(Error()))));
}
