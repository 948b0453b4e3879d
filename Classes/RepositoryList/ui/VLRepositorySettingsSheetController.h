#pragma once

#include "RepositoryList/VLRepositorySettingsViewModel.h"

#include <QObject>
#include <QPointer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

// The repository settings sheet: three tabs (the primary remote's URL, the ignore file, the Git
// LFS patterns) on a window-modal dialog. Save writes only what changed and shows each write's
// failure on the window that hosted the sheet; Cancel and Escape write nothing.
class VLRepositorySettingsSheetController : public QObject {
    Q_OBJECT

public:
    explicit VLRepositorySettingsSheetController(const VLRepositorySettingsViewModelPtr &viewModel,
                                                 QObject *parent = nullptr);
    ~VLRepositorySettingsSheetController() override;

    // Shows the sheet on the window; completes when it has ended. The view model is active
    // meanwhile. Errors of the writes go to the presenter.
    rx::Signal<rx::Unit> presentOnWindow(QWidget *window, std::function<void(const Error &)> presentError = {});

    QDialog *sheet() const { return dialog; }
    QTabWidget *tabs() const { return tabWidget; }
    QLineEdit *remoteTextField() const { return remoteField; }
    QPlainTextEdit *ignoredFilesTextView() const { return ignoreText; }
    QListWidget *gitLFSTableView() const { return patterns; }
    QPushButton *removePatternButton() const { return removePattern; }
    // The editable copy of the patterns.
    QStringList gitLFSPathspecs() const;
    // Adds a row with "*.jpg" and starts editing it.
    void addPattern();
    void removeSelectedPattern();
    void save();
    void cancel();

private:
    void build();

    const VLRepositorySettingsViewModelPtr model;
    QPointer<QDialog> dialog;
    QPointer<QTabWidget> tabWidget;
    QPointer<QLabel> remoteLabel;
    QPointer<QLineEdit> remoteField;
    QPointer<QPlainTextEdit> ignoreText;
    QPointer<QListWidget> patterns;
    QPointer<QPushButton> removePattern;
    QPointer<QWidget> hostWindow;
    std::function<void(const Error &)> presenter;
    rx::Subject<rx::Unit> ended;
};
