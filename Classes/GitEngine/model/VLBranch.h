#pragma once

#include "Model.h"

#include <QString>

#include <memory>

class VLBranch;
using VLBranchPtr = std::shared_ptr<VLBranch>;

// A branch named by text, independent of any open repository: what view models keep and pass
// around instead of a branch read from a repository (VLGitBranch). Two records are equal when
// their short names and remote names are; a record never changes once made.
class VLBranch : public Model {
    VL_MODEL_CLASS

public:
    // The record of a local branch (no remote name) or of a remote-tracking branch. An empty
    // remote name counts as none.
    static VLBranchPtr create(const QString &shortName, const QString &remoteName = QString());

    // The branch name without any remote part ("main" for both "main" and "origin/main").
    QString shortName() const { return m_shortName; }
    // The remote's name for a remote-tracking branch; a null string for a local branch.
    QString remoteName() const { return m_remoteName; }
    // "remote/shortName" for a remote-tracking branch, else the short name.
    QString nameWithRemote() const;

    size_t hashValue() const override;

private:
    QString m_shortName;
    QString m_remoteName;
};

Q_DECLARE_METATYPE(VLBranchPtr)
