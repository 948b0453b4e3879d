/*
 * Checks the branch list model against a real repository: how it sorts branches into sections,
 * filters them, picks the best row, shows placeholders and checks a branch out. The fixture
 * publishes the branches, the model turns them into rows some time later, and the tests wait for
 * the expected state before they compare. Models and rows take in changes only while active, so
 * several tests switch that on and off around a change. Row numbers count the section headers, as
 * in the flat list the last test looks at.
 */
#include "BranchesTestSupport.h"

#include "Branches/VLLoadingViewModel.h"
#include "Branches/VLNoMatchesViewModel.h"

#include "APIServer.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Sections = QMap<QString, QStringList>;

// References: the keys are made in another file, maybe after this one's statics.
const QString &Default = VLBranchesViewModelDefaultBranch;
const QString &Recent = VLBranchesViewModelRecentBranches;
const QString &Other = VLBranchesViewModelOtherBranches;

// The placeholder section is left out, so a model that shows only a placeholder gives an empty
// map. Placeholders are compared on their own.
Sections namesBySection(const VLBranchSections &sections)
{
    Sections names;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        if (section.key() != VLBranchesViewModelNonBranches)
            names.insert(section.key(), namesOf(*section));
    }
    return names;
}

// Writes the sections on one line for a failure message, without the prefix their keys share.
std::string describe(const Sections &sections)
{
    QStringList parts;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section)
        parts << QStringLiteral("%1: [%2]")
                     .arg(QString(section.key()).remove(QStringLiteral("VLBranchesViewModel")), section->join(u", "));
    return parts.join(u"; ").toStdString();
}

// The count runs on through a test, so a test compares it before and after each checkout.
quint64 branchSwitches(const std::shared_ptr<VLUsageTracker> &tracker)
{
    return tracker->usageCounts().count(VLUsageCounts::BranchSwitch);
}

// Adds two ready-made sets of branches to the fixture: a wide one for filtering and a small one
// with two rows to follow.
class VLBranchesListViewModelTest : public BranchListTest {
protected:
    // main (checked out), two recent branches and others that the filter tells apart by case,
    // accents and numbers; origin/main on the remote.
    void makeTheBranchTable()
    {
        makeBranches({"feature/alpha", "feature/beta", "bar-fo", "foo", "Fob", "release-2", "release-10", "été"});
        // Recent: feature/beta, then feature/alpha (newest first); main is the default branch.
        for (const char *name : {"feature/alpha", "feature/beta", "main"})
            work.git(args({"checkout", "-q", name}));
        // Published after the checkouts, so that the list is read with main as the current branch.
        publishBranches();
    }

    // The branch "other" beside main, a model over them with its rows out, and the two rows.
    void makeMainAndOtherRows()
    {
        makeBranches({"other"});
        publishBranches();
        rowsModel = makeModel();
        // A failed ASSERT leaves this function only, so a test has to call it through
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitForBranchRows(rowsModel));
        mainRow =
            std::dynamic_pointer_cast<VLBranchViewModel>(rowsModel->viewModelsBySection().get().value(Default).front());
        // The section also holds origin/main, but local branches are listed first, so its front is
        // "other".
        otherRow =
            std::dynamic_pointer_cast<VLBranchViewModel>(rowsModel->viewModelsBySection().get().value(Other).front());
        ASSERT_TRUE(mainRow && otherRow);
    }
    // Held by the fixture so that the model lives as long as the rows taken from it.
    VLBranchesListViewModelPtr rowsModel;
    VLBranchViewModelPtr mainRow;
    VLBranchViewModelPtr otherRow;
};

