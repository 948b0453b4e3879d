#pragma once

#include <QString>

// The form of a text in which the caches match what the user types, ignoring letter case and
// accents in every script: the text decomposed (compatibility forms too), its combining marks
// dropped, then case-folded. "Émile" and "EMILE" both give "emile". Stores keep this form in a
// column of its own, since SQLite's own case folding covers ASCII letters only.
QString vl_foldedForSearch(const QString &text);
