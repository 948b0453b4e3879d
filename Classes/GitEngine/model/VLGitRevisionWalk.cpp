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

    int next(git_oid *out)
    {
        if (!started) {
            started = true;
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
        if (!shallow.empty()) {
            char SHA[GIT_OID_HEXSZ + 1];
            git_oid_tostr(SHA, sizeof SHA, &node->id);
            if (shallow.count(SHA))
                return 0;  // the clone ends here: a root
        }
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
    // commit become uninteresting too.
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

int VLGitRevisionWalk::next(git_oid *out)
{
    return walk->next(out);
}
