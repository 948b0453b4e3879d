/*
 * Drives the repository list's view model over repositories in a temporary folder on disk. A test
 * tracks some of them with the shared state manager, builds a model over that manager, and waits
 * for the expected number of entries before it reads names, groups or the selection, since entries
 * and remote addresses can arrive later. Several tests compare entries as objects and not by name,
 * because keeping the same object is part of the behaviour they check.
 */
#include "RepositoryList/VLRepositoryListViewModel.h"

#include "RepositoryListTestSupport.h"

#include <QDir>

namespace {

class VLRepositoryListViewModelTest : public RepositoryListTest {
protected:
    // Each call gives a fresh model over the fixture's one state manager, so a second model sees
    // what is already tracked but starts with a selection of its own.
    VLRepositoryListViewModelPtr makeModel()
    {
        return VLRepositoryListViewModel::create(cloning, usageTracker, stateManager, recordingEnvironment());
    }

    // Waits until the model lists that many entries.
    static bool waitForCount(const VLRepositoryListViewModelPtr &model, int count)
    {
        return waitUntil([&] { return model->viewModels().size() == count; });
    }

    static QStringList shownNames(const VLRepositoryListViewModelPtr &model)
    {
        QStringList names;
        for (const auto &item : model->repositoryListItems())
            names << item->displayName().get().plainText();
        return names;
    }

    static QStringList groupTitles(const VLRepositoryListViewModelPtr &model)
    {
        // Each group becomes its title and entry count, such as "Enterprise:2". A model without a
        // grouping gives no titles, just like one with an empty grouping.
        QStringList titles;
        for (const auto &group :
             model->groupedItems().get().value_or(QList<VLRepositoryListGroupingItemViewModelPtr>()))
            titles << QStringLiteral("%1:%2").arg(group->displayName()).arg(group->repositoryListItems().size());
        return titles;
    }
};

}  // namespace

TEST_F(VLRepositoryListViewModelTest, OwnersAreShownExactlyWhereShortNamesCollide)
{
    track(makeRepository(QStringLiteral("a/app"), QStringLiteral("https://git.example.test/alice/app.git")));
    track(makeRepository(QStringLiteral("b/app"), QStringLiteral("https://git.example.test/bob/app.git")));
    // Letter case alone sets this name apart, and that is enough: "App" does not collide with
    // "app", so its owner stays hidden.
    track(makeRepository(QStringLiteral("c/App"), QStringLiteral("https://git.example.test/carol/App.git")));
    // Shares the name "app" with the first two, but its remote yields no owner, so it must stay a
    // bare "app". That leaves two names with a slash, the number the second wait looks for.
    track(makeRepository(QStringLiteral("d/unparsable/app"), QStringLiteral("not a url")));

    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 4));
    // The remote addresses are read from the folders in the background.
    ASSERT_TRUE(waitUntil([&] { return shownNames(model).filter(QStringLiteral("/")).size() == 2; }));
    // The remotes were read after the entries were sorted: the order is the one of that moment.
    QStringList names = shownNames(model);
    // The default sort goes by character code, so the capital leads: "App", then "alice/app"
    // before "app" because "l" comes before "p", then "bob/app".
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("App"), QStringLiteral("alice/app"), QStringLiteral("app"),
                           QStringLiteral("bob/app")}));
}

