#include "VLCloneHeaderCellView.h"

#include "Bindings.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

VLCloneShowHideButton::VLCloneShowHideButton(QWidget *parent) : VLTextButton(parent)
{
    setCheckable(true);
    // The filter field keeps the keyboard while the user clicks around in the list.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Text only, in every state: a checked push button would otherwise draw a sunken panel.
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0px 2px; }"));
    setTextColor(vl_groupRowTextColor());
    setHoverTextColor(vl_groupRowTextColor().blendedColor(0.75, VLColor::rgb(0, 0, 0)));
    setState(0);
}

void VLCloneShowHideButton::setState(int state)
{
    setChecked(state != 0);
    const QString title = state != 0 ? vl::localized("Show") : vl::localized("Hide");
    setText(title);
    setAccessibleName(title);
}

VLCloneHeaderCellView::VLCloneHeaderCellView(const VLCloneHeaderViewModelPtr &sectionViewModel, QWidget *parent)
    : VLHoverableView(parent), section(sectionViewModel)
{
    context = new QLabel(this);
    context->setTextFormat(Qt::PlainText);
    QPalette colours = context->palette();
    colours.setColor(QPalette::WindowText, vl_groupRowTextColor());
    context->setPalette(colours);
    // Over a list the label would draw in the list's text colour.
    context->setForegroundRole(QPalette::WindowText);
    context->setText(sectionViewModel ? sectionViewModel->displayContext() : QString());

    button = new VLCloneShowHideButton(this);
    if (sectionViewModel)
        button->setAccessibleDescription(sectionViewModel->displayName());
    // Drawn only while the pointer is over the header; an invisible button still takes clicks.
    buttonOpacity = new QGraphicsOpacityEffect(button);
    buttonOpacity->setOpacity(0.0);
    button->setGraphicsEffect(buttonOpacity);
    rx::bind(hovering().values(), buttonOpacity,
             [](QGraphicsOpacityEffect *effect, const bool &over) { effect->setOpacity(over ? 1.0 : 0.0); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 6, 0);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(context, 0, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
}
