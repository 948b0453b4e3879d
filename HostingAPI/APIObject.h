#pragma once

#include "Model.h"
#include "APIServer.h"

#include <memory>

// The base of every object of the hosting service: its object id (the JSON "id", kept as text) and
// the server it came from (set from the answer's server when read from JSON).
//
// Two objects are equal (isEqual) when they are of the same class, come from the same server and
// have the same object id: a fetched copy of a stored object is "the same" object with newer
// values. Objects without an id fall back to value equality. hasEqualValues compares every value.
class APIObject : public Model {
    VL_MODEL_CLASS

public:
    QString objectID() const { return m_objectID; }
    void setObjectID(const QString &value) { m_objectID = value; }
    APIServer server() const { return m_server; }
    void setServer(const APIServer &value) { m_server = value; }

    bool isEqual(const Model &other) const override;
    size_t hashValue() const override;

protected:
    void didDecodeJSON(const ModelDecodingContext &context) override;

private:
    QString m_objectID;
    APIServer m_server;
};

using APIObjectPtr = std::shared_ptr<APIObject>;
