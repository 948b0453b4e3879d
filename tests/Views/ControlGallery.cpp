// The controls of the view toolkit for the screenshot gallery: each control in a row of its states
// (normal, hovered, pressed, on, disabled, focused, as it has them), with captions.

#include "GalleryShot.h"
#include "Accounts/VLAccountPopUpMenuItem.h"
#include "APIOrganization.h"
#include "APIUser.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLDrawingExtensions.h"
#include "Style/VLFontExtensions.h"
#include "Style/VLShadow.h"
#include "Views/VLAvatarImageView.h"
#include "Views/VLBoxView.h"
#include "Views/VLCustomButton.h"
#include "Views/VLDisclosureButton.h"
#include "Views/VLHoverableButton.h"
#include "Views/VLIntrinsicallySizedTextView.h"
#include "Views/VLLabel.h"
#include "Views/VLNonInterpolatingImageView.h"
#include "Views/VLOpaqueView.h"
#include "Views/VLPopUpSegmentedControl.h"
#include "Views/VLPopover.h"
#include "Views/VLRoundedImageView.h"
#include "Views/VLSearchField.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLStyledView.h"
#include "Views/VLTextButton.h"
#include "Views/VLTextView.h"
#include "Views/VLTintedPopUpButton.h"
#include "Views/VLToolTipViewController.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

namespace {

// The pointer rests in a corner of the screen, away from every window, so only the hover the
// gallery fakes shows.
void parkPointer()
{
    // bottomRight() is the last pixel inside the screen: on a 1920 x 1080 screen at the origin it
    // is (1919, 1079), and the pointer goes to (1917, 1077).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCursor::setPos(screen.bottomRight() - QPoint(2, 2));
}

// Makes the widget look and act as if the pointer rested over it.
void fakeHover(QWidget *widget)
{
    // underMouse() reads this attribute, and the buttons' picture tests it to see whether a widget
    // still counts as hovered.
    widget->setAttribute(Qt::WA_UnderMouse, true);
    // The enter event carries the middle of the widget, so the widget needs its final size before
    // this is called.
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(local, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &enter);
    widget->update();
}

// The label has no parent yet; the layout it is added to gives it one.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    // One point below the default size and in the palette's placeholder colour, so captions stand
    // back from the controls and follow the system's font and palette.
    font.setPointSizeF(font.pointSizeF() - 1);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A window of rows: a title at the left of each, then its widgets under the column captions.
struct StateTable {
    // The table does not delete its window. The functions below return the window while their
    // table, a local, goes away, so whoever receives the window has to own it.
    QWidget *window = new QWidget;
    QGridLayout *grid = new QGridLayout(window);
    // Row 0 holds the column captions, so the controls start at row 1.
    int row = 1;

