#pragma once

#include "Style/VLImage.h"

#include <QLineEdit>

class QToolButton;

// The filter field above the repository list: a field 27 pixels high drawn from two border images
// ("<VLSearchFieldCell> border", and "<VLSearchFieldCell> border-focus" while it has keyboard
// focus) whose 12-pixel ends keep their size, with no magnifier, a small grey placeholder in the
// small system font whatever the field's font, and a cancel button at the right end that clears
// the text. The text and the cancel button sit where the artwork leaves room for them.
// Main thread only.
class VLSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit VLSearchField(QWidget *parent = nullptr);

    // The two border images, made once per process.
    static const VLImage &backgroundImage();
    static const VLImage &focusedBackgroundImage();
    static constexpr double borderCapWidth = 12;
    static constexpr int fieldHeight = 27;

    // The field has no search button.
    QRect searchButtonRectForBounds(const QRect &bounds) const { return (void)bounds, QRect(); }
    // A 14-pixel square at the right end, vertically centred, moved 2 left and 1 up.
    QRect cancelButtonRectForBounds(const QRect &bounds) const;
    // The bounds less the cancel button's width at the right and 8 at the left, moved 6 down.
    virtual QRect searchTextRectForBounds(const QRect &bounds) const;

    QToolButton *cancelButton() const { return cancel; }
    // The placeholder's font: the system font at the small size.
    static QFont placeholderFont();
    // The border image the field draws now.
    const VLImage &currentBackgroundImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void layoutField();

    QToolButton *cancel;
};
