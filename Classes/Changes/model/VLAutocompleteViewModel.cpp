/*
 * Finds the token at the caret and turns it into a stream of completion lists.
 * textOrSelectionChanged tokenizes the text, picks the active token and sends it, with its
 * provider and typed word, into changes. The pipeline set up in the constructor drops repeated
 * tokens, asks the provider and forwards its answer to answers. Tags link the steps: tokenize
 * stamps each token with its registration's tag, and dataSourceForTag leads back to the provider.
 */
#include "VLAutocompleteViewModel.h"

#include "Extensions/VLStringExtensions.h"
#include "Log.h"

#include <QRegularExpressionMatchIterator>

#include <algorithm>

VLAutocompleteViewModel::VLAutocompleteViewModel(rx::SchedulerPtr deliveryScheduler)
    : delivery(std::move(deliveryScheduler))
{
    VL_ASSERT(delivery != nullptr);
    // The pipeline's lambdas capture copies of the subject and the scheduler instead of this, so
    // they do not reach into the engine.
    const rx::Subject<Completions> out = answers;
    const rx::SchedulerPtr scheduler = delivery;
    const auto ask = [scheduler](const Change &change) -> rx::Signal<Completions> {
        // Having no token is an answer too: it takes the same route through the scheduler, and the
        // empty list closes what is shown.
        if (!change.token || !change.dataSource)
            return rx::Signal<Completions>::just(Completions{}).deliverOn(scheduler);
        // Token and cell name are taken from the change that made the request, so the answer
        // describes that token and not whichever is active when it arrives.
        const VLAutocompleteTextToken token = *change.token;
        const QString cellViewClass = change.dataSource->cellViewClass();
        return change.dataSource->completionsForString(change.query)
            .collect()
            .map([token, cellViewClass](const std::vector<VLAutocompleteItem> &items) {
                return Completions{token, items, cellViewClass};
            })
            // A failed request closes the list; the next token asks again.
            .catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Completion request failed: %1").arg(error.localizedDescription()));
                return rx::Signal<Completions>::just(Completions{});
            })
            .deliverOn(scheduler);
    };
    // Moving the caret inside "@al" gives an equal token and no new request; typing another letter
    // changes its length from 3 to 4 and asks again. switchMap drops the running request, also
    // when the new change has no token. Errors are caught inside ask, since one that got out here
    // would end the pipeline for good.
    pipeline.reset(changes.signal()
                       .distinctUntilChanged([](const Change &a, const Change &b) { return a.token == b.token; })
                       .switchMap(ask)
                       .subscribeNext([out](const Completions &completions) { out.sendNext(completions); }));
}

VLAutocompleteViewModel::~VLAutocompleteViewModel() = default;

bool VLAutocompleteViewModel::addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource)
{
    VL_ASSERT_MSG(dataSource != nullptr, QStringLiteral("Invalid parameter not satisfying: dataSource != nil"));
    const QString pattern = dataSource->regexPattern();
    VL_ASSERT_MSG(!pattern.isEmpty(),
                  QStringLiteral("%1 must provide a non-nil regex pattern.")
                      .arg(QString::fromLatin1(typeid(*dataSource).name())));
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        VL_LOG(QStringLiteral("Failed to initialise regex %1. Error: %2").arg(pattern, expression.errorString()));
        return false;
    }
    // The tag is new for each call, so a provider added twice has two registrations and yields its
    // tokens twice.
    registrations.push_back({UUIDString(), std::move(expression), dataSource});
    return true;
}

bool VLAutocompleteViewModel::hasAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource) const
{
    return std::any_of(registrations.cbegin(), registrations.cend(),
                       [&](const Registration &registration) { return registration.dataSource == dataSource; });
}

VLAutocompleteDataSourcePtr VLAutocompleteViewModel::dataSourceForTag(const QString &tag) const
{
    for (const Registration &registration : registrations) {
        if (registration.tag == tag)
            return registration.dataSource;
    }
    return nullptr;
}

std::vector<VLAutocompleteTextToken> VLAutocompleteViewModel::tokenize(const QString &text) const
{
    std::vector<VLAutocompleteTextToken> tokens;
    for (const Registration &registration : registrations) {
        QRegularExpressionMatchIterator matches = registration.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // A group that took no part in the match starts at -1; without a trigger character
            // there is no token. In "hi @al" the username pattern matches from the space at 2, but
            // group 2 starts at 3, so the token is location 3, length 1 + 2 = 3.
            if (match.capturedStart(2) < 0)
                continue;
            // A group that took no part counts 0.
            const qsizetype word = match.capturedStart(3) < 0 ? 0 : match.capturedLength(3);
            tokens.push_back({match.capturedStart(2), match.capturedLength(2) + word, registration.tag});
        }
    }
    return tokens;
}

std::optional<VLAutocompleteTextToken>
VLAutocompleteViewModel::tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens, qsizetype selectionStart,
                                           qsizetype selectionLength)
{
    // Tokens come in registration order, so where two providers' tokens overlap the earlier
    // provider wins. For a token from 3 to 6, a caret at 6 looks at character 5 and activates it,
    // while a caret at 3 looks at character 2 and does not. A selection from 5 to 8 overlaps it,
    // since 5 < 6; one starting at 6 does not.
    for (const VLAutocompleteTextToken &token : tokens) {
        if (selectionLength > 0) {
            if (std::max(token.location, selectionStart) < std::min(token.end(), selectionStart + selectionLength))
                return token;
        } else if (selectionStart > 0) {
            if (token.location <= selectionStart - 1 && selectionStart - 1 < token.end())
                return token;
        }
    }
    return std::nullopt;
}

void VLAutocompleteViewModel::textOrSelectionChanged(const QString &text, qsizetype selectionStart,
                                                     qsizetype selectionLength)
{
    Change change;
    change.token = tokenForSelection(tokenize(text), selectionStart, selectionLength);
    // The + 1 and - 1 rely on a trigger of one UTF-16 unit: the token 3, 3 in "hi @al" gives
    // mid(4, 2), "al". A provider with a longer trigger would find the rest of it in its query.
    if (change.token) {
        change.dataSource = dataSourceForTag(change.token->tag);
        // The typed word: the token without its trigger character.
        change.query = text.mid(change.token->location + 1, change.token->length - 1);
    }
    // Sent without a token as well, because that is how the list learns to close.
    changes.sendNext(change);
}
