/*
 * Describes the values an account carries and merges repository lists into it. A model merge of
 * two entities reaches mergeRepositoriesFromModel through the property table, and that hands a
 * non-empty list on to mergeRepositoryArray. Repositories are matched with isEqual, so by object
 * id and server when both have an id.
 */
#include "APIEntity.h"

#include "ModelClass.h"

const ModelClass &APIEntity::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIEntity"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIEntity>(); });
        definition.property(&APIEntity::m_login, QStringLiteral("login"), QStringLiteral("login"))
            .property(&APIEntity::m_name, QStringLiteral("name"), QStringLiteral("name"))
            .property(&APIEntity::m_email, QStringLiteral("email"), QStringLiteral("email"))
            .property(&APIEntity::m_avatarURL, QStringLiteral("avatarURL"), QStringLiteral("avatar_url"))
            .property(&APIEntity::m_htmlURL, QStringLiteral("htmlURL"), QStringLiteral("html_url"))
            .property(&APIEntity::m_plan, QStringLiteral("plan"), QStringLiteral("plan"))
            .property(&APIEntity::m_ownedPrivateRepos, QStringLiteral("ownedPrivateRepos"),
                      QStringLiteral("owned_private_repos"))
            .property(&APIEntity::m_repositories, QStringLiteral("repositories"), QString(), {},
                      &APIEntity::mergeRepositoriesFromModel);
        return definition;
    }());
    return modelClass;
}

void APIEntity::mergeRepositoryArray(const QList<APIRepositoryPtr> &fetched)
{
    // Built aside because m_repositories is still searched below. Stored [A, B] and fetched [B, C]
    // give [B merged, C]: A is dropped.
    QList<APIRepositoryPtr> merged;
    merged.reserve(fetched.size());
    for (const APIRepositoryPtr &repository : fetched) {
        if (!repository)
            continue;
        APIRepositoryPtr stored;
        for (const APIRepositoryPtr &candidate : std::as_const(m_repositories)) {
            if (candidate && candidate->isEqual(*repository)) {
                stored = candidate;
                break;
            }
        }
        if (stored) {
            // The stored object is shared through its pointer, so merging into it directly would
            // change it for its other holders too.
            auto copy = stored->copyAs<APIRepository>();
            copy->mergeValuesFromModel(*repository);
            merged.append(copy);
        } else {
            merged.append(repository);
        }
    }
    m_repositories = merged;
}

void APIEntity::mergeRepositoriesFromModel(APIEntity &to, const APIEntity &from)
{
    // This path can't empty the list; calling mergeRepositoryArray with an empty list does.
    if (!from.m_repositories.isEmpty())
        to.mergeRepositoryArray(from.m_repositories);
}
