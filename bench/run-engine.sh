#!/usr/bin/env bash
# Measures the git engine's reads against the git program doing the same work, on repositories made
# here in a temporary folder:
#   - a work tree of 100,000 files in nested folders, with untracked files and a few changes;
#   - linear histories of 1,000 and 100,000 commits (made by git fast-import), the long one with
#     the branches "ahead" (its tip) and "behind" (forked 1,000 commits back, 300 commits of its own);
#   - one file of 200,000 lines with about 2,000 changed hunks in the work tree;
#   - a work tree of 50,000 files whose index has stale stat data: every file was touched (same
#     content, new times) after the index was written; ".git/index.stale" keeps that index so that
#     each side starts from it;
#   - one 16 MB file rewritten in the work tree (new content of the same size).
# Prints the benchmark table and then each figure beside git's time as a ratio. Run by hand (it
# takes a few minutes); arguments are passed to the benchmark program (--benchmark_filter=Status).
#
#   bench/run-engine.sh [benchmark options]
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$source_dir/build}"
if [[ ! -x "$build_dir/bin/bench_engine" ]]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build_dir" --target bench_engine > /dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Neither the user's configuration nor the system's may change what either side does.
export HOME="$work/home"
mkdir -p "$HOME"
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
export GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=Bench GIT_COMMITTER_EMAIL=bench@example.com
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE

# fast-import grows its memory in many small steps; on some virtual machines each step is slow,
# so it gets room to grow (this affects only the generation).
fast_import() {
    GLIBC_TUNABLES=glibc.malloc.top_pad=268435456 git -C "$1" fast-import --quiet
}

echo "Generating repositories in $work ..."

# A work tree of n files: d00.. / s0..s9 / t0..t9 / 100 files each.
files() {  # folder, file count
    git init -q -b main "$1"
    perl -e '
    my $n = shift;
    for my $i (0 .. $n - 1) {
        my $content = "file $i\nsecond line of file $i\n";
        print "blob\nmark :" . ($i + 1) . "\ndata " . length($content) . "\n$content\n";
    }
    print "commit refs/heads/main\ncommitter Bench <bench\@example.com> 1700000000 +0000\ndata 8\ninitial\n";
    for my $i (0 .. $n - 1) {
        printf "M 100644 :%d d%02d/s%d/t%d/file%06d.txt\n", $i + 1, int($i / 10000), int($i / 1000) % 10, int($i / 100) % 10, $i;
    }
    print "\n";
' "$2" | fast_import "$1"
    git -C "$1" reset -q --hard
}
files "$work/worktree" 100000
# Untracked files in new folders and next to tracked ones, and a few changed tracked files.
for folder in 0 1 2 3 4; do
    mkdir -p "$work/worktree/new$folder/inner"
    for file in $(seq 1 20); do echo "untracked $folder $file" > "$work/worktree/new$folder/inner/untracked$file.txt"; done
done
for file in 3 4 5 6 7; do echo "untracked" > "$work/worktree/d0$file/s$file/t$file/untracked.txt"; done
for file in 000007 012345 054321 077777 099999; do
    path="$(cd "$work/worktree" && ls d*/s*/t*/file$file.txt)"
    echo "changed" >> "$work/worktree/$path"
done
# Past the index's own timestamp, so that no entry is racily clean; then one status each way so
# that the index holds fresh stat data.
sleep 1.1
git -C "$work/worktree" -c core.untrackedCache=true -c status.showUntrackedFiles=all status --porcelain=v2 -z > /dev/null

# 50,000 files with fresh stat data in the index, then every file touched: the index's stat data is
# stale for all of them, while their content is unchanged.
files "$work/stale" 50000
git -C "$work/stale" status --porcelain > /dev/null
sleep 1.1
(cd "$work/stale" && find . -path ./.git -prune -o -type f -print0 | xargs -0 touch)
sleep 1.1
cp "$work/stale/.git/index" "$work/stale/.git/index.stale"

# One 16 MB text file, committed, then rewritten with other lines of the same length.
git init -q -b main "$work/rewrite"
perl -e 'for my $i (1 .. 320000) { printf "original line %08d with some text to fill it up\n", $i }' > "$work/rewrite/large.txt"
echo "small" > "$work/rewrite/small.txt"
git -C "$work/rewrite" add large.txt small.txt
git -C "$work/rewrite" commit -q -m "large file"
perl -e 'for my $i (1 .. 320000) { printf "replaced line %08d, with other words filling it\n", $i * 7 }' > "$work/rewrite/large.txt"
sleep 1.1
git -C "$work/rewrite" status --porcelain > /dev/null

history() {  # folder, commit count
    git init -q -b main "$1"
    perl -e '
        my $n = shift;
        for my $i (1 .. $n) {
            my $message = "commit $i\n";
            my $content = "content $i\n";
            print "commit refs/heads/main\nmark :$i\ncommitter Bench <bench\@example.com> " . (1600000000 + $i) . " +0000\n";
            print "data " . length($message) . "\n$message";
            print "from :" . ($i - 1) . "\n" if $i > 1;
            print "M 100644 inline file" . ($i % 100) . ".txt\ndata " . length($content) . "\n$content\n";
        }
    ' "$2" | fast_import "$1"
}
history "$work/short-history" 1000
history "$work/long-history" 100000
git -C "$work/long-history" branch ahead main
perl -e '
    my $base = shift;
    for my $i (1 .. 300) {
        my $message = "behind $i\n";
        my $content = "behind $i\n";
        print "commit refs/heads/behind\nmark :$i\ncommitter Bench <bench\@example.com> " . (1700000000 + $i) . " +0000\n";
        print "data " . length($message) . "\n$message";
        print "from " . ($i > 1 ? ":" . ($i - 1) : $base) . "\n";
        print "M 100644 inline behind.txt\ndata " . length($content) . "\n$content\n";
    }
' "$(git -C "$work/long-history" rev-parse main~1000)" | fast_import "$work/long-history"

# One file of 200,000 lines; every 100th line changed in the work tree: 2,000 hunks.
git init -q -b main "$work/patch"
perl -e 'for my $i (1 .. 200000) { print "line $i of the big file, with some text to diff\n" }' > "$work/patch/big.txt"
git -C "$work/patch" add big.txt
git -C "$work/patch" commit -q -m "big file"
perl -i -pe 's/^(line (\d+) .*)$/$1 (changed)/ if $. % 100 == 50' "$work/patch/big.txt"

echo "Running on $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg) ..."
VANTREL_BENCH_WORKTREE="$work/worktree" \
VANTREL_BENCH_SHORT_HISTORY="$work/short-history" \
VANTREL_BENCH_LONG_HISTORY="$work/long-history" \
VANTREL_BENCH_PATCH_REPO="$work/patch" \
VANTREL_BENCH_STALE_WORKTREE="$work/stale" \
VANTREL_BENCH_REWRITE_REPO="$work/rewrite" \
    "$build_dir/bin/bench_engine" "$@"
