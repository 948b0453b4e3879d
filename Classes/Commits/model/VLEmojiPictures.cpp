/*
 * Turns emoji characters into square images of a requested size through two caches behind one
 * mutex. picture() looks first for the finished size, then for the large master drawing, and only
 * when both are absent paints with the font and cuts off the margins. Drawing and scaling run
 * outside the lock, so threads hold each other up only during lookups and inserts.
 */
#include "VLEmojiPictures.h"

#include <QCache>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include <atomic>
#include <mutex>

namespace {

// Large enough that scaling down to any size shown keeps the drawing sharp.
constexpr int masterPixels = 96;

// Needed for lookups as well as inserts, because QCache reorders its entries when one is read.
std::mutex cacheMutex;
std::atomic<int> drawn{0};

QCache<QString, QImage> &masters()
{
    // Each master has the default cost of 1, so this keeps up to 400 emoji and drops the least
    // recently used first.
    static QCache<QString, QImage> cache(400);
    return cache;
}

QCache<QString, QImage> &scaled()
{
    // Counted in kibibytes of pixels.
    static QCache<QString, QImage> cache(8 * 1024);
    return cache;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedRect(const QImage &image)
{
    // Starts inside out, so that the first visible pixel sets all four edges; with none, right
    // stays -1. The corners are inclusive: a single pixel at (5, 7) gives a width and height of 1.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb requires an image of 32 bits a pixel.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage drawMaster(const QString &characters)
{
    QFont font(VLEmojiPictures::fontFamily());
    font.setPixelSize(masterPixels);
    const int canvasSide = masterPixels * 2;
    QImage canvas(canvasSide, canvasSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        // A font without colour glyphs draws in the pen's colour.
        painter.setPen(Qt::black);
        painter.drawText(canvas.rect(), int(Qt::AlignCenter), characters);
    }
    const QRect painted = paintedRect(canvas);
    if (painted.isEmpty())
        return QImage();
    // Square, the emoji centred.
    const int side = std::max(painted.width(), painted.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // A painted area of 100 by 80 gives a side of 100 and is placed at (0, 10).
    painter.drawImage(QPoint((side - painted.width()) / 2, (side - painted.height()) / 2), canvas, painted);
    return square;
}

}  // namespace

bool VLEmojiPictures::hasColourFont()
{
    static const bool present = QFontDatabase::families().contains(fontFamily());
    return present;
}

QImage VLEmojiPictures::picture(const QString &characters, int pixels)
{
    if (characters.isEmpty() || pixels < 1)
        return QImage();
    const QString key = characters + u'@' + QString::number(pixels);
    {
        std::lock_guard lock(cacheMutex);
        // The image is copied while the lock is held, since an insert by another thread could
        // evict and delete the kept one.
        if (const QImage *kept = scaled().object(key))
            return *kept;
    }
    QImage master;
    bool known = false;
    {
        std::lock_guard lock(cacheMutex);
        if (const QImage *kept = masters().object(characters)) {
            master = *kept;
            known = true;
        }
    }
    // The flag decides, not master.isNull(), because a null master is kept too: characters that
    // drew nothing are not drawn again while their entry lasts.
    if (!known) {
        master = drawMaster(characters);
        drawn.fetch_add(1);
        std::lock_guard lock(cacheMutex);
        masters().insert(characters, new QImage(master));
    }
    if (master.isNull())
        return QImage();
    QImage result = master.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    std::lock_guard lock(cacheMutex);
    // The cost is in kibibytes: 32 by 32 pixels of 4 bytes are 4096 bytes and cost 4. Below 1024
    // bytes the division gives 0, which is raised to 1 so that small pictures count towards the
    // limit.
    scaled().insert(key, new QImage(result), std::max<qsizetype>(1, result.sizeInBytes() / 1024));
    return result;
}

int VLEmojiPictures::drawnCount()
{
    return drawn.load();
}