TEST_F(VLBranchesListViewModelTest, SectionsFilterAndFilteredRow)
{
    makeTheBranchTable();
    const VLBranchesListViewModelPtr model = makeModel();
    // The recent names arrive separately from the branch list. Without this wait the first case
    // could meet both feature branches still among the others.
    ASSERT_TRUE(waitUntil([&] { return model->recentBranchNames().get().size() == 2; }));

    // The remote "main" carries its remote's name, so it never reads like the local one.
    const QStringList others{"Fob", "bar-fo", "foo", "release-10", "release-2", "été", "origin/main"};
    struct Case {
        const char *name;
        QString filter;
        bool includeCurrentBranch;
        Sections sections;
        // The row to select in the flat list, where each section's header takes a number too, or
        // -1 for none. With main alone in the first section, the header is 0 and main is 1.
        qint64 filteredRow;
        QString placeholder;
    };
    // For "fo" the rows are header 0, Fob 1, bar-fo 2 and foo 3; foo starts with "fo" in that
    // case, so 3 is best. For "FO" no name does, and bar-fo at 2 comes first in the standard
    // order. For "release" the list keeps release-10 at 1, but 2 is less than 10, so release-2 at
    // 2 wins. For "a" the rows are header 0, main 1, header 2 and feature/alpha 3, and the recent
    // branch wins over main.
    const Case cases[] = {
        {"no filter: default, recent in list order, the rest",
         "",
         true,
         {{Default, {"main"}}, {Recent, {"feature/alpha", "feature/beta"}}, {Other, others}},
         -1,
         ""},
        {"without the checked-out branch the default section goes",
         "",
         false,
         {{Recent, {"feature/alpha", "feature/beta"}}, {Other, others}},
         -1,
         ""},
        {"a case-sensitive prefix ranks first", "fo", true, {{Other, {"Fob", "bar-fo", "foo"}}}, 3, ""},
        {"no prefix in that case: the standard order", "FO", true, {{Other, {"Fob", "bar-fo", "foo"}}}, 2, ""},
        {"the prefix in its own case", "Fo", true, {{Other, {"Fob", "bar-fo", "foo"}}}, 1, ""},
        {"accents are ignored", "ete", true, {{Other, {"été"}}}, 1, ""},
        {"accents and case are ignored", "ÉTÉ", true, {{Other, {"été"}}}, 1, ""},
        {"numbers compare by value", "release", true, {{Other, {"release-10", "release-2"}}}, 2, ""},
        {"a recent branch before another",
         "a",
         true,
         {{Default, {"main"}},
          {Recent, {"feature/alpha", "feature/beta"}},
          {Other, {"bar-fo", "release-10", "release-2", "origin/main"}}},
         3,
         ""},
        {"the first row of the first section is 1", "m", true, {{Default, {"main"}}, {Other, {"origin/main"}}}, 1, ""},
        {"the remote branch stays when the checked-out one goes", "main", false, {{Other, {"origin/main"}}}, 1, ""},
        {"nothing matches", "zzz", true, {}, -1, "no matches"},
    };
    // All cases run on one model, so each sets both the filter and the setting for the current
    // branch and does not depend on the case before.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        model->setIncludeCurrentBranch(test.includeCurrentBranch);
        model->setFilterText(test.filter);
        // Sections, best row and placeholder are awaited together, because one may be up to date
        // before another.
        const bool settled = waitUntil([&] {
            return namesBySection(model->viewModelsBySection().get()) == test.sections
                && model->filteredRow().get() == test.filteredRow
                && placeholderKindOf(model->viewModelsBySection().get()) == test.placeholder;
        });
        // EXPECT lets the remaining cases run after a failure. The message reads the model again,
        // so it tells what was shown when the wait ended.
        EXPECT_TRUE(settled) << "expected " << describe(test.sections) << " row " << test.filteredRow << ", shown "
                             << describe(namesBySection(model->viewModelsBySection().get())) << " row "
                             << model->filteredRow().get() << " placeholder "
                             << placeholderKindOf(model->viewModelsBySection().get()).toStdString();
    }
}

