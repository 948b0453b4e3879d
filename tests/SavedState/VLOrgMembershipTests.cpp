/*
 * Checks how an organization membership is read from server JSON, archived and read back. The
 * permission to create repositories can be true, false or not stated; the getter answers yes when
 * it is not stated, while the archive keeps the difference. A missing organization is accepted,
 * but a value of the wrong type makes the whole reading fail with an error.
 */
#include "SavedState/VLOrgMembership.h"
#include "ModelClass.h"
#include "QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

VLOrgMembershipPtr membershipFromJSON(const char *text, Error *error = nullptr)
{
    // Text that does not parse becomes an empty object, which is itself a valid membership. A
    // typing mistake in a case would therefore test the absent values instead of failing here.
    return Model::fromJSON<VLOrgMembership>(QJsonDocument::fromJson(QByteArray(text)).object(), {}, error);
}

}  // namespace

TEST(VLOrgMembership, AbsentPermissionMeansYes)
{
    // Only an explicit false denies the permission. A null, an empty permissions object and no
    // permissions object at all count as not stated, and so as yes.
    const std::pair<const char *, bool> cases[] = {
        {R"({"organization":{"id":1,"login":"o"},"permissions":{"can_create_repository":true}})", true},
        {R"({"organization":{"id":1,"login":"o"},"permissions":{"can_create_repository":false}})", false},
        {R"({"organization":{"id":1,"login":"o"},"permissions":{}})", true},
        {R"({"organization":{"id":1,"login":"o"},"permissions":{"can_create_repository":null}})", true},
        {R"({"organization":{"id":1,"login":"o"}})", true},
    };
    for (const auto &[json, expected] : cases) {
        Error error;
        const auto membership = membershipFromJSON(json, &error);
        ASSERT_TRUE(membership) << json << ": " << error.localizedFailureReason().toStdString();
        EXPECT_EQ(membership->canCreateRepository(), expected) << json;
    }
    EXPECT_TRUE(VLOrgMembership().canCreateRepository()) << "an empty membership";
}

TEST(VLOrgMembership, AMembershipWithoutAnOrganizationIsKept)
{
    // The second text names the organization but sets it to null, which must give the same result
    // as leaving it out. Both then go through the archive, because an absent organization must not
    // make a saved membership unreadable.
    for (const char *json : {R"({"permissions":{"can_create_repository":false}})", R"({"organization":null})"}) {
        Error error;
        const auto membership = membershipFromJSON(json, &error);
        ASSERT_TRUE(membership) << json << ": " << error.localizedFailureReason().toStdString();
        EXPECT_FALSE(membership->organization()) << json;
        const auto unarchived = Model::unarchive<VLOrgMembership>(membership->archive(), &error);
        ASSERT_TRUE(unarchived) << error.localizedFailureReason().toStdString();
        EXPECT_TRUE(unarchived->hasEqualValues(*membership));
    }
    // The permission does not depend on the organization: an explicit false is still honoured when
    // there is none.
    EXPECT_FALSE(membershipFromJSON(R"({"permissions":{"can_create_repository":false}})")->canCreateRepository());
}

TEST(VLOrgMembership, UnreadableJSONGivesAnErrorAndNoMembership)
{
    // The counterpart of the null cases above: a value that is present must have the right form.
    // The cases cover text instead of an organization object, an organization without its id, text
    // instead of a boolean, and a boolean instead of the permissions object.
    const char *const cases[] = {
        R"({"organization":"octo-org"})",
        R"({"organization":{"login":"no id"}})",
        R"({"organization":{"id":1,"login":"o"},"permissions":{"can_create_repository":"yes"}})",
        R"({"organization":{"id":1,"login":"o"},"permissions":true})",
    };
    for (const char *json : cases) {
        Error error;
        EXPECT_FALSE(membershipFromJSON(json, &error)) << json;
        EXPECT_EQ(error.domain(), ModelErrorDomain) << json;
    }
}

TEST(VLOrgMembership, ArchivesItsTwoStoredPropertiesAndRoundTripsItsJSON)
{
    const auto membership = membershipFromJSON(
        R"({"organization":{"id":6811672,"login":"octo-org"},"permissions":{"can_create_repository":false}})");
    ASSERT_TRUE(membership);
    const QVariantMap archive = membership->archive();
    EXPECT_EQ(archive.value(QStringLiteral("$class")).toString(), QStringLiteral("VLOrgMembership"));
    EXPECT_TRUE(archive.contains(QStringLiteral("organization")));
    // The archive holds the stored value under its own name, not the getter's answer. Saved files
    // depend on this key, so renaming it would make an old denial read as not stated, which means
    // yes.
    EXPECT_EQ(archive.value(QStringLiteral("_canCreateRepository")), QVariant(false));

    Error error;
    const auto unarchived = Model::unarchive<VLOrgMembership>(archive, &error);
    ASSERT_TRUE(unarchived) << error.localizedFailureReason().toStdString();
    EXPECT_TRUE(unarchived->hasEqualValues(*membership));
    EXPECT_FALSE(unarchived->canCreateRepository());
    EXPECT_EQ(unarchived->organization()->login(), QStringLiteral("octo-org"));

    const auto fromJSON = Model::fromJSON<VLOrgMembership>(membership->toJSON(), {}, &error);
    ASSERT_TRUE(fromJSON) << error.localizedFailureReason().toStdString();
    EXPECT_TRUE(fromJSON->hasEqualValues(*membership));

    // Nothing sets the permission here, so the getter says yes. Archiving that answer would turn
    // "not stated" into an explicit yes, which is why the key has to be missing from the archive.
    auto unsaid = std::make_shared<VLOrgMembership>();
    unsaid->setOrganization(membership->organization());
    EXPECT_FALSE(unsaid->archive().contains(QStringLiteral("_canCreateRepository")))
        << "an absent permission stays absent";
    EXPECT_TRUE(Model::unarchive<VLOrgMembership>(unsaid->archive())->canCreateRepository());
}
