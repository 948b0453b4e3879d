#include "VLBranch.h"

#include "Log.h"
#include "ModelClass.h"

#include <QHash>

const ModelClass &VLBranch::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("VLBranch"), 1, nullptr,
                                          [] { return std::make_shared<VLBranch>(); });
        definition.property(&VLBranch::m_shortName, QStringLiteral("shortName"))
            .property(&VLBranch::m_remoteName, QStringLiteral("remoteName"));
        return definition;
    }());
    return modelClass;
}

VLBranchPtr VLBranch::create(const QString &shortName, const QString &remoteName)
{
    VL_ASSERT(!shortName.isNull());
    auto branch = std::make_shared<VLBranch>();
    branch->m_shortName = shortName;
    // An empty remote name would make the name "/main", which names no branch.
    if (!remoteName.isEmpty())
        branch->m_remoteName = remoteName;
    return branch;
}

QString VLBranch::nameWithRemote() const
{
    return m_remoteName.isEmpty() ? m_shortName : QStringLiteral("%1/%2").arg(m_remoteName, m_shortName);
}

size_t VLBranch::hashValue() const
{
    return qHashMulti(0, m_shortName, m_remoteName);
}
