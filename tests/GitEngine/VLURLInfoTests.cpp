#include "GitEngine/VLURLInfo.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct URLCase {
    const char *input;
    bool parses;
    const char *host = nullptr;
    const char *owner = nullptr;
    const char *name = nullptr;
    bool hasNameWithOwner = false;
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

}  // namespace

TEST(VLURLInfo, SplitsRemoteURLsIntoHostOwnerAndName)
{
    const URLCase cases[] = {
        {"https://myhost/alice/tools.git", true, "myhost", "alice", "tools", true},
        {"http://myhost/alice/tools", true, "myhost", "alice", "tools", true},
        {"git@myhost:alice/tools.git", true, "myhost", "alice", "tools", true},
        {"git://myhost/alice/tools.git", true, "myhost", "alice", "tools", true},
        {"HTTPS://MyHost/Alice/Tools.GIT", true, "MyHost", "Alice", "Tools", true},
        {"myhost:alice/tools", true, "myhost", "alice", "tools", true},
        {"myhost/alice/tools.git", true, "myhost", "alice", "tools", true},
        {"https://bob@myhost/alice/tools.git", true, "bob@myhost", "alice", "tools", true},
        {"git@myhost:alice/my.tools.git", true, "myhost", "alice", "my.tools", true},
        {"https://myhost/alice/tools.git.git", true, "myhost", "alice", "tools.git", true},
        {"https://myhost/alice/tools.gitx", true, "myhost", "alice", "tools.gitx", true},
        // Enterprise servers are just other hosts.
        {"https://git.example.corp/platform-team/build_tools.git", true, "git.example.corp", "platform-team",
         "build_tools", true},
        {"git@git.example.corp:platform-team/build_tools.git", true, "git.example.corp", "platform-team", "build_tools",
         true},
        {"https://myhost/alice", true, "myhost", "alice", nullptr, false},
        {"https://myhost/alice/", true, "myhost", "alice", nullptr, false},
        {"https://myhost//tools", true, "myhost", nullptr, nullptr, false},
        {"alice/tools", true, "alice", "tools", nullptr, false},
        {"https://myhost/alice/tools/", false},
        {"https://myhost:8080/alice/tools.git", false},
        {"ssh://git@myhost/alice/tools.git", false},
        {"https://bob:secret@myhost/alice/tools.git", false},
        {"/Users/alice/tools", false},
        {"file:///Users/alice/tools", false},
        {"https://myhost/a/b/c", false},
        {"git@myhost:alice/to ols.git", false},
        // Garbage never gives a record.
        {"", false},
        {"https://", false},
        {"git@", false},
        {":::", false},
        {"myhost/alice/tools\nother", false},
        {"https://myhost/alice/t\xc3\xb6ols", false},
    };
    for (const URLCase &c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<VLURLInfo> info = VLURLInfo::URLInfoWithString(QString::fromUtf8(c.input));
        ASSERT_EQ(info.has_value(), c.parses)
            << (c.parses ? "expected a record, got none" : "expected no record, got one");
        if (!info)
            continue;
        EXPECT_EQ(info->hostName(), text(c.host));
        EXPECT_EQ(info->ownerName().isNull(), c.owner == nullptr);
        EXPECT_EQ(info->ownerName(), text(c.owner));
        EXPECT_EQ(info->repositoryName().isNull(), c.name == nullptr);
        EXPECT_EQ(info->repositoryName(), text(c.name));
        EXPECT_EQ(info->hasNameWithOwner(), c.hasNameWithOwner);
    }
}

TEST(VLURLInfo, ComponentsNameTheMatchedParts)
{
    EXPECT_EQ(VLURLInfo::URLComponentsFromString(QStringLiteral("https://myhost/alice/tools.git")),
              (QVariantMap{{QStringLiteral("hostName"), QStringLiteral("myhost")},
                           {QStringLiteral("ownerName"), QStringLiteral("alice")},
                           {QStringLiteral("repositoryName"), QStringLiteral("tools")}}));
    EXPECT_EQ(VLURLInfo::URLComponentsFromString(QStringLiteral("https://myhost//tools")),
              (QVariantMap{{QStringLiteral("hostName"), QStringLiteral("myhost")}}))
        << "a name without an owner is not reported";
    EXPECT_FALSE(VLURLInfo::URLComponentsFromString(QString()).has_value());
}

TEST(VLURLInfo, RecordsOfTheSameRepositoryAreEqual)
{
    const auto withSuffix = VLURLInfo::URLInfoWithString(QStringLiteral("https://myhost/alice/tools.git"));
    const auto withoutSuffix = VLURLInfo::URLInfoWithString(QStringLiteral("https://myhost/alice/tools"));
    const auto scpLike = VLURLInfo::URLInfoWithString(QStringLiteral("git@myhost:alice/tools.git"));
    const auto other = VLURLInfo::URLInfoWithString(QStringLiteral("https://myhost/alice/other"));
    ASSERT_TRUE(withSuffix && withoutSuffix && scpLike && other);
    EXPECT_EQ(*withSuffix, *withoutSuffix);
    EXPECT_EQ(qHash(*withSuffix), qHash(*withoutSuffix));
    EXPECT_EQ(*withSuffix, *scpLike);
    EXPECT_NE(*withSuffix, *other);
}
