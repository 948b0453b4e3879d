/*
 * Keeps a string and a list of attribute runs in step. Both editing methods work the same way:
 * they split runs at the two ends of the range, so that whole runs lie inside it, change those
 * runs, and finally join neighbours that have become equal. Lookups rely on the runs being ordered
 * and without gaps.
 */
#include "VLAttributedText.h"

#include "Log.h"

#include <algorithm>

VLAttributedText::VLAttributedText(const QString &text, const Attributes &attributes) : text(text)
{
    // An empty text gets no run, as a run of length zero would cover nothing.
    if (!text.isEmpty())
        runList.append(Run{VLRange{0, text.size()}, attributes});
}

VLAttributedText::Attributes VLAttributedText::attributesAtIndex(qsizetype index, VLRange *effectiveRange) const
{
    VL_ASSERT(index >= 0 && index < text.size());
    // Runs are ordered by location: the last run starting at or before the index holds it.
    const auto after =
        std::upper_bound(runList.cbegin(), runList.cend(), index,
                         [](qsizetype position, const Run &run) { return position < run.range.location; });
    // The first run starts at 0 and the index is at least 0, so upper_bound never returns the
    // first run and stepping back is valid.
    const Run &run = *(after - 1);
    if (effectiveRange)
        *effectiveRange = run.range;
    return run.attributes;
}

QVariant VLAttributedText::attribute(const QString &name, qsizetype index, VLRange *effectiveRange) const
{
    return attributesAtIndex(index, effectiveRange).value(name);
}

// Splitting a run {0, 10} at 4 gives {0, 4} and {4, 6} and returns 1. A position where a run
// already starts changes nothing, and the end of the text returns the number of runs, which serves
// as an end index.
qsizetype VLAttributedText::splitAt(qsizetype position)
{
    for (qsizetype i = 0; i < runList.size(); ++i) {
        Run &run = runList[i];
        if (run.range.location == position)
            return i;
        if (run.range.location < position && position < run.range.max()) {
            Run tail{VLRange{position, run.range.max() - position}, run.attributes};
            run.range.length = position - run.range.location;
            runList.insert(i + 1, tail);
            return i + 1;
        }
    }
    return runList.size();
}

void VLAttributedText::joinEqualNeighbours()
{
    // The index stays put after a join, because the longer run may also equal the next one.
    for (qsizetype i = 1; i < runList.size();) {
        if (runList[i - 1].attributes == runList[i].attributes) {
            runList[i - 1].range.length += runList[i].range.length;
            runList.removeAt(i);
        } else {
            ++i;
        }
    }
}

void VLAttributedText::addAttributes(const Attributes &attributes, VLRange range)
{
    VL_ASSERT(range.location >= 0 && range.length >= 0 && range.max() <= text.size());
    if (range.length == 0)
        return;
    // The start is split first: the second split lies further on, so it can't move the first
    // index. For {2, 3} in a single run {0, 10} the runs become {0, 2}, {2, 3} and {5, 5}, with
    // first 1 and end 2.
    const qsizetype first = splitAt(range.location);
    const qsizetype end = splitAt(range.max());
    for (qsizetype i = first; i < end; ++i) {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            runList[i].attributes.insert(it.key(), it.value());
    }
    joinEqualNeighbours();
}

void VLAttributedText::replaceCharacters(VLRange range, const VLAttributedText &replacement)
{
    VL_ASSERT(range.location >= 0 && range.length >= 0 && range.max() <= text.size());
    const qsizetype first = splitAt(range.location);
    const qsizetype end = splitAt(range.max());
    runList.remove(first, end - first);
    // Later runs move by the difference in length: 3 characters replaced by 1 shift them by -2. An
    // empty range removes no run and is a plain insertion.
    const qsizetype shift = replacement.length() - range.length;
    for (qsizetype i = first; i < runList.size(); ++i)
        runList[i].range.location += shift;
    QList<Run> inserted = replacement.runList;
    for (Run &run : inserted)
        run.range.location += range.location;
    // Opens a gap of empty runs, which the copy then fills.
    runList.insert(first, inserted.size(), Run{});
    std::copy(inserted.cbegin(), inserted.cend(), runList.begin() + first);
    text.replace(range.location, range.length, replacement.text);
    joinEqualNeighbours();
}
