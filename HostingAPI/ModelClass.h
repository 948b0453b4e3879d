#pragma once

#include "Model.h"
#include "ModelProperty.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The description of one model class: its name (recorded in archives), its version, its
// superclass, how to make an empty instance, its properties and the JSON properties without which
// an object cannot be made. Every ModelClass registers itself under its name when it is made, so that
// archives can be read back; the hosting-service classes register at the first lookup, other classes
// when their staticModelClass() is first called.
class ModelClass {
public:
    using Factory = std::function<ModelPtr()>;

    class Definition {
    public:
        Definition(QString name, unsigned version, const ModelClass *superclass, Factory factory);

        // A property stored in the member; mapped from the JSON key path when one is given.
        template <class C, class T>
        Definition &property(T C::*member, const QString &name, const QString &jsonKeyPath = {},
                             ModelPropertyOptions options = {},
                             typename TypedModelProperty<C, T>::MergeFn merge = nullptr)
        {
            ownProperties.push_back(
                std::make_unique<TypedModelProperty<C, T>>(member, name, jsonKeyPath, std::move(options), merge));
            return *this;
        }
        // Properties (own or inherited) whose JSON value must be present and not empty.
        Definition &requireInJSON(const QStringList &propertyNames);

    private:
        friend class ModelClass;
        QString name;
        unsigned version;
        const ModelClass *superclass;
        Factory factory;
        std::vector<std::unique_ptr<ModelProperty>> ownProperties;
        QStringList required;
    };

    explicit ModelClass(Definition definition);
    ModelClass(const ModelClass &) = delete;
    ModelClass &operator=(const ModelClass &) = delete;

    const QString &name() const { return className; }
    unsigned version() const { return classVersion; }
    const ModelClass *superclass() const { return parent; }
    // Inherited properties first, in declaration order.
    const std::vector<const ModelProperty *> &properties() const { return allProperties; }
    const ModelProperty *property(const QString &name) const;
    bool isRequiredInJSON(const ModelProperty &property) const { return requiredNames.contains(property.name()); }
    // Reflexive: a class is a subclass of itself.
    bool isSubclassOf(const ModelClass &other) const;
    ModelPtr create() const { return factory(); }

    static const ModelClass *named(const QString &name);

private:
    QString className;
    unsigned classVersion;
    const ModelClass *parent;
    Factory factory;
    std::vector<std::unique_ptr<ModelProperty>> ownProperties;
    std::vector<const ModelProperty *> allProperties;
    QSet<QString> requiredNames;
};
