#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <functional>
#include <memory>

// The git identity of the set-up form: the name and e-mail address git records as the author of
// commits, "user.name" and "user.email" of the user's global configuration. A null string is a key
// the configuration does not have; an empty string is an empty value.
//
// reloadConfiguration reads both keys into the properties without writing them back. Every later
// value the form sets is written (a null value removes the key), the newest write of a key
// abandoning one still waiting; a value equal to the one the property holds (a field left without
// a change) writes nothing, so opening the form never writes. Main thread only.
class VLGitSetupViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLGitSetupViewModel> {
    struct Private {};

public:
    struct Environment {
        // The key's value in the global configuration (null when absent), and a write of a value
        // (null: remove the key).
        std::function<rx::Signal<QString>(const QString &key)> readGlobalConfig;
        std::function<rx::Signal<rx::Unit>(const QString &value, const QString &key)> writeGlobalConfig;
    };
    static Environment standardEnvironment();

    static std::shared_ptr<VLGitSetupViewModel> create(Environment environment = standardEnvironment());
    VLGitSetupViewModel(Private, Environment environment);
    ~VLGitSetupViewModel() override;

    const rx::Property<QString> &name() const { return nameProperty; }
    const rx::Property<QString> &email() const { return emailProperty; }

    // Reads both keys; fails with the first read error. One execution at a time.
    const rx::Command<rx::Unit, rx::Unit> &reloadConfiguration() const { return *reloadCommand; }
    // The errors of writes, on the main thread; ends with the view model.
    rx::Signal<Error> configurationWriteErrors() const { return writeErrors.signal(); }

    // The key's value read once and replayed to each subscriber, on the main thread.
    rx::Signal<QString> readStringForConfigKey(const QString &key) const;
    // Writes each value of the signal to the key (switching to the newest); sends the writes' errors.
    rx::Signal<Error> writeSignalValuesForConfigKey(const rx::Signal<QString> &values, const QString &key) const;

    static const QString nameKey;   // "user.name"
    static const QString emailKey;  // "user.email"

private:
    void setUp();
    rx::Signal<QString> editsOf(const rx::Property<QString> &property) const;

    const Environment world;
    const rx::Property<QString> nameProperty{QString()};
    const rx::Property<QString> emailProperty{QString()};
    std::unique_ptr<rx::Command<rx::Unit, rx::Unit>> reloadCommand;
    rx::Subject<Error> writeErrors;
    // True while a value read from the configuration is set on a property.
    std::shared_ptr<bool> applyingRead = std::make_shared<bool>(false);
    rx::CompoundDisposable lifetime;
};
