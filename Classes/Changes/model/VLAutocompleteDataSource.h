#pragma once

#include "Reactive/Signal.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <memory>

// One completion offered for a token: the text that replaces the token (the trigger character
// included, without the space that follows it) and what its row shows (a service user, a cached
// issue, an emoji). Two items are equal when both their texts and their represented objects are.
class VLAutocompleteItem {
public:
    // Without a text, the represented object's description is the text.
    explicit VLAutocompleteItem(QVariant representedObject, QString autocompleteString = QString());

    const QVariant &representedObject() const { return object; }
    const QString &autocompleteString() const { return text; }

    bool operator==(const VLAutocompleteItem &other) const { return text == other.text && object == other.object; }
    bool operator!=(const VLAutocompleteItem &other) const { return !(*this == other); }

private:
    QVariant object;
    QString text;
};

size_t qHash(const VLAutocompleteItem &item, size_t seed = 0);

// Where a completing token lies in a text: from its trigger character to the end of the typed word,
// in UTF-16 units, and the tag under which the provider whose pattern matched is registered.
struct VLAutocompleteTextToken {
    qsizetype location = 0;
    qsizetype length = 0;
    QString tag;

    qsizetype end() const { return location + length; }
    bool operator==(const VLAutocompleteTextToken &) const = default;
};

size_t qHash(const VLAutocompleteTextToken &token, size_t seed = 0);

// A completion provider: its trigger pattern, the row cell that shows its items and its
// completions for what was typed after the trigger character.
class VLAutocompleteDataSource {
public:
    virtual ~VLAutocompleteDataSource() = default;

    // The trigger pattern, compiled without regard to case. Capture group 2 is the trigger
    // character, group 3 the typed word (it may take no part in a match); the token covers both.
    virtual QString regexPattern() const = 0;
    // The name of the row cell that shows this provider's items.
    virtual QString cellViewClass() const = 0;
    // The completions of the typed word (the token without its trigger character; may be empty),
    // one value per item in the order shown, then completion. May send on any thread.
    virtual rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const = 0;
};

using VLAutocompleteDataSourcePtr = std::shared_ptr<const VLAutocompleteDataSource>;
