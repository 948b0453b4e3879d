#pragma once

#include "Commits/VLComparisonGraphCommit.h"
#include "History/VLTreeNode.h"

#include <QHash>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

// The top-level nodes of the history list, one per commit, in the list's order. A node is made
// when it is first asked for (its row is shown, selected or looked at), so a list of a million
// commits holds the commits and only the nodes that were used: making a node for every commit cost
// a quarter of a kilobyte each and most of a second on the main thread.
//
// A value: copies share their nodes. A list joined from parts of others (`mid`, `+`) gives the
// very nodes those give at the same commits, whichever list made them first, so the history list
// keeps its nodes (their rows, files and expansion) when it only grows at either end. Two lists
// are equal when they are made of the same parts, and so give the same node at every position;
// lists made apart are never equal (each makes nodes of its own).
//
// Main thread only.
class VLCommitNodes {
public:
    using NodeMaker = std::function<VLTreeNodePtr(const VLComparisonGraphCommitPtr &)>;

    using SharedCommits = VLSharedComparisonGraphCommits;

    VLCommitNodes() = default;
    // A new node for each commit, made by the maker when first asked for.
    VLCommitNodes(const VLComparisonGraphCommits &commits, NodeMaker maker);
    // The same for the `length` commits of the list from the position on. The list is shared when
    // they are most of it (a history gone to its end: no copy of a million commits), else they are
    // copied (a page of a long list: keeping the whole list for it would keep every earlier list).
    VLCommitNodes(const SharedCommits &list, qsizetype position, qsizetype length, NodeMaker maker);

    qsizetype size() const { return count; }
    bool isEmpty() const { return count == 0; }
    // The node at the position (made now when it was not yet).
    VLTreeNodePtr at(qsizetype position) const;
    VLTreeNodePtr operator[](qsizetype position) const { return at(position); }
    VLTreeNodePtr first() const { return at(0); }
    VLTreeNodePtr last() const { return at(count - 1); }
    // The commit at the position, and its SHA, which keys its node; no node is made.
    const VLComparisonGraphCommitPtr &commitAt(qsizetype position) const;
    const QString &keyAt(qsizetype position) const { return commitAt(position)->sha(); }
    // Whether the node at the position has been made.
    bool hasMadeNodeAt(qsizetype position) const;

    // The position of a node this list gives; -1 for any other node. Only made nodes can be asked
    // about, so this costs a lookup per part of the list, not per commit.
    qsizetype indexOf(const VLTreeNode *node) const;
    qsizetype indexOf(const VLTreeNodePtr &node) const { return indexOf(node.get()); }
    bool contains(const VLTreeNodePtr &node) const { return indexOf(node) >= 0; }
    // The position of the commit (the same object, or one of the same SHA); -1 when not listed.
    qsizetype indexOfCommit(const VLComparisonGraphCommitPtr &commit) const;
    // Calls the visitor with each node made so far and its position, in no particular order.
    void forEachMadeNode(const std::function<void(qsizetype, const VLTreeNodePtr &)> &visit) const;

    // The `length` nodes from the position on (all the rest for -1); shares the nodes.
    VLCommitNodes mid(qsizetype position, qsizetype length = -1) const;
    // This list's nodes followed by the other's; shares the nodes of both.
    VLCommitNodes operator+(const VLCommitNodes &other) const;
    bool operator==(const VLCommitNodes &other) const;
    bool operator!=(const VLCommitNodes &other) const { return !(*this == other); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VLTreeNodePtr;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = VLTreeNodePtr;

        const_iterator(const VLCommitNodes *list, qsizetype position) : list(list), position(position) {}
        VLTreeNodePtr operator*() const { return list->at(position); }
        const_iterator &operator++()
        {
            ++position;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return position == other.position; }
        bool operator!=(const const_iterator &other) const { return position != other.position; }

    private:
        const VLCommitNodes *list;
        qsizetype position;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count); }

private:
    // Commits made into one list together, with the nodes made of them so far.
    struct Block {
        SharedCommits commits;  // never null
        NodeMaker maker;
        QHash<qsizetype, VLTreeNodePtr> made;         // by position in the block
        QHash<const VLTreeNode *, qsizetype> madeAt;  // the same, by node
    };
    // A run of a block's commits.
    struct Piece {
        std::shared_ptr<Block> block;
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    void append(const Piece &piece);
    // The piece that holds the position, and the position within its block.
    std::pair<const Piece *, qsizetype> locate(qsizetype position) const;

    std::vector<Piece> pieces;
    std::vector<qsizetype> starts;  // the list position of each piece's first node
    qsizetype count = 0;
};