TEST_F(VLBranchesListViewModelTest, PlaceholderRows)
{
    // Loading until the first branch list; nothing listed; the checked-out branch the only one and
    // left out.
    const VLBranchesListViewModelPtr model = makeModel();
    // No list has been sent yet, so the first value is there without a wait.
    EXPECT_EQ(placeholderKindOf(model->viewModelsBySection().get()), QStringLiteral("loading"));
    EXPECT_EQ(model->filteredRow().get(), -1);
    // The flat list leaves placeholders out: with no branch section it has neither headers nor
    // rows.
    EXPECT_EQ(VLBranchesListViewModel::branchesAndSectionsWithDictionary(model->viewModelsBySection().get()).size(),
              0u);

    branchLists.sendNext({});
    EXPECT_TRUE(waitForSections(
        model, [](const VLBranchSections &sections) { return placeholderKindOf(sections) == "no branches"; }));
    EXPECT_EQ(model->filteredRow().get(), -1);

    // The current branch is set first, so that the model can tell the only branch in the next list
    // is the checked-out one.
    currentBranch.set(branchNamed(QStringLiteral("refs/heads/main")));
    branchLists.sendNext({*branchNamed(QStringLiteral("refs/heads/main"))});
    EXPECT_TRUE(waitForBranchRows(model));
    // Leaving out the checked-out branch empties a list of one, which counts as no branches, not
    // as a filter without matches.
    model->setIncludeCurrentBranch(false);
    EXPECT_TRUE(waitForSections(
        model, [](const VLBranchSections &sections) { return placeholderKindOf(sections) == "no branches"; }));
    // With a filter text set, the same empty result reads as no matches.
    model->setFilterText(QStringLiteral("x"));
    EXPECT_TRUE(waitForSections(
        model, [](const VLBranchSections &sections) { return placeholderKindOf(sections) == "no matches"; }));
}

TEST_F(VLBranchesListViewModelTest, AnInactiveModelTakesInNothing)
{
    makeBranches({"first"});
    publishBranches();
    // While inactive only the default-branch lookup listens to the branch list; the rows are not
    // built and the loading row stays.
    const VLBranchesListViewModelPtr model = makeModel(false);
    // The counter tells apart the two listeners: 1 is the default-branch lookup alone, 2 is the
    // lookup and the rows.
    EXPECT_EQ(branchListSubscriptions->load(), 1);
    EXPECT_EQ(placeholderKindOf(model->viewModelsBySection().get()), QStringLiteral("loading"));

    model->setActive(true);
    // Checked without a wait: the rows subscribe within setActive itself.
    EXPECT_EQ(branchListSubscriptions->load(), 2);
    EXPECT_TRUE(waitForSections(
        model, [](const VLBranchSections &sections) { return namesOf(sections.value(Other)).contains("first"); }));

    model->setActive(false);
    EXPECT_EQ(branchListSubscriptions->load(), 1) << "the rows stop listening when the model goes inactive";
    makeBranches({"second"});
    publishBranches();
    EXPECT_FALSE(namesOf(model->viewModelsBySection().get().value(Other)).contains("second"))
        << "the rows keep their last value";

    // The subject replays the last list sent, so the branch published in the meantime appears
    // without another publish.
    model->setActive(true);
    EXPECT_TRUE(waitForSections(
        model, [](const VLBranchSections &sections) { return namesOf(sections.value(Other)).contains("second"); }));
}

TEST_F(VLBranchesListViewModelTest, FilteredRowIsSetForEveryResult)
{
    makeBranches({"one", "two"});
    publishBranches();
    const VLBranchesListViewModelPtr model = makeModel();
    ASSERT_TRUE(waitForBranchRows(model));
    int sets = 0;
    // Counts each time the row is set, equal values too; a listener that dropped repeats would
    // stop at 1.
    rx::Disposable counting = model->filteredRow().changes().subscribeNext([&sets](const qint64 &) { ++sets; });
    // Two filters with the same best row (the first of the other section): the row is set twice.
    model->setFilterText(QStringLiteral("o"));
    // The first result is awaited before the next filter is set, so that two quick changes cannot
    // merge into one.
    EXPECT_TRUE(waitUntil([&] { return sets == 1; }));
    // Both "o" and "on" have "one" as their best match, behind the header at 0, so the row is 1
    // both times.
    model->setFilterText(QStringLiteral("on"));
    EXPECT_TRUE(waitUntil([&] { return sets == 2; }));
    // The handler writes to a local variable, so it is taken off before that goes out of scope.
    counting.dispose();
}

