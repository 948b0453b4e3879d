#pragma once

#include "APIEntity.h"
#include "APITeam.h"

#include <QList>

#include <memory>

// An organization of one server, with its teams (kept by the program, not read from JSON).
class APIOrganization : public APIEntity {
    VL_MODEL_CLASS

public:
    QList<APITeamPtr> teams() const { return m_teams; }
    void setTeams(const QList<APITeamPtr> &value) { m_teams = value; }

private:
    QList<APITeamPtr> m_teams;
};

using APIOrganizationPtr = std::shared_ptr<APIOrganization>;
