#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;
class VLPopover;

// The content of a tool-tip popover: one line of text in the style catalog's tool-tip colours,
// 9 pixels from each edge. The toolkit offers it; the caller shows the popover relative to a view
// and closes it. Main thread only.
class VLToolTipViewController : public QObject {
    Q_OBJECT
public:
    explicit VLToolTipViewController(const QString &localizedTitle, QObject *parent = nullptr);
    ~VLToolTipViewController() override;

    // A new popover that only the program closes, with an arrow 8 wide and 5 high, filled with the
    // tool-tip background colour, showing a new tool-tip controller with the title.
    static VLPopover *popoverForToolTipWithLocalizedTitle(const QString &title, QObject *parent = nullptr);

    QString localizedTitle() const { return title; }
    // The view, built at the first call: the title fitted to its text, in a container 18 wider and
    // 18 higher.
    QWidget *view();
    QLabel *textField() const { return field; }

private:
    void loadView();

    const QString title;
    QPointer<QWidget> container;
    QLabel *field = nullptr;
};
