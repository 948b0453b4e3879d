/*
 * Maps a repository's JSON onto the model, lifting the owner's login out of the nested owner
 * object. A fork's parent is again an APIRepository, so the type refers to itself through a shared
 * pointer.
 */
#include "APIRepository.h"

#include "ModelClass.h"

const ModelClass &APIRepository::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIRepository"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIRepository>(); });
        // The parent is named only by its member pointer: calling staticModelClass() from inside
        // this lambda would re-enter the static's initialization, which C++ leaves undefined. The
        // private and fork flags are not required and start as false, so false alone does not
        // prove that the server said so.
        definition.property(&APIRepository::m_name, QStringLiteral("name"), QStringLiteral("name"))
            .property(&APIRepository::m_ownerLogin, QStringLiteral("ownerLogin"), QStringLiteral("owner.login"))
            .property(&APIRepository::m_repoDescription, QStringLiteral("repoDescription"),
                      QStringLiteral("description"))
            .property(&APIRepository::m_private, QStringLiteral("isPrivate"), QStringLiteral("private"))
            .property(&APIRepository::m_fork, QStringLiteral("isFork"), QStringLiteral("fork"))
            .property(&APIRepository::m_htmlURL, QStringLiteral("htmlURL"), QStringLiteral("html_url"))
            .property(&APIRepository::m_httpsURL, QStringLiteral("httpsURL"), QStringLiteral("clone_url"))
            .property(&APIRepository::m_sshURL, QStringLiteral("sshURL"), QStringLiteral("ssh_url"))
            .property(&APIRepository::m_gitURL, QStringLiteral("gitURL"), QStringLiteral("git_url"))
            .property(&APIRepository::m_defaultBranch, QStringLiteral("defaultBranch"),
                      QStringLiteral("default_branch"))
            .property(&APIRepository::m_parent, QStringLiteral("parent"), QStringLiteral("parent"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("name"), QStringLiteral("ownerLogin")});
        return definition;
    }());
    return modelClass;
}
