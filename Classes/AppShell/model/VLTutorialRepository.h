#pragma once

#include "Reactive/Reactive.h"

#include <QString>
#include <QUrl>

// The tutorial's practice repository on disk: the folder "tutorial" in the application-support
// folder, unpacked from the archive the build makes ("tutorial.zip" in the resources folder, whose
// top folder is "tutorial").
//
// Every unpacking and every look at the folder runs on one process-wide serial scheduler, so two
// requests (the welcome window closing while the repository list asks for the tutorial) never
// write into the folder at the same time, and a look never sees half a folder. Unpacking touches
// nothing in the support folder but the tutorial folder: the archive goes into a fresh staging
// folder first, and only its "tutorial" folder takes the old one's place. unzip runs as an argument
// vector (VLTask); it already refuses entries with absolute paths or "..".
class VLTutorialRepository {
public:
    // <supportFolder>/tutorial
    static QString tutorialFolderPath(const QString &supportFolder);
    // tutorial.zip in the program's resources folder.
    static QString bundledArchivePath();

    // Cold. Replaces the tutorial folder with a fresh copy of the archive, then sends the folder's
    // file URL and completes. Fails with VLTutorialRepositoryErrorArchiveMissing when the archive
    // is not there, with unzip's VLTaskErrorDomain error when it fails, and with
    // VLTutorialRepositoryErrorUnpacking when the archive holds no "tutorial" folder or the folder
    // cannot be put in place; the old folder is then left as it was.
    static rx::Signal<QUrl> unpackTutorialRepository(const QString &archivePath, const QString &supportFolder);

    // Cold. Whether a person has worked in the tutorial folder since it was unpacked: changed or
    // new files, or any commit, checkout or branch (the archive carries no reflog, so git's first
    // reflog entry marks the first of them). No folder, or no repository in it: false.
    static rx::Signal<bool> hasEditsInTutorialFolder(const QString &supportFolder);
};

extern const QString VLTutorialRepositoryErrorDomain;  // "VLTutorialRepositoryErrorDomain"
enum VLTutorialRepositoryErrorCode {
    VLTutorialRepositoryErrorArchiveMissing = 1,
    VLTutorialRepositoryErrorUnpacking = 2,
};
