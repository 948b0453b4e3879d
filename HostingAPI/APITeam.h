/*
 * Adds a name and a slug to APIObject as plain values, set without checks or locking and empty
 * until set.
 */
#pragma once

#include "APIObject.h"

#include <memory>

// A team of an organization.
class APITeam : public APIObject {
    VL_MODEL_CLASS

public:
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString slug() const { return m_slug; }
    void setSlug(const QString &value) { m_slug = value; }

private:
    QString m_name;
    QString m_slug;
};

using APITeamPtr = std::shared_ptr<APITeam>;
