#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// Shows one error inline in a form, under the field it concerns: a 16-pixel icon that tells a
// warning (problem level -1) from an error, the error's description, and its recovery suggestion
// as a second paragraph when it has one (the description is then bold). Both texts wrap at the
// view's width minus the icon and its gap, and can be selected and copied. Its height follows its
// texts. Main thread only.
class VLErrorView : public QWidget {
    Q_OBJECT
public:
    explicit VLErrorView(QWidget *parent = nullptr);

    // The error shown; a null error shows empty texts and keeps the last icon.
    Error error() const { return shownError.get(); }
    void setError(const Error &error) { shownError.set(error); }
    QColor textColor() const { return color.get(); }
    void setTextColor(const QColor &textColor) { color.set(textColor); }

    QLabel *iconView() const { return icon; }
    QLabel *descriptionField() const { return description; }
    QLabel *suggestionField() const { return suggestion; }
    // The gap between description and suggestion: 8 with a suggestion; without one the suggestion
    // line folds away and adds no height.
    int suggestionSpacing() const;
    // The name of the icon shown ("<VLErrorView> alert-icon" or "<VLErrorView> stop-icon").
    QString iconName() const { return shownIconName; }

    // At least one line; the height for a width comes from the texts wrapped at it.
    QSize minimumSizeHint() const override;
    // As tall as the texts wrapped at the view's present width.
    QSize sizeHint() const override;

private:
    void showIcon(const QString &name);

    rx::Property<Error> shownError;
    rx::Property<QColor> color;
    QLabel *icon;
    QLabel *description;
    QLabel *suggestion;
    QVBoxLayout *texts;
    QString shownIconName;
    int descriptionPointSize;
};
