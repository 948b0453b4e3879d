/*
 * Runs vl_upstreamRemoteName over a table of owner logins: a login that can serve as a git remote
 * name comes back unchanged, and the others give a null string. Each row sets its login on a new
 * APIRepository, so no row can affect the next.
 */
#include "GitEngine/VLUpstreamRemoteName.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(VLUpstreamRemoteName, IsTheOwnerLoginWhenItIsASafeRemoteName)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("octo-org"), QStringLiteral("octo-org")},
        {QStringLiteral("Octo_Org.2"), QStringLiteral("Octo_Org.2")},
        {QString(), QString()},
        {QStringLiteral("-upload-pack=x"), QString()},
        {QStringLiteral(".hidden"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("a..b"), QString()},
        {QStringLiteral("a b"), QString()},
        {QStringLiteral("a\tb"), QString()},
        {QStringLiteral("name.lock"), QString()},
        {QStringLiteral("trailing."), QString()},
        {QStringLiteral("a@{1}"), QString()},
        {QStringLiteral("a~1"), QString()},
        {QStringLiteral("a:b"), QString()},
        {QStringLiteral("a*"), QString()},
        {QStringLiteral("a\\b"), QString()},
    };
    for (const auto &[login, expected] : cases) {
        APIRepository repository;
        repository.setOwnerLogin(login);
        EXPECT_EQ(vl_upstreamRemoteName(repository), expected) << "owner login \"" << login.toStdString() << "\"";
        // QString's == treats null and empty as equal, so the check above would accept "" for a
        // rejected login. This one tells them apart.
        EXPECT_EQ(vl_upstreamRemoteName(repository).isNull(), expected.isNull());
    }
}
