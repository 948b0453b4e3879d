#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <optional>

// One entry of an error-translation table: it recognises one kind of git failure by an optional
// error code and a regular expression over the error's texts, and gives the user a title and a
// description for it. Titles and descriptions may quote the match ("{{1}}" is capture group 1,
// "{{0}}" the whole match) and named values ("{{repo_name}}", "{{remote_url}}") that the caller
// supplies as signals, fetched only when a matching entry uses them.
//
// Tables are JSON files, an array of objects with "id", "code", "regex", "title" and "description"
// (other keys are ignored; "sample" holds the message an entry was written from). The program's
// three tables, "libgit2-errors", "wrapper-errors" and "git-errors", are compiled into the program
// as resources. Entries are immutable values and may be matched from any thread.
class VLErrorTranslation {
public:
    // Builds an entry from one element of a table. An element that is not an object, or lacks its
    // identifier, title or description, gives no entry and an error of VLErrorTranslationErrorDomain.
    // An element whose "regex" does not compile gives no entry and no error: it is skipped, with a
    // log line, so that it can never translate errors it was not written for.
    static std::optional<VLErrorTranslation> translationWithJSONValue(const QJsonValue &element, Error *error);

    QString errorIdentifier() const { return identifier; }
    // When present, only errors with exactly this code match.
    std::optional<int> errorCode() const { return code; }
    // Compiled with "^" and "$" matching at every line; when absent, every error (of the code) matches.
    std::optional<QRegularExpression> regularExpression() const { return expression; }
    QString titlePattern() const { return title; }
    QString descriptionPattern() const { return descriptionText; }

    // Entries are equal when their identifiers are.
    bool operator==(const VLErrorTranslation &other) const { return identifier == other.identifier; }
    bool operator!=(const VLErrorTranslation &other) const { return !(*this == other); }

    // The entries of the named table in the program's resources, in file order, then completion.
    static rx::Signal<VLErrorTranslation> translationsFromTable(const QString &tableName);
    // The same from "<bundlePath>/<tableName>.json". Every subscription loads the file anew, on a
    // background scheduler of its own. Bad JSON or an invalid element ends the signal with its
    // error after the entries before it. A missing or unreadable table is a programming error.
    static rx::Signal<VLErrorTranslation> translationsFromTable(const QString &tableName, const QString &bundlePath);
    // Where the program's tables are.
    static QString defaultBundlePath();

    // Sends the translated error and completes when this entry applies to the error, or completes
    // without a value. The pattern is searched in the error's standard error text, standard output
    // text, failure reason and description, in that order; the first text that matches gives the
    // captures. The translated error is the given one with the filled title as its description,
    // the filled description as its recovery suggestion, this entry's identifier under
    // VLErrorTranslationIdentifierErrorKey and the given error as its underlying error. Named values
    // are filled on a background scheduler; the work starts at once and its result is replayed to
    // every subscriber. A replacement signal that fails fails the result; one that sends no value
    // leaves its placeholder as it is. URL credentials in the filled texts are redacted.
    rx::Signal<Error> matchError(const Error &error, const QMap<QString, rx::Signal<QVariant>> &replacements) const;

    // Replaces, in the text, every "{{N}}" with capture group N of the match made on the matched
    // string (the empty string when the group took no part). A placeholder beyond the match's groups
    // stays and is logged.
    static void replaceCaptureKeysInString(QString &text, const QString &matchedString,
                                           const QRegularExpressionMatch &match);
    // "\{\{([0-9]+)\}\}", shared and read-only.
    static const QRegularExpression &captureKeyRegularExpression();

private:
    VLErrorTranslation() = default;

    QString identifier;
    std::optional<int> code;
    std::optional<QRegularExpression> expression;
    QString title;
    QString descriptionText;
};

size_t qHash(const VLErrorTranslation &translation, size_t seed = 0);

extern const QString VLErrorTranslationErrorDomain;  // "VLErrorTranslationErrorDomain"
enum VLErrorTranslationErrorCode { VLErrorTranslationMissingKeyError = 1 };
// User-information key of the entry's identifier, in invalid-entry errors and in translated errors.
extern const QString VLErrorTranslationIdentifierErrorKey;  // "VLErrorTranslationIdentifierErrorKey"
// Replacement keys the repository passes: its local name and its default remote's URL.
extern const QString VLErrorTranslationRepositoryNameSignalKey;  // "repo_name"
extern const QString VLErrorTranslationRemoteURLSignalKey;       // "remote_url"
