/*
 * Sets up a real git repository with a bare remote and feeds its branches to a branch list model
 * by hand. The constructor pushes main and waits for the default branch name; after that a test
 * makes branches, publishes them and makes a model, in either order, because the list subject
 * replays its last value. The waiting helpers poll the model's sections, since rows are built
 * after a change and not within it.
 */
#include "BranchesTestSupport.h"

#include "Branches/VLLoadingViewModel.h"
#include "Branches/VLNoBranchesViewModel.h"
#include "Branches/VLNoMatchesViewModel.h"

#include "APIServer.h"

#include <QUrl>

#include <algorithm>

QStringList namesOf(const QList<VLBranchListItemPtr> &rows)
{
    QStringList names;
    for (const VLBranchListItemPtr &row : rows) {
        const auto branchRow = std::dynamic_pointer_cast<VLBranchViewModel>(row);
        // A row that is no branch still takes its place in the list, so positions in the names
        // match positions in the section.
        names << (branchRow ? branchRow->name() : QStringLiteral("<placeholder>"));
    }
    return names;
}

QString placeholderKindOf(const VLBranchSections &sections)
{
    // A missing key gives an empty list, so sections with branch rows end in the null string
    // below, which compares equal to "".
    const QList<VLBranchListItemPtr> rows = sections.value(VLBranchesViewModelNonBranches);
    if (rows.isEmpty())
        return QString();
    if (dynamic_cast<const VLLoadingViewModel *>(rows.front().get()))
        return QStringLiteral("loading");
    if (dynamic_cast<const VLNoBranchesViewModel *>(rows.front().get()))
        return QStringLiteral("no branches");
    if (dynamic_cast<const VLNoMatchesViewModel *>(rows.front().get()))
        return QStringLiteral("no matches");
    return QStringLiteral("unknown");
}

BranchListTest::BranchListTest()
{
    work.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "a\n"}});
    work.git(args({"remote", "add", "origin"}) << remote.path());
    // The push has to come before the fetch: it puts main on the remote, and the fetch then finds
    // origin/main.
    work.git(args({"push", "-q", "origin", "main"}));
    work.git(args({"fetch", "-q", "origin"}));
    repository = repositoryFor(work);
    auto hosted = std::make_shared<APIRepository>();
    hosted->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
    hosted->setObjectID(QStringLiteral("77"));
    hosted->setOwnerLogin(QStringLiteral("me"));
    hosted->setName(QStringLiteral("repo"));
    hosted->setDefaultBranch(QStringLiteral("main"));
    repository->setVantrelRepository(hosted);
    // Tests rely on the default branch name to sort rows into sections, so the fixture waits until
    // the repository reports it.
    EXPECT_TRUE(waitUntil([this] { return repository->defaultBranchName() == QStringLiteral("main"); }));
}

BranchListTest::~BranchListTest() = default;

void BranchListTest::makeBranches(const QStringList &names)
{
    // The "--" ends git's options, so a name is never read as one.
    for (const QString &name : names)
        work.git(QStringList{QStringLiteral("branch"), QStringLiteral("--"), name});
}

std::vector<VLGitBranch> BranchListTest::readBranches()
{
    const std::vector<VLGitBranch> all = valuesOf(VLGitConnection::create(repository)->branches());
    const QString current = work.currentBranch();
    std::vector<VLGitBranch> ordered;
    for (const VLGitBranch &branch : all) {
        if (branch.shortName() != QStringLiteral("HEAD"))
            ordered.push_back(branch);
    }
    // Reference names put local before remote, as "refs/heads/" sorts before "refs/remotes/". The
    // comparison is by character code: "Fob" comes before "bar-fo", and "release-10" before
    // "release-2".
    std::sort(ordered.begin(), ordered.end(), [&current](const VLGitBranch &a, const VLGitBranch &b) {
        const bool aCurrent = a.branchType() == VLGitBranch::Type::Local && a.shortName() == current;
        const bool bCurrent = b.branchType() == VLGitBranch::Type::Local && b.shortName() == current;
        if (aCurrent != bCurrent)
            return aCurrent;
        return QString::compare(a.referenceName(), b.referenceName(), Qt::CaseSensitive) < 0;
    });
    return ordered;
}

std::optional<VLGitBranch> BranchListTest::branchNamed(const QString &referenceName)
{
    for (const VLGitBranch &branch : readBranches()) {
        if (branch.referenceName() == referenceName)
            return branch;
    }
    // The failure is recorded but does not stop the test; the caller goes on with an empty
    // optional.
    ADD_FAILURE() << "no branch " << referenceName.toStdString();
    return std::nullopt;
}

void BranchListTest::publishBranches()
{
    const std::vector<VLGitBranch> list = readBranches();
    // The checked-out branch is set before the list is sent, so a model that rebuilds its rows on
    // the new list already has the branch that belongs to it.
    currentBranch.set(branchNamed(QStringLiteral("refs/heads/") + work.currentBranch()));
    branchLists.sendNext(list);
}

VLBranchesListViewModelPtr BranchListTest::makeModel(bool active)
{
    const auto lists = branchLists.signal();
    const auto live = branchListSubscriptions;
    // The deferred block runs once per subscription, so the counter goes up when one starts and
    // down when it is disposed. The counter is captured by shared pointer and so lives as long as
    // a subscription does.
    const auto counted = rx::Signal<std::vector<VLGitBranch>>::defer([lists, live] {
        ++*live;
        return lists.doDisposed([live] { --*live; });
    });
    auto model = VLBranchesListViewModel::create(repository, counted, currentBranch.values(), usageTracker);
    model->setActive(active);
    return model;
}

bool BranchListTest::waitForSections(const VLBranchesListViewModelPtr &model,
                                     const std::function<bool(const VLBranchSections &)> &check)
{
    return waitUntil([&] { return check(model->viewModelsBySection().get()); });
}

bool BranchListTest::waitForBranchRows(const VLBranchesListViewModelPtr &model)
{
    // The default section serves as the sign of real rows. It is absent when the filter or the
    // setting for the current branch leaves main out.
    return waitForSections(
        model, [](const VLBranchSections &sections) { return sections.contains(VLBranchesViewModelDefaultBranch); });
}
