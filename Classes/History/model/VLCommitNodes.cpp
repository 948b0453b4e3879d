/*
 * Keeps a list of commits as runs, each a stretch of a block that holds the commits, the maker and
 * the nodes made so far. Looking up a position finds the run that covers it and turns the position
 * into a place in that run's block, where a node is made on first use. Slicing and joining build
 * new lists of runs over the same blocks, so a node made through one list is found again through
 * the others. Appending keeps the run starts and the total count in step, and the lookups rely on
 * that.
 */
#include "VLCommitNodes.h"

#include "Log.h"

#include <algorithm>

VLCommitNodes::VLCommitNodes(const VLComparisonGraphCommits &commits, NodeMaker maker)
{
    if (commits.empty())
        return;
    auto block = std::make_shared<Block>();
    block->commits = vl_shareCommits(commits);
    block->maker = std::move(maker);
    append(Piece{block, 0, qsizetype(commits.size())});
}

VLCommitNodes::VLCommitNodes(const SharedCommits &list, qsizetype position, qsizetype length, NodeMaker maker)
{
    VL_ASSERT(list != nullptr && position >= 0 && length >= 0 && position + length <= qsizetype(list->size()));
    if (length == 0)
        return;
    auto block = std::make_shared<Block>();
    block->maker = std::move(maker);
    // A slice of at least half the list shares it; a smaller one copies its pointers, so that it
    // doesn't keep the long list in memory. Of 100 commits, a slice of 50 shares and one of 49
    // copies, its block then starting at 0.
    if (2 * length >= qsizetype(list->size())) {
        block->commits = list;
        append(Piece{block, position, length});
    } else {
        block->commits = std::make_shared<const VLComparisonGraphCommits>(list->begin() + position,
                                                                          list->begin() + position + length);
        append(Piece{block, 0, length});
    }
}

void VLCommitNodes::append(const Piece &piece)
{
    if (piece.length <= 0)
        return;
    // A run that continues the last one (a list cut and joined again) is one run, so that equal
    // lists have equal runs.
    if (!pieces.empty()) {
        // Offset 0, length 3 followed by offset 3, length 2 of the same block becomes offset 0,
        // length 5.
        Piece &last = pieces.back();
        if (last.block == piece.block && last.offset + last.length == piece.offset) {
            last.length += piece.length;
            count += piece.length;
            return;
        }
    }
    pieces.push_back(piece);
    starts.push_back(count);
    count += piece.length;
}

std::pair<const VLCommitNodes::Piece *, qsizetype> VLCommitNodes::locate(qsizetype position) const
{
    VL_ASSERT(position >= 0 && position < count);
    // The run wanted is the one before the first start beyond the position. With starts 0 and 3,
    // position 3 gives index 1 and position 2 gives index 0. Empty runs are never appended, so the
    // starts strictly increase.
    const auto after = std::upper_bound(starts.begin(), starts.end(), position);
    const size_t index = size_t(after - starts.begin()) - 1;
    const Piece &piece = pieces[index];
    return {&piece, piece.offset + (position - starts[index])};
}

VLTreeNodePtr VLCommitNodes::at(qsizetype position) const
{
    const auto [piece, inBlock] = locate(position);
    Block &block = *piece->block;
    VLTreeNodePtr &node = block.made[inBlock];
    if (!node) {
        node = block.maker((*block.commits)[size_t(inBlock)]);
        // The reverse entry lets indexOf find a node by its address without walking the commits.
        block.madeAt.insert(node.get(), inBlock);
    }
    return node;
}

const VLComparisonGraphCommitPtr &VLCommitNodes::commitAt(qsizetype position) const
{
    const auto [piece, inBlock] = locate(position);
    return (*piece->block->commits)[size_t(inBlock)];
}

bool VLCommitNodes::hasMadeNodeAt(qsizetype position) const
{
    const auto [piece, inBlock] = locate(position);
    return piece->block->made.contains(inBlock);
}

