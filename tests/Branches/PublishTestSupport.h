/*
 * Makes plans, users or organizations, and teams with just the fields a publish sheet test needs,
 * so that a test can state an owner in one line.
 */
#pragma once

// Owners, plans and teams as the service describes them, for the publish sheet's tests.
#include "APIOrganization.h"
#include "APIUser.h"

#include <QString>

#include <memory>

inline APIPlanPtr makePlan(const QString &name, qint64 privateRepos)
{
    auto plan = std::make_shared<APIPlan>();
    plan->setName(name);
    plan->setPrivateRepos(privateRepos);
    return plan;
}

// Entity is a type with these five setters, such as a user or an organization. Without the last
// two arguments the owner has no plan and owns no private repositories.
template <class Entity>
std::shared_ptr<Entity> makeEntity(const APIServer &server, const QString &id, const QString &login,
                                   const APIPlanPtr &plan = nullptr, qint64 ownedPrivateRepos = 0)
{
    auto entity = std::make_shared<Entity>();
    entity->setServer(server);
    entity->setObjectID(id);
    entity->setLogin(login);
    entity->setPlan(plan);
    entity->setOwnedPrivateRepos(ownedPrivateRepos);
    return entity;
}

inline APITeamPtr makeTeam(const QString &id, const QString &name)
{
    auto team = std::make_shared<APITeam>();
    team->setObjectID(id);
    team->setName(name);
    return team;
}
