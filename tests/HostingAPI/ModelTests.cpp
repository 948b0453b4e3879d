/*
 * Tests the model classes from the JSON that the service sends to the archives that store them.
 * Fixture strings pass through json() into Model::fromJSON, which is told the server for objects
 * that belong to one, and the results are written out, read back, copied, compared and merged. Two
 * table-driven tests feed in damaged JSON and damaged archives and expect an Error and no object.
 * The last tests cover identity as opposed to equality of values, merging fetched data into stored
 * objects, and keeping the token out of descriptions.
 */
#include "APIAuthorization.h"
#include "APICommit.h"
#include "APIIssue.h"
#include "APIOrganization.h"
#include "APIPublicKey.h"
#include "APIPullRequest.h"
#include "APIRepository.h"
#include "APIServerMetadata.h"
#include "APITeam.h"
#include "APIUser.h"
#include "ModelClass.h"

#include <QJsonDocument>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Built during static initialisation, before the test bodies run, and shared by them as the server
// that the fixtures come from.
const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com")));

// Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function
// returning void. After a parse error the document is null and object() gives an empty object, so
// a mistyped fixture also shows up as missing keys in the caller.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << text;
    return document.object();
}

// Answers of the service's shape, with fields the models do not read.
const char *const userJSON = R"({"login":"octocat","id":583231,"node_id":"MDQ6VXNlcjU4MzIzMQ==",
  "avatar_url":"https://ghe.example.com/avatars/u/583231?v=4","gravatar_id":"","url":"https://ghe.example.com/api/v3/users/octocat",
  "html_url":"https://ghe.example.com/octocat","type":"User","site_admin":false,"name":"The Octocat","company":null,
  "blog":"","email":"octocat@example.com","hireable":null,"public_repos":8,"created_at":"2011-01-25T18:44:36Z",
  "owned_private_repos":4,"total_private_repos":4,"two_factor_authentication":true,
  "plan":{"name":"pro","space":976562499,"collaborators":0,"private_repos":9999}})";
// The null description checks that a key which is present but null does not stop the object from
// being read.
const char *const organizationJSON = R"({"login":"octo-org","id":6811672,"node_id":"MDEyOk9yZ2FuaXphdGlvbjY4MTE2NzI=",
  "url":"https://ghe.example.com/api/v3/orgs/octo-org","avatar_url":"https://ghe.example.com/avatars/u/6811672?v=4",
  "description":null,"name":"Octo Org","html_url":"https://ghe.example.com/octo-org","type":"Organization",
  "plan":{"name":"team","space":976562499,"private_repos":10},"owned_private_repos":3})";
const char *const teamJSON = R"({"id":1,"node_id":"MDQ6VGVhbTE=","url":"https://ghe.example.com/api/v3/teams/1",
  "name":"Justice League","slug":"justice-league","description":"A great team.","privacy":"closed","permission":"admin"})";
// The parent has its own id and owner, different from the outer ones, so a test can tell whether a
// value was read from the right level. It carries no field naming a server, which is why the
// server has to be handed down from the outer object.
const char *const repositoryJSON = R"({"id":1296269,"node_id":"MDEwOlJlcG9zaXRvcnkxMjk2MjY5","name":"Hello-World",
  "full_name":"octocat/Hello-World","owner":{"login":"octocat","id":583231,"type":"User"},"private":true,
  "html_url":"https://ghe.example.com/octocat/Hello-World","description":"This your first repo!","fork":true,
  "git_url":"git://ghe.example.com/octocat/Hello-World.git","ssh_url":"git@ghe.example.com:octocat/Hello-World.git",
  "clone_url":"https://ghe.example.com/octocat/Hello-World.git","default_branch":"main","size":108,
  "parent":{"id":1296268,"name":"Hello-World","full_name":"octo-org/Hello-World","owner":{"login":"octo-org","id":6811672},
    "private":false,"fork":false,"html_url":"https://ghe.example.com/octo-org/Hello-World",
    "clone_url":"https://ghe.example.com/octo-org/Hello-World.git","ssh_url":"git@ghe.example.com:octo-org/Hello-World.git",
    "git_url":"git://ghe.example.com/octo-org/Hello-World.git","description":null}})";
