#pragma once

#include <QString>

// A view whose rasterized look may be shared under a name: every view with the same name and size
// looks the same, so one picture serves them all (the styled view's own rasterization, the label's
// snapshots of its background view). An empty name means the look must not be shared.
class VLRasterizable {
public:
    virtual ~VLRasterizable() = default;
    virtual QString name() const = 0;
};