TEST_F(VLRepositoryListViewModelTest, FilterIgnoresCaseAndAccentsAndKeepsTheSelection)
{
    track(makeRepository(QStringLiteral("répo-notes")));
    track(makeRepository(QStringLiteral("Repo")));
    track(makeRepository(QStringLiteral("other")));
    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 3));
    // Some filters below hide the selected entry, at the latest "zzz", which matches nothing; the
    // selection has to survive that.
    model->selectRepository(model->viewModels().last()->repository());
    const auto selected = model->selectedRepositoryListItem().get();
    ASSERT_NE(selected, nullptr);

    // Accents are folded on both sides: "RÉPO" finds the plain "Repo", and "repo" finds
    // "répo-notes". The cases share one model, so the empty filter at the end also shows that
    // hidden entries come back.
    const struct {
        const char *filter;
        QStringList shown;
    } cases[] = {
        {"RÉPO", {QStringLiteral("Repo"), QStringLiteral("répo-notes")}},
        {"repo", {QStringLiteral("Repo"), QStringLiteral("répo-notes")}},
        {"NOTES", {QStringLiteral("répo-notes")}},
        {"zzz", {}},
        {"", {QStringLiteral("other"), QStringLiteral("Repo"), QStringLiteral("répo-notes")}},
    };
    for (const auto &c : cases) {
        model->setFilterString(QString::fromUtf8(c.filter));
        // The order counts as well: "other" before "Repo" shows that sorting ignores case, as
        // plain character codes would put the capital first.
        EXPECT_EQ(shownNames(model), c.shown) << c.filter;
        EXPECT_EQ(model->selectedRepositoryListItem().get(), selected) << c.filter;
    }
}

