/*
 * Splits the key path once; an empty path becomes no keys, not one empty key.
 */
#include "ModelProperty.h"

ModelProperty::ModelProperty(QString name, const QString &jsonKeyPath, ModelPropertyOptions options)
    : propertyName(std::move(name)), keyPath(jsonKeyPath.isEmpty() ? QStringList() : jsonKeyPath.split(u'.')),
      propertyOptions(std::move(options))
{}
