#pragma once

#include <QPointer>
#include <QTextEdit>

class VLTextView;

// What a text view tells about its keyboard focus, beyond Qt's own signals. Both calls are
// optional: the defaults do nothing.
class VLTextViewDelegate {
public:
    virtual ~VLTextViewDelegate() = default;
    virtual void textViewDidBecomeFirstResponder(VLTextView *textView) { (void)textView; }
    virtual void textViewDidResignFirstResponder(VLTextView *textView) { (void)textView; }
};

// An editable text view that shows a grey placeholder while it is empty and tells its delegate
// when it gains and loses keyboard focus. The base of the completing text view of the commit and
// pull-request composers. The placeholder is drawn where the first line of text begins, in the
// placeholder colour and the view's font. Main thread only.
class VLTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit VLTextView(QWidget *parent = nullptr);

    QString placeholderString() const { return placeholder; }
    // Stores the text; the view shows it at its next paint.
    void setPlaceholderString(const QString &placeholderString) { placeholder = placeholderString; }
    VLTextViewDelegate *delegate() const { return textDelegate; }
    void setDelegate(VLTextViewDelegate *delegate) { textDelegate = delegate; }

    // Where the placeholder's first line starts, in the viewport's coordinates.
    QPointF placeholderOrigin() const;

Q_SIGNALS:
    void didBecomeFirstResponder();
    void didResignFirstResponder();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString placeholder;
    VLTextViewDelegate *textDelegate = nullptr;
};
