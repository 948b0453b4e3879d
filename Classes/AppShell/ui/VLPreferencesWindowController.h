#pragma once

#include "Views/VLWindowController.h"

#include <QList>
#include <QToolBar>
#include <QPointer>

class QActionGroup;
class VLViewController;

// The preferences window: a toolbar with one item per pane and the selected pane's view below it.
// Panes are VLViewControllers that are VLPreferencesPanes, added in toolbar order; the window owns
// them. Closing the window (also with Escape) only hides it. Main thread only.
class VLPreferencesWindowController : public VLWindowController {
    Q_OBJECT
public:
    explicit VLPreferencesWindowController(QObject *parent = nullptr);
    ~VLPreferencesWindowController() override;

    // The pane must be a VLPreferencesPane.
    void addPane(VLViewController *pane);
    const QList<VLViewController *> &panes() const { return paneControllers; }
    int selectedIndex() const { return selected; }
    void selectPaneAtIndex(int index);
    // The index of the first pane of the class; -1 when there is none.
    template <class Pane>
    int indexOfPaneOfClass() const
    {
        for (int index = 0; index < paneControllers.size(); ++index) {
            if (qobject_cast<Pane *>(paneControllers.at(index)))
                return index;
        }
        return -1;
    }
    // Centres the window on its screen and brings it to the front, every time.
    void showWindow();
    QToolBar *toolbar() const { return bar; }

protected:
    QWidget *makeWindow() override;

private:
    void fitSelectedPane();

    QList<VLViewController *> paneControllers;
    QPointer<QToolBar> bar;
    QPointer<QWidget> paneArea;
    QActionGroup *items = nullptr;
    int selected = -1;
};
