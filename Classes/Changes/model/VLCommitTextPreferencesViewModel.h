#pragma once

#include "Reactive/Property.h"
#include "UserDefaults.h"
#include "ViewModel.h"

#include <QString>

#include <memory>

// Whether spelling and grammar are checked in one of the commit composer's text fields. Each field
// has its own pair of switches, kept in the preferences under "VLCommitTextPreferencesViewModel.
// <prefix>.SpellCheckingEnabled" and "….GrammarCheckingEnabled", both on unless the user turned
// them off: registered defaults, which are never written to the file. A switch set for a prefix is
// shared by every view model of that prefix and kept across runs. The properties and the
// preferences follow each other both ways.
class VLCommitTextPreferencesViewModel : public rx::ViewModel {
public:
    // The standard preferences store unless another is given.
    explicit VLCommitTextPreferencesViewModel(
        const QString &preferencesPrefix, std::shared_ptr<UserDefaults> store = UserDefaults::standardUserDefaults());
    ~VLCommitTextPreferencesViewModel() override;

    const QString &preferencesPrefix() const { return prefix; }
    const rx::Property<bool> &spellCheckingEnabled() const { return *spellChecking; }
    const rx::Property<bool> &grammarCheckingEnabled() const { return *grammarChecking; }

    // Read from and written to the store directly; a write also sets the property.
    bool isSpellCheckingEnabled() const;
    void setSpellCheckingEnabled(bool enabled);
    bool isGrammarCheckingEnabled() const;
    void setGrammarCheckingEnabled(bool enabled);

    // The preferences key of one of this prefix's switches.
    QString preferenceKeyForKey(const QString &setting) const { return preferencesKey(prefix, setting); }

    // The preferences key of one switch ("SpellCheckingEnabled" or "GrammarCheckingEnabled").
    static QString preferencesKey(const QString &preferencesPrefix, const QString &setting);

private:
    const QString prefix;
    const std::shared_ptr<UserDefaults> store;
    const std::shared_ptr<rx::Property<bool>> spellChecking = std::make_shared<rx::Property<bool>>(true);
    const std::shared_ptr<rx::Property<bool>> grammarChecking = std::make_shared<rx::Property<bool>>(true);
    rx::CompoundDisposable bindings;
};

// Binds the property both ways to a boolean key of the store: the property takes the stored value
// now, each set of the property is stored, and each change of the key is set on the property. The
// property is held weakly. Ends when disposed.
rx::Disposable vl_bindPropertyToBoolKey(const std::shared_ptr<const rx::Property<bool>> &property,
                                        const std::shared_ptr<UserDefaults> &store, const QString &key);
