/*
 * Carries out the operations of all model classes by walking the property list of the object's
 * ModelClass and letting each ModelProperty handle its own member. Reading starts from an empty
 * instance made by the class: unarchive finds the class by the name recorded in the map, while
 * fromJSON is told it, and both give up the half-filled instance at the first failure. Nested
 * models recurse, because the conversions of a nested property call archive, unarchive, toJSON and
 * fromJSON again. A property's absence decides what is skipped when archiving, writing JSON and
 * describing.
 */
#include "Model.h"

#include "Log.h"
#include "ModelClass.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

const QString ModelErrorDomain = QStringLiteral("ModelErrorDomain");
const QString ModelErrorClassNameKey = QStringLiteral("ModelErrorClassNameKey");
const QString ModelErrorKeyPathKey = QStringLiteral("ModelErrorKeyPathKey");

namespace {

const QString archiveClassKey = QStringLiteral("$class");
const QString archiveVersionKey = QStringLiteral("$version");

// The code chooses only the general sentence; the precise cause goes into the failure reason. A
// nested model's property passes that reason up as its own failure text, so the outer reason reads
// like "owner" of one class, followed by the inner key and class.
Error modelError(ModelErrorCode code, const QString &className, const QString &key, const QString &reason)
{
    const QString description = code == ModelErrorJSONDecodingFailed
        ? QStringLiteral("The server's answer could not be read.")
        : QStringLiteral("The saved data could not be read.");
    QVariantMap userInfo{{ErrorLocalizedDescriptionKey, description},
                         {ErrorLocalizedFailureReasonKey, reason},
                         {ModelErrorClassNameKey, className}};
    // A failure of the whole value, such as an archive that is not a map, has no key to report.
    if (!key.isEmpty())
        userInfo.insert(ModelErrorKeyPathKey, key);
    return Error(ModelErrorDomain, int(code), userInfo);
}

// Descends one key per call and rebuilds the objects on the way back. Inserting at owner.login and
// then at owner.id gives one owner object with both keys. The path must hold at least one key;
// toJSON skips properties without one.
void insertAtKeyPath(QJsonObject &object, const QStringList &path, qsizetype index, const QJsonValue &value)
{
    const QString &key = path[index];
    if (index + 1 == path.size()) {
        object.insert(key, value);
        return;
    }
    // A missing key gives an empty object here, which creates the level. The child is a value, not
    // a reference into the parent, so it has to be inserted again after the change.
    QJsonObject child = object.value(key).toObject();
    insertAtKeyPath(child, path, index + 1, value);
    object.insert(key, child);
}

}  // namespace

// Only declared properties are carried over; a member that is not one keeps what the class's
// factory gave it.
ModelPtr Model::copy() const
{
    ModelPtr result = modelClass().create();
    for (const ModelProperty *property : modelClass().properties())
        property->copyValue(*result, *this);
    return result;
}

bool Model::hasEqualValues(const Model &other) const
{
    if (this == &other)
        return true;
    // Comparing addresses is enough, since a ModelClass cannot be copied. It also makes the casts
    // inside the properties valid for both objects, and means that a subclass instance never
    // equals one of its superclass here.
    if (&modelClass() != &other.modelClass())
        return false;
    for (const ModelProperty *property : modelClass().properties()) {
        if (!property->hasEqualValue(*this, other))
            return false;
    }
    return true;
}

bool Model::isEqual(const Model &other) const
{
    return hasEqualValues(other);
}

// Equal plain models have the same class and so the same hash, but so do unequal ones: a hash
// table of them falls back on isEqual. A class that overrides isEqual must keep the two in
// agreement.
size_t Model::hashValue() const
{
    return qHash(modelClass().name());
}

void Model::mergeValuesFromModel(const Model &other)
{
    // The properties walked are this object's, and they cast the other model to the class
    // declaring them, so it must have all of them. Properties that only a subclass adds are
    // ignored.
    VL_ASSERT(other.modelClass().isSubclassOf(modelClass()));
    for (const ModelProperty *property : modelClass().properties())
        property->mergeValue(*this, other);
}

QVariantMap Model::archive() const
{
    QVariantMap map{{archiveClassKey, modelClass().name()}, {archiveVersionKey, modelClass().version()}};
    for (const ModelProperty *property : modelClass().properties()) {
        // An absent value gets no key, and unarchive then leaves that property as the new instance
        // has it. An empty but non-null string is not absent and is stored.
        if (!property->isAbsent(*this))
            map.insert(property->name(), property->archivedValue(*this));
    }
    return map;
}

