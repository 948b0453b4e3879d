#pragma once

#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "VLUpdater.h"

#include <QString>

#include <functional>
#include <memory>

// What the About window shows: the program's version, and the state of the update check that each
// showing of the window starts. Until the first check runs the status is a single blank and the
// spinner turns; from then on the status says, at every change:
//   a newer release was found: "An update is available from your package manager or its release page.";
//   else a check runs: "Downloading available updates…";
//   else the last check failed (no answer, or one that is not a release): "Could not check for updates.";
//   else: "You have the latest version."
// and the spinner is hidden while no check runs or once a release was found. The version reads
// "version (build)" when the build has a number of its own, else the version alone.
//
// Main thread only.
class VLAboutViewModel : public rx::ViewModel {
    struct Private {};

public:
    struct Inputs {
        // The short version and the build's version ("%1 (%2)"; the first alone when they are equal).
        QString shortVersion;
        QString bundleVersion;
        // Whether a check runs, now and at each change (the updater's check command).
        rx::Signal<bool> checking;
        // Whether a newer release was found, now and at each change.
        rx::Signal<bool> hasUpdate;
        // One value for each check that could not be made (no answer, a damaged feed).
        rx::Signal<rx::Unit> failures = rx::Signal<rx::Unit>::never();
        // Starts one check.
        std::function<void()> startCheck;
    };

    VLAboutViewModel(Private, Inputs inputs);
    static std::shared_ptr<VLAboutViewModel> create(Inputs inputs);
    // The inputs over the updater: its check command's running state and errors, the release it
    // found, and a check of its own.
    static Inputs inputsForUpdater(const std::shared_ptr<VLUpdater> &updater, const QString &shortVersion,
                                   const QString &bundleVersion);
    // "version (build)", or the version alone when the build is the same text (or none).
    static QString versionTextFor(const QString &shortVersion, const QString &bundleVersion);

    const rx::Property<QString> &versionText() const { return version; }
    const rx::Property<QString> &statusText() const { return status; }
    const rx::Property<bool> &spinnerHidden() const { return hidden; }

    // Each showing of the window checks again.
    void windowWasShown();

private:
    Inputs world;
    rx::Property<QString> version;
    rx::Property<QString> status{QStringLiteral(" ")};
    rx::Property<bool> hidden{false};
    rx::CompoundDisposable lifetime;
};
