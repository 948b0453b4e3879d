/*
 * Merges named signals into one signal of dictionaries, and cuts a stream of byte pieces into
 * lines. The merging pairs each value with its key before combining, so the final step can build
 * the map from the pairs alone. The line reader turns each piece into an inner signal of lines and
 * joins these in order.
 */
#include "VLSignalExtensions.h"

#include "Extensions/VLStringExtensions.h"

#include <utility>
#include <vector>

rx::Signal<QVariantMap> vl_combineSignalsInDictionary(const QMap<QString, rx::Signal<QVariant>> &signals)
{
    using Pair = std::pair<QString, QVariant>;
    std::vector<rx::Signal<Pair>> members;
    members.reserve(size_t(signals.size()));
    for (auto entry = signals.begin(); entry != signals.end(); ++entry) {
        const QString key = entry.key();
        // The invalid first value lets the combination send before every member has sent
        // something. Repeats are dropped after it is added, so a member that itself starts with an
        // invalid value causes no second, equal dictionary.
        const rx::Signal<QVariant> values = entry.value().startWith(QVariant()).distinctUntilChanged();
        members.push_back(rx::combineLatest(rx::Signal<QString>::just(key), values)
                              .map([](const std::tuple<QString, QVariant> &pair) {
                                  return Pair(std::get<0>(pair), std::get<1>(pair));
                              }));
    }
    return rx::combineLatest(std::move(members)).map([](const std::vector<Pair> &pairs) {
        QVariantMap dictionary;
        for (const auto &[key, value] : pairs) {
            // With "a" at 1 and "b" still invalid, the dictionary holds "a" only.
            if (!key.isNull() && value.isValid())
                dictionary.insert(key, value);
        }
        return dictionary;
    });
}

namespace {

// Narrower than the newline test used for trimming strings: VT, FF and NEL do not end a line here.
bool isLineTerminator(QChar character)
{
    const char16_t code = character.unicode();
    return code == u'\n' || code == u'\r' || code == 0x2028 || code == 0x2029;
}

// Sends the lines of the text in order, each without its terminator, and completes. The walk runs
// inside the subscription.
rx::Signal<QString> VLEnumerateLinesInString(const QString &text)
{
    return rx::Signal<QString>::create([text](const rx::SubscriberPtr<QString> &subscriber) {
        qsizetype start = 0;
        const qsizetype length = text.size();
        while (start < length) {
            qsizetype end = start;
            while (end < length && !isLineTerminator(text.at(end)))
                ++end;
            subscriber->sendNext(text.mid(start, end - start));
            // Steps over the LF of a CR LF pair, which would otherwise give an extra empty line.
            // In "a\r\nb", end moves from 1 to 2 and the next line starts at 3.
            if (end < length && text.at(end) == u'\r' && end + 1 < length && text.at(end + 1) == u'\n')
                ++end;
            start = end + 1;
        }
        subscriber->sendCompleted();
        return rx::Disposable();
    });
}

}  // namespace

rx::Signal<QString> vl_nonEmptyLinesFromData(const rx::Signal<QByteArray> &data)
{
    return data.map([](const QByteArray &bytes) { return VLEnumerateLinesInString(stringFromData(bytes)); })
        .concat()
        .filter([](const QString &line) { return !line.isEmpty(); });
}
