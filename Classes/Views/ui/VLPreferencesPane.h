#pragma once

#include <QIcon>
#include <QString>

// What a pane of the preferences window tells the window: its identifier, the label and image of
// its toolbar item. The pane is a VLViewController that brings its own view.
class VLPreferencesPane {
public:
    virtual ~VLPreferencesPane() = default;
    virtual QString identifier() const = 0;
    virtual QString toolbarItemLabel() const = 0;
    virtual QIcon toolbarItemImage() const = 0;
};
