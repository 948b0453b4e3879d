#pragma once

#include "Views/VLSearchField.h"

#include <QMargins>

// The filter field of the branch chooser: the toolkit's search field with its text kept 2 pixels
// further from either end.
class VLBranchSearchField : public VLSearchField {
    Q_OBJECT
public:
    static constexpr QMargins inset{2, 0, 2, 0};

    explicit VLBranchSearchField(QWidget *parent = nullptr);
    QRect searchTextRectForBounds(const QRect &bounds) const override;
};