TEST_F(VLBranchesListViewModelTest, RemoteBranchesOfTheForkParentShowTheirOwner)
{
    // The fork parent's remote is named after its owner.
    const GitFixture upstream = GitFixture::init(temp.filePath(QStringLiteral("upstream.git")), true);
    // Pushes main under the name feature, which gives the other repository a branch that shares
    // its short name with the local one made below.
    work.git(args({"push", "-q"}) << upstream.path() << QStringLiteral("main:feature"));
    work.git(args({"remote", "add", "octo"}) << upstream.path());
    work.git(args({"fetch", "-q", "octo"}));
    makeBranches({"feature"});
    publishBranches();

    const VLBranchesListViewModelPtr model = makeModel();
    ASSERT_TRUE(waitForBranchRows(model));
    EXPECT_EQ(namesOf(model->viewModelsBySection().get().value(Other)),
              QStringList({"feature", "octo/feature", "origin/main"}))
        << "no fork parent yet: a remote branch shows its remote";

    // The owner's login equals the remote's name, octo, so the expected names are the same before
    // and after the parent is known.
    auto parent = std::make_shared<APIRepository>();
    parent->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
    parent->setObjectID(QStringLiteral("1"));
    parent->setOwnerLogin(QStringLiteral("octo"));
    parent->setName(QStringLiteral("repo"));
    repository->setParentVantrelRepository(parent);
    // The state store replaces the hosted counterpart together with the parent.
    auto hosted = std::make_shared<APIRepository>(*repository->vantrelRepository());
    repository->setVantrelRepository(hosted);

    EXPECT_TRUE(waitUntil([&] {
        return namesOf(model->viewModelsBySection().get().value(Other))
            == QStringList({"feature", "octo/feature", "origin/main"});
    })) << "local feature keeps its short name; octo/feature shows its owner";
    // The filter looks at the name as shown: octo/feature matches by its prefix, and the local
    // feature drops out.
    model->setFilterText(QStringLiteral("octo"));
    EXPECT_TRUE(waitForSections(model, [](const VLBranchSections &sections) {
        return namesOf(sections.value(Other)) == QStringList({"octo/feature"});
    }));
}

TEST_F(VLBranchesListViewModelTest, RowsFollowDateAndCheckedOutBranchOnlyWhileActive)
{
    ASSERT_NO_FATAL_FAILURE(makeMainAndOtherRows());
    EXPECT_TRUE(mainRow->dateString().get().isNull()) << "no date before its cell shows it";
    // main is checked out, but an inactive row has not looked that up yet and answers no.
    EXPECT_FALSE(mainRow->isCurrentBranch());

    mainRow->setActive(true);
    otherRow->setActive(true);
    EXPECT_TRUE(waitUntil([&] { return !mainRow->dateString().get().isEmpty() && mainRow->isCurrentBranch(); }));
    EXPECT_FALSE(otherRow->isCurrentBranch());

    // Made inactive before the change, so the change must pass this row by.
    otherRow->setActive(false);
    // Only the property changes; git still has main checked out. The row follows what the model is
    // told.
    currentBranch.set(otherRow->model());
    // Waiting for the other row to react shows that the change has gone through, which gives the
    // next check its meaning.
    EXPECT_TRUE(waitUntil([&] { return !mainRow->isCurrentBranch(); }));
    EXPECT_FALSE(otherRow->isCurrentBranch()) << "an inactive row keeps its last value";
    otherRow->setActive(true);
    EXPECT_TRUE(waitUntil([&] { return otherRow->isCurrentBranch(); }));
}

TEST_F(VLBranchesListViewModelTest, ARowMadeActiveBeforeAnyoneAskedFollowsWhenAsked)
{
    // A row's properties are made when first asked for: one that was activated before must still
    // look its date and checked-out state up, and one deactivated before must not.
    ASSERT_NO_FATAL_FAILURE(makeMainAndOtherRows());
    mainRow->setActive(true);
    otherRow->setActive(true);
    otherRow->setActive(false);
    // This is the first time the row's values are asked for, after it was made active.
    EXPECT_TRUE(waitUntil([&] { return !mainRow->dateString().get().isEmpty() && mainRow->isCurrentBranch(); }));
    // Null, not just empty: the row was inactive again when first asked, so no date was ever set.
    EXPECT_TRUE(otherRow->dateString().get().isNull());
    EXPECT_EQ(mainRow->nameValues().get(), QStringLiteral("main"));
}

