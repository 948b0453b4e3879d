#pragma once

#include "Reactive/Reactive.h"
#include "Views/VLTableCellView.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <functional>

class VLLabel;

// The header row of one release in the release notes: "%1 (%2)" with its name and version on the
// left and its date (the user's locale, medium style, no time) on the right, on a grey band. A
// click anywhere opens the release's link, when it is a web page. After the pointer has rested on
// the header for a second the title turns blue in "Comic Sans MS Bold" and the pointer becomes a
// pointing hand; leaving turns both back at once. Main thread only.
class VLUpdateSectionHeaderView : public VLTableCellView {
    Q_OBJECT
public:
    explicit VLUpdateSectionHeaderView(QWidget *parent = nullptr);
    ~VLUpdateSectionHeaderView() override;

    QString versionTitle() const { return title; }
    void setVersionTitle(const QString &versionTitle);
    QDateTime releaseDate() const { return date; }
    void setReleaseDate(const QDateTime &releaseDate);
    QUrl lulzURL() const { return link; }
    void setLulzURL(const QUrl &url) { link = url; }

    bool isHovering() const { return hovering; }
    // Opens the link (the desktop's browser by default; only web pages reach it).
    void setLinkOpener(std::function<void(const QUrl &)> opener) { openLink = std::move(opener); }
    // Where the second of resting waits (the main thread; tests use virtual time).
    void setHoverScheduler(const rx::SchedulerPtr &scheduler) { hoverScheduler = scheduler; }

    VLLabel *versionTitleField() const { return titleField; }
    VLLabel *dateTextField() const { return dateField; }

    // The date in the locale's medium style: the month's short name, the day and the year.
    static QString mediumDateString(const QDate &date, const QLocale &locale = QLocale());

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    double measuredHeight() const override;

private:
    void setHovering(bool hover);
    void updateTitle();

    VLLabel *titleField = nullptr;
    VLLabel *dateField = nullptr;
    QString title;
    QDateTime date;
    QUrl link;
    bool hovering = false;
    rx::SerialDisposable pendingHover;
    rx::SchedulerPtr hoverScheduler = rx::Scheduler::mainThread();
    std::function<void(const QUrl &)> openLink;
    rx::CompoundDisposable bindings;
};
