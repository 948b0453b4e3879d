#include "VLBinaryDiffViewModel.h"

#include "Localized.h"
#include "VLDiffFileReading.h"

#include "GitEngine/VLFileWriting.h"
#include "Log.h"
#include "MainThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <git2/blob.h>

#include <algorithm>

const QString VLBinaryDiffViewModelErrorDomain = QStringLiteral("VLBinaryDiffViewModelErrorDomain");

namespace {

// The bytes of the file to preview: its object, else the work-tree file. A missing work-tree file
// fails with the object lookup's error, which says more about why there is nothing to show.
rx::Signal<QByteArray> previewDataFromRepository(const std::weak_ptr<VLDiffViewModel> &model,
                                                 const VLDiffFileValue &file, const VLRepositoryPtr &repository)
{
    return repository->createConcurrentOperation([model, file](const VLGitConnectionPtr &connection) {
        if (model.expired())
            return rx::Signal<QByteArray>::empty();
        return connection->repositoryHandle().flattenMap([connection, file](const VLGitRepositoryHandle &handle) {
            return vl_diffObjectData(handle.get(), file, VLBinaryDiffViewModel::maximumPreviewDataSize)
                .catchError([connection, file](const Error &objectError) {
                    if (objectError.domain() == VLBinaryDiffViewModelErrorDomain)
                        return rx::Signal<QByteArray>::error(objectError);
                    return connection->repository()->resolvedPath().flattenMap([file,
                                                                                objectError](const QString &folder) {
                        return vl_diffWorkTreeFileData(QFile::encodeName(folder) + '/' + file.pathBytes,
                                                       VLBinaryDiffViewModel::maximumPreviewDataSize)
                            .catchError([objectError](const Error &readError) {
                                const bool missing = readError.domain() == ErrorCocoaDomain && readError.code() == 260;
                                return rx::Signal<QByteArray>::error(missing ? objectError : readError);
                            });
                    });
                });
        });
    });
}

// The bytes as an image, when a known format reads them and the decoded pixels fit in the limit;
// a null image otherwise. Formats that cannot tell the image's size before decoding are not read.
QImage decodedImage(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()
        || qint64(size.width()) * qint64(size.height()) * 4 > VLBinaryDiffViewModel::maximumDecodedImageSize)
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

bool canDrawText()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

bool isPDF(const QString &path, const QByteArray &data)
{
    return QMimeDatabase().mimeTypeForFileNameAndData(path, data).inherits(QStringLiteral("application/pdf"));
}

// The bytes as UTF-8 text, else as Latin-1. A character cut at the end (the bytes were cut after a
// fixed count) is left out rather than making the whole text Latin-1.
QString decodedText(const QByteArray &bytes, bool cut)
{
    for (qsizetype dropped = 0; dropped <= (cut ? 3 : 0) && dropped <= bytes.size(); ++dropped) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(QByteArrayView(bytes).chopped(dropped));
        if (!utf8.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

// The first page of the PDF at the path, fitted into the thumbnail size on white paper; a null image
// when the file is no PDF that can be read.
QImage PDFThumbnail(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return QImage();
    const QSizeF pageSize = document.pagePointSize(0);
    if (pageSize.isEmpty())
        return QImage();
    const int edge = VLBinaryDiffViewModel::thumbnailSize;
    const QSize size = pageSize.scaled(edge, edge, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage page = document.render(0, size);
    if (page.isNull())
        return QImage();
    QImage thumbnail(size, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::white);
    QPainter painter(&thumbnail);
    painter.drawImage(0, 0, page);
    return thumbnail;
}

// The program's own document icon: a sheet with a folded corner.
QImage fallbackDocumentIcon()
{
    const int edge = VLBinaryDiffViewModel::thumbnailSize;
    QImage icon(edge, edge, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal left = edge * 0.2, right = edge * 0.8, top = edge * 0.08, bottom = edge * 0.92, fold = edge * 0.16;
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(150, 150, 150), edge / 64.0));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    painter.setBrush(QColor(220, 220, 220));
    painter.drawPath(corner);
    return icon;
}

// The icon of the file type from the icon theme, 512 x 512, else the program's own. Icons are
// objects of the user interface, so this runs on the main thread.
QImage fileTypeIcon(const QMimeType &type)
{
    const int edge = VLBinaryDiffViewModel::thumbnailSize;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && vl::isMainThread()) {
        const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        QImage image = icon.isNull() ? QImage() : icon.pixmap(QSize(edge, edge)).toImage();
        if (!image.isNull())
            return image.size() == QSize(edge, edge)
                ? image
                : image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return fallbackDocumentIcon();
}

rx::Signal<QImage> fileTypeIconSignal(const QMimeType &type)
{
    return rx::Signal<QImage>::defer([type] { return rx::Signal<QImage>::just(fileTypeIcon(type)); })
        .subscribeOn(rx::Scheduler::mainThread());
}

// The preview of bytes that are no image: a thumbnail of a copy of them, named like the file, in a
// fresh temporary folder that is removed afterwards.
rx::Signal<QImage> thumbnailOfCopy(const QByteArray &data, const QString &diffedFilePath)
{
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("VantrelPreview-XXXXXX")));
    if (!folder.isValid())
        return rx::Signal<QImage>::error(
            Error(ErrorCocoaDomain, 513,
                  {{ErrorLocalizedDescriptionKey, vl::localized("A folder for the preview couldn\u2019t be created.")},
                   {ErrorLocalizedFailureReasonKey, folder.errorString()}}));
    QString name = QFileInfo(diffedFilePath).fileName();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("file");
    const QString path = folder.filePath(name);
    if (const std::optional<Error> failure = vl_writeFileAtomically(path, data))
        return rx::Signal<QImage>::error(*failure);
    return VLBinaryDiffViewModel::quicklookPreviewForURL(path);
}

}  // namespace

