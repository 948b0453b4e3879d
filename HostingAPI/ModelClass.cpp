/*
 * Builds the description of a model class from its Definition and keeps a process-wide table from
 * class name to description. A constructor takes over the superclass's properties and required
 * names, adds its own, checks both and then registers the object. Looking a class up by name first
 * makes the hosting-service classes register themselves, so the order of use does not matter to
 * them. One mutex guards the table; a description is not changed after its constructor.
 */
#include "ModelClass.h"

#include "APIAuthorization.h"
#include "APICommit.h"
#include "APIIssue.h"
#include "APIOrganization.h"
#include "APIPlan.h"
#include "APIPublicKey.h"
#include "APIPullRequest.h"
#include "APIRepository.h"
#include "APIServerMetadata.h"
#include "APITeam.h"
#include "APIUser.h"
#include "Log.h"

#include <QHash>

#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    // Holds plain pointers and nothing removes them, so a registered ModelClass must live as long
    // as lookups can happen.
    QHash<QString, const ModelClass *> classes;
};

Registry &registry()
{
    // Made at the first call, so a ModelClass built during static initialisation already finds it.
    static Registry instance;
    return instance;
}

// The hosting-service classes, so that their archives can be read before any of them was used.
void registerHostingAPIClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        APIAuthorization::staticModelClass();
        APICommit::staticModelClass();
        APIIssue::staticModelClass();
        APIOrganization::staticModelClass();
        APIPlan::staticModelClass();
        APIPublicKey::staticModelClass();
        APIPullRequest::staticModelClass();
        APIRepository::staticModelClass();
        APIServerMetadata::staticModelClass();
        APITeam::staticModelClass();
        APIUser::staticModelClass();
    });
}

}  // namespace

ModelClass::Definition::Definition(QString name, unsigned version, const ModelClass *superclass, Factory factory)
    : name(std::move(name)), version(version), superclass(superclass), factory(std::move(factory))
{}

ModelClass::Definition &ModelClass::Definition::requireInJSON(const QStringList &propertyNames)
{
    required.append(propertyNames);
    return *this;
}

ModelClass::ModelClass(Definition definition)
    : className(std::move(definition.name)), classVersion(definition.version), parent(definition.superclass),
      factory(std::move(definition.factory)), ownProperties(std::move(definition.ownProperties))
{
    VL_ASSERT(factory != nullptr);
    // The superclass must be complete by now, because its lists are copied once. The copied
    // pointers still belong to it, so it must outlive this class.
    if (parent) {
        allProperties = parent->allProperties;
        requiredNames = parent->requiredNames;
    }
    for (const auto &property : ownProperties) {
        // The lookup covers inherited properties and those added so far, so a subclass cannot
        // redeclare a name. Names must be unique because they are the keys of archives.
        VL_ASSERT_MSG(this->property(property->name()) == nullptr,
                      QStringLiteral("%1 declares the property %2 twice").arg(className, property->name()));
        allProperties.push_back(property.get());
    }
    // Checked after all properties are in place, so own and inherited names are both found.
    for (const QString &name : definition.required) {
        VL_ASSERT_MSG(property(name) != nullptr,
                      QStringLiteral("%1 requires an unknown property %2").arg(className, name));
        requiredNames.insert(name);
    }
    auto &classes = registry();
    std::lock_guard lock(classes.mutex);
    VL_ASSERT_MSG(!classes.classes.contains(className),
                  QStringLiteral("Two model classes are named %1").arg(className));
    classes.classes.insert(className, this);
}

const ModelProperty *ModelClass::property(const QString &name) const
{
    for (const ModelProperty *property : allProperties) {
        if (property->name() == name)
            return property;
    }
    return nullptr;
}

bool ModelClass::isSubclassOf(const ModelClass &other) const
{
    // Ends at a root class, whose superclass is null.
    for (const ModelClass *modelClass = this; modelClass; modelClass = modelClass->parent) {
        if (modelClass == &other)
            return true;
    }
    return false;
}

const ModelClass *ModelClass::named(const QString &name)
{
    // Must come before the lock: registering constructs ModelClass objects, which take the same
    // non-recursive mutex.
    registerHostingAPIClasses();
    auto &classes = registry();
    std::lock_guard lock(classes.mutex);
    return classes.classes.value(name, nullptr);
}
