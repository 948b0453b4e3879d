/*
 * Lists configured remotes by scanning a snapshot of the repository's configuration, and checks
 * remote names against libgit2's rules. Reading yields either the complete list or nullopt with
 * the error filled in, while the name check gives a plain yes or no and leaves the error to be
 * built separately.
 */
#include "VLGitRemote.h"

#include "VLGitError.h"
#include "VLGitHandles.h"

#include <git2.h>

#include <QCoreApplication>
#include <QStringList>

std::optional<std::vector<VLGitRemote>> VLGitRemote::configuredRemotes(git_repository *repository, Error *error)
{
    auto fail = [error](int code) -> std::optional<std::vector<VLGitRemote>> {
        const Error failure = vl_gitError(code);
        if (error)
            *error = failure;
        return std::nullopt;
    };

    git_config *config = nullptr;
    int code = git_repository_config_snapshot(&config, repository);
    if (code < 0)
        return fail(code);
    VLGitOwned<git_config> ownedConfig(config);

    // Every entry, filtered here (libgit2's pattern iterator leaks as well).
    git_config_iterator *iterator = nullptr;
    code = git_config_iterator_new(&iterator, config);
    if (code < 0)
        return fail(code);
    // Declared after the configuration's owner, so it is destroyed first and the iterator never
    // outlives what it reads.
    VLGitOwned<git_config_iterator> ownedIterator(iterator);

    std::vector<VLGitRemote> remotes;
    QStringList names;
    // Borrowed from the iterator and valid only until the next step, so its text is copied and it
    // is not freed here.
    git_config_entry *entry = nullptr;
    while ((code = git_config_next(&entry, iterator)) == 0) {
        const QString key = QString::fromUtf8(entry->name);
        // "remote.<name>.url": section and key are case-insensitive, the name may hold dots. The
        // first entry of a name wins, as it does for git.
        if (!key.startsWith(QLatin1String("remote."), Qt::CaseInsensitive)
            || !key.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
            continue;
        // "remote.my.fork.url" has 18 characters: 18 - 7 - 4 leaves 7 from offset 7, "my.fork".
        const QString name = key.mid(7, key.size() - 7 - 4);
        if (name.isEmpty() || names.contains(name))
            continue;
        names << name;
        // A key written without a value has a null value; its remote is still listed, with an
        // empty URL.
        remotes.emplace_back(name, entry->value ? QString::fromUtf8(entry->value) : QString());
    }
    // Any other code means the scan broke off, so the partial list is dropped.
    if (code != GIT_ITEROVER)
        return fail(code);
    git_error_clear();
    return remotes;
}

bool VLGitRemote::isValidName(const QString &name)
{
    if (name.isEmpty())
        return false;
    vl_initializeLibgit2();
    int valid = 0;
    if (git_remote_name_is_valid(&valid, name.toUtf8().constData()) < 0) {
        git_error_clear();
        return false;
    }
    return valid == 1;
}

Error VLGitRemote::invalidNameError(const QString &name)
{
    return Error(VLGitErrorDomain, GIT_EINVALIDSPEC,
                 {{ErrorLocalizedDescriptionKey,
                   QCoreApplication::translate("Localizable", "'%1' is not a valid remote name.").arg(name)}});
}