VLBinaryDiffViewModel::VLBinaryDiffViewModel(Private, VLDiffDeltaValue diffDelta)
    : VLDiffViewModel(std::move(diffDelta))
{}

std::shared_ptr<VLBinaryDiffViewModel>
VLBinaryDiffViewModel::create(VLDiffDeltaValue diffDelta, const VLRepositoryPtr &repository, bool diffTooLarge)
{
    VL_ASSERT(repository != nullptr);
    auto model = std::make_shared<VLBinaryDiffViewModel>(Private(), std::move(diffDelta));
    const VLDiffFileValue file = fileToPreviewInDiffDelta(model->diffDelta());
    // A text that git's attributes call binary has no diff of any size.
    model->setPreviewData(previewDataFromRepository(model->weak_from_this(), file, repository),
                          diffTooLarge && !model->diffDelta().isBinary());
    return model;
}

std::shared_ptr<VLBinaryDiffViewModel> VLBinaryDiffViewModel::create(VLDiffDeltaValue diffDelta,
                                                                     const rx::Signal<QByteArray> &previewData)
{
    VL_ASSERT(!previewData.isNull());
    auto model = std::make_shared<VLBinaryDiffViewModel>(Private(), std::move(diffDelta));
    model->setPreviewData(previewData, false);
    return model;
}

void VLBinaryDiffViewModel::setPreviewData(const rx::Signal<QByteArray> &previewData, bool diffTooLarge)
{
    const std::weak_ptr<VLDiffViewModel> weakModel = weak_from_this();
    const QString path = diffedFilePath();
    preview =
        previewData
            .flattenMap([weakModel, path, diffTooLarge](const QByteArray &data) {
                if (weakModel.expired())
                    return rx::Signal<QImage>::empty();
                if (data.size() > maximumPreviewDataSize)
                    return rx::Signal<QImage>::error(vl_diffPreviewTooLargeError(path));
                const QImage image = decodedImage(data);
                if (!image.isNull())
                    return rx::Signal<QImage>::just(image);
                // A PDF is mostly readable text, but a person knows it by its first page. Text is
                // drawn with the fonts of a graphical application.
                if (canDrawText() && !isPDF(path, data)) {
                    if (const std::optional<QStringList> lines = previewLinesOfText(data))
                        return rx::Signal<QImage>::just(
                            textThumbnail(*lines, diffTooLarge ? diffTooLargeNote() : QString()));
                }
                return thumbnailOfCopy(data, path);
            })
            .catchError([path](const Error &error) {
                // What is too large to read is previewed by what its name says it is.
                if (error.domain() == VLBinaryDiffViewModelErrorDomain
                    && error.code() == VLBinaryDiffViewModelErrorPreviewTooLarge)
                    return fileTypeIconSignal(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension));
                return rx::Signal<QImage>::error(error);
            })
            .replayLazily();
}

