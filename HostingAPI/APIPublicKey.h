#pragma once

#include "APIObject.h"

#include <memory>

// An SSH public key of the signed-in user: its title and key text.
class APIPublicKey : public APIObject {
    VL_MODEL_CLASS

public:
    QString title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    QString publicKey() const { return m_publicKey; }
    void setPublicKey(const QString &value) { m_publicKey = value; }

private:
    QString m_title;
    QString m_publicKey;
};

using APIPublicKeyPtr = std::shared_ptr<APIPublicKey>;
