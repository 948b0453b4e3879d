#pragma once

#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class VLRepositoryTracker;
class VLUserDefaults;

extern const QString VLCreateRepositoryErrorDomain;  // "VLCreateRepositoryErrorDomain"
enum : int {
    VLCreateRepositoryErrorNameChanged = 0,   // a warning: the folder gets the folder-safe name
    VLCreateRepositoryErrorUnusableName = 1,  // a refusal: the name makes no new folder
};

// The destination as the path field shows it: the parent folder ("~" for the home folder), "/"
// and the folder-safe name. The last nameLength characters are the name, drawn in the text colour;
// the rest is drawn in the placeholder colour.
struct VLCreateRepositoryLocalPath {
    QString text;
    qsizetype nameLength = 0;

    bool operator==(const VLCreateRepositoryLocalPath &other) const
    {
        return text == other.text && nameLength == other.nameLength;
    }
    bool operator!=(const VLCreateRepositoryLocalPath &other) const { return !(*this == other); }
};

// The create tab of the add-repository popover: a name, the parent folder and the destination path
// kept consistent with each other (editing the path moves the folder and renames the repository),
// the name turned into a folder-safe one with a warning when that changed it, the window's folder
// check of the destination (only the newest path's answer counts) and the command that creates and
// tracks the repository. Main thread.
class VLCreateRepositoryViewModel : public rx::ViewModel,
                                    public std::enable_shared_from_this<VLCreateRepositoryViewModel> {
    struct Private {};

public:
    // Completes when a repository may be created in the folder; fails otherwise. An error with a
    // recovery attempter is a warning that allows creation.
    using RepositoryValidationBlock = std::function<rx::Signal<QVariant>(const QUrl &directoryURL)>;

    static std::shared_ptr<VLCreateRepositoryViewModel>
    create(RepositoryValidationBlock repositoryValidationBlock,
           const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
           const std::shared_ptr<VLUserDefaults> &userDefaults);
    VLCreateRepositoryViewModel(Private, RepositoryValidationBlock repositoryValidationBlock,
                                const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                                const std::shared_ptr<VLUserDefaults> &userDefaults);
    ~VLCreateRepositoryViewModel() override;

    // Each setter stores and announces only a value that differs from the current one.
    const rx::ReadOnlyProperty<QString> &name() const { return nameProperty; }
    void setName(const QString &name);
    const rx::ReadOnlyProperty<QUrl> &directoryURL() const { return directoryProperty; }
    void setDirectoryURL(const QUrl &directoryURL);
    const rx::ReadOnlyProperty<VLCreateRepositoryLocalPath> &localPath() const { return localPathProperty; }
    // The path as the user typed it (the name length is worked out here).
    void setLocalPathText(const QString &text);
    void setLocalPath(const VLCreateRepositoryLocalPath &localPath);

    // Null when there is none.
    const rx::ReadOnlyProperty<Error> &nameValidationError() const { return nameErrorProperty; }
    const rx::ReadOnlyProperty<Error> &localPathValidationError() const { return pathErrorProperty; }
    const rx::ReadOnlyProperty<Error> &createRepositoryError() const { return createErrorProperty; }
    const rx::Command<rx::Unit, VLRepositoryPtr> &createRepositoryCommand() const { return *createCommand; }

    // Every character that is not a letter, mark, decimal digit, connector punctuation, "." or "-"
    // becomes "-" ("My Repo" → "My-Repo", "a  b" → "a--b").
    static QString sanitizedNameFromName(const QString &name);
    // Whether the name is made only of dots: "." and ".." stand for the folder itself and its
    // parent, so creating "there" would turn an existing folder into the repository.
    static bool isNameOfNoNewFolder(const QString &name);
    // Null; a refusal for a name made only of dots; or the warning "Will be created as …" when
    // sanitizing changes a non-empty name.
    static Error validateName(const QString &name);
    static Error unusableNameError(const QString &name);
    static VLCreateRepositoryLocalPath localPathWithName(const QString &name, const QUrl &directoryURL);
    // The folder and the folder-safe name of a path as typed ("~/Code/tool box" → ~/Code, "tool-box").
    static std::pair<QUrl, QString> directoryAndNameFromLocalPath(const QString &text);
    // Creates the folder (name inside the folder) with a repository and tracks it. An empty name or
    // one made only of dots fails at once and creates nothing.
    rx::Signal<VLRepositoryPtr> createRepositoryWithName(const QString &name, const QUrl &directoryURL) const;

private:
    void setUp();

    const RepositoryValidationBlock validation;
    const std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    const std::shared_ptr<VLUserDefaults> userDefaults;
    rx::Property<QString> nameProperty;
    rx::Property<QUrl> directoryProperty;
    rx::Property<VLCreateRepositoryLocalPath> localPathProperty;
    rx::Property<Error> nameErrorProperty;
    rx::Property<Error> pathErrorProperty;
    rx::Property<Error> createErrorProperty;
    std::optional<rx::Command<rx::Unit, VLRepositoryPtr>> createCommand;
    rx::CompoundDisposable lifetime;
};
using VLCreateRepositoryViewModelPtr = std::shared_ptr<VLCreateRepositoryViewModel>;
