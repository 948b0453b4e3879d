#pragma once

#include <QScrollArea>

// A scroll area whose size hint follows its document widget's: layouts size the area as they
// would size the document, and a change of the document's size hint reaches them. Without a
// document the hint is invalid. Set the document with setDocumentView. Main thread only.
class VLIntrinsicallySizedScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit VLIntrinsicallySizedScrollView(QWidget *parent = nullptr);

    // Takes the widget as the document (as QScrollArea::setWidget) and follows its size hint.
    void setDocumentView(QWidget *documentView);
    QWidget *documentView() const { return widget(); }

    QSize intrinsicContentSize() const { return intrinsicSize; }
    // Stores the size and has layouts ask again.
    void setIntrinsicContentSize(const QSize &size);
    QSize sizeHint() const override { return intrinsicSize; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSize intrinsicSize{-1, -1};
};
