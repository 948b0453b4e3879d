#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The library's small window-controller base: it owns one window, built in code by makeWindow the
// first time it is asked for (windows have no interface files here), and calls windowDidLoad once
// the window exists. The window is named after nibName(), the controller's class name unless a
// subclass says otherwise. Deleting the controller deletes its window. Main thread only.
class QRVWindowController : public QObject {
    Q_OBJECT
public:
    explicit QRVWindowController(QObject *parent = nullptr);
    ~QRVWindowController() override;

    virtual QString nibName() const;

    QWidget *window();
    bool isWindowLoaded() const { return !windowWidget.isNull(); }
    void loadWindow();

    // The controller of the window, if it has one.
    static QRVWindowController *controllerOfWindow(const QWidget *window);

protected:
    // Builds the window; the default is an empty top-level widget.
    virtual QWidget *makeWindow();
    virtual void windowDidLoad() {}

private:
    QPointer<QWidget> windowWidget;
};
