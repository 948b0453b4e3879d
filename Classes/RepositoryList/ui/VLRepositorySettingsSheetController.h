#pragma once

#include "RepositoryList/VLRepositorySettingsViewModel.h"

#include "Views/VLBackgroundView.h"
#include "Views/VLSegmentedControl.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

// The repository settings sheet: a segmented control over three tabs (the primary remote's URL,
// the ignore file, the Git LFS patterns) on a window-modal dialog that is as large as the shown
// tab. Save writes only what changed and shows each write's failure on the window that hosted the
// sheet; Cancel and Escape write nothing.
class VLRepositorySettingsSheetController : public QObject {
    Q_OBJECT

public:
    enum Tab { RemoteTab = 0, IgnoredFilesTab = 1, GitLFSTab = 2 };

    explicit VLRepositorySettingsSheetController(const VLRepositorySettingsViewModelPtr &viewModel,
                                                 QObject *parent = nullptr);
    ~VLRepositorySettingsSheetController() override;

    // Shows the sheet on the window; completes when it has ended. The view model is active
    // meanwhile. Errors of the writes go to the presenter.
    rx::Signal<rx::Unit> presentOnWindow(QWidget *window, std::function<void(const Error &)> presentError = {});

    QDialog *sheet() const { return dialog; }
    VLSegmentedControl *segmentedControl() const { return segments; }
    // The container of the shown tab, and the tab's view.
    VLBackgroundView *contentView() const { return container; }
    QWidget *currentView() const { return current; }
    QLineEdit *remoteTextField() const { return remoteField; }
    QPlainTextEdit *ignoredFilesTextView() const { return ignoreText; }
    QListWidget *gitLFSTableView() const { return patterns; }
    QPushButton *removePatternButton() const { return removePattern; }
    QDialogButtonBox *buttonBox() const { return buttons; }
    // Shows the tab and gives its field the keyboard.
    void switchToTab(int tab);
    // The editable copy of the patterns.
    QStringList gitLFSPathspecs() const;
    // Adds a row with "*.jpg" and starts editing it.
    void addPattern();
    void removeSelectedPattern();
    void save();
    void cancel();

private:
    void build();
    void setCurrentView(QWidget *view);

    const VLRepositorySettingsViewModelPtr model;
    QPointer<QDialog> dialog;
    QPointer<VLSegmentedControl> segments;
    QPointer<VLBackgroundView> container;
    QPointer<QWidget> current;
    QPointer<QWidget> remoteView;
    QPointer<QWidget> ignoredFilesView;
    QPointer<QWidget> gitLFSView;
    QPointer<QLabel> remoteLabel;
    QPointer<QLineEdit> remoteField;
    QPointer<QPlainTextEdit> ignoreText;
    QPointer<QListWidget> patterns;
    QPointer<QPushButton> removePattern;
    QPointer<QDialogButtonBox> buttons;
    QPointer<QWidget> hostWindow;
    std::function<void(const Error &)> presenter;
    rx::Subject<rx::Unit> ended;
};
