#pragma once

#include "FakeHostingServer.h"

#include <QString>

// The world of the local test server that a person signs in to by hand (vantrel-test-server):
// accounts, an organization, repositories with issues and a fork, their git data as bare
// repositories under a folder. Its own test checks it, so what README promises can be tried.
namespace TestServerWorld {

// Fills the server; the repositories' bare repositories go below gitRoot (the server's git root),
// their work trees below scratch. False (with the reason) when git could not make them; the
// accounts, organization and issues are there either way.
bool populate(FakeHostingServer &server, const QString &gitRoot, const QString &scratch, QString *failure = nullptr);

}  // namespace TestServerWorld
