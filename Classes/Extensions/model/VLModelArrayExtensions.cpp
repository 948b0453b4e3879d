/*
 * Turns archived dictionaries back into models. Each list element loses its version entry, becomes
 * a JSON object and goes through Model::fromJSON; vl_arrayWithModels drives these steps and skips
 * the elements that fail.
 */
#include "VLModelArrayExtensions.h"

#include "ModelClass.h"

#include <QJsonObject>

const QString VLModelVersionKey = QStringLiteral("$version");

std::optional<qint64> vl_modelVersionOfArchivedDictionary(const QVariantMap &dictionary)
{
    const QVariant version = dictionary.value(VLModelVersionKey);
    // Chosen by the stored type, not by conversion, so the text "1" gives no version.
    switch (version.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return version.toLongLong();
    case QMetaType::Double: {
        const double number = version.toDouble();
        // 2.0 survives the round trip through qint64; 2.5 becomes 2, differs and gives none.
        if (number == double(qint64(number)))
            return qint64(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariantMap> vl_dictionaryValueFromArchivedExternalRepresentation(const QVariant &element)
{
    // toMap() would answer an empty map for a number or a text, which would then pass as a
    // dictionary without values.
    if (element.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap values = element.toMap();
    values.remove(VLModelVersionKey);
    return values;
}

QList<ModelPtr> vl_arrayWithModelsOfClass(const QVariantList &array, const ModelClass &modelClass,
                                          const ModelDecodingContext &context)
{
    return vl_arrayWithModels<ModelPtr>(array, modelClass.name(), vl_dictionaryValueFromArchivedExternalRepresentation,
                                        [&modelClass, &context](const QVariantMap &values, Error *error) {
                                            return Model::fromJSON(modelClass, QJsonObject::fromVariantMap(values),
                                                                   context, error);
                                        });
}