rx::Signal<QImage> VLBinaryDiffViewModel::quicklookPreviewForURL(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("application/pdf"))) {
        const QImage thumbnail = PDFThumbnail(path);
        if (!thumbnail.isNull())
            return rx::Signal<QImage>::just(thumbnail);
    }
    return fileTypeIconSignal(type);
}

std::optional<QStringList> VLBinaryDiffViewModel::previewLinesOfText(const QByteArray &data)
{
    // git decides by the first 8,000 bytes.
    const QByteArray head = data.left(8000);
    if (git_blob_data_is_binary(head.constData(), size_t(head.size())))
        return std::nullopt;
    // Enough bytes for the lines shown however wide their characters are, cut after a whole line.
    constexpr qsizetype enough = qsizetype(previewLineCount) * previewLineLength * 4;
    QByteArray bytes = data.left(enough);
    bool cut = bytes.size() < data.size();
    if (cut) {
        if (const qsizetype end = bytes.lastIndexOf('\n'); end >= 0) {
            bytes.truncate(end + 1);
            cut = false;
        }
    }
    QString text = decodedText(bytes, cut);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.size() > previewLineCount)
        lines.resize(previewLineCount);
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.replace(QLatin1Char('\t'), QStringLiteral("    "));
        if (line.size() > previewLineLength)
            line.truncate(previewLineLength);
    }
    return lines;
}

QString VLBinaryDiffViewModel::diffTooLargeNote()
{
    return vl::localized("This diff is too large to show. The file begins:");
}

QImage VLBinaryDiffViewModel::textThumbnail(const QStringList &lines, const QString &note)
{
    // Like a page: dark text on white, as many lines as fit in the thumbnail's height.
    const int edge = thumbnailSize;
    const int margin = 10;
    QFont textFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    textFont.setPixelSize(11);
    QFont noteFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    noteFont.setPixelSize(12);
    noteFont.setBold(true);
    const QFontMetrics textMetrics(textFont);
    const QFontMetrics noteMetrics(noteFont);
    const int lineHeight = std::max(1, textMetrics.lineSpacing());
    const int noteHeight = note.isEmpty() ? 0 : noteMetrics.height() + 16;
    const int room = edge - noteHeight - 2 * margin;
    const int shown = std::clamp(room / lineHeight, 0, int(lines.size()));
    const int height = noteHeight + 2 * margin + shown * lineHeight;

    QImage image(edge, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (noteHeight > 0) {
        painter.fillRect(QRect(0, 0, edge, noteHeight), QColor(243, 243, 243));
        painter.setPen(QColor(218, 218, 218));
        painter.drawLine(0, noteHeight - 1, edge, noteHeight - 1);
        painter.setFont(noteFont);
        painter.setPen(QColor(80, 80, 80));
        const QRect noteRect(margin, 0, edge - 2 * margin, noteHeight);
        painter.drawText(noteRect, int(Qt::AlignVCenter | Qt::AlignLeft),
                         noteMetrics.elidedText(note, Qt::ElideRight, noteRect.width()));
    }
    painter.setClipRect(QRect(margin, noteHeight, edge - 2 * margin, height - noteHeight));
    painter.setFont(textFont);
    painter.setPen(QColor(40, 40, 40));
    for (int index = 0; index < shown; ++index)
        painter.drawText(QPointF(margin, noteHeight + margin + index * lineHeight + textMetrics.ascent()),
                         lines.at(index));
    return image;
}
