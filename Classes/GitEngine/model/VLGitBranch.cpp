/*
 * Turns libgit2 references into plain branch values, checks and normalizes branch names, and works
 * out a local branch's upstream from the configuration. The repository form of fromReference
 * gathers the remotes and hands over to the list form, which does the parsing. Strings and object
 * ids are copied before the handles they came from are freed.
 */
#include "VLGitBranch.h"

#include "VLGitError.h"
#include "VLGitHandles.h"
#include "VLGitRemote.h"

#include <git2.h>

#include <QCoreApplication>

namespace {

const QString localPrefix = QStringLiteral("refs/heads/");
const QString remotePrefix = QStringLiteral("refs/remotes/");

}  // namespace

std::optional<VLGitBranch> VLGitBranch::fromReference(git_reference *reference, git_repository *repository)
{
    std::vector<VLGitRemote> remotes;
    // Only remote-tracking names need the remotes, so other references skip reading them. If the
    // read fails, the list stays empty and the name's first component is used.
    if (repository && reference && QByteArray(git_reference_name(reference)).startsWith("refs/remotes/")) {
        if (auto configured = VLGitRemote::configuredRemotes(repository))
            remotes = std::move(*configured);
    }
    return fromReference(reference, remotes);
}

std::optional<VLGitBranch> VLGitBranch::fromReference(git_reference *reference, const std::vector<VLGitRemote> &remotes)
{
    if (!reference)
        return std::nullopt;
    VLGitBranch branch;
    branch.fullName = QString::fromUtf8(git_reference_name(reference));
    if (branch.fullName.startsWith(localPrefix)) {
        branch.type = Type::Local;
        branch.branchName = branch.fullName.mid(localPrefix.size());
        branch.shortBranchName = branch.branchName;
    } else if (branch.fullName.startsWith(remotePrefix)) {
        branch.type = Type::Remote;
        branch.branchName = branch.fullName.mid(remotePrefix.size());
        // The longest configured remote whose name leads the branch name ("my/remote/x" is on
        // "my/remote" when that remote exists), else the name's first component.
        branch.remote = branch.branchName.section(u'/', 0, 0);
        for (const VLGitRemote &candidate : remotes) {
            // The added slash keeps a remote "my" from matching "mybranch/x", and the size test
            // makes the result independent of the order of the remotes.
            if (branch.branchName.startsWith(candidate.name() + u'/') && candidate.name().size() > branch.remote.size())
                branch.remote = candidate.name();
        }
        // For "my/remote/x" the remote has 9 characters, so the cut at 10 drops the slash too and
        // leaves "x".
        branch.shortBranchName = branch.branchName.mid(branch.remote.size() + 1);
    } else {
        return std::nullopt;
    }

    if (git_reference_type(reference) == GIT_REFERENCE_DIRECT) {
        if (const git_oid *oid = git_reference_target(reference))
            branch.target = VLGitOID(*oid);
    } else {
        // A symbolic reference is followed to its final target. When that fails, the branch is
        // still returned, only without a target.
        git_reference *resolved = nullptr;
        if (git_reference_resolve(&resolved, reference) == 0) {
            VLGitOwned<git_reference> owned(resolved);
            if (const git_oid *oid = git_reference_target(resolved))
                branch.target = VLGitOID(*oid);
        } else {
            git_error_clear();
        }
    }
    return branch;
}

bool VLGitBranch::isValidName(const QString &name)
{
    if (name.isEmpty())
        return false;
    vl_initializeLibgit2();
    int valid = 0;
    if (git_branch_name_is_valid(&valid, name.toUtf8().constData()) < 0) {
        git_error_clear();
        return false;
    }
    return valid == 1;
}

Error VLGitBranch::invalidNameError(const QString &name)
{
    return Error(VLGitErrorDomain, GIT_EINVALIDSPEC,
                 {{ErrorLocalizedDescriptionKey,
                   QCoreApplication::translate("Localizable", "'%1' is not a valid branch name.").arg(name)},
                  {VLGitErrorClassKey, int(GIT_ERROR_REFERENCE)}});
}

const QString &VLGitBranch::disallowedCharacterSet()
{
    // Never destroyed: branch names may still be normalized while the process exits.
    static const QString *const characters = new QString(QStringLiteral(" ~^:\\?[*"));
    return *characters;
}

QString VLGitBranch::normalizedBranchNameWithName(const QString &name)
{
    QString normalized = name;
    for (QChar &character : normalized) {
        // One character replaces one, so "a b~c" becomes "a-b-c". The result can still fail
        // isValidName: "~x" becomes "-x".
        if (disallowedCharacterSet().contains(character))
            character = u'-';
    }
    return normalized;
}

int VLGitBranch::upstreamReferenceName(git_repository *repository, const QString &localBranchName, QString *upstream)
{
    *upstream = QString();
    git_config *config = nullptr;
    // Both keys and the refspecs come from one snapshot, so a configuration change in between
    // cannot mix old and new values.
    int code = git_repository_config_snapshot(&config, repository);
    if (code < 0)
        return code;
    VLGitOwned<git_config> ownedConfig(config);

    auto read = [config](const QString &key, QString *value) {
        git_config_entry *entry = nullptr;
        const int result = git_config_get_entry(&entry, config, key.toUtf8().constData());
        if (result < 0)
            return result;
        *value = QString::fromUtf8(entry->value);
        git_config_entry_free(entry);
        return 0;
    };
    QString remote;
    QString merge;
    code = read(QStringLiteral("branch.%1.remote").arg(localBranchName), &remote);
    if (code == 0)
        code = read(QStringLiteral("branch.%1.merge").arg(localBranchName), &merge);
    // A missing or empty key means no upstream, which is success with a null name.
    if (code == GIT_ENOTFOUND || (code == 0 && (remote.isEmpty() || merge.isEmpty()))) {
        git_error_clear();
        return 0;
    }
    if (code < 0)
        return code;
    // A remote of "." stands for this repository, so the merge value is already the upstream's
    // reference name and needs no mapping.
    if (remote == QStringLiteral(".")) {
        *upstream = merge;
        return 0;
    }

    // Passed through the payload pointer, since the callback must capture nothing to convert to a
    // C function pointer.
    struct Search {
        QByteArray merge;
        QString found;
    } search{merge.toUtf8(), QString()};
    code = git_config_get_multivar_foreach(
        config, QStringLiteral("remote.%1.fetch").arg(remote).toUtf8().constData(), nullptr,
        [](const git_config_entry *entry, void *payload) {
            auto *search = static_cast<Search *>(payload);
            git_refspec *refspec = nullptr;
            if (git_refspec_parse(&refspec, entry->value, 1) < 0) {
                git_error_clear();
                return 0;
            }
            int stop = 0;
            if (git_refspec_src_matches(refspec, search->merge.constData())) {
                VLGitBuffer transformed;
                if (git_refspec_transform(transformed.get(), refspec, search->merge.constData()) == 0) {
                    search->found = QString::fromUtf8(transformed.data());
                    stop = 1;
                }
            }
            git_refspec_free(refspec);
            return stop;
        },
        &search);
    // Stopping early from the callback is no failure, nor is a remote without fetch refspecs:
    // found then stays null and no upstream is reported.
    if (code < 0 && code != GIT_ENOTFOUND && code != GIT_EUSER)
        return code;
    git_error_clear();
    *upstream = search.found;
    return 0;
}
