#pragma once

#include "History/VLComparisonGraph.h"

#include "QtPrinters.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

// Building comparison graphs by short commit names instead of SHAs.
//
// A name stands for a fixed made-up SHA (sha("c3")). A run "c5..c1" is a chain of commits, newest
// first, in which every commit's first parent is the one numbered below it ("c1" continues at "c0",
// and "c0" is a root commit), unless the oldest commit's parent is given.

// The made-up SHA of a name; the same name always gives the same SHA.
QString sha(const QString &name);
// The names the SHAs stand for, for readable failure messages ("c5 c4 c3").
QString names(const VLComparisonGraphCommits &commits);
QString nameOf(const QString &sha);

// One commit with explicit parents (names); a merge has two.
VLComparisonGraphCommitPtr commit(const QString &name, const QStringList &parentNames);
// The commits of a run ("c5..c1" or a single "c5"), newest first. `oldestParent` replaces the oldest
// commit's first parent ("" for a root commit).
VLComparisonGraphCommits chain(const QString &run, const std::optional<QString> &oldestParent = std::nullopt);
// The lists one after the other.
VLComparisonGraphCommits join(std::initializer_list<VLComparisonGraphCommits> lists);

// A lane: lane("main").commits("c5..c1").synced("c3").build(). The tip is the first commit unless
// given; a lane without commits needs its tip.
class LaneBuilder {
public:
    explicit LaneBuilder(QString name) : m_name(std::move(name)), m_displayName(m_name) {}

    LaneBuilder &displayName(const QString &displayName);
    LaneBuilder &commits(const QString &run, const std::optional<QString> &oldestParent = std::nullopt);
    LaneBuilder &commits(const VLComparisonGraphCommits &commits);
    LaneBuilder &synced(const QString &name);
    LaneBuilder &tip(const QString &name);
    LaneBuilder &loadedAll();

    VLComparisonGraphBranchPtr build() const;
    operator VLComparisonGraphBranchPtr() const { return build(); }

private:
    QString m_name;
    QString m_displayName;
    VLComparisonGraphCommits m_commits;
    std::optional<QString> m_syncedSHA;
    std::optional<QString> m_tipSHA;
    bool m_loadedAll = false;
};

inline LaneBuilder lane(const QString &name)
{
    return LaneBuilder(name);
}

inline VLComparisonGraphPtr graph(VLComparisonGraphBranchPtr current, VLComparisonGraphBranchPtr compare = nullptr)
{
    return VLComparisonGraph::make(std::move(current), std::move(compare));
}
