#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <limits>

class TQListView;

// Where an item stands in its list (or, in a sectioned list, in its section): a bit set.
enum TQListViewPosition : unsigned {
    TQListViewPositionTop = 2,
    TQListViewPositionMiddle = 4,
    TQListViewPositionBottom = 8,
};

// "Not found", as the list views answer it for indexes and positions.
inline constexpr size_t TQNotFound = size_t(std::numeric_limits<std::ptrdiff_t>::max());

// One row of a TQListView: a whole view, not a painted cell. The list places it, shows it while it
// is on screen and tells it whether it is selected or pressed (highlighted); the item draws those
// looks itself. An item with a reuse identifier can be recycled by a list whose rows are made on
// demand (see TQListViewDataSource). Main thread only.
class TQListViewItem : public QWidget {
    Q_OBJECT
public:
    explicit TQListViewItem(QWidget *parent = nullptr);

    // The list never adds or moves such an item, though it keeps its place.
    bool ignoreInListViewLayout() const { return ignoreInLayout; }
    void setIgnoreInListViewLayout(bool ignore) { ignoreInLayout = ignore; }

    bool isSelected() const { return selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted; }
    virtual void setHighlighted(bool highlighted);

    // Laid out across the list's full width, without its left and right padding.
    bool ignoresListViewPadding() const { return ignoresPadding; }
    void setIgnoresListViewPadding(bool ignores) { ignoresPadding = ignores; }

    TQListView *listView() const { return list; }
    void setListView(TQListView *listView) { list = listView; }

    // A bit set of TQListViewPosition: first, last, both, or middle.
    unsigned listViewPosition() const;

    // The item at half opacity, as a drag shows it.
    virtual QPixmap draggingImage();

    // Items of one identifier are interchangeable shells that a data source fills for any row; an
    // empty identifier (the default) means the item is never recycled.
    QString reuseIdentifier() const { return identifier; }
    void setReuseIdentifier(const QString &reuseIdentifier) { identifier = reuseIdentifier; }
    // Called when a recycled item is handed out again; clears its selected and pressed looks.
    virtual void prepareForReuse();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TQListView;

    bool ignoreInLayout = false;
    bool selected = false;
    bool highlighted = false;
    bool ignoresPadding = false;
    QPointer<TQListView> list;
    QString identifier;
    size_t listIndex = TQNotFound;  // the row the item stands for in its list, kept by the list
};
