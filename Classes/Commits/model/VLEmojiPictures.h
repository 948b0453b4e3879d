#pragma once

#include <QImage>
#include <QString>

// Draws emoji from the colour emoji font ("Noto Color Emoji", Debian's fonts-noto-color-emoji) with
// Qt, for the places that show emoji as pictures: the commit texts and the completion list. Each
// emoji is drawn once large and kept; each size asked for is scaled from it once and kept too, so a
// picture costs its drawing only the first time. Safe on any thread (painting into an image needs
// no widgets), so callers may draw ahead off the main thread.
class VLEmojiPictures {
public:
    // The family the pictures are drawn with.
    static QString fontFamily() { return QStringLiteral("Noto Color Emoji"); }
    // Whether the colour font is installed; without it the pictures come from whichever font has the
    // characters, or are empty.
    static bool hasColourFont();

    // The emoji filling a square of the given pixels (its transparent margins cut off, centred);
    // null for empty characters, a size below 1, or characters no font could draw.
    static QImage picture(const QString &characters, int pixels);

    // How many pictures were drawn from the font (not scaled from a kept one), for tests.
    static int drawnCount();
};
