#pragma once

#include "Reactive/Signal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <mutex>

class Hunspell;
class QStringDecoder;
class QStringEncoder;

// Checks the spelling of words against a hunspell dictionary of the system ("en_US.aff" and
// "en_US.dic" in a hunspell folder). There is no spelling service on this platform, so the
// commit composer underlines misspelt words with this checker. A checker exists only when a
// dictionary was found and read; without one nothing is checked and nothing is reported as wrong.
// Reading a dictionary takes about a tenth of a second: `sharedChecker()` does it once, on a
// background thread. Every operation may be called from any thread.
class SpellChecker {
public:
    // A misspelt word in a text: its start and length in UTF-16 units.
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };

    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // Reads the dictionary for the locale name ("de_DE") from the folders: the exact name first,
    // then another dictionary of the same language, then "en_US". None when no dictionary is there
    // or its encoding is unknown. Reads the disk: never on the main thread.
    static std::shared_ptr<const SpellChecker> load(const QString &localeName,
                                                    const QStringList &folders = systemDictionaryFolders());
    // The dictionary base path ("/usr/share/hunspell/en_US") that `load` would read; empty for none.
    static QString dictionaryPath(const QString &localeName, const QStringList &folders);
    // The hunspell and myspell folders under the system's and the user's data folders.
    static QStringList systemDictionaryFolders();
    // The checker for the user's locale, read once per run on a background thread and delivered on
    // the main thread; null when there is no dictionary. Each subscriber gets the one value.
    static rx::Signal<std::shared_ptr<const SpellChecker>> sharedChecker();

    // The dictionary's name, such as "en_US".
    const QString &language() const { return dictionaryLanguage; }
    // Whether the dictionary knows the word (in any of the case forms it allows).
    bool isCorrect(QStringView word) const;
    // The words of the text that the dictionary does not know, in order. Names are not prose and
    // are not checked: words with a capital inside ("setUp"), and words in a run of characters
    // (between white space) that has digits, "_", "/" or a "." inside, or starts with "@", ":" or
    // "#" (file names, versions, paths, addresses, mentions, emoji abbreviations, issues).
    QList<Range> misspelledRanges(QStringView text) const;

private:
    SpellChecker(QString language, std::unique_ptr<Hunspell> hunspell, std::unique_ptr<QStringEncoder> encoder);

    const QString dictionaryLanguage;
    mutable std::mutex mutex;  // hunspell keeps scratch state while it checks
    const std::unique_ptr<Hunspell> engine;
    const std::unique_ptr<QStringEncoder> encode;
};