// Head and base share the same sha but differ in branch and repository owner, so the branch and
// owner checks are the ones that would notice the two sides being swapped.
const char *const pullRequestJSON = R"({"id":1,"node_id":"MDExOlB1bGxSZXF1ZXN0MQ==","number":1347,"state":"open",
  "locked":false,"title":"Amazing new feature","body":"Please pull these awesome changes in!",
  "html_url":"https://ghe.example.com/octo-org/Hello-World/pull/1347",
  "head":{"label":"octocat:new-topic","ref":"new-topic","sha":"6dcb09b5b57875f334f61aebed695e2e4193db5e",
    "repo":{"id":1296269,"name":"Hello-World","owner":{"login":"octocat"},"private":false,"fork":true}},
  "base":{"label":"octo-org:main","ref":"main","sha":"6dcb09b5b57875f334f61aebed695e2e4193db5e",
    "repo":{"id":1296268,"name":"Hello-World","owner":{"login":"octo-org"},"private":false,"fork":false}}})";
const char *const issueJSON = R"({"id":1,"node_id":"MDU6SXNzdWUx","number":1347,"state":"closed","title":"Found a bug",
  "body":"I'm having a problem with this.","html_url":"https://ghe.example.com/octocat/Hello-World/issues/1347",
  "labels":[],"comments":0,"updated_at":"2011-04-22T13:33:48Z"})";
// There is no id at the top level, so the object ID has to come from the sha. The author appears
// twice: commit.author holds a name and an email, while the outer author holds the login.
const char *const commitJSON = R"({"sha":"6dcb09b5b57875f334f61aebed695e2e4193db5e","node_id":"MDY6Q29tbWl0",
  "commit":{"author":{"name":"Monalisa Octocat","email":"support@example.com","date":"2011-04-14T16:00:49Z"},
    "message":"Fix all the bugs","comment_count":0},
  "author":{"login":"octocat","id":583231},"committer":{"login":"octocat","id":583231},"parents":[]})";
const char *const publicKeyJSON =
    R"({"id":2,"key":"ssh-rsa AAAAB3NzaC1yc2EAAA","url":"https://ghe.example.com/api/v3/user/keys/2",
  "title":"ssh-rsa AAAAB3NzaC1yc2EAAA","verified":true,"read_only":false})";
// The flag is false here because true is what an absent flag gives, so a model that ignored the
// key would fail the test.
const char *const metadataJSON =
    R"({"verifiable_password_authentication":false,"installed_version":"2.20.0","hooks":[]})";
const char *const authorizationJSON =
    R"({"id":1,"token":"abcdefgh12345678","hashed_token":"25f94a2a","note":"optional note",
  "scopes":["public_repo"],"fingerprint":"jklmnop12345678"})";

// The class is held by reference so that its address can be compared with the one the finished
// model reports.
struct RoundTripCase {
    const char *name;
    const ModelClass &modelClass;
    const char *json;
};

}  // namespace