ModelPtr Model::unarchive(const QVariant &archive, const ModelClass *expectedClass, Error *error)
{
    const QString expectedName = expectedClass ? expectedClass->name() : QString();
    auto fail = [error](const QString &className, const QString &key, const QString &reason) -> ModelPtr {
        if (error)
            *error = modelError(ModelErrorArchiveDecodingFailed, className, key, reason);
        return nullptr;
    };
    if (archive.typeId() != QMetaType::QVariantMap)
        return fail(expectedName, {}, QStringLiteral("The archive of a %1 is not a map.").arg(expectedName));
    const QVariantMap map = archive.toMap();
    const QString className = map.value(archiveClassKey).toString();
    const ModelClass *modelClass = ModelClass::named(className);
    if (!modelClass)
        return fail(className, archiveClassKey,
                    QStringLiteral("The archive names an unknown class “%1”.").arg(className));
    // The typed overload casts the result without a check, so the class has to be verified here.
    if (expectedClass && !modelClass->isSubclassOf(*expectedClass))
        return fail(className, archiveClassKey,
                    QStringLiteral("The archive holds a %1 where a %2 was expected.").arg(className, expectedName));
    const QVariant version = map.value(archiveVersionKey);
    bool versionOK = false;
    const uint archivedVersion = version.toUInt(&versionOK);
    // A missing version fails the conversion and is refused. With class version 3, archives of
    // version 2 and 3 are read and one of version 4 is refused; an older one gets no conversion,
    // just defaults for keys it lacks.
    if (!versionOK || archivedVersion > modelClass->version())
        return fail(className, archiveVersionKey,
                    QStringLiteral("The %1 was archived with version %2; this program reads up to version %3.")
                        .arg(className, version.toString())
                        .arg(modelClass->version()));
    ModelPtr model = modelClass->create();
    for (const ModelProperty *property : modelClass->properties()) {
        const QVariant value = map.value(property->name());
        // A missing key is no error, and the properties required in JSON are not checked for
        // archives.
        if (!value.isValid())
            continue;
        QString reason;
        if (!property->setArchivedValue(*model, value, &reason))
            return fail(className, property->name(),
                        QStringLiteral("“%1” of %2: %3.").arg(property->name(), className, reason));
    }
    return model;
}

QJsonObject Model::toJSON() const
{
    QJsonObject object;
    for (const ModelProperty *property : modelClass().properties()) {
        if (property->jsonKeyPath().isEmpty() || property->isAbsent(*this))
            continue;
        // A value that is not absent may still be written as null, as a non-enterprise APIServer
        // is; fromJSON treats null like a missing key.
        insertAtKeyPath(object, property->jsonKeyPath(), 0, property->jsonValue(*this));
    }
    return object;
}

ModelPtr Model::fromJSON(const ModelClass &modelClass, const QJsonObject &json, const ModelDecodingContext &context,
                         Error *error)
{
    const QString className = modelClass.name();
    auto fail = [error, &className](const QString &keyPath, const QString &reason) -> ModelPtr {
        if (error)
            *error = modelError(ModelErrorJSONDecodingFailed, className, keyPath, reason);
        return nullptr;
    };
    ModelPtr model = modelClass.create();
    // Records what the JSON really supplied. A number or Boolean never looks empty, so its value
    // alone could not tell a missing field from 0 or false.
    QSet<const ModelProperty *> found;
    for (const ModelProperty *property : modelClass.properties()) {
        const QStringList &path = property->jsonKeyPath();
        if (path.isEmpty())
            continue;
        // For owner.login the value goes from the whole object to owner, then to login. A missing
        // or null owner ends the walk and counts as missing, while an owner that is text fails
        // with the key path owner.
        QJsonValue value(json);
        for (qsizetype i = 0; i < path.size(); ++i) {
            if (value.isUndefined() || value.isNull())
                break;
            if (!value.isObject())
                return fail(
                    path.mid(0, i).join(u'.'),
                    QStringLiteral("“%1” of %2: expected an object.").arg(path.mid(0, i).join(u'.'), className));
            value = value.toObject().value(path[i]);
        }
        if (value.isUndefined() || value.isNull())
            continue;
        QString reason;
        if (!property->setJSONValue(*model, value, context, &reason))
            return fail(path.join(u'.'), QStringLiteral("“%1” of %2: %3.").arg(path.join(u'.'), className, reason));
        found.insert(property);
    }
    // Runs after all properties were read. An empty string fails a required property just as a
    // missing one does, while 0 and false pass. A required property needs a JSON key path, as it
    // could never be found without one.
    for (const ModelProperty *property : modelClass.properties()) {
        if (modelClass.isRequiredInJSON(*property) && (!found.contains(property) || property->isEmptyValue(*model))) {
            const QString key = property->jsonKeyPath().join(u'.');
            return fail(key, QStringLiteral("“%1” of %2 is missing.").arg(key, className));
        }
    }
    // Comes last, so an override can rely on the required values. Nested models have already had
    // their own call.
    model->didDecodeJSON(context);
    return model;
}

QString Model::description() const
{
    QStringList parts;
    for (const ModelProperty *property : modelClass().properties()) {
        if (property->isAbsent(*this))
            continue;
        // The secret option is tested first, so the value is never turned into text. A nested
        // model hides its own secrets when it describes itself.
        const QString value = property->options().secret ? QStringLiteral("<hidden>") : property->describeValue(*this);
        parts.append(QStringLiteral("%1=%2").arg(property->name(), value));
    }
    return QStringLiteral("<%1: %2>").arg(modelClass().name(), parts.join(QStringLiteral(", ")));
}

void Model::didDecodeJSON(const ModelDecodingContext &)
{}

bool equalModels(const ModelPtr &a, const ModelPtr &b)
{
    if (!a || !b)
        return !a && !b;
    // The class of the left model chooses the equality.
    return a->isEqual(*b);
}
