#pragma once

#include "APIObject.h"

#include <memory>

// A commit of a hosted repository: its SHA (also its object id), message, and the login of the
// service user who authored it (absent when the git author has no service account).
class APICommit : public APIObject {
    VL_MODEL_CLASS

public:
    QString sha() const { return m_sha; }
    void setSHA(const QString &value) { m_sha = value; }
    QString message() const { return m_message; }
    void setMessage(const QString &value) { m_message = value; }
    QString authorLogin() const { return m_authorLogin; }
    void setAuthorLogin(const QString &value) { m_authorLogin = value; }

protected:
    void didDecodeJSON(const ModelDecodingContext &context) override;

private:
    QString m_sha;
    QString m_message;
    QString m_authorLogin;
};

using APICommitPtr = std::shared_ptr<APICommit>;