TEST(Model, EveryClassReadsItsJSONAndRoundTripsThroughJSONAndArchive)
{
    // A new model class is covered by adding one row with its fixture; the loop needs no change.
    const RoundTripCase cases[] = {
        {"user", APIUser::staticModelClass(), userJSON},
        {"organization", APIOrganization::staticModelClass(), organizationJSON},
        {"team", APITeam::staticModelClass(), teamJSON},
        {"repository", APIRepository::staticModelClass(), repositoryJSON},
        {"pull request", APIPullRequest::staticModelClass(), pullRequestJSON},
        {"issue", APIIssue::staticModelClass(), issueJSON},
        {"commit", APICommit::staticModelClass(), commitJSON},
        {"public key", APIPublicKey::staticModelClass(), publicKeyJSON},
        {"server metadata", APIServerMetadata::staticModelClass(), metadataJSON},
        {"authorization", APIAuthorization::staticModelClass(), authorizationJSON},
    };
    for (const RoundTripCase &c : cases) {
        // Adds the row's name to any failure below, since the assertions themselves are the same
        // for all rows.
        SCOPED_TRACE(c.name);
        Error error;
        const ModelPtr model = Model::fromJSON(c.modelClass, json(c.json), {enterprise}, &error);
        // A fatal failure leaves the whole test, not just this round, so the rows after it are not
        // tried.
        ASSERT_TRUE(model) << error.localizedFailureReason().toStdString();
        // Compares addresses, not names: the model must report the same class object that was used
        // to make it.
        EXPECT_EQ(&model->modelClass(), &c.modelClass);

        // The model is compared with one read from its own output, not with the fixture text,
        // because the fixtures contain fields the models do not read and toJSON() could not give
        // back.
        const ModelPtr fromOwnJSON = Model::fromJSON(c.modelClass, model->toJSON(), {enterprise}, &error);
        ASSERT_TRUE(fromOwnJSON) << error.localizedFailureReason().toStdString();
        EXPECT_TRUE(fromOwnJSON->hasEqualValues(*model))
            << "read back from its JSON: " << fromOwnJSON->description().toStdString()
            << "\nwritten: " << model->description().toStdString();

        // Unlike fromJSON, this call is given no server, so an object whose identity includes its
        // server must find it in the archive for the isEqual check below to hold.
        const ModelPtr unarchived = Model::unarchive(model->archive(), nullptr, &error);
        ASSERT_TRUE(unarchived) << error.localizedFailureReason().toStdString();
        EXPECT_TRUE(unarchived->hasEqualValues(*model)) << "unarchived: " << unarchived->description().toStdString()
                                                        << "\narchived: " << model->description().toStdString();
        // Identity is checked apart from values because the two comparisons can differ: objects
        // with the same server and id are equal even when other values have changed.
        EXPECT_TRUE(unarchived->isEqual(*model));
        EXPECT_TRUE(model->copy()->hasEqualValues(*model));
    }
}

TEST(Model, JSONKeyPathsAndNestedObjectsAreRead)
{
    // The template form returns the concrete type, so the getters can be used without a cast.
    const auto repository = Model::fromJSON<APIRepository>(json(repositoryJSON), {enterprise});
    ASSERT_TRUE(repository);
    EXPECT_EQ(repository->objectID(), QStringLiteral("1296269")) << "numeric ids are kept as text";
    // The login lies one level down, at owner.login, and is read into a plain value of the
    // repository.
    EXPECT_EQ(repository->ownerLogin(), QStringLiteral("octocat"));
    EXPECT_EQ(repository->server(), enterprise);
    EXPECT_TRUE(repository->isPrivate());
    EXPECT_TRUE(repository->isFork());
    EXPECT_EQ(repository->sshURL(), QStringLiteral("git@ghe.example.com:octocat/Hello-World.git"));
    EXPECT_EQ(repository->defaultBranch(), QStringLiteral("main"));
    EXPECT_EQ(repository->httpsURL().toString(), QStringLiteral("https://ghe.example.com/octocat/Hello-World.git"));
    ASSERT_TRUE(repository->parent());
    EXPECT_EQ(repository->parent()->ownerLogin(), QStringLiteral("octo-org"));
    EXPECT_EQ(repository->parent()->server(), enterprise) << "nested objects come from the same server";

    const auto user = Model::fromJSON<APIUser>(json(userJSON), {enterprise});
    // The plan is tested after the user itself, so a failed read stops here instead of
    // dereferencing null.
    ASSERT_TRUE(user && user->plan());
    // The two counts come from different levels: 9999 is private_repos inside plan, 4 is
    // owned_private_repos of the user.
    EXPECT_EQ(user->plan()->privateRepos(), 9999);
    EXPECT_EQ(user->ownedPrivateRepos(), 4);
    EXPECT_TRUE(user->rawLogin().isNull()) << "the raw login is never read from JSON";

    const auto pullRequest = Model::fromJSON<APIPullRequest>(json(pullRequestJSON), {enterprise});
    ASSERT_TRUE(pullRequest && pullRequest->headRepository() && pullRequest->baseRepository());
    EXPECT_EQ(pullRequest->headBranch(), QStringLiteral("new-topic"));
    EXPECT_EQ(pullRequest->headRepository()->ownerLogin(), QStringLiteral("octocat"));
    EXPECT_EQ(pullRequest->baseBranch(), QStringLiteral("main"));

    // No server is passed for the issue, the commit or the metadata; they are read without one.
    const auto issue = Model::fromJSON<APIIssue>(json(issueJSON));
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->state(), APIIssueState::Closed);
    EXPECT_EQ(issue->number(), 1347);

    const auto commit = Model::fromJSON<APICommit>(json(commitJSON));
    ASSERT_TRUE(commit);
    // The fixture's only ids belong to the nested users, so this shows that the sha serves as the
    // object ID.
    EXPECT_EQ(commit->objectID(), commit->sha());
    EXPECT_EQ(commit->authorLogin(), QStringLiteral("octocat"));
    EXPECT_EQ(commit->message(), QStringLiteral("Fix all the bugs"));

    const auto metadata = Model::fromJSON<APIServerMetadata>(json(metadataJSON));
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->supportsPasswordAuthentication());
    // An empty object is enough to make this model, which means that none of its keys is required.
    EXPECT_TRUE(Model::fromJSON<APIServerMetadata>(QJsonObject())->supportsPasswordAuthentication())
        << "a server that does not say accepts passwords";
}

