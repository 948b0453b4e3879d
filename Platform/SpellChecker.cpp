/*
 * Finds misspelled words in prose with a Hunspell dictionary chosen for the locale. Loading walks
 * a ranked list of dictionary files and takes the first whose encoding has a converter; the shared
 * checker does this on a low-priority scheduler and delivers the result on the main thread.
 * Checking cuts the text at word boundaries, drops pieces that look like names or identifiers, and
 * asks the dictionary about the rest. The engine and the encoder are shared state, so each lookup
 * holds the mutex.
 */
#include "SpellChecker.h"

#include "Log.h"
#include "Reactive/Scheduler.h"
#include "Reactive/Subject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <hunspell.hxx>

namespace {

const QString fallbackLanguage = QStringLiteral("en_US");

// Hunspell needs the pair: the affix rules and the word list.
bool hasDictionary(const QString &basePath)
{
    return QFileInfo::exists(basePath + QStringLiteral(".aff")) && QFileInfo::exists(basePath + QStringLiteral(".dic"));
}

// The dictionary files to try for the locale, best first.
QStringList candidatePaths(const QString &localeName, const QStringList &folders)
{
    // For "de_AT" the order is de_AT from any folder, then other German dictionaries such as
    // de_DE, then en_US. An exact match in a later folder thus beats a mere language match in an
    // earlier one.
    QStringList candidates;
    auto add = [&candidates](const QString &path) {
        // The passes overlap: the language pass finds an exact match again, and for an English
        // locale the fallback may be listed already. The first, better place is kept.
        if (!candidates.contains(path))
            candidates.append(path);
    };
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    for (const QString &folder : folders)
        if (!localeName.isEmpty() && hasDictionary(folder + QLatin1Char('/') + localeName))
            add(folder + QLatin1Char('/') + localeName);
    // The "C" locale names no language, so no language pass is made for it.
    if (!language.isEmpty() && language != QLatin1String("C")) {
        for (const QString &folder : folders) {
            const QStringList dictionaries =
                QDir(folder).entryList({language + QStringLiteral("_*.dic")}, QDir::Files, QDir::Name);
            for (const QString &file : dictionaries) {
                const QString base = folder + QLatin1Char('/') + QFileInfo(file).completeBaseName();
                if (hasDictionary(base))
                    add(base);
            }
        }
    }
    for (const QString &folder : folders)
        if (hasDictionary(folder + QLatin1Char('/') + fallbackLanguage))
            add(folder + QLatin1Char('/') + fallbackLanguage);
    return candidates;
}

// Hunspell names its encodings "ISO8859-1", the converters "ISO-8859-1".
std::unique_ptr<QStringEncoder> encoderFor(const std::string &dictionaryEncoding)
{
    QString name = QString::fromStdString(dictionaryEncoding).trimmed();
    // "ISO8859-15" becomes "ISO-8859-15"; names such as "UTF-8" pass unchanged.
    if (name.startsWith(QLatin1String("ISO8859"), Qt::CaseInsensitive))
        name.insert(3, QLatin1Char('-'));
    auto encoder = std::make_unique<QStringEncoder>(name.toLatin1().constData());
    return encoder->isValid() ? std::move(encoder) : nullptr;
}

bool isCapital(QChar character)
{
    return character.isUpper() || character.isTitleCase();
}

// The run of characters between white space around a word, such as "README.md" or "@monalisa".
QStringView tokenAround(QStringView text, qsizetype start, qsizetype end)
{
    // In "ask @team" the word "team" covers 5 to 9; start moves back to 4, and the token becomes
    // "@team", whose sign the word alone does not show.
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return text.mid(start, end - start);
}

// Names, identifiers, file names and addresses that happen to stand in prose; the dictionary
// cannot judge them.
bool isProseToken(QStringView token)
{
    const QChar first = token.isEmpty() ? QChar() : token.front();
    if (first == QLatin1Char('@') || first == QLatin1Char(':') || first == QLatin1Char('#'))
        return false;
    for (qsizetype index = 0; index < token.size(); ++index) {
        const QChar character = token[index];
        if (character.isDigit() || character == QLatin1Char('_') || character == QLatin1Char('/'))
            return false;
        // A full stop counts only with a letter or digit right after it: "README.md" is rejected,
        // while "done." at the end of a sentence stays prose.
        if (character == QLatin1Char('.') && index + 1 < token.size() && token[index + 1].isLetterOrNumber())
            return false;
    }
    return true;
}

// A word written all in capitals or with at most its first letter a capital; "setUp" is a name.
bool isProseWord(QStringView word)
{
    bool hasLetter = false;
    bool allCapitals = true;
    bool capitalInside = false;
    for (qsizetype index = 0; index < word.size(); ++index) {
        if (!word[index].isLetter())
            continue;
        const bool capital = isCapital(word[index]);
        // hasLetter must still describe the letters before this one, or a leading capital would
        // count as inside. "Hello" passes, "NASA" passes as all capitals, and "setUp" fails on its
        // U.
        capitalInside = capitalInside || (hasLetter && capital);
        allCapitals = allCapitals && capital;
        hasLetter = true;
    }
    // Pieces without a letter, such as spaces, punctuation and numbers, are not words to check.
    return hasLetter && (allCapitals || !capitalInside);
}

}  // namespace

