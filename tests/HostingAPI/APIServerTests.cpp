/*
 * Tests how APIServer values are built, compared and archived. A server is either the public
 * service, whose base URL is empty, or an enterprise one made from a base URL, from which its API
 * and web addresses follow. The archive test sends both kinds through archive() and unarchive(),
 * then damages archives to see them refused.
 */
#include "APIServer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QHash>

TEST(APIServer, PublicServiceHasNoBaseURLAndConfiguredAddresses)
{
    const APIServer server = APIServer::dotComServer();
    EXPECT_FALSE(server.isEnterprise());
    EXPECT_TRUE(server.baseURL().isEmpty());
    EXPECT_EQ(server.apiEndpoint(), APIServer::dotComAPIURL());
    EXPECT_EQ(server.baseWebURL(), APIServer::dotComWebURL());
    EXPECT_EQ(server, APIServer());
}

TEST(APIServer, EnterpriseServerIsNamedByItsNormalisedBaseURL)
{
    // The mixed-case host and the trailing slash must both be normalised away, or two spellings of
    // one server would compare unequal.
    const APIServer server = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://GHE.Example.com/")));
    EXPECT_TRUE(server.isEnterprise());
    EXPECT_EQ(server.baseURL().toString(), QStringLiteral("https://ghe.example.com"));
    EXPECT_EQ(server.apiEndpoint().toString(), QStringLiteral("https://ghe.example.com/api/v3"));
    EXPECT_EQ(server.baseWebURL().toString(), QStringLiteral("https://ghe.example.com"));
    EXPECT_EQ(server, APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com"))));
    EXPECT_NE(server, APIServer::dotComServer());

    // The lookup uses a separately built key, so it succeeds only if equal servers also hash
    // alike.
    QHash<APIServer, int> byServer{{server, 1}, {APIServer::dotComServer(), 2}};
    EXPECT_EQ(byServer.value(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com")))), 1);
}

TEST(APIServer, PublicServiceWebAddressGivesThePublicService)
{
    EXPECT_FALSE(APIServer::serverWithBaseURL(APIServer::dotComWebURL()).isEnterprise());
    EXPECT_FALSE(APIServer::serverWithBaseURL(QUrl()).isEnterprise());
}

TEST(APIServer, ArchiveRoundTripsAndRefusesForeignData)
{
    // The enterprise server has a port so that losing it in the archive would show as inequality.
    for (const APIServer &server :
         {APIServer::dotComServer(),
          APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com:8443")))}) {
        QString failure;
        const auto restored = APIServer::unarchive(server.archive(), &failure);
        ASSERT_TRUE(restored.has_value()) << failure.toStdString();
        EXPECT_EQ(*restored, server) << server.description().toStdString();
    }

    QString failure;
    EXPECT_FALSE(APIServer::unarchive(QStringLiteral("https://ghe.example.com"), &failure).has_value());
    // Starts from a valid archive and replaces one entry, so the version alone can cause the
    // refusal.
    QVariantMap newer = APIServer::dotComServer().archive();
    newer.insert(QStringLiteral("$version"), 99);
    EXPECT_FALSE(APIServer::unarchive(newer, &failure).has_value());
    EXPECT_TRUE(failure.contains(QStringLiteral("newer"))) << failure.toStdString();
    QVariantMap badURL = APIServer::dotComServer().archive();
    badURL.insert(QStringLiteral("baseURL"), QStringLiteral("not a url"));
    EXPECT_FALSE(APIServer::unarchive(badURL, &failure).has_value());
}
