#pragma once

#include "Reactive/Reactive.h"

#include <QTextEdit>

// A read-only, transparent text view whose size hint is the size of its laid-out text, so layouts
// size it (the author, commit identifier and relative time of the commit details). Links keep the
// colour of the text around them and are not underlined, except the one link under the pointer,
// which is underlined for display only (the document does not change). In single-line mode a line
// runs as wide as it needs; otherwise the text wraps at the view's width and the height follows.
// Main thread only.
class VLIntrinsicallySizedTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit VLIntrinsicallySizedTextView(QWidget *parent = nullptr);
    ~VLIntrinsicallySizedTextView() override;

    bool usesSingleLineMode() const { return singleLine; }
    void setUsesSingleLineMode(bool usesSingleLineMode);
    // Every value given to setUsesSingleLineMode; completes when the view is destroyed.
    rx::Signal<bool> usesSingleLineModeSignal() const { return singleLineSubject.signal(); }

    // The used width and height of the text, rounded up; invalid (-1 by -1) while the text is empty.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The character range [start, end) of the link under the point (viewport coordinates); an
    // empty range when there is none.
    std::pair<int, int> linkRunAt(const QPoint &point) const;
    // The range of the link underlined now; empty when none is.
    std::pair<int, int> underlinedLink() const { return underlined; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void underlineLinkAt(const QPoint &point);
    void removeUnderline();
    void plainLinks();

    bool singleLine = false;
    rx::Subject<bool> singleLineSubject;
    std::pair<int, int> underlined{0, 0};
    bool restyling = false;
    int lastWidth = -1;
};
