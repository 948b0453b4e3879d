#pragma once

#include "Model.h"

#include <optional>
#include <memory>

// An account's plan on the hosting service: its name and how many private repositories it allows.
class APIPlan : public Model {
    VL_MODEL_CLASS

public:
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    // Absent when the server did not say
    std::optional<qint64> privateRepos() const { return m_privateRepos; }
    void setPrivateRepos(const std::optional<qint64> &value) { m_privateRepos = value; }

private:
    QString m_name;
    std::optional<qint64> m_privateRepos;
};

using APIPlanPtr = std::shared_ptr<APIPlan>;
