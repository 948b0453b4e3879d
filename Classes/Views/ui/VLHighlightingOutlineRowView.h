#pragma once

#include "VLRowView.h"

// A row view that a highlighting outline can mark beside the selection.
class VLRowHighlighting {
public:
    virtual ~VLRowHighlighting() = default;
    virtual bool isHighlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;
};

// The row view of VLHighlightingOutlineView: a highlighted row draws as a selected row in the
// unemphasized look; clearing the highlight clears the selected look and makes it emphasized.
class VLHighlightingOutlineRowView : public VLRowView, public VLRowHighlighting {
    Q_OBJECT
public:
    explicit VLHighlightingOutlineRowView(QObject *parent = nullptr);
    bool isHighlighted() const override { return highlighted; }
    void setHighlighted(bool highlighted) override;

private:
    bool highlighted = false;
};
