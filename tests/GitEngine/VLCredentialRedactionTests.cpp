#include "GitEngine/VLCredentialRedaction.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(VLCredentialRedaction, HidesTheUserPartOfURLs)
{
    const std::pair<const char *, const char *> cases[] = {
        {"fatal: unable to access 'https://ada:s3cret@vantrel.com/ada/notes.git/'",
         "fatal: unable to access 'https://***@vantrel.com/ada/notes.git/'"},
        {"https://ghp_token@vantrel.com/a/b.git", "https://***@vantrel.com/a/b.git"},
        {"two: http://a:b@one.example/x and ssh://git:pw@two.example:22/y",
         "two: http://***@one.example/x and ssh://***@two.example:22/y"},
        // A password that holds a raw "@": the credentials end at the authority's last "@".
        {"https://user:p@SECRET@host/x.git", "https://***@host/x.git"},
        {"fatal: unable to access 'https://ada:a@b@c@vantrel.com/x.git/': 401",
         "fatal: unable to access 'https://***@vantrel.com/x.git/': 401"},
        {"https://user:p@SECRET@host", "https://***@host"},
        {"https://user:p@SECRET@host?a=b@c", "https://***@host?a=b@c"},
        // An "@" after the authority (in a query or a fragment) is not the host separator.
        {"https://vantrel.com?next=ada@vantrel.com", "https://vantrel.com?next=ada@vantrel.com"},
        {"https://vantrel.com#ada@vantrel.com", "https://vantrel.com#ada@vantrel.com"},
        // A password with raw blanks or tabs in it.
        {"fatal: unable to access 'https://ada:my secret@vantrel.com/x.git/'",
         "fatal: unable to access 'https://***@vantrel.com/x.git/'"},
        {"https://ada:tab\there@vantrel.com", "https://***@vantrel.com"},
        {"https://ada:a b@c d@vantrel.com:8443/x", "https://***@vantrel.com:8443/x"},
        // A token in the query.
        {"GET https://vantrel.com/api/user?access_token=ghp_123&page=2",
         "GET https://vantrel.com/api/user?access_token=***&page=2"},
        {"https://vantrel.com/x?page=2&ACCESS_TOKEN=ghp_123#top", "https://vantrel.com/x?page=2&ACCESS_TOKEN=***#top"},
        // Back slashes and single slashes after the scheme, as browsers and curl read them.
        {"https:/\\/ada:s3cret@vantrel.com/x", "https:/\\/***@vantrel.com/x"},
        {"https:\\/\\/ada:s3cret@vantrel.com/x", "https:\\/\\/***@vantrel.com/x"},
        {"https:/ada:s3cret@vantrel.com/x", "https:/***@vantrel.com/x"},
        // The scp-like form with a password.
        {"ada:s3cret@vantrel.com:ada/notes.git", "***@vantrel.com:ada/notes.git"},
        {"fatal: 'ada:p@ss@vantrel.com:ada/notes.git' does not appear to be a git repository",
         "fatal: '***@vantrel.com:ada/notes.git' does not appear to be a git repository"},
        // Nothing to hide.
        {"https://vantrel.example.com:8443 (ada@work)", "https://vantrel.example.com:8443 (ada@work)"},
        {"see https://vantrel.com?next=access_tokens", "see https://vantrel.com?next=access_tokens"},
        {"git@vantrel.com:ada/notes.git", "git@vantrel.com:ada/notes.git"},
        {"https://vantrel.com/ada/notes.git", "https://vantrel.com/ada/notes.git"},
        {"mail ada@vantrel.com about https://vantrel.com/x@y", "mail ada@vantrel.com about https://vantrel.com/x@y"},
        {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(vl_stringByRedactingURLCredentials(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
    EXPECT_TRUE(vl_stringByRedactingURLCredentials(QString()).isNull());
    EXPECT_EQ(vl_argumentsByRedactingURLCredentials({QStringLiteral("clone"), QStringLiteral("https://u:p@h/r.git")}),
              (QStringList{QStringLiteral("clone"), QStringLiteral("https://***@h/r.git")}));
}