TEST(Model, BadJSONGivesAnErrorNamingTheKeyAndNoObject)
{
    // keyPath is the path expected in the error, with dots between levels, as in owner.login.
    struct Case {
        const char *name;
        const ModelClass &modelClass;
        const char *json;
        const char *keyPath;
    };
    // The path shows how far reading got. An owner that is a string fails at owner, while an empty
    // owner object fails one step deeper at owner.login. A nested object that cannot be made is
    // reported under its own key: the parent without an owner gives parent, not
    // parent.owner.login.
    const Case cases[] = {
        {"missing id", APIUser::staticModelClass(), R"({"login":"octocat"})", "id"},
        {"empty login", APIUser::staticModelClass(), R"({"id":1,"login":""})", "login"},
        {"null login", APIUser::staticModelClass(), R"({"id":1,"login":null})", "login"},
        {"login of the wrong type", APIUser::staticModelClass(), R"({"id":1,"login":7})", "login"},
        {"fractional id", APIUser::staticModelClass(), R"({"id":1.5,"login":"x"})", "id"},
        {"owner that is not an object", APIRepository::staticModelClass(), R"({"id":1,"name":"r","owner":"octocat"})",
         "owner"},
        {"missing owner login", APIRepository::staticModelClass(), R"({"id":1,"name":"r","owner":{}})", "owner.login"},
        {"flag of the wrong type", APIRepository::staticModelClass(),
         R"({"id":1,"name":"r","owner":{"login":"o"},"private":"yes"})", "private"},
        {"URL that is not absolute", APIRepository::staticModelClass(),
         R"({"id":1,"name":"r","owner":{"login":"o"},"clone_url":"not a url"})", "clone_url"},
        {"bad nested parent", APIRepository::staticModelClass(),
         R"({"id":1,"name":"r","owner":{"login":"o"},"parent":{"id":2,"name":"p"}})", "parent"},
        {"unknown state", APIIssue::staticModelClass(), R"({"id":1,"number":2,"state":"merged"})", "state"},
        {"missing issue number", APIIssue::staticModelClass(), R"({"id":1,"state":"open"})", "number"},
        {"commit without sha", APICommit::staticModelClass(), R"({"commit":{"message":"m"}})", "sha"},
        {"authorization without token", APIAuthorization::staticModelClass(), R"({"id":1,"token":""})", "token"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Error for each row, so a domain or key path left by an earlier row cannot
        // satisfy the checks.
        Error error;
        const ModelPtr model = Model::fromJSON(c.modelClass, json(c.json), {}, &error);
        EXPECT_FALSE(model) << "made " << (model ? model->description().toStdString() : std::string());
        EXPECT_EQ(error.domain(), ModelErrorDomain);
        EXPECT_EQ(error.code(), ModelErrorJSONDecodingFailed);
        EXPECT_EQ(error.userInfoValue(ModelErrorKeyPathKey).toString(), QString::fromUtf8(c.keyPath))
            << error.localizedFailureReason().toStdString();
        // The class named is the one the caller asked for, also when a nested object was at fault.
        EXPECT_EQ(error.userInfoValue(ModelErrorClassNameKey).toString(), c.modelClass.name());
    }
}

TEST(Model, BadArchivesGiveAnErrorAndNoObject)
{
    const auto user = Model::fromJSON<APIUser>(json(userJSON), {enterprise});
    ASSERT_TRUE(user);
    // The archive is a flat map in which $class and $version stand beside the model's own values.
    // The bad archives below are copies of it with one entry replaced, so each refusal has a
    // single cause and the good map stays usable for the end of the test.
    const QVariantMap good = user->archive();
    EXPECT_EQ(good.value(QStringLiteral("$class")).toString(), QStringLiteral("APIUser"));
    EXPECT_EQ(good.value(QStringLiteral("login")).toString(), QStringLiteral("octocat"));

    QVariantMap unknownClass = good;
    unknownClass.insert(QStringLiteral("$class"), QStringLiteral("NoSuchClass"));
    QVariantMap newer = good;
    // Version 2 is expected to be refused as newer than what the class can read, so this number
    // has to rise if the models' archive version does.
    newer.insert(QStringLiteral("$version"), 2);
    QVariantMap wrongType = good;
    wrongType.insert(QStringLiteral("login"), 12);
    QVariantMap badNested = good;
    // A nested model is archived as an archive of its own, so a bare string in its place has to
    // fail the whole user rather than leave the plan out.
    badNested.insert(QStringLiteral("plan"), QStringLiteral("pro"));
    const std::pair<const char *, QVariant> cases[] = {
        {"not a map", QVariant(QStringLiteral("octocat"))},
        {"unknown class", unknownClass},
        {"newer version", newer},
        {"login of the wrong type", wrongType},
        {"plan that is not an archive", badNested},
    };
    for (const auto &[name, archive] : cases) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(Model::unarchive(archive, nullptr, &error));
        EXPECT_EQ(error.domain(), ModelErrorDomain);
        EXPECT_EQ(error.code(), ModelErrorArchiveDecodingFailed);
    }

    // The same intact archive is used for both calls, so the requested type alone decides. The
    // $class entry says APIUser, which fits a request for the base class APIEntity but not one for
    // APIRepository.
    Error error;
    EXPECT_FALSE(Model::unarchive<APIRepository>(good, &error)) << "a user is not a repository";
    EXPECT_TRUE(Model::unarchive<APIEntity>(good, &error)) << "a user is an entity";
}

