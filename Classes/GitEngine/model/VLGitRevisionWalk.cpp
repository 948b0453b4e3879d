#include "VLGitRevisionWalk.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct OIDHash {
    size_t operator()(const git_oid &oid) const
    {
        size_t value;
        std::memcpy(&value, oid.id, sizeof value);
        return value;
    }
};
struct OIDEqual {
    bool operator()(const git_oid &a, const git_oid &b) const { return git_oid_equal(&a, &b) != 0; }
};

// The commit an object id names, through annotated tags, as libgit2's walker takes it.
int peeledCommit(git_oid *out, git_repository *repository, const git_oid *id)
{
    git_object *object = nullptr;
    int code = git_object_lookup(&object, repository, id, GIT_OBJECT_ANY);
    if (code < 0)
        return code;
    VLGitOwned<git_object> owned(object);
    git_object *peeled = nullptr;
    code = git_object_peel(&peeled, object, GIT_OBJECT_COMMIT);
    if (code < 0)
        return code;
    git_oid_cpy(out, git_object_id(peeled));
    git_object_free(peeled);
    return 0;
}

}  // namespace

class VLGitRevisionWalk::Walk {
public:
    Walk(git_repository *repository, std::unordered_set<std::string> shallow)
        : repository(repository), shallow(std::move(shallow))
    {}

    int push(const git_oid *id, bool hidden)
    {
        git_oid commit;
        int code = peeledCommit(&commit, repository, id);
        if (code < 0)
            return code;
        if (chain)
            leaveChain();
        Node *node = nodeOf(commit);
        if ((code = parse(node)) < 0)
            return code;
        if (hidden) {
            markUninteresting(node);
            anyHidden = true;
        }
        if (started) {
            // A commit hidden during the walk: what it reaches is marked as the walk comes to it.
            if (!node->seen)
                enqueue(node);
        } else {
            inputs.push_back(node);
        }
        return 0;
    }

    void followFirstParentsOnly() { firstParentOnly = true; }
    const std::unordered_set<std::string> &shallowBoundaries() const { return shallow; }

    // The next commit; `read` gets the commit when the walk read it for this step (the caller then
    // owns it), else null.
    int next(git_oid *out, git_commit **read)
    {
        *read = nullptr;
        if (!started) {
            started = true;
            // One starting point, nothing hidden, first parents only: the walk is the line of first
            // parents, read one commit at a time and remembered nowhere, as git walks it (a walk of
            // a million commits kept a node for each).
            if (firstParentOnly && !anyHidden && inputs.size() == 1) {
                chain = true;
                git_oid_cpy(&chainNext, &inputs.front()->id);
                chainPending = true;
                nodes.clear();
                inputs.clear();
                return nextOnChain(out, read);
            }
            for (Node *node : inputs) {
                if (!node->seen)
                    enqueue(node);
            }
            if (anyHidden) {
                limited = true;
                const int code = limit();
                if (code < 0)
                    return code;
            }
        }
        if (limited) {
            while (position < output.size()) {
                Node *node = output[position++];
                if (!node->uninteresting) {
                    git_oid_cpy(out, &node->id);
                    return 0;
                }
            }
            return GIT_ITEROVER;
        }
        if (chain)
            return nextOnChain(out, read);
        while (!queue.empty()) {
            Node *node = pop();
            const int code = addParents(node);
            if (code < 0)
                return code;
            if (!node->uninteresting) {
                git_oid_cpy(out, &node->id);
                return 0;
            }
        }
        return GIT_ITEROVER;
    }

private:
    int nextOnChain(git_oid *out, git_commit **read)
    {
        if (!chainPending)
            return GIT_ITEROVER;
        git_commit *commit = nullptr;
        const int code = git_commit_lookup(&commit, repository, &chainNext);
        if (code < 0)
            return code;
        git_oid_cpy(out, &chainNext);
        // A root, or the commit a shallow clone ends at, ends the line.
        if (git_commit_parentcount(commit) == 0 || isShallowBoundary(chainNext))
            chainPending = false;
        else
            git_oid_cpy(&chainNext, git_commit_parent_id(commit, 0));
        *read = commit;
        return 0;
    }

    // A commit hidden while the line of first parents is walked: the rest is walked as any walk,
    // from where the line has come to.
    void leaveChain()
    {
        chain = false;
        if (!chainPending)
            return;
        Node *node = nodeOf(chainNext);
        if (parse(node) < 0) {
            git_error_clear();
            return;
        }
        if (!node->seen)
            enqueue(node);
    }

    bool isShallowBoundary(const git_oid &id) const
    {
        if (shallow.empty())
            return false;
        char SHA[GIT_OID_HEXSZ + 1];
        git_oid_tostr(SHA, sizeof SHA, &id);
        return shallow.count(SHA) > 0;
    }

    struct Node {
        git_oid id;
        git_time_t time = 0;
        std::vector<Node *> parents;
        bool parsed = false;
        bool seen = false;   // queued once
        bool added = false;  // parents queued
        bool uninteresting = false;
    };
    struct Key {
        git_time_t time;
        size_t sequence;
        bool operator<(const Key &other) const
        {
            return time != other.time ? time > other.time : sequence < other.sequence;
        }
    };

    Node *nodeOf(const git_oid &id)
    {
        auto &slot = nodes[id];
        if (!slot) {
            slot = std::make_unique<Node>();
            git_oid_cpy(&slot->id, &id);
        }
        return slot.get();
    }

