/*
 * Turns the update check's signals into the version text, status text and spinner flag of the
 * About window. inputsForUpdater adapts an updater to the plain Inputs, and create builds the
 * model from them and subscribes to the combined signals. windowWasShown only starts a check; its
 * outcome comes back through those same signals and sets status and hidden.
 */
#include "VLAboutViewModel.h"

#include "Localized.h"
#include "Log.h"

QString VLAboutViewModel::versionTextFor(const QString &shortVersion, const QString &bundleVersion)
{
    if (bundleVersion.isEmpty() || bundleVersion == shortVersion)
        return shortVersion;
    // The two-argument arg fills both places in one pass, so a "%2" inside the short version stays
    // as text. "2.1" with "345" gives "2.1 (345)".
    return QStringLiteral("%1 (%2)").arg(shortVersion, bundleVersion);
}

VLAboutViewModel::Inputs VLAboutViewModel::inputsForUpdater(const std::shared_ptr<VLUpdater> &updater,
                                                            const QString &shortVersion, const QString &bundleVersion)
{
    VL_ASSERT(updater != nullptr);
    Inputs inputs;
    inputs.shortVersion = shortVersion;
    inputs.bundleVersion = bundleVersion;
    inputs.checking = updater->checkForUpdatesCommand().executing();
    inputs.failures = updater->checkForUpdatesCommand().errors().asUnit();
    inputs.hasUpdate =
        updater->availableUpdate().values().map([](const VLUpdatePtr &update) { return update != nullptr; });
    // Held weakly so that this closure does not keep the updater alive; once it is gone,
    // startCheck does nothing.
    const std::weak_ptr<VLUpdater> weakUpdater = updater;
    inputs.startCheck = [weakUpdater] {
        if (const auto strong = weakUpdater.lock())
            strong->checkForUpdatesCommand().execute().subscribe();
    };
    return inputs;
}

VLAboutViewModel::VLAboutViewModel(Private, Inputs inputs)
    : world(std::move(inputs)), version(versionTextFor(world.shortVersion, world.bundleVersion))
{
    VL_ASSERT(!world.checking.isNull() && !world.hasUpdate.isNull() && world.startCheck);
}

std::shared_ptr<VLAboutViewModel> VLAboutViewModel::create(Inputs inputs)
{
    // The subscription below needs a weak pointer to the shared model, which does not exist inside
    // the constructor, so it is made here.
    auto model = std::make_shared<VLAboutViewModel>(Private{}, std::move(inputs));
    // Nothing is said about the check before the first one has started.
    const rx::Signal<bool> checking =
        model->world.checking.distinctUntilChanged().skipWhile([](const bool &running) { return !running; });
    // A check that could not be made says so until the next one starts: "the latest version"
    // after an unanswered check would claim what nobody knows.
    const rx::Signal<bool> failed =
        rx::merge(
            std::vector<rx::Signal<bool>>{
                model->world.failures.map([](const rx::Unit &) { return true; }),
                checking.filter([](const bool &running) { return running; }).map([](const bool &) { return false; })})
            .startWith(false)
            .distinctUntilChanged();
    // combineLatest waits for a value from each signal: the skipped values of checking keep the
    // status blank, while failed starts with false so as not to hold it up.
    const auto states = rx::combineLatest(checking, model->world.hasUpdate.distinctUntilChanged(), failed)
                            .takeUntil(model->deallocated());
    // A strong capture would form a cycle, since the model owns the subscription through lifetime.
    const std::weak_ptr<VLAboutViewModel> weak = model;
    model->lifetime.add(states.subscribeNext([weak](const std::tuple<bool, bool, bool> &state) {
        const auto strong = weak.lock();
        if (!strong)
            return;
        const auto [running, found, unanswered] = state;
        // A found release wins over a running check, so checking again does not replace its
        // message or bring the spinner back.
        if (found)
            strong->status.set(vl::localized("An update is available from your package manager or its release page."));
        else if (running)
            strong->status.set(vl::localized("Downloading available updates…"));
        else if (unanswered)
            strong->status.set(vl::localized("Could not check for updates."));
        else
            strong->status.set(vl::localized("You have the latest version."));
        strong->hidden.set(!running || found);
    }));
    return model;
}

void VLAboutViewModel::windowWasShown()
{
    world.startCheck();
}