    StateTable(const QString &title, const QStringList &columns)
    {
        window->setWindowTitle(title);
        // The first control would take the focus when the window activates; a focus-taking
        // widget of no look keeps it, so the Normal column shows controls unfocused.
        auto *focusSink = new QWidget(window);
        focusSink->setFocusPolicy(Qt::StrongFocus);
        // With no size and no place in the grid, it neither shows nor takes up space.
        focusSink->setFixedSize(0, 0);
        // Set before the window is shown: the window remembers it as its focus widget and gives it
        // the focus when activated. A picture that needs a focused control moves the focus later.
        focusSink->setFocus();
        grid->setContentsMargins(16, 12, 16, 16);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(12);
        // Column 0 belongs to the row titles, so caption c goes to column c + 1, as do the widgets
        // in addRow.
        for (qsizetype c = 0; c < columns.size(); ++c)
            grid->addWidget(caption(columns[c]), 0, int(c) + 1, Qt::AlignLeft);
    }
    // The widgets' positions in the list are their columns. A null entry leaves its cell empty and
    // keeps later widgets under their captions, and a list may be shorter than the captions.
    // Adding a widget to the grid makes it a child of the window.
    void addRow(const QString &title, const QList<QWidget *> &widgets)
    {
        grid->addWidget(new QLabel(title), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        for (qsizetype c = 0; c < widgets.size(); ++c) {
            if (widgets[c])
                grid->addWidget(widgets[c], row, int(c) + 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++row;
    }
};

VLCustomButton *customButton(const QString &title)
{
    auto *button = new VLCustomButton;
    using S = VLCustomButton::State;
    // Each state gets its own background, so normal, pressed and on can be told apart in the
    // picture.
    button->setBackgroundImage(VLStretchableImage(QStringLiteral("test-button")), S::VLCustomButtonStateNormal);
    button->setBackgroundImage(VLStretchableImage(QStringLiteral("test-button-pressed")),
                               S::VLCustomButtonStateSelected);
    button->setBackgroundImage(VLStretchableImage(QStringLiteral("test-button-on")), S::VLCustomButtonStateOn);
    // On gets no title of its own: the button falls back from on to selected, so it shows the same
    // text there.
    button->setTitle(title, S::VLCustomButtonStateNormal);
    button->setTitle(title, S::VLCustomButtonStateSelected);
    button->setTitleColor(QColor(vl_textColor()), S::VLCustomButtonStateNormal);
    // White text is for the on background only. Selected has no colour of its own and takes the
    // normal one.
    button->setTitleColor(Qt::white, S::VLCustomButtonStateOn);
    button->setTitleShadow(vl_etchedTextShadow(), S::VLCustomButtonStateNormal);
    button->setTitleShadow(vl_shadowWithBlurRadius(0, QPointF(0, 1), QColor(0, 0, 0, 90)), S::VLCustomButtonStateOn);
    // Set for normal only; the other states fall back to it and show the same icon.
    button->setImage(vl_imageNamed(QStringLiteral("test-icon")), S::VLCustomButtonStateNormal);
    button->setImagePlacement(VLCustomButton::VLCustomButtonImagePlacementLeft);
    button->setImagePadding(QPointF(8, 0));
    // A toggle keeps its on state after a click, which is the state shown in the On column.
    button->setBehavior(VLCustomButton::VLCustomButtonBehaviorToggle);
    button->setFixedSize(110, 24);
    return button;
}

QList<QWidget *> hoverableButtons()
{
    // Five buttons, one for each column of the buttons' table, so an index in the list is also a
    // column.
    QList<QWidget *> buttons;
    for (int i = 0; i < 5; ++i)
        buttons.append(new VLHoverableButton(QStringLiteral("Update")));
    return buttons;
}

VLTextButton *textButton()
{
    auto *button = new VLTextButton(QStringLiteral("Show"));
    // A flat push button draws no frame at rest, which leaves just the coloured title.
    button->setFlat(true);
    button->setTextColor(vl_groupRowTextColor());
    button->setHoverTextColor(vl_commitDetailLinkColor());
    return button;
}

VLDisclosureButton *disclosureButton(quint64 count)
{
    auto *button = new VLDisclosureButton;
    // The count is what the button shows, so callers pick it to try different lengths, such as 12
    // and 1234.
    button->setCountOfFiles(count);
    return button;
}

VLTintedPopUpButton *tintedPopUpButton(QWidget *menuOwner)
{
    // The menu belongs to the owner passed in and is deleted with it. The button cannot be the
    // owner here, as it is made only after the menu.
    auto *menu = new QMenu(menuOwner);
    menu->addAction(QIcon(QStringLiteral(":/Images/test-gear.svg")), QStringLiteral("Actions"));
    menu->addAction(QStringLiteral("Revert This Commit"));
    menu->addAction(QStringLiteral("Copy Identifier"));
    auto *button = new VLTintedPopUpButton;
    button->setPopUpMenu(menu);
    button->setTintColor(vl_commitDetailActionIconColor());
    return button;
}

VLSegmentedControl *segmentedControl()
{
    auto *control = new VLSegmentedControl;
    // The count comes first because labels and the selection refer to segments by index, here 0 to
    // 2.
    control->setSegmentCount(3);
    control->setLabel(QStringLiteral("Changes"), 0);
    control->setLabel(QStringLiteral("History"), 1);
    control->setLabel(QStringLiteral("Branches"), 2);
    // The middle segment is selected, so the picture shows a selected segment with a neighbour on
    // each side.
    control->setSelectedSegment(1);
    return control;
}

VLPopUpSegmentedControl *popUpSegmentedControl()
{
    auto *control = new VLPopUpSegmentedControl;
    control->setSegmentCount(2);
    control->setLabel(QStringLiteral("All Branches"), 0);
    // Segment 0 has an image as well as a label and segment 1 a label only, so one control shows
    // both kinds.
    control->setImage(vl_imageNamed(QStringLiteral("menu indicator")), 0);
    control->setLabel(QStringLiteral("Recent"), 1);
    control->setSelectedSegment(0);
    return control;
}

GalleryShot buttonsShot()
{
    // Both functions of the picture hold this list: the first fills it when it makes the widgets
    // and the second fakes the hover on them. It is shared because both run after buttonsShot has
    // returned.
    auto hovered = std::make_shared<QList<QWidget *>>();
    return {QStringLiteral("controls-buttons"),
            [hovered] {
                parkPointer();
                StateTable table(QStringLiteral("Buttons"),
                                 {QStringLiteral("Normal"), QStringLiteral("Hovered"), QStringLiteral("Pressed"),
                                  QStringLiteral("On"), QStringLiteral("Disabled")});
                QList<QWidget *> custom;
                // The indexes follow the captions: 0 normal, 1 hovered, 2 pressed, 3 on, 4
                // disabled. The rows below use the same order.
                for (int i = 0; i < 5; ++i)
                    custom.append(customButton(QStringLiteral("Publish")));
                custom[1] = nullptr;  // it has no look of its own under the pointer
                // The selected state is what this button shows while the mouse holds it down, so
                // setting it stands in for a press.
                static_cast<VLCustomButton *>(custom[2])->setSelected(true);
                static_cast<VLCustomButton *>(custom[3])->setOn(true);
                custom[4]->setEnabled(false);
                table.addRow(QStringLiteral("Custom button"), custom);

                QList<QWidget *> hoverable = hoverableButtons();
                // setDown() gives the pressed look without a click, so no action runs.
                static_cast<QPushButton *>(hoverable[2])->setDown(true);
                hoverable[3] = nullptr;
                hoverable[4]->setEnabled(false);
                table.addRow(QStringLiteral("Hover-tracking button"), hoverable);

                QList<QWidget *> text;
                for (int i = 0; i < 5; ++i)
                    text.append(textButton());
                static_cast<QPushButton *>(text[2])->setDown(true);
                text[3] = nullptr;
                text[4]->setEnabled(false);
                table.addRow(QStringLiteral("Text button"), text);

                // The second entry is null because no hovered look is shown for this button. The
                // On column has a count of 1234, so a four-digit number is seen too.
                QList<QWidget *> disclosure = {disclosureButton(12), nullptr, disclosureButton(12),
                                               disclosureButton(1234), disclosureButton(12)};
                static_cast<VLDisclosureButton *>(disclosure[2])->setDown(true);
                // Checked is this button's on state.
                static_cast<VLDisclosureButton *>(disclosure[3])->setChecked(true);
                disclosure[4]->setEnabled(false);
                table.addRow(QStringLiteral("Disclosure button"), disclosure);
                auto *noArrow = disclosureButton(5);
                noArrow->setShowsDisclosureArrow(false);
                // One widget only, so the row fills just the Normal column.
                table.addRow(QStringLiteral("  without arrow"), {noArrow});

                // The menus are owned by the table's window, so they last as long as the buttons
                // that open them.
                QList<QWidget *> popups = {tintedPopUpButton(table.window), nullptr, tintedPopUpButton(table.window),
                                           nullptr, tintedPopUpButton(table.window)};
                static_cast<QToolButton *>(popups[2])->setDown(true);
                popups[4]->setEnabled(false);
                table.addRow(QStringLiteral("Tinted pop-up button"), popups);

                *hovered = {hoverable[1], text[1]};
                // The window outlives the table. The hovered buttons are its children, so the
                // pointers kept in the shared list stay good only while the window exists.
                return table.window;
            },
            [hovered] {
                // Hover is faked here, once the widgets are laid out, since the event needs their
                // real middle. A widget that still counts as under the pointer is skipped, so a
                // second call sends no second enter event; one that has lost the hover gets it
                // again.
                for (QWidget *widget : *hovered)
                    if (!widget->testAttribute(Qt::WA_UnderMouse))
                        fakeHover(widget);
                return true;
            }};
}

// A small window with the control focused, as Tab leaves it: only one widget of a window has the
// focus, so each control has a picture of its own.
GalleryShot focusShot(const QString &name, const std::function<QWidget *(QWidget *window)> &make)
{
    // Holds no widget until the first function has made one. The second function dereferences it,
    // so it must run after the first.
    auto target = std::make_shared<QWidget *>(nullptr);
    // The name is also the end of the picture's name: "text-button" gives
    // "controls-focus-text-button".
    return {QStringLiteral("controls-focus-") + name,
            [target, make, name] {
                parkPointer();
                // A plain window without the table's focus sink, as here the control is meant to
                // have the focus.
                auto *window = new QWidget;
                window->setWindowTitle(name);
                auto *layout = new QHBoxLayout(window);
                layout->setContentsMargins(20, 16, 20, 16);
                layout->addWidget(caption(QStringLiteral("Focused")));
                *target = make(window);
                layout->addWidget(*target);
                // The stretch takes the spare width, so the control stays beside the caption at
                // its own width rather than filling the 360 pixels.
                layout->addStretch();
                window->resize(360, 60);
                return window;
            },
            [target] {
                (*target)->setFocus(Qt::TabFocusReason);
                // hasFocus() is true only in the active window, so the result stays false until
                // the window has been activated.
                return (*target)->hasFocus();
            }};
}

GalleryShot segmentedShot()
{
    // There is no second function: these states are set while building and need nothing from the
    // window on screen.
    return {QStringLiteral("controls-segmented"), [] {
                parkPointer();
                StateTable table(QStringLiteral("Segmented controls"),
                                 {QStringLiteral("Normal"), QStringLiteral("Disabled")});
                // Two controls with the same content, so the only difference between the columns
                // is that one is disabled.
                QList<QWidget *> segments = {segmentedControl(), segmentedControl()};
                segments[1]->setEnabled(false);
                table.addRow(QStringLiteral("Segmented control"), segments);
                QList<QWidget *> popUpSegments = {popUpSegmentedControl(), popUpSegmentedControl()};
                popUpSegments[1]->setEnabled(false);
                table.addRow(QStringLiteral("Pop-up segmented control"), popUpSegments);
                return table.window;
            }};
}

GalleryShot searchShot()
{
    auto focusTarget = std::make_shared<QWidget *>(nullptr);
    return {QStringLiteral("controls-search-field"),
            [focusTarget] {
                parkPointer();
                StateTable table(QStringLiteral("Search field"), {QStringLiteral("Search field")});
                // Makes all four fields with the same placeholder and width, so the rows differ
                // only in text, focus and enabling.
                auto field = [](const QString &text) {
                    auto *search = new VLSearchField;
                    search->setPlaceholderText(QStringLiteral("Filter repositories"));
                    search->setText(text);
                    // A fixed width keeps the field from growing or shrinking with its text.
                    search->setFixedWidth(230);
                    return search;
                };
                // Kept apart from the other fields because the second function has to give it the
                // focus.
                auto *focused = field(QStringLiteral("vant"));
                auto *disabled = field(QString());
                disabled->setEnabled(false);
                table.addRow(QStringLiteral("Empty"), {field(QString())});
                table.addRow(QStringLiteral("With text"), {field(QStringLiteral("vantrel-desktop"))});
                table.addRow(QStringLiteral("Editing"), {focused});
                table.addRow(QStringLiteral("Disabled"), {disabled});
                *focusTarget = focused;
                return table.window;
            },
            [focusTarget] {
                (*focusTarget)->setFocus(Qt::TabFocusReason);
                // The focus sink of the table has the focus until now. False means that the window
                // is not active yet.
                return (*focusTarget)->hasFocus();
            }};
}

GalleryShot styledShot()
{
    // The first function leaves the heading here, so that the second can give it its background
    // once the bar is on screen.
    auto snapshotLabel = std::make_shared<VLLabel *>(nullptr);
    return {QStringLiteral("controls-styled-views-labels"),
            [snapshotLabel] {
                parkPointer();
                auto *window = new QWidget;
                window->setWindowTitle(QStringLiteral("Styled views and labels"));
                auto *layout = new QVBoxLayout(window);
                layout->setContentsMargins(16, 16, 16, 16);
                layout->setSpacing(14);

                auto *bar = new VLStyledView;
                bar->setFixedHeight(34);
                // From a lighter grey (f6) to a darker one (dc), so the bar is not one flat colour
                // and a snapshot taken from the wrong place would show behind the text.
                bar->setGradient(vl_gradientWithStartingColor(QColor(0xf6, 0xf6, 0xf6), QColor(0xdc, 0xdc, 0xdc)));
                bar->setTopHighlightColor(Qt::white);
                bar->setBottomEdgeColor(vl_borderColor());
                bar->setCacheName(QStringLiteral("gallery-breadcrumb-bar"));
                bar->setShouldRasterize(true);
                auto *barLayout = new QHBoxLayout(bar);
                barLayout->setContentsMargins(12, 0, 12, 0);
                auto *heading = new VLLabel(QStringLiteral("Repositories › vantrel-desktop"));
                heading->setTextShadow(vl_etchedTextShadow());
                heading->setTextColor(vl_textColor());
                // Adding the heading to the bar's layout makes the bar its parent. The second
                // function relies on this when it takes parentWidget() as the background view.
                barLayout->addWidget(heading);
                barLayout->addStretch();
                layout->addWidget(
                    caption(QStringLiteral("Rasterized gradient bar with an etched label over a snapshot of it")));
                layout->addWidget(bar);

                auto *panel = new VLStyledView;
                panel->setFixedHeight(60);
                panel->setBackgroundColor(Qt::white);
                // The shadow is drawn inside the rounded shape, so together with the radius below
                // it shows whether the shadow follows the corners.
                panel->setInnerShadow(vl_shadowWithBlurRadius(4, QPointF(0, -1), QColor(0, 0, 0, 70)));
                panel->setCornerRadius(6);
                panel->setLeftStrokeColor(vl_borderColor());
                panel->setRightStrokeColor(vl_borderColor());
                auto *panelLayout = new QVBoxLayout(panel);
                auto *panelLabel = new VLLabel(QStringLiteral("Rounded panel with an inner shadow"));
                panelLabel->setTextAlignment(Qt::AlignHCenter);
                panelLayout->addWidget(panelLabel);
                layout->addWidget(caption(QStringLiteral("Rounded view, inner shadow, stroke columns")));
                layout->addWidget(panel);

                auto *stretch = new VLStyledView;
                // Only the height is fixed. The width comes from the window's layout, which is
                // what stretches the image.
                stretch->setFixedHeight(24);
                stretch->setStretchableBackgroundImage(VLStretchableImage(QStringLiteral("test-button")));
                stretch->setShouldRasterize(true);
                layout->addWidget(caption(QStringLiteral("Three-part image stretched")));
                layout->addWidget(stretch);

                auto *placeholder = new VLLabel;
                placeholder->setPlaceholderText(QStringLiteral("No description"));
                // Empty text is the condition for the placeholder, so it is set outright.
                placeholder->setText(QStringLiteral(""));
                layout->addWidget(caption(QStringLiteral("Label with a placeholder")));
                layout->addWidget(placeholder);
                window->resize(440, 300);
                *snapshotLabel = heading;
                return window;
            },
            [snapshotLabel] {
                // The snapshot is taken once the bar has its size on screen.
                VLLabel *label = *snapshotLabel;
                // The background view is set on the first call only; later calls just look whether
                // the picture exists.
                if (!label->backgroundView())
                    label->setBackgroundView(label->parentWidget());
                // True only once the label holds a picture of the bar, so the gallery cannot take
                // the heading without its snapshot.
                return !label->backgroundPicture().isNull();
            }};
}

QImage checkerboard()
{
    // Only 4 x 4 pixels, so any smoothing while scaling up would blur the edges plainly.
    QImage image(4, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? QColor(0x3c, 0x7f, 0xd6) : QColor(Qt::white));
    // The ratio makes the image 4 / (4 / 48) = 48 units wide, the size of the view that shows it,
    // so each pixel covers a square of 12 units.
    image.setDevicePixelRatio(4.0 / 48);
    return image;
}

GalleryShot imagesShot()
{
    return {QStringLiteral("controls-image-fill-views"), [] {
                parkPointer();
                // The captions are empty because the row titles say what the cells show; the three
                // columns are still there.
                StateTable table(QStringLiteral("Image and fill views"), {QString(), QString(), QString()});
                // The row title gives the meaning of the two types used: 0 draws the border inside
                // the image and 1 draws it over the image.
                auto rounded = [](quint64 type, const QColor &border) {
                    auto *view = new VLRoundedImageView;
                    view->setImage(vantrelDefaultGravatarImage());
                    view->setCornerRadius(6);
                    view->setBorderWidth(2);
                    view->setBorderColor(border);
                    view->setBorderType(type);
                    view->setBackgroundColor(Qt::white);
                    view->setFixedSize(40, 40);
                    return view;
                };
                auto *avatar = new VLAvatarImageView;
                // The avatar's model needs nothing but an image property, so this small struct
                // takes the place of a full view model.
                struct Model {
                    rx::Property<VLImage> image{vantrelDefaultGravatarImage()};
                };
                avatar->setViewModel(std::make_shared<Model>());
                avatar->setFixedSize(40, 40);
                table.addRow(QStringLiteral("Rounded image (inside, over) and avatar"),
                             {rounded(0, vl_borderColor()), rounded(1, vl_commitDetailAvatarBorderColor()), avatar});

                // The radii used are 0, 4 and 11. As the view is 22 high, 11 is half the height
                // and turns both ends into half circles.
                auto opaque = [](double radius, const QColor &color) {
                    auto *view = new VLOpaqueView;
                    view->setBackgroundColor(color);
                    view->setCornerRadius(radius);
                    view->setFixedSize(60, 22);
                    return view;
                };
                table.addRow(QStringLiteral("Opaque views (square, rounded)"),
                             {opaque(0, vl_pullRequestMergeableBackgroundColor()),
                              opaque(4, vl_pullRequestNotMergeableBackgroundColor()),
                              opaque(11, vl_diffAdditionMarkerColor())});
                auto *box = new VLBoxView;
                box->setFixedSize(140, 40);
                auto *pixels = new VLNonInterpolatingImageView;
                pixels->setImage(checkerboard());
                // The same 48 units as the checkerboard's own size, so its squares come out equal.
                pixels->setFixedSize(48, 48);
                table.addRow(QStringLiteral("Box view, pixels unsmoothed"), {box, pixels});
                table.window->setAutoFillBackground(true);
                return table.window;
            }};
}

GalleryShot textShot()
{
    // Two widgets are needed later: the text view that gets the focus and the one whose link is
    // hovered.
    auto focusTarget = std::make_shared<QWidget *>(nullptr);
    auto linkView = std::make_shared<VLIntrinsicallySizedTextView *>(nullptr);
    return {
        QStringLiteral("controls-text-views"),
        [focusTarget, linkView] {
            parkPointer();
            StateTable table(QStringLiteral("Text views"), {QString(), QString()});
            auto textView = [](const QString &text) {
                auto *view = new VLTextView;
                view->setPlaceholderString(QStringLiteral("Description"));
                view->setPlainText(text);
                view->setFixedSize(220, 60);
                return view;
            };
            // Empty like its neighbour, so the row compares an unfocused placeholder with a
            // focused one.
            auto *editing = textView(QString());
            table.addRow(QStringLiteral("Text view with placeholder"), {textView(QString()), editing});
            table.addRow(QStringLiteral("  with text"), {textView(QStringLiteral("Fixes the sheet's focus order."))});
            auto *links = new VLIntrinsicallySizedTextView;
            links->setUsesSingleLineMode(true);
            // Two links, so that hovering the second shows that the link is found from the
            // pointer's position and is not simply the first.
            links->setHtml(QStringLiteral(
                "<a href=\"user:anna\">anna</a> committed <a href=\"commit:3f2a9c1\">3f2a9c1</a> 3 days ago"));
            auto *wrapped = new VLIntrinsicallySizedTextView;
            wrapped->setPlainText(QStringLiteral("A longer text wraps at the view's width and its height follows."));
            // Only the width is fixed. The height is left to the view, which is what this cell is
            // there to show.
            wrapped->setFixedWidth(200);
            table.addRow(QStringLiteral("Sized to its text (second link hovered)"), {links, wrapped});
            *focusTarget = editing;
            *linkView = links;
            return table.window;
        },
        [focusTarget, linkView] {
            VLIntrinsicallySizedTextView *links = *linkView;
            const QString text = links->toPlainText();
            QTextCursor cursor(links->document());
            // The plain text is "anna committed 3f2a9c1 3 days ago", where the match starts at 15.
            // Adding 2 gives 17, well inside the second link and away from its edges.
            cursor.setPosition(int(text.indexOf(QStringLiteral("3f2a"))) + 2);
            // cursorRect() is in the viewport's coordinates, so the event below is built for the
            // viewport and sent to it, not to the text view itself.
            const QPoint point = links->cursorRect(cursor).center();
            QMouseEvent move(QEvent::MouseMove, point, links->viewport()->mapToGlobal(point), Qt::NoButton,
                             Qt::NoButton, {});
            QApplication::sendEvent(links->viewport(), &move);
            (*focusTarget)->setFocus(Qt::TabFocusReason);
            // Both must hold: the window is active, so the focus has arrived, and the move has
            // underlined a link.
            return (*focusTarget)->hasFocus() && links->underlinedLink().second > 0;
        }};
}

// A popover or a menu is a window of its own: the picture is the screen where it and its window lie.
QPixmap screenAroundWindow(QWidget *window)
{
    // Takes in 10 pixels around the frame: a frame of 300 x 160 at (200, 200) gives 320 x 180 at
    // (190, 190). A popover or menu reaching further is cut off, which is why the windows below
    // leave room under their button.
    const QRect area = window->frameGeometry().adjusted(-10, -10, 10, 10);
    // Window 0 means the screen itself, so the picture has whatever is visible there, including
    // windows on top of this one.
    return window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

GalleryShot toolTipShot()
{
    auto popover = std::make_shared<VLPopover *>(nullptr);
    auto anchor = std::make_shared<QWidget *>(nullptr);
    return {QStringLiteral("controls-tool-tip-popover"),
            [popover, anchor] {
                parkPointer();
                auto *window = new QWidget;
                window->setWindowTitle(QStringLiteral("Tool tip"));
                auto *layout = new QVBoxLayout(window);
                // The large bottom margin leaves space for the popover under the button, so that
                // it falls within the area grabbed from the screen.
                layout->setContentsMargins(30, 30, 30, 90);
                auto *button = new QPushButton(QStringLiteral("Fetch origin"));
                layout->addWidget(button, 0, Qt::AlignCenter);
                window->resize(300, 160);
                // A fixed place away from the screen's edges, so the popover has room below the
                // button.
                window->move(200, 200);
                *popover = VLToolTipViewController::popoverForToolTipWithLocalizedTitle(
                    QStringLiteral("Last fetched 3 minutes ago"), window);
                *anchor = button;
                return window;
            },
            [popover, anchor] {
                // Shown only now, as it is placed against the button's rectangle and the button
                // must be in its place on screen. The check keeps a further call from showing it
                // again.
                if (!(*popover)->isShown())
                    (*popover)->showRelativeToRect((*anchor)->rect(), *anchor, Qt::BottomEdge);
                return (*popover)->isShown();
            },
            screenAroundWindow};
}

// The account chooser's menu: each account with its login and its avatar (the default one here, as
// nothing is downloaded).
GalleryShot accountMenuShot()
{
    auto menu = std::make_shared<QMenu *>(nullptr);
    auto anchor = std::make_shared<QWidget *>(nullptr);
    return {QStringLiteral("account-menu"),
            [menu, anchor] {
                parkPointer();
                auto *window = new QWidget;
                window->setWindowTitle(QStringLiteral("Account menu"));
                auto *layout = new QVBoxLayout(window);
                // The bottom margin makes room for the open menu inside the grabbed area.
                layout->setContentsMargins(20, 20, 20, 120);
                auto *button = new QPushButton(QStringLiteral("octocat"));
                layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
                *menu = new QMenu(window);
                auto user = std::make_shared<APIUser>();
                user->setLogin(QStringLiteral("octocat"));
                (*menu)->addAction(VLAccountPopUpMenuItem::menuItemWithEntity(user, button, *menu));
                (*menu)->addSeparator();
                // The organizations come after the separator, apart from the user. They differ
                // only in their login, and the shared pointers are handed to the items because
                // these locals end with each turn of the loop.
                for (const char *login : {"octo-org", "vantrel-desktop"}) {
                    auto organization = std::make_shared<APIOrganization>();
                    organization->setLogin(QString::fromLatin1(login));
                    (*menu)->addAction(VLAccountPopUpMenuItem::menuItemWithEntity(organization, button, *menu));
                }
                window->resize(260, 190);
                window->move(200, 200);
                *anchor = button;
                return window;
            },
            [menu, anchor] {
                // popup() returns at once, where exec() would wait here until the menu closed. The
                // menu opens with its top left corner at the button's bottom left, (0, height)
                // mapped to the screen.
                if (!(*menu)->isVisible())
                    (*menu)->popup((*anchor)->mapToGlobal(QPoint(0, (*anchor)->height())));
                return (*menu)->isVisible();
            },
            screenAroundWindow};
}

}  // namespace

// Nothing is built here: each entry only holds functions, and its widgets are made when the first
// of them runs. The list can therefore be made before any window exists.
std::vector<GalleryShot> controlGalleryShots()
{
    // Each focus picture gets a function that makes a new control, since a widget can belong to
    // one window only. Just the tinted pop-up button uses the window it is given, as the owner of
    // its menu.
    return {
        buttonsShot(),
        focusShot(QStringLiteral("custom-button"), [](QWidget *) { return customButton(QStringLiteral("Publish")); }),
        focusShot(QStringLiteral("hover-tracking-button"),
                  [](QWidget *) { return new VLHoverableButton(QStringLiteral("Update")); }),
        focusShot(QStringLiteral("text-button"), [](QWidget *) { return textButton(); }),
        focusShot(QStringLiteral("disclosure-button"), [](QWidget *) { return disclosureButton(12); }),
        focusShot(QStringLiteral("tinted-pop-up-button"), [](QWidget *window) { return tintedPopUpButton(window); }),
        focusShot(QStringLiteral("segmented-control"), [](QWidget *) { return segmentedControl(); }),
        focusShot(QStringLiteral("pop-up-segmented-control"), [](QWidget *) { return popUpSegmentedControl(); }),
        segmentedShot(),
        searchShot(),
        styledShot(),
        imagesShot(),
        textShot(),
        toolTipShot(),
        accountMenuShot()};
}