TEST(Model, HostingObjectsAreEqualByServerAndObjectID)
{
    auto a = Model::fromJSON<APIRepository>(json(repositoryJSON), {enterprise});
    // The copy keeps the server and the id, so after the description changes only isEqual can
    // still hold.
    auto b = a->copyAs<APIRepository>();
    b->setRepoDescription(QStringLiteral("changed"));
    EXPECT_TRUE(a->isEqual(*b)) << "the same repository with newer values";
    EXPECT_FALSE(a->hasEqualValues(*b));
    // Equal objects must have equal hashes or hashed containers would miss them, so the hash may
    // not depend on the description.
    EXPECT_EQ(a->hashValue(), b->hashValue());

    b->setServer(APIServer::dotComServer());
    EXPECT_FALSE(a->isEqual(*b)) << "the same id on another server is another repository";

    // Both are new and have no id. Were a missing id treated as an id, the pair would stay equal
    // after the title is set below.
    auto c = std::make_shared<APIPullRequest>();
    auto d = std::make_shared<APIPullRequest>();
    EXPECT_TRUE(c->isEqual(*d)) << "objects without an id compare by value";
    d->setTitle(QStringLiteral("x"));
    EXPECT_FALSE(c->isEqual(*d));

    // Both have the id 1 and neither is given a server, so the class is all that tells them apart.
    auto organization = std::make_shared<APIOrganization>();
    auto user = std::make_shared<APIUser>();
    organization->setObjectID(QStringLiteral("1"));
    user->setObjectID(QStringLiteral("1"));
    EXPECT_FALSE(user->isEqual(*organization)) << "a user and an organization are never the same object";
}