TEST_F(VLBranchesListViewModelTest, Checkout)
{
    makeBranches({"feature", "gone"});
    publishBranches();
    const VLBranchesListViewModelPtr model = makeModel();
    ASSERT_TRUE(waitForBranchRows(model));
    // Looks the row up in the sections as they are at the call. The static cast holds because this
    // section has branch rows only; an unknown name gives null.
    auto rowNamed = [&](const QString &name) -> VLBranchListItemPtr {
        for (const VLBranchListItemPtr &row : model->viewModelsBySection().get().value(Other)) {
            if (std::static_pointer_cast<VLBranchViewModel>(row)->name() == name)
                return row;
        }
        return nullptr;
    };

    // A placeholder row has no branch.
    const Error placeholder = errorOf(model->checkoutBranchViewModel(std::make_shared<VLLoadingViewModel>()));
    EXPECT_EQ(placeholder.domain(), QStringLiteral("VLBranchesListViewModel"));
    EXPECT_EQ(placeholder.code(), -1);
    EXPECT_EQ(placeholder.localizedDescription(), QStringLiteral("Unable to checkout branch"));

    // A checkout that is never started counts nothing.
    (void)model->checkoutBranchViewModel(rowNamed(QStringLiteral("feature")));
    // The work and its count start with the subscription, so dropping the returned signal leaves
    // both undone.
    EXPECT_EQ(branchSwitches(usageTracker), 0u);

    // Collecting the values subscribes and waits for the end, so the repository can be checked on
    // the next line.
    valuesOf(model->checkoutBranchViewModel(rowNamed(QStringLiteral("feature"))));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("feature"));
    EXPECT_EQ(branchSwitches(usageTracker), 1u);

    // The branch went away after it was listed: git's reason comes with the message.
    work.git(args({"branch", "-D", "gone"}));
    // The new state was not published, so the model still lists the deleted branch and its row can
    // be tried.
    const Error failed = errorOf(model->checkoutBranchViewModel(rowNamed(QStringLiteral("gone"))));
    EXPECT_EQ(failed.localizedDescription(), QStringLiteral("Unable to checkout branch"));
    // The message stays general; the text from git is in the recovery suggestion.
    EXPECT_FALSE(failed.userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString().isEmpty());
    EXPECT_EQ(work.currentBranch(), QStringLiteral("feature"));
    EXPECT_EQ(branchSwitches(usageTracker), 1u) << "a failed switch is not counted";

    // The model goes on: the chooser can be used again.
    valuesOf(model->checkoutBranchViewModel(model->viewModelsBySection().get().value(Default).front()));
    // The default section still holds main, although another branch is checked out now.
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_EQ(branchSwitches(usageTracker), 2u);
}

TEST(VLBranchesListViewModelFlatRows, HeadersBeforeEachPresentSectionInOrder)
{
    // Any kind of row will do, as the flat list is checked by pointer; each call makes a new one
    // to tell them apart.
    auto row = [] { return VLBranchListItemPtr(std::make_shared<VLNoMatchesViewModel>()); };
    // Other is named first here on purpose of the check: the flat list must still begin with the
    // default section.
    const VLBranchSections sections{{Other, {row(), row()}}, {Default, {row()}}};
    const std::vector<VLBranchListItemPtr> flat = VLBranchesListViewModel::branchesAndSectionsWithDictionary(sections);
    // One header and one row, then one header and two rows: 2 + 3 = 5. A null entry stands for a
    // header.
    ASSERT_EQ(flat.size(), 5u);
    EXPECT_EQ(flat[0], nullptr);
    EXPECT_EQ(flat[1], sections.value(Default).front());
    EXPECT_EQ(flat[2], nullptr);
    EXPECT_EQ(flat[3], sections.value(Other).front());
}

}  // namespace
