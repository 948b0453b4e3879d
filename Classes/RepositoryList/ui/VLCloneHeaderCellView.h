#pragma once

#include "RepositoryList/VLCloneHeaderViewModel.h"
#include "Views/VLHoverableView.h"
#include "Views/VLTextButton.h"

#include <QPointer>

class QGraphicsOpacityEffect;
class QLabel;

// The show/hide button of a clone-tab section header: checked (state 1) while its section is
// collapsed, titled "Show" then and "Hide" while the section is expanded. A click only asks the tab
// to toggle the section; the state follows the section's expansion, not the click.
class VLCloneShowHideButton : public VLTextButton {
    Q_OBJECT
public:
    explicit VLCloneShowHideButton(QWidget *parent = nullptr);
    // 1: the section is collapsed; 0: it is expanded.
    int state() const { return isChecked() ? 1 : 0; }
    void setState(int state);

protected:
    void nextCheckState() override {}
};

// The widget over a clone-tab section header row. The row's delegate paints the section's title;
// this view adds the Enterprise host and the show/hide button at the right end. The button is
// drawn only while the pointer is over the header, yet answers clicks (and assistive tools) always.
class VLCloneHeaderCellView : public VLHoverableView {
    Q_OBJECT
public:
    explicit VLCloneHeaderCellView(const VLCloneHeaderViewModelPtr &section, QWidget *parent = nullptr);

    VLCloneHeaderViewModelPtr objectValue() const { return section.lock(); }
    VLCloneShowHideButton *showHideButton() const { return button; }
    QLabel *contextLabel() const { return context; }

private:
    std::weak_ptr<VLCloneHeaderViewModel> section;
    QPointer<VLCloneShowHideButton> button;
    QPointer<QLabel> context;
    QGraphicsOpacityEffect *buttonOpacity = nullptr;
};