TEST_F(VLRepositoryListViewModelTest, GroupsByServerWithEnterpriseServersTogether)
{
    const auto first = track(makeRepository(QStringLiteral("one")));
    const auto second = track(makeRepository(QStringLiteral("two")));
    const auto third = track(makeRepository(QStringLiteral("three")));
    const auto fourth = track(makeRepository(QStringLiteral("four")));
    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 4));
    EXPECT_EQ(groupTitles(model), QStringList{QStringLiteral("Other:4")});

    // Counterparts matched later move their entries.
    first->setVantrelRepository(hosted(QStringLiteral("me"), QStringLiteral("one"),
                                       APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.first.test")))));
    second->setVantrelRepository(hosted(QStringLiteral("me"), QStringLiteral("two"),
                                        APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.second.test")))));
    // Coming last matters for the wait below. After the first two there are still two groups,
    // "Enterprise" and "Other"; set between them, this one could make three groups while
    // "Enterprise" holds a single entry, and the check would run too early.
    third->setVantrelRepository(hosted(QStringLiteral("me"), QStringLiteral("three")));
    ASSERT_TRUE(waitUntil([&] { return groupTitles(model).size() == 3; }));
    EXPECT_EQ(groupTitles(model),
              (QStringList{QStringLiteral("Vantrel:1"), QStringLiteral("Enterprise:2"), QStringLiteral("Other:1")}));
    Q_UNUSED(fourth);
}

TEST_F(VLRepositoryListViewModelTest, RemovalSelectsTheNextEntryOrTheLastAndLeavesTheFolder)
{
    // The entry after the removed one takes over: "b" for "a", "c" for "b". Nothing follows "c",
    // so the selection falls back to the new last entry, "b".
    const struct {
        const char *removed;
        const char *selectedAfter;
    } cases[] = {
        {"a", "b"},
        {"b", "c"},
        {"c", "b"},
    };
    for (const auto &c : cases) {
        for (const char *name : {"a", "b", "c"}) {
            // The removed letter goes in front of the folder names, giving "a-a", "a-b" and "a-c"
            // in the first case. Removal leaves folders on disk, so without the prefix a case
            // would meet those of the case before.
            const QString path =
                temp.filePath(QStringLiteral("%1-%2").arg(QLatin1String(c.removed), QLatin1String(name)));
            if (!QDir(path).exists())
                track(makeRepository(QFileInfo(path).fileName()));
        }
        const auto model = makeModel();
        ASSERT_TRUE(waitForCount(model, 3));
        const QString prefix = QStringLiteral("%1-").arg(QLatin1String(c.removed));
        VLRepositoryListItemViewModelPtr toRemove;
        for (const auto &item : model->viewModels()) {
            if (item->repository()->localName() == prefix + QLatin1String(c.removed))
                toRemove = item;
        }
        ASSERT_NE(toRemove, nullptr);
        model->selectRepositoryListItem(toRemove);
        const QString folder = toRemove->repository()->fileLocation()->lastSeenFilePathURL().toLocalFile();

        const auto removal = run(model->removeRepository(toRemove->repository()));
        EXPECT_EQ(removal.completions, 1) << c.removed;
        ASSERT_TRUE(waitForCount(model, 2));
        ASSERT_NE(model->selectedRepositoryListItem().get(), nullptr);
        EXPECT_EQ(model->selectedRepositoryListItem().get()->repository()->localName(),
                  prefix + QLatin1String(c.selectedAfter))
            << c.removed;
        EXPECT_TRUE(QDir(folder + QStringLiteral("/.git")).exists()) << "removing asks nothing of the disk";

        // The next case starts from an empty list.
        const auto remaining = model->viewModels();  // the model replaces its list meanwhile
        // Without this the next model would list five entries, two old and three new, and the wait
        // for three would fail.
        for (const auto &item : remaining)
            run(stateManager->removeLocalRepository(item->repository()));
    }
}

TEST_F(VLRepositoryListViewModelTest, AListEmptyAtCreationNeverSelectsByItself)
{
    const auto model = makeModel();
    EXPECT_TRUE(model->repositoryListItems().isEmpty());
    EXPECT_EQ(model->selectedRepositoryListItem().get(), nullptr);
    track(makeRepository(QStringLiteral("later")));
    ASSERT_TRUE(waitForCount(model, 1));
    EXPECT_EQ(model->selectedRepositoryListItem().get(), nullptr);

    // A new window over a known list starts on its first entry.
    const auto second = makeModel();
    // No wait here: a repository the state manager already knows must be listed, and selected, by
    // the time the model is returned.
    ASSERT_EQ(second->viewModels().size(), 1);
    EXPECT_EQ(second->selectedRepositoryListItem().get(), second->viewModels().first());
}

TEST_F(VLRepositoryListViewModelTest, SelectionRules)
{
    track(makeRepository(QStringLiteral("alpha")));
    track(makeRepository(QStringLiteral("beta")));
    track(makeRepository(QStringLiteral("gamma")));
    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 3));
    // The entries are alpha, beta and gamma. The filter "a" matches all three names, so it hides
    // nothing and just its text is at stake.
    const auto items = model->viewModels();

    // Selecting another entry clears the filter; the selected object again leaves it.
    model->setFilterString(QStringLiteral("a"));
    model->selectRepositoryListItem(items[1]);
    EXPECT_EQ(model->filterString().get(), QString());
    model->setFilterString(QStringLiteral("a"));
    model->selectRepositoryListItem(items[1]);
    EXPECT_EQ(model->filterString().get(), QStringLiteral("a"));

    // A repository the filter hides is not found: the first entry of the whole list is selected.
    model->setFilterString(QStringLiteral("beta"));
    // With "beta" as the filter, "gamma" is not among the shown entries, so the lookup fails. The
    // selection neither goes to it nor stays on "beta" but moves to "alpha", and the filter is
    // cleared.
    model->selectRepository(items[2]->repository());
    EXPECT_EQ(model->filterString().get(), QString());
    EXPECT_EQ(model->selectedRepositoryListItem().get(), items[0]);
}

TEST_F(VLRepositoryListViewModelTest, RestoresTheFirstPathOnce)
{
    const QString beta = makeRepository(QStringLiteral("beta"));
    track(makeRepository(QStringLiteral("alpha")));
    track(beta);
    const struct {
        QString path;
        const char *selected;
    } cases[] = {
        {beta, "beta"},
        {temp.filePath(QStringLiteral("gone")), "alpha"},
    };
    for (const auto &c : cases) {
        const auto model = makeModel();
        ASSERT_TRUE(waitForCount(model, 2));
        model->setSelectedPathToRestore(c.path);
        // The second case is the telling one: "gone" matches no entry, so "alpha" stays selected,
        // and "beta", which would match, must not move it any more.
        model->setSelectedPathToRestore(beta);  // later values are ignored
        ASSERT_NE(model->selectedRepositoryListItem().get(), nullptr);
        EXPECT_EQ(model->selectedRepositoryListItem().get()->repository()->localName(), QLatin1String(c.selected));
    }
}

TEST_F(VLRepositoryListViewModelTest, SortIsAStrictWeakOrder)
{
    // Three entries named x: with owner y, without owner, with owner z. Compared only by name and
    // (when both show one) owner, the one without owner equals both others, which differ.
    track(makeRepository(QStringLiteral("1/x"), QStringLiteral("https://git.example.test/z/x.git")));
    track(makeRepository(QStringLiteral("2/x"), QStringLiteral("https://git.example.test/y/x.git")));
    track(makeRepository(QStringLiteral("3/x")));
    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 3));
    // The owners must be in place first; until then the three entries show the same name and the
    // comparisons below would not touch the owner rules.
    ASSERT_TRUE(waitUntil([&] { return shownNames(model).filter(QStringLiteral("/")).size() == 2; }));
    const auto items = model->viewModels();
    // Goes through the 27 triples: an entry never sorts before itself, sortsBefore agrees wherever
    // the name comparison finds a smaller entry, and a before b before c implies a before c.
    // Algorithms such as std::sort have undefined behaviour with an order that breaks these rules.
    for (const auto &a : items) {
        EXPECT_FALSE(VLRepositoryListItemViewModel::sortsBefore(*a, *a));
        for (const auto &b : items) {
            if (VLRepositoryListItemViewModel::caseInsensitiveCompare(*a, *b) < 0) {
                EXPECT_TRUE(VLRepositoryListItemViewModel::sortsBefore(*a, *b));
            }
            for (const auto &c : items) {
                if (VLRepositoryListItemViewModel::sortsBefore(*a, *b)
                    && VLRepositoryListItemViewModel::sortsBefore(*b, *c)) {
                    EXPECT_TRUE(VLRepositoryListItemViewModel::sortsBefore(*a, *c));
                }
            }
        }
    }
}

