/*
 * Decomposes the text first, so that accents become characters of their own which the loop can
 * drop, and folds case last.
 */
#include "VLSearchFolding.h"

QString vl_foldedForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        // "é" arrives here as "e" and U+0301; only the "e" is kept.
        const QChar::Category category = character.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(character);
    }
    return folded.toCaseFolded();
}
