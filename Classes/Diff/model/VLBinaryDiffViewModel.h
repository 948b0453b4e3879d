#pragma once

#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "VLDiffViewModel.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The error domain of a binary diff's preview.
extern const QString VLBinaryDiffViewModelErrorDomain;  // "VLBinaryDiffViewModelErrorDomain"
enum : int {
    // The file is larger than a preview reads; it is previewed by its file type's icon.
    VLBinaryDiffViewModelErrorPreviewTooLarge = 1,
};

// The diff of a file that is not shown as text (binary content, or a patch too long to show): no
// lines but a preview of the file. The preview is the file's content as an image when it is one,
// else a thumbnail (the first page of a PDF, the first lines of a text), else the file type's icon.
// The thumbnail of a text whose diff was too long to show says so above its lines.
//
// Nothing is read until the preview is first asked for; the outcome is then replayed to every
// later subscriber. Reading and decoding are bounded: at most maximumPreviewDataSize bytes are
// read, and an image is decoded only when its pixels fit in maximumDecodedImageSize bytes.
class VLBinaryDiffViewModel final : public VLDiffViewModel {
    struct Private {};

public:
    // Previews the delta's file as the repository has it: its object in the object database, else
    // (a file only in the work tree) the work-tree file. diffTooLarge: no text diff could be made
    // of the delta; unless git calls the delta binary, its patch was too long to show.
    static std::shared_ptr<VLBinaryDiffViewModel> create(VLDiffDeltaValue diffDelta, const VLRepositoryPtr &repository,
                                                         bool diffTooLarge = false);
    // Previews the bytes the signal sends (at its first subscription).
    static std::shared_ptr<VLBinaryDiffViewModel> create(VLDiffDeltaValue diffDelta,
                                                         const rx::Signal<QByteArray> &previewData);

    VLBinaryDiffViewModel(Private, VLDiffDeltaValue diffDelta);

    // One image and completion, or the failure of the read (the object lookup's error when the
    // work-tree file is missing too). Made on the background scheduler of the read; an icon is
    // made on the main thread.
    rx::Signal<QImage> previewImage() const { return preview; }

    // A thumbnail of the file at the path, at most 512 x 512 and in the thumbnail's own size: the
    // first page of a PDF, made at once; else the icon of the file's type from the icon theme
    // (the program's own document icon without one), 512 x 512, made on the main thread. The file
    // is read only during the call.
    static rx::Signal<QImage> quicklookPreviewForURL(const QString &path);

    // The first lines of the bytes as a text thumbnail shows them (decoded as UTF-8, else as
    // Latin-1; line ends left out, tabs as four spaces, each line cut at previewLineLength
    // characters), at most previewLineCount of them; none when git would take the bytes for
    // binary content.
    static std::optional<QStringList> previewLinesOfText(const QByteArray &data);
    // The thumbnail of those lines, 512 wide, under the note when there is one. Any thread.
    static QImage textThumbnail(const QStringList &lines, const QString &note);
    // The note above the lines of a text whose diff was too long to show.
    static QString diffTooLargeNote();

    static constexpr int previewLineCount = 60;
    static constexpr int previewLineLength = 200;
    static constexpr qint64 maximumPreviewDataSize = qint64(64) * 1024 * 1024;
    static constexpr qint64 maximumDecodedImageSize = qint64(128) * 1024 * 1024;
    static constexpr int thumbnailSize = 512;

private:
    void setPreviewData(const rx::Signal<QByteArray> &previewData, bool diffTooLarge);

    rx::Signal<QImage> preview;
};

using VLBinaryDiffViewModelPtr = std::shared_ptr<VLBinaryDiffViewModel>;
