#include "VLErrorTranslation.h"

#include "GitEngine/VLCredentialRedaction.h"
#include "GitEngine/VLTask.h"
#include "Localized.h"

#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <vector>

const QString VLErrorTranslationErrorDomain = QStringLiteral("VLErrorTranslationErrorDomain");
const QString VLErrorTranslationIdentifierErrorKey = QStringLiteral("VLErrorTranslationIdentifierErrorKey");
const QString VLErrorTranslationRepositoryNameSignalKey = QStringLiteral("repo_name");
const QString VLErrorTranslationRemoteURLSignalKey = QStringLiteral("remote_url");

namespace {

Error missingKeyError(const char *description, const QString &identifier)
{
    return qrv_errorWithDomain(
        VLErrorTranslationErrorDomain, VLErrorTranslationMissingKeyError,
        {{ErrorLocalizedDescriptionKey, vl::localized(description)},
         {VLErrorTranslationIdentifierErrorKey, identifier.isEmpty() ? QVariant() : QVariant(identifier)}});
}

// How the JSON parser's complaints are reported: the platform's error for data of the wrong format.
Error jsonError(const QString &reason, int offset)
{
    return Error(ErrorCocoaDomain, 3840,
                 {{ErrorLocalizedDescriptionKey,
                   vl::localized("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
                  {ErrorLocalizedFailureReasonKey, reason},
                  {QStringLiteral("NSJSONSerializationErrorIndex"), offset}});
}

QString placeholder(const QString &key)
{
    return QStringLiteral("{{%1}}").arg(key);
}

// The texts a pattern is searched in, in order; absent ones are left out.
std::vector<QString> searchedTexts(const Error &error)
{
    std::vector<QString> texts;
    for (const QString &key : {VLTaskErrorString, VLTaskOutputString}) {
        const QVariant value = error.userInfoValue(key);
        if (!qrv_isNullPlaceholder(value))
            texts.push_back(value.toString());
    }
    if (const QString reason = error.localizedFailureReason(); !reason.isNull())
        texts.push_back(reason);
    texts.push_back(error.localizedDescription());
    return texts;
}

Error translatedError(const Error &error, const QString &identifier, const QString &title, const QString &description)
{
    return qrv_errorByAddingOptionalUserInfo(
        error,
        {{ErrorLocalizedDescriptionKey, vl_stringByRedactingURLCredentials(title)},
         {ErrorLocalizedRecoverySuggestionKey, vl_stringByRedactingURLCredentials(description)},
         {VLErrorTranslationIdentifierErrorKey, identifier}});
}

}  // namespace

size_t qHash(const VLErrorTranslation &translation, size_t seed)
{
    return qHash(translation.errorIdentifier(), seed);
}

std::optional<VLErrorTranslation> VLErrorTranslation::translationWithJSONValue(const QJsonValue &element, Error *error)
{
    auto fail = [error](const Error &failure) -> std::optional<VLErrorTranslation> {
        if (error)
            *error = failure;
        return std::nullopt;
    };
    if (error)
        *error = Error();
    const QJsonObject object = element.toObject();
    const QJsonValue identifierValue = object.value(QStringLiteral("id"));
    const QString identifier = identifierValue.isString() ? identifierValue.toString() : QString();
    if (!element.isObject() || identifier.isEmpty())
        return fail(missingKeyError("Missing error identifier for VLErrorTranslation", QString()));
    if (!object.value(QStringLiteral("title")).isString())
        return fail(missingKeyError("Missing title pattern for VLErrorTranslation", identifier));
    if (!object.value(QStringLiteral("description")).isString())
        return fail(missingKeyError("Missing description pattern for VLErrorTranslation", identifier));

    VLErrorTranslation translation;
    translation.identifier = identifier;
    translation.title = object.value(QStringLiteral("title")).toString();
    translation.descriptionText = object.value(QStringLiteral("description")).toString();
    if (const QJsonValue codeValue = object.value(QStringLiteral("code")); codeValue.isDouble())
        translation.code = codeValue.toInt();
    if (const QJsonValue regexValue = object.value(QStringLiteral("regex")); regexValue.isString()) {
        const QString pattern = regexValue.toString();
        QRegularExpression compiled(pattern, QRegularExpression::MultilineOption);
        if (!compiled.isValid()) {
            VL_LOG(QStringLiteral("Could not parse error translation regex `%1`: %2; the entry \"%3\" is skipped")
                       .arg(pattern, compiled.errorString(), identifier));
            return std::nullopt;
        }
        compiled.optimize();
        translation.expression = compiled;
    }
    return translation;
}

QString VLErrorTranslation::defaultBundlePath()
{
    return QStringLiteral(":/ErrorTranslations");
}

rx::Signal<VLErrorTranslation> VLErrorTranslation::translationsFromTable(const QString &tableName)
{
    return translationsFromTable(tableName, defaultBundlePath());
}

rx::Signal<VLErrorTranslation> VLErrorTranslation::translationsFromTable(const QString &tableName,
                                                                         const QString &bundlePath)
{
    VL_ASSERT(!tableName.isEmpty());
    VL_ASSERT(!bundlePath.isEmpty());
    return rx::Signal<VLErrorTranslation>::create([tableName, bundlePath](
                                                      const rx::SubscriberPtr<VLErrorTranslation> &subscriber) {
               const rx::SchedulerPtr scheduler = rx::Scheduler::create(
                   vl::DispatchPriority::Default, QStringLiteral("VLErrorTranslation.tableLoading"));
               return scheduler->schedule([tableName, bundlePath, subscriber] {
                   QFile file(bundlePath + u'/' + tableName + QStringLiteral(".json"));
                   VL_ASSERT_MSG(file.exists(),
                                 QStringLiteral("Could not find error translation table \"%1\" in bundle %2")
                                     .arg(tableName, bundlePath));
                   const bool opened = file.open(QIODevice::ReadOnly);
                   VL_ASSERT_MSG(opened, QStringLiteral("Could not read %1").arg(file.fileName()));
                   const QByteArray data = file.readAll();
                   if (subscriber->isDisposed())
                       return;
                   QJsonParseError parseError;
                   const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
                   if (parseError.error != QJsonParseError::NoError) {
                       subscriber->sendError(jsonError(parseError.errorString(), parseError.offset));
                       return;
                   }
                   if (!document.isArray()) {
                       subscriber->sendError(jsonError(QStringLiteral("The table's top level is not an array."), 0));
                       return;
                   }
                   for (const QJsonValue &element : document.array()) {
                       if (subscriber->isDisposed())
                           return;
                       Error failure;
                       const std::optional<VLErrorTranslation> translation =
                           translationWithJSONValue(element, &failure);
                       if (!failure.isNull()) {
                           subscriber->sendError(failure);
                           return;
                       }
                       if (translation)
                           subscriber->sendNext(*translation);
                   }
                   subscriber->sendCompleted();
               });
           })
        .setName(QStringLiteral("+translationsFromTable: %1 inBundle: %2").arg(tableName, bundlePath));
}

const QRegularExpression &VLErrorTranslation::captureKeyRegularExpression()
{
    static const QRegularExpression expression = [] {
        QRegularExpression compiled(QStringLiteral(R"(\{\{([0-9]+)\}\})"));
        VL_ASSERT_MSG(
            compiled.isValid(),
            QStringLiteral("Could not create regex for matching capture keys: %1").arg(compiled.errorString()));
        return compiled;
    }();
    return expression;
}

void VLErrorTranslation::replaceCaptureKeysInString(QString &text, const QString &matchedString,
                                                    const QRegularExpressionMatch &match)
{
    VL_ASSERT(match.hasMatch());
    std::vector<QRegularExpressionMatch> occurrences;
    for (auto iterator = captureKeyRegularExpression().globalMatch(text); iterator.hasNext();)
        occurrences.push_back(iterator.next());
    const int rangeCount = match.regularExpression().captureCount() + 1;
    // From last to first, so that each replacement leaves the earlier positions as they were.
    for (auto occurrence = occurrences.rbegin(); occurrence != occurrences.rend(); ++occurrence) {
        bool ok = false;
        const qulonglong group = occurrence->captured(1).toULongLong(&ok);
        if (!ok || group >= qulonglong(rangeCount)) {
            VL_LOG(QStringLiteral("Capture key %1 is out of bounds of capture groups in %2")
                       .arg(occurrence->captured(1), match.captured(0)));
            continue;
        }
        const int start = int(match.capturedStart(int(group)));
        const QString replacement = start < 0 ? QString() : matchedString.mid(start, match.capturedLength(int(group)));
        text.replace(occurrence->capturedStart(0), occurrence->capturedLength(0), replacement);
    }
}

rx::Signal<Error> VLErrorTranslation::matchError(const Error &error,
                                                 const QMap<QString, rx::Signal<QVariant>> &replacements) const
{
    VL_ASSERT(!error.isNull());
    if (code && error.code() != *code)
        return rx::Signal<Error>::empty();

    QString filledTitle = title;
    QString filledDescription = descriptionText;
    if (expression) {
        bool matched = false;
        for (const QString &text : searchedTexts(error)) {
            const QRegularExpressionMatch match = expression->match(text);
            if (!match.hasMatch())
                continue;
            replaceCaptureKeysInString(filledTitle, text, match);
            replaceCaptureKeysInString(filledDescription, text, match);
            matched = true;
            break;
        }
        if (!matched)
            return rx::Signal<Error>::empty();
    }

    QStringList usedKeys;
    for (auto entry = replacements.cbegin(); entry != replacements.cend(); ++entry) {
        const QString key = placeholder(entry.key());
        if (filledTitle.contains(key) || filledDescription.contains(key))
            usedKeys.append(entry.key());
    }
    const QString entryIdentifier = identifier;
    if (usedKeys.isEmpty())
        return rx::Signal<Error>::just(translatedError(error, entryIdentifier, filledTitle, filledDescription));

    // Both texts are changed only on this scheduler, so the named values can arrive in any order.
    struct Texts {
        QString title;
        QString description;
    };
    auto texts = std::make_shared<Texts>(Texts{filledTitle, filledDescription});
    const rx::SchedulerPtr scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLErrorTranslation.matching"));
    std::vector<rx::Signal<rx::Unit>> fills;
    for (const QString &key : usedKeys) {
        fills.push_back(replacements.value(key)
                            .filter([](const QVariant &value) {
                                return !qrv_isNullPlaceholder(value) && !value.toString().isNull();
                            })
                            .map([](const QVariant &value) { return value.toString(); })
                            .take(1)
                            .deliverOn(scheduler)
                            .doNext([texts, key](const QString &value) {
                                texts->title.replace(placeholder(key), value);
                                texts->description.replace(placeholder(key), value);
                            })
                            .asUnit());
    }
    return rx::merge(std::move(fills))
        .then([error, entryIdentifier, texts] {
            return rx::Signal<Error>::just(translatedError(error, entryIdentifier, texts->title, texts->description));
        })
        .setName(QStringLiteral("%1 -matchError: %2").arg(entryIdentifier, qrv_description(error)))
        .replay();
}
