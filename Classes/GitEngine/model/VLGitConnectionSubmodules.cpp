// Submodules: the list, the list by path and the status of one submodule.

#include "VLGitConnection.h"

#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepositoryErrors.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

const QString VLRepositorySubmoduleNameErrorKey = QStringLiteral("VLRepositorySubmoduleNameErrorKey");

namespace {

// The submodules ".gitmodules" names, with their paths, in the file's order.
int configuredSubmodules(git_repository *repository, std::vector<std::pair<QString, QString>> *submodules)
{
    submodules->clear();
    const char *workdir = git_repository_workdir(repository);
    if (!workdir)
        return 0;
    const QString modulesPath = QDir(QFile::decodeName(workdir)).filePath(QStringLiteral(".gitmodules"));
    if (!QFile::exists(modulesPath))
        return 0;
    git_config *modules = nullptr;
    int code = git_config_open_ondisk(&modules, QFile::encodeName(modulesPath).constData());
    if (code < 0)
        return code;
    VLGitOwned<git_config> ownedModules(modules);
    git_config_iterator *iterator = nullptr;
    code = git_config_iterator_new(&iterator, modules);
    if (code < 0)
        return code;
    VLGitOwned<git_config_iterator> ownedIterator(iterator);
    git_config_entry *entry = nullptr;
    while ((code = git_config_next(&entry, iterator)) == 0) {
        // "submodule.<name>.path": section and key are case-insensitive, the name may hold dots.
        const QString key = QString::fromUtf8(entry->name);
        if (!key.startsWith(QLatin1String("submodule."), Qt::CaseInsensitive)
            || !key.endsWith(QLatin1String(".path"), Qt::CaseInsensitive))
            continue;
        const QString name = key.mid(10, key.size() - 10 - 5);
        const bool known = std::any_of(submodules->begin(), submodules->end(),
                                       [&name](const auto &submodule) { return submodule.first == name; });
        if (!name.isEmpty() && !known)
            submodules->emplace_back(name, QString::fromUtf8(entry->value ? entry->value : ""));
    }
    if (code != GIT_ITEROVER)
        return code;
    git_error_clear();
    return 0;
}

// The name of the submodule at the path: the name ".gitmodules" gives it, else the path.
QString submoduleNameAt(const std::vector<std::pair<QString, QString>> &configured, const QString &path)
{
    for (const auto &[configuredName, configuredPath] : configured) {
        if (configuredPath == path)
            return configuredName;
    }
    return path;
}

// The paths of the submodule entries (gitlinks) of the index, once each (a conflicted one has
// several stages), in the index's order.
int indexGitlinks(git_repository *repository, QStringList *paths)
{
    paths->clear();
    if (git_repository_is_bare(repository))
        return 0;
    git_index *index = nullptr;
    const int code = git_repository_index(&index, repository);
    if (code < 0)
        return code;
    VLGitOwned<git_index> ownedIndex(index);
    const size_t count = git_index_entrycount(index);
    for (size_t position = 0; position < count; ++position) {
        const git_index_entry *entry = git_index_get_byindex(index, position);
        if (!entry || entry->mode != GIT_FILEMODE_COMMIT)
            continue;
        const QString path = QString::fromUtf8(entry->path);
        if (paths->isEmpty() || paths->last() != path)
            *paths << path;
    }
    return 0;
}

// The names of the repository's submodules as git lists them ("git submodule status"): one per
// submodule entry (gitlink) of the index, named as ".gitmodules" names the submodule at its path,
// else by its path. Sorted by name. A submodule that only ".gitmodules" (or the configuration)
// names, and a folder that only looks like one, are none.
//
// libgit2's own enumeration (git_submodule_foreach) matches the configuration with regular
// expressions and leaks memory with every call in libgit2 1.5, so the names are read here and each
// submodule is then looked up by name, which does not.
int submoduleNames(git_repository *repository, QStringList *names)
{
    std::vector<std::pair<QString, QString>> configured;
    int code = configuredSubmodules(repository, &configured);
    if (code < 0)
        return code;
    QStringList gitlinks;
    code = indexGitlinks(repository, &gitlinks);
    if (code < 0)
        return code;
    names->clear();
    for (const QString &path : gitlinks) {
        const QString name = submoduleNameAt(configured, path);
        if (!names->contains(name))
            *names << name;
    }
    std::sort(names->begin(), names->end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return 0;
}

// The status bits of the work-tree changes that make a submodule count as changed (one that was
// never checked out does not).
constexpr unsigned int changedWorkTreeBits = GIT_SUBMODULE_STATUS_WD_ADDED | GIT_SUBMODULE_STATUS_WD_DELETED
    | GIT_SUBMODULE_STATUS_WD_MODIFIED | GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED
    | GIT_SUBMODULE_STATUS_WD_UNTRACKED;

// The status of the submodule of that name under the ignore rule, as git_submodule_status gives
// it. libgit2 1.5 leaks memory in that call whenever the submodule has submodules of its own (its
// work-tree comparison looks them up through regular expressions), so libgit2 gives only what
// needs no look into the submodule's work tree (the "dirty" rule), and the changes inside it are
// found here: staged changes, changed and untracked files (with libgit2's comparisons told to
// leave submodules out), and, in their place, each nested submodule's own status, found the same
// way.
int submoduleStatus(unsigned int *status, git_repository *repository, const QString &name,
                    git_submodule_ignore_t ignoreRule, int depth)
{
    *status = 0;
    const QByteArray utf8Name = name.toUtf8();
    // libgit2 searches the configuration with a leaking regular expression for a name it does not
    // know, so an unknown name fails here, as libgit2 would fail it.
    QStringList known;
    int code = submoduleNames(repository, &known);
    if (code < 0)
        return code;
    if (!known.contains(name)) {
        git_error_set_str(GIT_ERROR_SUBMODULE,
                          QStringLiteral("no submodule named '%1'").arg(name).toUtf8().constData());
        return GIT_ENOTFOUND;
    }
    git_submodule *submodule = nullptr;
    code = git_submodule_lookup(&submodule, repository, utf8Name.constData());
    if (code < 0)
        return code;
    VLGitOwned<git_submodule> ownedSubmodule(submodule);
    if (ignoreRule == GIT_SUBMODULE_IGNORE_UNSPECIFIED)
        ignoreRule = git_submodule_ignore(submodule);

    const bool looksInside = ignoreRule == GIT_SUBMODULE_IGNORE_NONE || ignoreRule == GIT_SUBMODULE_IGNORE_UNTRACKED;
    code = git_submodule_status(status, repository, utf8Name.constData(),
                                looksInside ? GIT_SUBMODULE_IGNORE_DIRTY : ignoreRule);
    if (code < 0 || !looksInside)
        return code;
    // Nothing checked out to look into.
    if (!(*status & GIT_SUBMODULE_STATUS_IN_WD)
        || (*status & (GIT_SUBMODULE_STATUS_WD_UNINITIALIZED | GIT_SUBMODULE_STATUS_WD_DELETED)))
        return 0;
    git_repository *opened = nullptr;
    if (git_submodule_open(&opened, submodule) < 0) {
        git_error_clear();
        return 0;
    }
    VLGitOwned<git_repository> inside(opened);

    // Staged changes: HEAD's tree (none before the first commit) against the index.
    VLGitOwned<git_object> headTree;
    git_object *tree = nullptr;
    code = git_revparse_single(&tree, inside.get(), "HEAD^{tree}");
    if (code == 0)
        headTree.reset(tree);
    else if (code == GIT_ENOTFOUND || code == GIT_EUNBORNBRANCH)
        git_error_clear();
    else
        return code;
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    git_diff *diff = nullptr;
    code = git_diff_tree_to_index(&diff, inside.get(), reinterpret_cast<git_tree *>(headTree.get()), nullptr, &options);
    if (code < 0)
        return code;
    VLGitOwned<git_diff> staged(diff);
    if (git_diff_num_deltas(diff) > 0)
        *status |= GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED;

    // Changed and untracked files.
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
    if (ignoreRule == GIT_SUBMODULE_IGNORE_NONE)
        options.flags |= GIT_DIFF_INCLUDE_UNTRACKED;
    diff = nullptr;
    code = git_diff_index_to_workdir(&diff, inside.get(), nullptr, &options);
    if (code < 0)
        return code;
    VLGitOwned<git_diff> unstaged(diff);
    const size_t untracked = git_diff_num_deltas_of_type(diff, GIT_DELTA_UNTRACKED);
    if (untracked > 0)
        *status |= GIT_SUBMODULE_STATUS_WD_UNTRACKED;
    if (git_diff_num_deltas(diff) > untracked)
        *status |= GIT_SUBMODULE_STATUS_WD_WD_MODIFIED;

    // Nested submodules count as changed files when they changed themselves. (A chain of nested
    // submodules this deep is not worth following.)
    if (depth >= 8 || (*status & GIT_SUBMODULE_STATUS_WD_WD_MODIFIED))
        return 0;
    std::vector<std::pair<QString, QString>> configured;
    QStringList gitlinks;
    code = configuredSubmodules(inside.get(), &configured);
    if (code == 0)
        code = indexGitlinks(inside.get(), &gitlinks);
    if (code < 0)
        return code;
    for (const QString &path : gitlinks) {
        const QString nestedName = submoduleNameAt(configured, path);
        unsigned int nested = 0;
        if (submoduleStatus(&nested, inside.get(), nestedName, GIT_SUBMODULE_IGNORE_UNSPECIFIED, depth + 1) < 0) {
            git_error_clear();  // a nested submodule libgit2 cannot read is not looked into
            continue;
        }
        if (nested & changedWorkTreeBits) {
            *status |= GIT_SUBMODULE_STATUS_WD_WD_MODIFIED;
            break;
        }
    }
    return 0;
}

}  // namespace

rx::Signal<VLGitSubmoduleHandle> VLGitConnection::submodulesWithRepository(const VLGitRepositoryHandle &repository)
{
    VL_ASSERT(repository != nullptr);
    const rx::SchedulerPtr scheduler = serialScheduler;
    return rx::Signal<VLGitSubmoduleHandle>::create(
        [repository, scheduler](const rx::SubscriberPtr<VLGitSubmoduleHandle> &subscriber) {
            // One block: the scheduler stays with the enumeration until it ends or its subscriber goes.
            return scheduler->schedule([repository, subscriber] {
                QStringList names;
                const int code = submoduleNames(repository.get(), &names);
                if (code < 0) {
                    // The names come from the index too, which a split index keeps libgit2 from reading.
                    subscriber->sendError(vl_gitIndexReadError(code, repository.get()));
                    return;
                }
                for (const QString &name : names) {
                    if (subscriber->isDisposed())
                        return;
                    git_submodule *submodule = nullptr;
                    const int lookup = git_submodule_lookup(&submodule, repository.get(), name.toUtf8().constData());
                    if (lookup < 0) {
                        subscriber->sendError(vl_gitError(lookup));
                        return;
                    }
                    subscriber->sendNext(vl_gitShare(submodule, repository));
                }
                subscriber->sendCompleted();
            });
        });
}

rx::Signal<VLGitSubmoduleHandle> VLGitConnection::submodules()
{
    auto self = shared_from_this();
    auto list = repositoryHandle().flattenMap(
        [self](const VLGitRepositoryHandle &repository) { return self->submodulesWithRepository(repository); });
    return vl_benchmarkWithSelector(list, "submodules", self)
        .setName(QStringLiteral("%1 -submodules").arg(description()));
}

rx::Signal<QMap<QString, VLGitSubmoduleHandle>> VLGitConnection::submodulesByPath()
{
    using Map = QMap<QString, VLGitSubmoduleHandle>;
    return submodules()
        .aggregate(Map(),
                   [](Map map, const VLGitSubmoduleHandle &submodule) {
                       if (const char *path = git_submodule_path(submodule.get()))
                           map.insert(QString::fromUtf8(path), submodule);
                       return map;
                   })
        .setName(QStringLiteral("%1 submodulesByPath").arg(description()));
}

rx::Signal<std::optional<VLGitSubmoduleHandle>> VLGitConnection::submoduleWithPath(const QString &path)
{
    VL_ASSERT(!path.isNull());
    using Found = std::optional<VLGitSubmoduleHandle>;
    return submodules()
        .filter([path](const VLGitSubmoduleHandle &submodule) {
            const char *submodulePath = git_submodule_path(submodule.get());
            return submodulePath && QString::fromUtf8(submodulePath) == path;
        })
        .take(1)
        .map([](const VLGitSubmoduleHandle &submodule) { return Found(submodule); })
        .collect()
        .map([](const std::vector<Found> &found) { return found.empty() ? Found() : found.front(); });
}

rx::Signal<unsigned int> VLGitConnection::statusOfSubmodule(const VLGitSubmoduleHandle &submodule,
                                                            git_submodule_ignore_t ignoreRule)
{
    VL_ASSERT(submodule != nullptr);
    auto status =
        rx::Signal<unsigned int>::defer([submodule, ignoreRule] {
            unsigned int bits = 0;
            const QByteArray name(git_submodule_name(submodule.get()));
            const int code =
                submoduleStatus(&bits, git_submodule_owner(submodule.get()), QString::fromUtf8(name), ignoreRule, 0);
            Error underlying;
            if (code < 0)
                underlying = vl_gitError(code);
            if (code < 0 || bits == 0) {
                const QString submoduleName = QString::fromUtf8(name);
                return rx::Signal<unsigned int>::error(qrv_errorWithDomain(
                    VLRepositoryErrorDomain, VLRepositoryErrorSubmoduleStatusUnknown,
                    {{ErrorLocalizedDescriptionKey,
                      vl::localized("Error determining status of submodule \"%1\"").arg(submoduleName)},
                     {ErrorLocalizedRecoverySuggestionKey,
                      vl::localized("The submodule repository may be corrupt. You can recreate it by moving the folder "
                                    "somewhere safe, then syncing the parent repository.")},
                     {ErrorUnderlyingErrorKey, underlying.isNull() ? QVariant() : QVariant::fromValue(underlying)},
                     {VLRepositorySubmoduleNameErrorKey, submoduleName},
                     {QRVProblemLevelErrorKey, -1}}));
            }
            return rx::Signal<unsigned int>::just(bits);
        }).subscribeOn(serialScheduler);
    return vl_benchmarkWithSelector(status, "statusOfSubmodule", shared_from_this());
}

int vl_gitSubmoduleWorkTreeChanged(bool *changed, git_repository *repository, const char *path)
{
    *changed = false;
    std::vector<std::pair<QString, QString>> configured;
    int code = configuredSubmodules(repository, &configured);
    if (code < 0)
        return code;
    const QString name = submoduleNameAt(configured, QString::fromUtf8(path));
    unsigned int status = 0;
    code = submoduleStatus(&status, repository, name, GIT_SUBMODULE_IGNORE_UNSPECIFIED, 0);
    if (code < 0)
        return code;
    *changed = (status & changedWorkTreeBits) != 0;
    return 0;
}
