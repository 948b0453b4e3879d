/*
 * Builds keychain item names by putting a host name into one fixed pattern each, and defines the
 * names of two environment variables.
 */
#include "VLKeychainServiceNames.h"

#include "Log.h"

const char *const VLEnvironmentUsernameKey = "USERNAME";
const char *const VLEnvironmentTokenKey = "TOKEN";

namespace {

QString withHost(const QString &format, const QString &host)
{
    // An empty but non-null host passes; only a null QString trips the assertion.
    VL_ASSERT(!host.isNull());
    return format.arg(host);
}

}  // namespace

QString VLServiceNameWithVantrelHost(const QString &host)
{
    return withHost(QStringLiteral("%1/mac"), host);
}

QString VLSSHKeyPassphraseServiceNameWithHost(const QString &host)
{
    return withHost(QStringLiteral("Vantrel for Mac SSH key passphrase \u2014 %1"), host);
}

QString VLServiceNameWithGenericHost(const QString &host)
{
    return withHost(QStringLiteral("Vantrel for Mac \u2014 %1"), host);
}
