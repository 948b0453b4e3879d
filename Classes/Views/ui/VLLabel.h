#pragma once

#include "Style/VLShadow.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <optional>

class QLineEdit;
class VLBackgroundImageCache;

// The program's text label. Its style (font, colour, shadow, alignment) belongs to the label, so
// replacing the text keeps it. It can paint behind its text the exact piece of another view that
// lies under it (a gradient bar, a styled background), giving it an opaque background that matches
// its surroundings; pictures of background views that have a name (VLRasterizable) are shared
// through one cache, "VLCachedBackgroundViews" (10 MiB). Main thread only.
//
// A label made with an empty text holds a single space, so it keeps its line height. The label's
// own members (setText and the others below) are the ones to call; QLabel's setText would bypass
// the null-text rule.
class VLLabel : public QLabel {
    Q_OBJECT
public:
    explicit VLLabel(QWidget *parent = nullptr);
    explicit VLLabel(const QString &text, QWidget *parent = nullptr);
    ~VLLabel() override;

    // Sets the text, keeping the style. A null text keeps the current one; an equal one changes
    // nothing.
    void setText(const QString &text);
    // Shown in the placeholder colour while the text is empty.
    QString placeholderText() const { return placeholder; }
    void setPlaceholderText(const QString &text);

    QFont labelFont() const { return font(); }
    void setLabelFont(const QFont &font) { setFont(font); }
    QColor textColor() const;
    // An invalid colour paints the text black.
    void setTextColor(const QColor &color);
    std::optional<VLShadow> textShadow() const { return shadow; }
    void setTextShadow(const std::optional<VLShadow> &textShadow);
    // The horizontal alignment of the text.
    Qt::Alignment textAlignment() const { return alignment() & Qt::AlignHorizontal_Mask; }
    void setTextAlignment(Qt::Alignment textAlignment);

    // The view whose picture serves as the label's background; none for a transparent label. The
    // picture is taken now and whenever updateCachedBackgroundView() is called: nothing takes it
    // again by itself when the background view redraws or resizes.
    QWidget *backgroundView() const { return background.data(); }
    void setBackgroundView(QWidget *view);
    // Whether the picture shows the background view's other child widgets too (not the label's
    // own text); without, only what the background view paints itself.
    bool includeSubviewsFromBackgroundView() const { return includeSubviews; }
    void setIncludeSubviewsFromBackgroundView(bool include);
    // Takes the background view's picture again and keeps the piece under the label.
    void updateCachedBackgroundView();
    // The piece of the background view behind the label; null while it has none.
    QPixmap backgroundPicture() const { return picture; }

    // Turns the label into a plain white, bordered, editable field until makeUneditable(); edits
    // become the label's text.
    void makeEditable();
    void makeUneditable();
    bool isEditable() const { return editor != nullptr; }
    QLineEdit *editorField() const { return editor; }

    // The shared cache of background views' pictures.
    static VLBackgroundImageCache &cachedBackgroundViews();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setup();
    void drawText(QPainter &painter, const QString &text, const QPalette &palette, QPointF offset) const;
    QRect rectInBackgroundView(const QWidget *view) const;

    QString placeholder;
    std::optional<VLShadow> shadow;
    QPointer<QWidget> background;
    bool includeSubviews = false;
    bool takingSnapshot = false;
    QPixmap picture;
    QLineEdit *editor = nullptr;
};