TEST(Model, MergeTakesPresentValuesAndMatchesTheFetchedRepositoryList)
{
    // The stored user has the same id and server as the fixture but an older email, a raw login
    // and two repositories. The merge must replace the first and keep the other two.
    auto stored = APIUser::userWithRawLogin(QStringLiteral("OctoCat"), enterprise);
    stored->setObjectID(QStringLiteral("583231"));
    stored->setEmail(QStringLiteral("old@example.com"));
    auto kept = Model::fromJSON<APIRepository>(
        json(R"({"id":1,"name":"kept","owner":{"login":"octocat"},"description":"old"})"), {enterprise});
    auto dropped =
        Model::fromJSON<APIRepository>(json(R"({"id":2,"name":"dropped","owner":{"login":"octocat"}})"), {enterprise});
    stored->setRepositories({kept, dropped});

    auto fetched = Model::fromJSON<APIUser>(json(userJSON), {enterprise});
    // Values flow from the argument into the object the method is called on. What the argument
    // lacks is left as it was, so a partial answer from the service does not erase stored data.
    stored->mergeValuesFromModel(*fetched);
    EXPECT_EQ(stored->rawLogin(), QStringLiteral("OctoCat")) << "the fetched user has no raw login";
    EXPECT_EQ(stored->login(), QStringLiteral("octocat"));
    EXPECT_EQ(stored->email(), QStringLiteral("octocat@example.com"));
    EXPECT_EQ(stored->repositories().size(), 2) << "a user read without repositories keeps the stored ones";

    // The same repository as the kept one, id 1, but without a description, to show that merging
    // fills the gap from the stored object.
    auto newer =
        Model::fromJSON<APIRepository>(json(R"({"id":1,"name":"kept","owner":{"login":"octocat"}})"), {enterprise});
    auto added =
        Model::fromJSON<APIRepository>(json(R"({"id":3,"name":"added","owner":{"login":"octocat"}})"), {enterprise});
    // The fetched list decides which repositories remain and in what order. Stored ids 1 and 2
    // meet fetched ids 3 and 1, and the result is 3, 1: repository 3 is new, 1 is merged with its
    // stored values and 2 is gone.
    stored->mergeRepositoryArray({added, newer});
    const auto repositories = stored->repositories();
    // Fatal, because the lines below index the list.
    ASSERT_EQ(repositories.size(), 2);
    EXPECT_EQ(repositories[0]->name(), QStringLiteral("added")) << "the fetched order";
    EXPECT_EQ(repositories[1]->name(), QStringLiteral("kept"));
    EXPECT_EQ(repositories[1]->repoDescription(), QStringLiteral("old")) << "a stored value the fetch lacks stays";
    EXPECT_EQ(kept->repoDescription(), QStringLiteral("old"));
    // The merged repository is a separate object, so code still holding the earlier pointer does
    // not see its values change.
    EXPECT_NE(repositories[1].get(), kept.get()) << "the stored object itself is not changed";
}

TEST(Model, DescriptionLeavesOutSecrets)
{
    const auto authorization = Model::fromJSON<APIAuthorization>(json(authorizationJSON));
    ASSERT_TRUE(authorization);
    // The text searched for is the token in the fixture. The two must be changed together, or the
    // check would pass without testing anything.
    EXPECT_FALSE(authorization->description().contains(QStringLiteral("abcdefgh12345678")))
        << authorization->description().toStdString();
}
