/*
 * Stores organization, domain, name and version on the application object, and must run before a
 * default-constructed QSettings reads them.
 */
#include "VLApplicationIdentity.h"

#include "Bundle.h"

#include <QCoreApplication>

void VLApplyApplicationIdentity(QCoreApplication &application)
{
    application.setOrganizationName(QStringLiteral("Vantrel"));
    application.setOrganizationDomain(QStringLiteral("vantrel.com"));
    application.setApplicationName(QStringLiteral("Vantrel"));
    application.setApplicationVersion(vl::bundleVersion());
}
