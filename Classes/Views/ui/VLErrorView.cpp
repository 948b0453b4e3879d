/*
 * Lays out an icon beside two wrapping labels and refills them when the error property changes.
 * The constructor builds the layout and sets up two bindings, one for the text colour and one for
 * the error, so the setters only store values. The error binding also picks the icon, the bold
 * font and the spacing, then asks for a new layout, which sizeHint answers from the current width.
 */
#include "VLErrorView.h"

#include "Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "QRVErrorExtensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *makeTextField(QWidget *parent)
{
    auto *field = new QLabel(parent);
    field->setWordWrap(true);
    // Markup inside an error's text is shown literally instead of being interpreted.
    field->setTextFormat(Qt::PlainText);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return field;
}

}  // namespace

// Members are initialized in the order of their declaration, so descriptionPointSize can read the
// font of description, which is created before it.
VLErrorView::VLErrorView(QWidget *parent)
    : QWidget(parent), color(vl_errorTextColor()), icon(new QLabel(this)), description(makeTextField(this)),
      suggestion(makeTextField(this)), texts(new QVBoxLayout), descriptionPointSize(description->font().pointSize())
{
    icon->setFixedSize(16, 16);
    icon->setAccessibleName(QStringLiteral("Error icon"));
    description->setAccessibleName(QStringLiteral("Error description"));
    suggestion->setAccessibleName(QStringLiteral("Error recovery suggestion"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon, 0, Qt::AlignTop);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(description);
    texts->addWidget(suggestion);
    // Room beyond what the texts need stays below them instead of opening gaps between them.
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    rx::bind(color, this, [this](const QColor &textColor) {
        for (QLabel *field : {description, suggestion}) {
            QPalette palette = field->palette();
            palette.setColor(QPalette::WindowText, textColor);
            field->setPalette(palette);
        }
    });
    rx::bind(shownError, this, [this](const Error &error) {
        if (!error.isNull())
            showIcon(qrv_problemLevel(error) == -1 ? QStringLiteral("<VLErrorView> alert-icon")
                                                   : QStringLiteral("<VLErrorView> stop-icon"));
        const QString suggestionText = error.isNull() ? QString() : error.localizedRecoverySuggestion();
        description->setText(error.isNull() ? QString() : error.localizedDescription());
        suggestion->setText(suggestionText);
        QFont font = description->font();
        font.setPointSize(descriptionPointSize);
        // Bold needs a suggestion of at least two characters; a suggestion of one character is
        // shown under a regular description.
        font.setBold(suggestionText.size() >= 2);
        description->setFont(font);
        // Without a suggestion its empty line folds away under the description.
        suggestion->setVisible(!suggestionText.isEmpty());
        texts->setSpacing(suggestionText.isEmpty() ? 0 : 8);
        updateGeometry();
    });
}

QSize VLErrorView::minimumSizeHint() const
{
    // A wrapping label asks for the height of its text wrapped very narrowly; the layout uses the
    // height for the real width instead.
    return {16 + 8 + 40, 16};
}

QSize VLErrorView::sizeHint() const
{
    const QSize natural = QWidget::sizeHint();
    // Until the view is wider than its minimum of 64, the natural width stands in, so that the
    // height is not worked out for a very narrow column.
    const int width = this->width() > minimumSizeHint().width() ? this->width() : natural.width();
    return {natural.width(), heightForWidth(width)};
}

int VLErrorView::suggestionSpacing() const
{
    // isVisibleTo asks about the label within this view, so the answer also holds before the view
    // is on screen. Without a suggestion the result is the negated height of the hidden label:
    // that height plus this spacing comes to 0.
    return suggestion->isVisibleTo(this) ? texts->spacing() : -suggestion->height();
}

void VLErrorView::showIcon(const QString &name)
{
    shownIconName = name;
    icon->setPixmap(vl_imageNamed(name).pixmap(QSize(16, 16), devicePixelRatioF()));
}
