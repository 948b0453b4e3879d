#pragma once

#include "Reactive/Property.h"
#include "UserDefaults.h"

#include <QString>

#include <memory>

// Whether spelling and grammar are checked in one of the commit composer's text fields. Each field
// has its own pair of switches, kept in the preferences under "VLCommitTextPreferencesViewModel.
// <prefix>.SpellCheckingEnabled" and "….GrammarCheckingEnabled", both on unless the user turned
// them off. The properties and the preferences follow each other both ways.
class VLCommitTextPreferencesViewModel {
public:
    // The standard preferences store unless another is given.
    explicit VLCommitTextPreferencesViewModel(
        const QString &preferencesPrefix, std::shared_ptr<UserDefaults> store = UserDefaults::standardUserDefaults());
    ~VLCommitTextPreferencesViewModel();
    VLCommitTextPreferencesViewModel(const VLCommitTextPreferencesViewModel &) = delete;
    VLCommitTextPreferencesViewModel &operator=(const VLCommitTextPreferencesViewModel &) = delete;

    const QString &preferencesPrefix() const { return prefix; }
    const rx::Property<bool> &spellCheckingEnabled() const { return *spellChecking; }
    const rx::Property<bool> &grammarCheckingEnabled() const { return *grammarChecking; }

    // The preferences key of one switch ("SpellCheckingEnabled" or "GrammarCheckingEnabled").
    static QString preferencesKey(const QString &preferencesPrefix, const QString &setting);

private:
    const QString prefix;
    const std::shared_ptr<rx::Property<bool>> spellChecking = std::make_shared<rx::Property<bool>>(true);
    const std::shared_ptr<rx::Property<bool>> grammarChecking = std::make_shared<rx::Property<bool>>(true);
    rx::CompoundDisposable bindings;
};

// Binds the property both ways to a boolean key of the store: the property takes the stored value
// now, each set of the property is stored, and each change of the key is set on the property. The
// property is held weakly. Ends when disposed.
rx::Disposable vl_bindPropertyToBoolKey(const std::shared_ptr<const rx::Property<bool>> &property,
                                        const std::shared_ptr<UserDefaults> &store, const QString &key);
