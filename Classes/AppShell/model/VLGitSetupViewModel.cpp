/*
 * Keeps two text properties and two git configuration keys in step without letting a read cause a
 * write. Reloading sends read values into the properties while applyingRead is true; editsOf
 * watches the same properties and lets through only changes made outside a read. Those go to
 * writeSignalValuesForConfigKey, whose failures end up in writeErrors. setUp joins these paths and
 * has to run after construction, once a shared pointer owns the object.
 */
#include "VLGitSetupViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitConnection.h"

const QString VLGitSetupViewModel::nameKey = QStringLiteral("user.name");
const QString VLGitSetupViewModel::emailKey = QStringLiteral("user.email");

namespace {

// Null and empty differ here: one is a missing key, the other an empty value.
bool sameValue(const QString &first, const QString &second)
{
    // QString's == treats null and empty as equal, so nullness is compared as well; going from a
    // missing key to an empty value is thus a change.
    return first.isNull() == second.isNull() && first == second;
}

}  // namespace

VLGitSetupViewModel::Environment VLGitSetupViewModel::standardEnvironment()
{
    Environment environment;
    environment.readGlobalConfig = &VLGitConnection::readGlobalValueForConfigKey;
    environment.writeGlobalConfig = &VLGitConnection::writeGlobalValue;
    return environment;
}

std::shared_ptr<VLGitSetupViewModel> VLGitSetupViewModel::create(Environment environment)
{
    auto model = std::make_shared<VLGitSetupViewModel>(Private{}, std::move(environment));
    model->setUp();
    return model;
}

VLGitSetupViewModel::VLGitSetupViewModel(Private, Environment environment) : world(std::move(environment))
{
    VL_ASSERT(world.readGlobalConfig && world.writeGlobalConfig);
}

void VLGitSetupViewModel::setUp()
{
    const std::weak_ptr<VLGitSetupViewModel> weak = weak_from_this();
    // Values read from the configuration are set without being written back.
    const auto readInto = [weak](const QString &key) {
        // The read may be asked for after the view model is gone; an empty signal then completes
        // without touching anything.
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        return self->readStringForConfigKey(key)
            .doNext([weak, key](const QString &value) {
                // The flag is raised only around set, which relies on the property telling its
                // observers before set returns.
                const auto model = weak.lock();
                if (!model)
                    return;
                *model->applyingRead = true;
                (key == nameKey ? model->nameProperty : model->emailProperty).set(value);
                *model->applyingRead = false;
            })
            .ignoreValues()
            .asUnit();
    };
    // Setting up reads nothing; both reads begin when the command is executed.
    reloadCommand = std::make_unique<rx::Command<rx::Unit, rx::Unit>>(
        [readInto](const rx::Unit &) { return readInto(nameKey).merge(readInto(emailKey)); });

    // Write failures arrive here as ordinary values, so a failed write does not end the
    // subscription and later edits are still written.
    lifetime.add(writeSignalValuesForConfigKey(editsOf(nameProperty), nameKey)
                     .merge(writeSignalValuesForConfigKey(editsOf(emailProperty), emailKey))
                     .subscribeNext([errors = writeErrors](const Error &error) { errors.sendNext(error); }));
}

VLGitSetupViewModel::~VLGitSetupViewModel()
{
    lifetime.dispose();
    writeErrors.sendCompleted();
}

rx::Signal<QString> VLGitSetupViewModel::editsOf(const rx::Property<QString> &property) const
{
    // The property's value when the writes start is skipped, as are values read from the
    // configuration and values equal to the one before.
    const std::shared_ptr<bool> applying = applyingRead;
    struct Last {
        QString value;
    };
    auto last = std::make_shared<Last>(Last{property.get()});
    return property.changes().filter([applying, last](const QString &value) {
        // The last value is updated for suppressed values too. If a read sets "A", setting "A"
        // again writes nothing, while a following "B" is written.
        const bool unchanged = sameValue(value, last->value);
        last->value = value;
        return !*applying && !unchanged;
    });
}

rx::Signal<QString> VLGitSetupViewModel::readStringForConfigKey(const QString &key) const
{
    VL_ASSERT(!key.isNull());
    // Each call builds a new signal, so a reload asks the configuration again and does not replay
    // an older result.
    return vl_ensureDeliveryOnMainThread(world.readGlobalConfig(key)).replayLazily();
}

rx::Signal<Error> VLGitSetupViewModel::writeSignalValuesForConfigKey(const rx::Signal<QString> &values,
                                                                     const QString &key) const
{
    VL_ASSERT(!values.isNull());
    VL_ASSERT(!key.isNull());
    const auto write = world.writeGlobalConfig;
    // A write's results are dropped and its error becomes a value; the map to Error only fits the
    // type. Switching works per key: a new name abandons a waiting name write but leaves an e-mail
    // write alone.
    return vl_ensureDeliveryOnMainThread(
        values
            .map([write, key](const QString &value) {
                return write(value, key)
                    .ignoreValues()
                    .map([](const rx::Unit &) { return Error(); })
                    .catchError([](const Error &error) { return rx::Signal<Error>::just(error); });
            })
            .switchToLatest());
}
