#pragma once

#include "APIEntity.h"

#include <memory>

// A user of one server. The raw login is the login exactly as typed at sign-in; it is kept by the
// program and never read from JSON.
class APIUser : public APIEntity {
    VL_MODEL_CLASS

public:
    QString rawLogin() const { return m_rawLogin; }
    void setRawLogin(const QString &value) { m_rawLogin = value; }

    // A user known only by the login typed at sign-in.
    static std::shared_ptr<APIUser> userWithRawLogin(const QString &rawLogin, const APIServer &server);

private:
    QString m_rawLogin;
};

using APIUserPtr = std::shared_ptr<APIUser>;