TEST_F(VLRepositoryListViewModelTest, TrackingAnotherRepositoryKeepsTheOtherEntries)
{
    track(makeRepository(QStringLiteral("a/app"), QStringLiteral("https://git.example.test/alice/app.git")));
    track(makeRepository(QStringLiteral("notes")));
    const auto model = makeModel();
    ASSERT_TRUE(waitForCount(model, 2));
    // Looks entries up by folder, because two repositories are called "app" and their shown names
    // change. cleanPath drops a trailing slash, which would defeat endsWith, and the leading slash
    // in the argument keeps "/a/app" from matching a folder such as "/extra/app".
    const auto entryNamed = [&](const QString &folder) -> VLRepositoryListItemViewModelPtr {
        for (const auto &item : model->viewModels()) {
            if (QDir::cleanPath(item->repository()->fileLocation()->lastSeenFilePathURL().toLocalFile())
                    .endsWith(folder))
                return item;
        }
        return nullptr;
    };
    // Holding the old entries keeps their addresses from being reused, so a different pointer
    // later really means a new entry.
    const auto notes = entryNamed(QStringLiteral("/notes"));
    const auto alice = entryNamed(QStringLiteral("/a/app"));
    ASSERT_TRUE(notes && alice);
    model->selectRepositoryListItem(notes);
    EXPECT_FALSE(alice->showsOwner());

    // A second "app" makes both show their owners: the first one gets a new entry, "notes" keeps its
    // own, still selected.
    track(makeRepository(QStringLiteral("b/app"), QStringLiteral("https://git.example.test/bob/app.git")));
    ASSERT_TRUE(waitForCount(model, 3));
    EXPECT_EQ(entryNamed(QStringLiteral("/notes")), notes);
    EXPECT_EQ(model->selectedRepositoryListItem().get(), notes);
    const auto aliceAgain = entryNamed(QStringLiteral("/a/app"));
    ASSERT_NE(aliceAgain, nullptr);
    EXPECT_NE(aliceAgain, alice);
    EXPECT_TRUE(aliceAgain->showsOwner());
}
