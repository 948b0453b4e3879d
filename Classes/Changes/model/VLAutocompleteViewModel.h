#pragma once

#include "Changes/VLAutocompleteDataSource.h"
#include "Reactive/Scheduler.h"
#include "Reactive/Subject.h"
#include "ViewModel.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

// The completion engine of a completing text view, without widgets: the registered providers under
// their tags, the tokens of a text, the token under the caret, and the requests for its
// completions.
//
// The view reports every change of its text or selection (textOrSelectionChanged); the engine finds
// the active token and, only when it differs from the one before, asks that token's provider for
// completions of the typed word. Only the newest request counts: a request superseded before its
// answer came is cancelled and nothing of it arrives. Each answer (the token with all its items,
// or no token and no items) arrives through the delivery scheduler, never inside the report itself.
// A request that fails is logged and answers no items, so the list closes and the next token asks
// again. Main thread only; a provider may answer on any thread.
class VLAutocompleteViewModel : public rx::ViewModel {
public:
    struct Completions {
        std::optional<VLAutocompleteTextToken> token;
        std::vector<VLAutocompleteItem> items;
        QString cellViewClass;  // of the token's provider
    };

    // deliveryScheduler: where answers arrive (the main thread's event queue by default).
    explicit VLAutocompleteViewModel(rx::SchedulerPtr deliveryScheduler = rx::Scheduler::mainThread());
    ~VLAutocompleteViewModel() override;

    // Registers the provider under a new tag. A pattern that does not compile is logged and the
    // provider is not registered (false).
    bool addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource);
    // Whether the provider object is registered here.
    bool hasAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource) const;
    VLAutocompleteDataSourcePtr dataSourceForTag(const QString &tag) const;
    qsizetype dataSourceCount() const { return qsizetype(registrations.size()); }

    // Every token of the text: for each provider in the order of registration, each match of its
    // pattern in text order.
    std::vector<VLAutocompleteTextToken> tokenize(const QString &text) const;
    // The first token that the selection activates: a selection of characters activates a token
    // it overlaps; a caret activates the token that holds the character before it (none at 0).
    static std::optional<VLAutocompleteTextToken> tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens,
                                                                    qsizetype selectionStart,
                                                                    qsizetype selectionLength);

    // Reported by the view for every change of its text or selection.
    void textOrSelectionChanged(const QString &text, qsizetype selectionStart, qsizetype selectionLength);

    // The answers, on the delivery scheduler: for a token with items, show them; otherwise close.
    rx::Signal<Completions> completions() const { return answers.signal(); }

private:
    struct Registration {
        QString tag;
        QRegularExpression expression;
        VLAutocompleteDataSourcePtr dataSource;
    };
    struct Change {
        std::optional<VLAutocompleteTextToken> token;
        QString query;
        VLAutocompleteDataSourcePtr dataSource;
    };

    const rx::SchedulerPtr delivery;
    std::vector<Registration> registrations;
    rx::Subject<Change> changes;
    rx::Subject<Completions> answers;
    rx::ScopedDisposable pipeline;
};
