#pragma once

#include "Model.h"

#include <optional>
#include <memory>

// What a server says about itself: whether it signs users in with a password.
class APIServerMetadata : public Model {
    VL_MODEL_CLASS

public:
    std::optional<bool> verifiablePasswordAuthentication() const { return m_verifiablePasswordAuthentication; }
    void setVerifiablePasswordAuthentication(const std::optional<bool> &value)
    {
        m_verifiablePasswordAuthentication = value;
    }

    // Servers that do not say accept passwords.
    bool supportsPasswordAuthentication() const { return m_verifiablePasswordAuthentication.value_or(true); }

private:
    std::optional<bool> m_verifiablePasswordAuthentication;
};

using APIServerMetadataPtr = std::shared_ptr<APIServerMetadata>;