SpellChecker::SpellChecker(QString language, std::unique_ptr<Hunspell> hunspell,
                           std::unique_ptr<QStringEncoder> encoder)
    : dictionaryLanguage(std::move(language)), engine(std::move(hunspell)), encode(std::move(encoder))
{}

// Defined where Hunspell is a complete type, which deleting it through the unique_ptr needs.
SpellChecker::~SpellChecker() = default;

QStringList SpellChecker::systemDictionaryFolders()
{
    QStringList folders;
    // The order matters: among equal matches the dictionary in the earlier folder wins.
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        for (const char *name : {"hunspell", "myspell", "myspell/dicts"})
            folders.append(QDir(data).filePath(QString::fromLatin1(name)));
    return folders;
}

// Returns the path without a suffix, or a null string when nothing is found. load() may settle on
// a later candidate if this one's encoding is unknown.
QString SpellChecker::dictionaryPath(const QString &localeName, const QStringList &folders)
{
    const QStringList candidates = candidatePaths(localeName, folders);
    return candidates.isEmpty() ? QString() : candidates.first();
}

std::shared_ptr<const SpellChecker> SpellChecker::load(const QString &localeName, const QStringList &folders)
{
    for (const QString &base : candidatePaths(localeName, folders)) {
        const QByteArray affix = QFile::encodeName(base + QStringLiteral(".aff"));
        const QByteArray words = QFile::encodeName(base + QStringLiteral(".dic"));
        auto hunspell = std::make_unique<Hunspell>(affix.constData(), words.constData());
        auto encoder = encoderFor(hunspell->get_dict_encoding());
        if (!encoder) {
            VL_LOG(QStringLiteral("Spelling: the dictionary %1 uses the unknown encoding %2")
                       .arg(base, QString::fromStdString(hunspell->get_dict_encoding())));
            // An unusable encoding costs just this candidate; the next one, perhaps of another
            // language, is tried.
            continue;
        }
        // The checker is named after the dictionary file really used, which can differ from the
        // requested locale.
        return std::shared_ptr<const SpellChecker>(
            new SpellChecker(QFileInfo(base).fileName(), std::move(hunspell), std::move(encoder)));
    }
    return nullptr;
}

rx::Signal<std::shared_ptr<const SpellChecker>> SpellChecker::sharedChecker()
{
    using CheckerPtr = std::shared_ptr<const SpellChecker>;
    // Made once and kept for the process, so that no scheduler outlives the dispatch layer at exit.
    static const rx::Signal<CheckerPtr> *const shared = new rx::Signal<CheckerPtr>(
        rx::Signal<CheckerPtr>::create([](const rx::SubscriberPtr<CheckerPtr> &subscriber) {
            const QString locale = QLocale::system().name();
            const CheckerPtr checker = load(locale);
            if (!checker)
                VL_LOG(QStringLiteral("Spelling: no dictionary for %1 or %2; spelling is not checked")
                           .arg(locale, fallbackLanguage));
            // A missing dictionary is sent as a null checker and not as an error, so subscribers
            // must test the pointer.
            subscriber->sendNext(checker);
            subscriber->sendCompleted();
            // Loading has finished by now, so there is nothing left to cancel.
            return rx::Disposable();
        })
            .subscribeOn(rx::Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("vantrel.spelling")))
            .deliverOn(rx::Scheduler::mainThread())
            .replayLazily());
    return *shared;
}

bool SpellChecker::isCorrect(QStringView word) const
{
    // Encoding and looking up both work on objects shared by all callers of this const method, so
    // they run under one lock.
    std::lock_guard lock(mutex);
    // Storing into a QByteArray carries out the conversion here; hasError() below tells nothing
    // about the word before that.
    const QByteArray encoded = encode->encode(word);
    if (encode->hasError()) {
        // The error would otherwise stick in the encoder and fail the next word too.
        encode->resetState();
        return false;  // a character the dictionary's alphabet lacks: no word of it holds that
    }
    return engine->spell(std::string(encoded.constData(), size_t(encoded.size())));
}

QList<SpellChecker::Range> SpellChecker::misspelledRanges(QStringView text) const
{
    QList<Range> ranges;
    // The finder reads the caller's characters in place, so the text must outlive this call.
    // Positions count UTF-16 units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), int(text.size()));
    qsizetype start = finder.position();
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QStringView word = text.mid(start, end - start);
        // The cheap tests come first, so the lock and the dictionary lookup are spent on plain
        // words alone. In "a teh b" the piece from 2 to 5 fails the lookup and gives the range {2,
        // 3}.
        if (isProseWord(word) && isProseToken(tokenAround(text, start, end)) && !isCorrect(word))
            ranges.append({start, end - start});
        // Moves on for skipped pieces too, since the gaps between words are pieces of their own.
        start = end;
    }
    return ranges;
}
