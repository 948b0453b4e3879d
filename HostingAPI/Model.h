#pragma once

#include "APIServer.h"
#include "Error.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <memory>

class Model;
class ModelClass;
using ModelPtr = std::shared_ptr<Model>;

// Errors of reading models from JSON or from archives.
extern const QString ModelErrorDomain;        // "ModelErrorDomain"
extern const QString ModelErrorClassNameKey;  // the class being read
extern const QString ModelErrorKeyPathKey;    // the JSON key path or archive key that failed
enum ModelErrorCode {
    ModelErrorJSONDecodingFailed = 1,     // a missing field, a wrong type, an unusable value
    ModelErrorArchiveDecodingFailed = 2,  // an unknown class, a newer version, a wrong type
};

// What JSON decoding needs beyond the JSON itself: the server the answer came from, which every
// hosting-service object records.
struct ModelDecodingContext {
    APIServer server;
};

// The base of every model object: a set of named properties, declared once per class in its
// ModelClass, from which come
// - value equality (hasEqualValues: same class, every property equal),
// - copying (copy: a new object of the same class with the same property values; nested models are
//   shared, as in any shallow copy),
// - merging (mergeValuesFromModel: takes the other model's values, except those it lacks),
// - archiving into a QVariantMap keyed by property name, with the class name under "$class" and
//   the class's version under "$version", so that a property-list store can write it,
// - JSON mapping, each property from a key path of the JSON object ("owner.login").
//
// Reading JSON or an archive either gives a complete object or fails with an error naming the
// class and the key: never a half-filled object. Models are not synchronised: share one across
// threads only while nobody changes it (change a copy, then hand the copy on).
class Model {
public:
    virtual ~Model() = default;

    virtual const ModelClass &modelClass() const = 0;

    ModelPtr copy() const;
    template <class M>
    std::shared_ptr<M> copyAs() const
    {
        return std::static_pointer_cast<M>(copy());
    }

    // Same class and every property equal (nested models by their values).
    bool hasEqualValues(const Model &other) const;
    // The equality a class chooses for identity; the plain model's is hasEqualValues.
    virtual bool isEqual(const Model &other) const;
    // Agrees with isEqual.
    virtual size_t hashValue() const;

    // Takes each value of the other model, which must be of this class or a subclass, except
    // values the other model lacks; a class may merge a property its own way.
    void mergeValuesFromModel(const Model &other);

    QVariantMap archive() const;
    // The model an archive describes, of the expected class or a subclass of it (any class when
    // none is given); null with an error of ModelErrorDomain otherwise.
    static ModelPtr unarchive(const QVariant &archive, const ModelClass *expectedClass = nullptr,
                              Error *error = nullptr);
    template <class M>
    static std::shared_ptr<M> unarchive(const QVariant &archive, Error *error = nullptr)
    {
        return std::static_pointer_cast<M>(unarchive(archive, &M::staticModelClass(), error));
    }

    QJsonObject toJSON() const;
    static ModelPtr fromJSON(const ModelClass &modelClass, const QJsonObject &json,
                             const ModelDecodingContext &context = {}, Error *error = nullptr);
    template <class M>
    static std::shared_ptr<M> fromJSON(const QJsonObject &json, const ModelDecodingContext &context = {},
                                       Error *error = nullptr)
    {
        return std::static_pointer_cast<M>(fromJSON(M::staticModelClass(), json, context, error));
    }

    // For logs: the class and the values that are set (secrets left out).
    QString description() const;

protected:
    Model() = default;
    Model(const Model &) = default;
    Model &operator=(const Model &) = default;

    // Called after the JSON properties were read; a class completes itself here.
    virtual void didDecodeJSON(const ModelDecodingContext &context);
};

// Null-safe equality of two model pointers by isEqual.
bool equalModels(const ModelPtr &a, const ModelPtr &b);

// Declares a model class's accessors of its ModelClass. Put it first in the class body.
#define VL_MODEL_CLASS                                                                                                 \
public:                                                                                                                \
    static const ModelClass &staticModelClass();                                                                       \
    const ModelClass &modelClass() const override                                                                      \
    {                                                                                                                  \
        return staticModelClass();                                                                                     \
    }                                                                                                                  \
                                                                                                                       \
private:
