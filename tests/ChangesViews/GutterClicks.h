#pragma once

#include "Diff/VLTextDiffGutterView.h"
#include "Diff/VLTextDiffView.h"
#include "Diff/VLTextDiffViewTextView.h"

#include <QStringList>
#include <QTest>

#include <algorithm>

// Clicks the line-number gutter of the diff beside each line whose text is one of the picks, in
// order, as a user picks lines. Answers the first pick that the diff does not show, or a null string.
inline QString clickGutterBesideLines(VLTextDiffView *diffView, const QStringList &picks)
{
    for (const QString &picked : picks) {
        const auto &lines = diffView->viewModel()->lines();
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const auto &candidate) { return candidate->content() == picked; });
        if (line == lines.end())
            return picked;
        const QRectF row = diffView->textView()->usedRectForCharacterRange((*line)->substringRange());
        QTest::mouseClick(diffView->gutterView(), Qt::LeftButton, {}, QPoint(20, int(row.center().y())));
    }
    return QString();
}
