#pragma once

#include "Extensions/VLRange.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QVariant>

// Text with attributes on runs of it: what a view model hands a view so that it can show links,
// tool tips and inline images without the view model knowing about fonts or documents. The views
// turn it into rich text.
//
// The runs cover the whole text, in order, without gaps; neighbouring runs never carry equal
// attributes (they are joined). An empty text has no runs. A plain value: copies are independent.
class VLAttributedText {
public:
    using Attributes = QMap<QString, QVariant>;
    struct Run {
        VLRange range;
        Attributes attributes;
        bool operator==(const Run &) const = default;
    };

    VLAttributedText() = default;
    explicit VLAttributedText(const QString &text, const Attributes &attributes = {});

    const QString &string() const { return text; }
    qsizetype length() const { return text.size(); }
    const QList<Run> &runs() const { return runList; }

    // The attributes at the position and, when asked, the whole run that carries them.
    Attributes attributesAtIndex(qsizetype index, VLRange *effectiveRange = nullptr) const;
    QVariant attribute(const QString &name, qsizetype index, VLRange *effectiveRange = nullptr) const;

    // Sets the attributes over the range (other attributes stay). The range must lie in the text.
    void addAttributes(const Attributes &attributes, VLRange range);
    // Replaces the range's characters and attributes with the replacement's.
    void replaceCharacters(VLRange range, const VLAttributedText &replacement);

    bool operator==(const VLAttributedText &) const = default;

private:
    // Splits the run that holds the position so that a run starts there; returns that run's index.
    qsizetype splitAt(qsizetype position);
    void joinEqualNeighbours();

    QString text;
    QList<Run> runList;
};

// Attribute names a view understands, besides the names of the text filter's own attributes.
inline const QString VLLinkAttributeName = QStringLiteral("link");                      // a QUrl
inline const QString VLToolTipAttributeName = QStringLiteral("toolTip");                // a QString
inline const QString VLAttachmentAttributeName = QStringLiteral("attachment");          // a VLTextAttachment
inline const QString VLBaselineOffsetAttributeName = QStringLiteral("baselineOffset");  // a double, in points

// An image shown in place of one character of an attributed text: the address of its picture (an
// emoji's "emoji:<abbreviation>", see VLEmojificationNexus), the size it is drawn at and what
// assistive technology reads for it. The view draws (and caches) the picture.
struct VLTextAttachment {
    QString imagePath;
    QSizeF size{16, 16};
    QString accessibilityDescription;
    bool operator==(const VLTextAttachment &) const = default;
};

Q_DECLARE_METATYPE(VLTextAttachment)
