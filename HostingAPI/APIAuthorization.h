#pragma once

#include "APIObject.h"

#include <memory>

// An authorization the server granted at a password sign-in: the OAuth token.
class APIAuthorization : public APIObject {
    VL_MODEL_CLASS

public:
    QString token() const { return m_token; }
    void setToken(const QString &value) { m_token = value; }

private:
    QString m_token;
};

using APIAuthorizationPtr = std::shared_ptr<APIAuthorization>;
