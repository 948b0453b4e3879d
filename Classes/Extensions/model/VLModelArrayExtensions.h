#pragma once

#include "Error.h"
#include "Log.h"
#include "Model.h"

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ModelClass;

// Restoring lists of model objects from the archived form that earlier versions of the program
// wrote: each element a dictionary of the model's values under their JSON keys, with the
// model-version entry. Elements that cannot be restored are logged and left out.

// The model-version entry that the model library writes into every archived form of a model.
extern const QString VLModelVersionKey;  // "$version"

// The model-version entry of an archived dictionary; none when absent or not a whole number.
std::optional<qint64> vl_modelVersionOfArchivedDictionary(const QVariantMap &dictionary);

// The general form: for each element in order, dictionaryValue turns it into a dictionary of
// values (none: "Error decoding" is logged), and create builds the object from them (none:
// "Error initializing" is logged with its error). The objects in order; empty when none was built.
template <class T>
QList<T> vl_arrayWithModels(const QVariantList &array, const QString &className,
                            const std::function<std::optional<QVariantMap>(const QVariant &element)> &dictionaryValue,
                            const std::function<T(const QVariantMap &values, Error *error)> &create)
{
    QList<T> models;
    models.reserve(array.size());
    for (const QVariant &element : array) {
        const std::optional<QVariantMap> values = dictionaryValue(element);
        if (!values) {
            VL_LOG(QStringLiteral("Error decoding %1: %2")
                       .arg(className,
                            QString::fromUtf8(
                                QJsonDocument::fromVariant(QVariantList{element}).toJson(QJsonDocument::Compact))));
            continue;
        }
        Error error;
        T model = create(*values, &error);
        if (!model) {
            VL_LOG(QStringLiteral("Error initializing %1 from dictionary %2: %3")
                       .arg(className,
                            QString::fromUtf8(QJsonDocument::fromVariant(*values).toJson(QJsonDocument::Compact)),
                            error.localizedFailureReason()));
            continue;
        }
        models.append(std::move(model));
    }
    return models;
}

// Models of the class from the archived dictionaries of an earlier version (version 0), read as the
// service's JSON of the class, with the decoding context's server.
QList<ModelPtr> vl_arrayWithModelsOfClass(const QVariantList &array, const ModelClass &modelClass,
                                          const ModelDecodingContext &context = {});

template <class M>
QList<std::shared_ptr<M>> vl_arrayWithModelsOfClass(const QVariantList &array, const ModelDecodingContext &context = {})
{
    QList<std::shared_ptr<M>> models;
    for (const ModelPtr &model : vl_arrayWithModelsOfClass(array, M::staticModelClass(), context))
        models.append(std::static_pointer_cast<M>(model));
    return models;
}

// The dictionary of values that an archived dictionary of version 0 holds: the dictionary without
// its model-version entry; none when the element is not a dictionary.
std::optional<QVariantMap> vl_dictionaryValueFromArchivedExternalRepresentation(const QVariant &element);