qsizetype VLCommitNodes::indexOf(const VLTreeNode *node) const
{
    if (!node)
        return -1;
    for (size_t index = 0; index < pieces.size(); ++index) {
        const Piece &piece = pieces[index];
        const auto found = piece.block->madeAt.constFind(node);
        // The block may hold nodes made through another list, outside this run, so the place is
        // checked against the run. For a run at position 3 with offset 10 and length 5, place 12
        // gives 5.
        if (found != piece.block->madeAt.constEnd() && *found >= piece.offset && *found < piece.offset + piece.length)
            return starts[index] + (*found - piece.offset);
    }
    return -1;
}

qsizetype VLCommitNodes::indexOfCommit(const VLComparisonGraphCommitPtr &commit) const
{
    if (!commit)
        return -1;
    // The list's commits are mostly the very objects asked about: a pointer comparison each, and
    // the SHAs compared only when that fails everywhere.
    qsizetype position = 0;
    for (const Piece &piece : pieces) {
        const auto begin = piece.block->commits->begin() + piece.offset;
        const auto found = std::find(begin, begin + piece.length, commit);
        if (found != begin + piece.length)
            return position + (found - begin);
        position += piece.length;
    }
    // The second pass starts over from the first run. A pointer match anywhere therefore wins over
    // an earlier commit with an equal SHA.
    position = 0;
    for (const Piece &piece : pieces) {
        const auto begin = piece.block->commits->begin() + piece.offset;
        const auto found =
            std::find_if(begin, begin + piece.length, [&commit](const VLComparisonGraphCommitPtr &listed) {
                return listed->sha() == commit->sha();
            });
        if (found != begin + piece.length)
            return position + (found - begin);
        position += piece.length;
    }
    return -1;
}

// Walks the nodes made in each run's block, not the commits, so positions within a run come in no
// promised order.
void VLCommitNodes::forEachMadeNode(const std::function<void(qsizetype, const VLTreeNodePtr &)> &visit) const
{
    for (size_t index = 0; index < pieces.size(); ++index) {
        const Piece &piece = pieces[index];
        for (auto made = piece.block->made.constBegin(); made != piece.block->made.constEnd(); ++made) {
            if (made.key() >= piece.offset && made.key() < piece.offset + piece.length)
                visit(starts[index] + (made.key() - piece.offset), made.value());
        }
    }
}

VLCommitNodes VLCommitNodes::mid(qsizetype position, qsizetype length) const
{
    VLCommitNodes result;
    position = std::clamp<qsizetype>(position, 0, count);
    // A negative length means up to the end. The position is clamped first, so position -2 with
    // length 5 gives the first five commits.
    const qsizetype end = length < 0 ? count : std::min(count, position + length);
    for (size_t index = 0; index < pieces.size(); ++index) {
        const qsizetype pieceStart = starts[index];
        const qsizetype pieceEnd = pieceStart + pieces[index].length;
        const qsizetype from = std::max(position, pieceStart);
        const qsizetype to = std::min(end, pieceEnd);
        // Positions 2 to 4 of runs of 4 and 6 commits become two runs: the last two of the first
        // and the first one of the second.
        if (from < to)
            result.append(Piece{pieces[index].block, pieces[index].offset + (from - pieceStart), to - from});
    }
    return result;
}

VLCommitNodes VLCommitNodes::operator+(const VLCommitNodes &other) const
{
    VLCommitNodes result = *this;
    for (const Piece &piece : other.pieces)
        result.append(piece);
    return result;
}

// Lists built separately from equal commits differ, because their blocks do; two empty lists are
// equal.
bool VLCommitNodes::operator==(const VLCommitNodes &other) const
{
    // Runs of the same blocks at the same places: the same nodes, made or not. Runs that continue
    // each other are kept as one, so a list has one way to be written.
    if (count != other.count || pieces.size() != other.pieces.size())
        return false;
    for (size_t index = 0; index < pieces.size(); ++index) {
        if (pieces[index].block != other.pieces[index].block || pieces[index].offset != other.pieces[index].offset
            || pieces[index].length != other.pieces[index].length)
            return false;
    }
    return true;
}