    int parse(Node *node)
    {
        if (node->parsed)
            return 0;
        git_commit *commit = nullptr;
        const int code = git_commit_lookup(&commit, repository, &node->id);
        if (code < 0)
            return code;
        VLGitOwned<git_commit> owned(commit);
        node->time = git_commit_time(commit);
        node->parsed = true;
        if (isShallowBoundary(node->id))
            return 0;  // the clone ends here: a root
        const unsigned int count = git_commit_parentcount(commit);
        for (unsigned int index = 0; index < count; ++index)
            node->parents.push_back(nodeOf(*git_commit_parent_id(commit, index)));
        return 0;
    }

    void markUninteresting(Node *start)
    {
        std::vector<Node *> stack{start};
        while (!stack.empty()) {
            Node *node = stack.back();
            stack.pop_back();
            if (node->uninteresting && node != start)
                continue;
            node->uninteresting = true;
            for (Node *parent : node->parents) {
                if (!parent->uninteresting)
                    stack.push_back(parent);
            }
        }
    }

    void enqueue(Node *node)
    {
        node->seen = true;
        queue.emplace(Key{node->time, sequence++}, node);
    }

    Node *pop()
    {
        const auto first = queue.begin();
        Node *node = first->second;
        queue.erase(first);
        return node;
    }

    // Queues the parents of a commit that has been taken from the queue; those of an uninteresting
    // commit become uninteresting too. A first-parent walk queues only the first parent of a commit
    // it gives, and every parent of a hidden one, so that all hidden history is still known.
    int addParents(Node *node)
    {
        if (node->added)
            return 0;
        node->added = true;
        for (Node *parent : node->parents) {
            const int code = parse(parent);
            if (code < 0)
                return code;
            if (node->uninteresting)
                markUninteresting(parent);
            if (!parent->seen)
                enqueue(parent);
            if (firstParentOnly && !node->uninteresting)
                break;
        }
        return 0;
    }

    // The queue is the frontier of the walk, short whatever the history's length.
    bool everythingQueuedIsUninteresting() const
    {
        for (const auto &[key, node] : queue) {
            if (!node->uninteresting)
                return false;
        }
        return true;
    }

    // Reads everything the starting points reach until only hidden history is left to read, and
    // that hidden history is older than every commit to give (a hidden commit as old as one of them
    // may still reach it).
    int limit()
    {
        git_time_t oldestOutput = 0;
        while (!queue.empty()) {
            if (everythingQueuedIsUninteresting() && (output.empty() || queue.begin()->first.time < oldestOutput))
                break;
            Node *node = pop();
            const int code = addParents(node);
            if (code < 0)
                return code;
            if (!node->uninteresting) {
                output.push_back(node);
                oldestOutput = output.size() == 1 ? node->time : std::min(oldestOutput, node->time);
            }
        }
        return 0;
    }

    git_repository *repository;
    std::unordered_set<std::string> shallow;
    std::unordered_map<git_oid, std::unique_ptr<Node>, OIDHash, OIDEqual> nodes;
    std::multimap<Key, Node *> queue;
    std::vector<Node *> inputs;
    std::vector<Node *> output;
    size_t position = 0;
    size_t sequence = 0;
    bool started = false;
    bool anyHidden = false;
    bool limited = false;
    bool firstParentOnly = false;
    // Walking the line of first parents: the commit to give next, if any.
    bool chain = false;
    bool chainPending = false;
    git_oid chainNext{};
};

int VLGitRevisionWalk::shallowCommits(std::unordered_set<std::string> *SHAs, git_repository *repository)
{
    SHAs->clear();
    if (git_repository_is_shallow(repository) != 1) {
        git_error_clear();
        return 0;
    }
    const std::string path = std::string(git_repository_commondir(repository)) + "shallow";
    std::ifstream file(path);
    if (!file) {
        git_error_set_str(GIT_ERROR_OS, ("could not read " + path).c_str());
        return GIT_ERROR;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() >= GIT_OID_HEXSZ)
            SHAs->insert(line.substr(0, GIT_OID_HEXSZ));
    }
    return 0;
}

int VLGitRevisionWalk::create(std::shared_ptr<VLGitRevisionWalk> *out, const VLGitRepositoryHandle &repository)
{
    std::shared_ptr<VLGitRevisionWalk> created(new VLGitRevisionWalk(repository));
    std::unordered_set<std::string> shallow;
    const int code = shallowCommits(&shallow, repository.get());
    if (code < 0)
        return code;
    created->walk = std::make_unique<Walk>(repository.get(), std::move(shallow));
    *out = std::move(created);
    return 0;
}

VLGitRevisionWalk::VLGitRevisionWalk(VLGitRepositoryHandle repository) : owner(std::move(repository))
{}

VLGitRevisionWalk::~VLGitRevisionWalk() = default;

int VLGitRevisionWalk::push(const git_oid *commit)
{
    return walk->push(commit, false);
}

int VLGitRevisionWalk::hide(const git_oid *commit)
{
    return walk->push(commit, true);
}

const std::unordered_set<std::string> &VLGitRevisionWalk::shallowBoundaries() const
{
    return walk->shallowBoundaries();
}

void VLGitRevisionWalk::simplifyFirstParent()
{
    walk->followFirstParentsOnly();
}

int VLGitRevisionWalk::next(git_oid *out)
{
    git_commit *read = nullptr;
    const int code = walk->next(out, &read);
    git_commit_free(read);
    return code;
}

int VLGitRevisionWalk::nextCommit(git_commit **out)
{
    *out = nullptr;
    git_oid id;
    git_commit *read = nullptr;
    const int code = walk->next(&id, &read);
    if (code < 0)
        return code;
    if (read) {
        *out = read;
        return 0;
    }
    return git_commit_lookup(out, owner.get(), &id);
}
