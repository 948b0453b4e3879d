// The partial patch of a large file: a 20,000-line file in which every other line was changed
// (10,000 deletions, 10,000 additions, 10,000 context lines in one hunk), with every other of its
// selectable lines picked; and a file of which every line changed. Also the selection's check of
// such a pick against the diff's selectable lines, as each new diff of the file runs it.
#include "Changes/VLPartialPatch.h"
#include "Changes/VLSelection.h"
#include "GitEngine/VLGitHandles.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int lineCount = 20000;

// The text model of the change from the old text to the new one, made as the changes pane makes it.
std::shared_ptr<VLTextDiffViewModel> textModel(const QByteArray &oldText, const QByteArray &newText)
{
    vl_initializeLibgit2();
    git_patch *patch = nullptr;
    if (git_patch_from_buffers(&patch, oldText.constData(), size_t(oldText.size()), "a", newText.constData(),
                               size_t(newText.size()), "b", nullptr)
        != 0)
        return nullptr;
    VLGitOwned<git_patch> owned(patch);
    return std::make_shared<VLTextDiffViewModel>(patch);
}

// The model of a 20,000-line file whose lines changed at the given stride (1: every line).
std::shared_ptr<VLTextDiffViewModel> largeDiff(int stride)
{
    QByteArray oldText;
    QByteArray newText;
    for (int line = 0; line < lineCount; ++line) {
        const QByteArray text = "line " + QByteArray::number(line) + " of the file, with some words after it\n";
        oldText += text;
        newText += line % stride == 0 ? "changed " + text : text;
    }
    return textModel(oldText, newText);
}

VLTextDiffLineSet everyOtherSelectableLine(const VLTextDiffViewModel &diff)
{
    VLTextDiffLineSet picked;
    bool take = true;
    for (const VLTextDiffLineViewModelPtr &line : diff.lines()) {
        if (!line->isSelectable())
            continue;
        if (take)
            picked.insert(line);
        take = !take;
    }
    return picked;
}

void patchBenchmark(benchmark::State &state, int stride)
{
    const auto diff = largeDiff(stride);
    if (!diff) {
        state.SkipWithError("libgit2 made no patch");
        return;
    }
    const VLTextDiffLineSet picked = everyOtherSelectableLine(*diff);
    qsizetype bytes = 0;
    for (auto _ : state) {
        Error error;
        const QByteArray patch = VLPartialPatchText(*diff, picked, &error);
        if (!error.isNull())
            state.SkipWithError("the patch failed");
        bytes = patch.size();
        benchmark::DoNotOptimize(patch.constData());
    }
    state.counters["diffLines"] = double(diff->lines().size());
    state.counters["pickedLines"] = double(picked.size());
    state.counters["patchBytes"] = double(bytes);
}

void BM_PartialPatch_20000Lines_EveryOtherPicked(benchmark::State &state)
{
    patchBenchmark(state, 2);
}
void BM_PartialPatch_20000LinesAllChanged_EveryOtherPicked(benchmark::State &state)
{
    patchBenchmark(state, 1);
}

// A partial pick checked against a new load of the same diff (other line objects, equal values).
void BM_SelectionNormalize_20000Lines_EveryOtherPicked(benchmark::State &state)
{
    const auto diff = largeDiff(2);
    const auto reloaded = largeDiff(2);
    const VLSelectionPtr selection = VLSelection::selectionWithSelectedItems(everyOtherSelectableLine(*diff));
    for (auto _ : state) {
        const VLSelectionPtr normalized = selection->normalizeWithSet(reloaded->selectableLines());
        benchmark::DoNotOptimize(normalized.get());
    }
}

}  // namespace

BENCHMARK(BM_PartialPatch_20000Lines_EveryOtherPicked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartialPatch_20000LinesAllChanged_EveryOtherPicked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionNormalize_20000Lines_EveryOtherPicked)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
