/*
 * Gives the service's objects their identity: decoding stores the id and the server, and isEqual
 * and hashValue work from that pair.
 */
#include "APIObject.h"

#include "ModelClass.h"
#include <QHash>

const ModelClass &APIObject::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIObject"), 1, nullptr,
                                          [] { return std::make_shared<APIObject>(); });
        definition
            .property(&APIObject::m_objectID, QStringLiteral("objectID"), QStringLiteral("id"),
                      ModelPropertyOptions::numberAsText())
            .property(&APIObject::m_server, QStringLiteral("server"));
        return definition;
    }());
    return modelClass;
}

bool APIObject::isEqual(const Model &other) const
{
    // Comparing addresses works because each class has a single static table; it has to come
    // before the cast.
    if (&modelClass() != &other.modelClass())
        return false;
    const auto &object = static_cast<const APIObject &>(other);
    if (m_objectID.isEmpty() || object.m_objectID.isEmpty())
        return hasEqualValues(other);
    return m_objectID == object.m_objectID && m_server == object.m_server;
}

size_t APIObject::hashValue() const
{
    // Uses the same two fields as isEqual, so that two copies equal by id hash alike even when
    // their other values differ.
    if (m_objectID.isEmpty())
        return Model::hashValue();
    return qHash(m_objectID) ^ qHash(m_server);
}

void APIObject::didDecodeJSON(const ModelDecodingContext &context)
{
    m_server = context.server;
}
