#pragma once

#include "GitEngine/VLGitLFSProgress.h"
#include "GitEngine/VLTask.h"

#include "Reactive/Reactive.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

// Progress of long git runs (fetch, push, clone, checkout, pull) for the screens, from two sources:
// - the progress lines git writes to standard error ("Receiving objects:  45% (100/222)"), turned
//   into one overall fraction by giving every step of the run a cost;
// - the file that git-lfs appends one line per transfer update to (named by GIT_LFS_PROGRESS),
//   followed while the run lasts and turned into VLGitLFSProgress records.
// The git connection pairs these with its runs (see trackProgressOfRun); step costs belong to the
// operations that use them.
class VLGitProgressTracker {
public:
    // The costs of a run's steps: the text that begins a step's progress line, colon included
    // ("Receiving objects:", "remote: Compressing objects:"), to a positive number. Costs need not
    // add up to 1: each counts as its share of their sum. Steps are tried in the map's order.
    using StepCosts = QMap<QString, double>;

    // Fractions from git's standard error: completed steps count in full, the current one by its
    // percentage; a step that comes back after another counts again. Lines are assembled across
    // chunks (git ends them with CR or LF); a line that names no step repeats the last fraction;
    // equal consecutive fractions are sent once. Ends when the data ends; fails when it fails.
    static rx::Signal<double> trackProgressWithDataSignal(const rx::Signal<QByteArray> &dataSignal,
                                                          const StepCosts &costsByStep);

    // A run of the task paired with its progress: fractions from the task's standard error while
    // the run lasts, completing when the run has succeeded and its standard error has ended, failing
    // with the run's error. The run is the task's launch signal (with error translation applied).
    static rx::Signal<double> trackProgressOfRun(const std::shared_ptr<VLTask> &task, const rx::Signal<QByteArray> &run,
                                                 const StepCosts &costsByStep);

    // Prepares a task that is not yet launched to report Git LFS progress: creates an empty file
    // "Vantrel-git-lfs-progress.XXXXXX" in the temporary folder and names it in the task's
    // environment as GIT_LFS_PROGRESS. The records read from the file until the task's child has
    // exited. The file is closed and removed when the child has exited, when the returned signal
    // ends or is disposed, or when the task goes away without running, whichever comes first.
    // Fails with VLRepositoryErrorTemporaryFile when the file cannot be made.
    static rx::Signal<VLGitLFSProgress> trackGitLFSProgressWithTask(const std::shared_ptr<VLTask> &task);

    // The records of a Git LFS progress file as it grows. Each piece that was appended completes
    // the line begun in the piece before; the last line of the two is read. A file that cannot be
    // read ends the signal quietly. It ends when `end` ends, after reading what was written last.
    static rx::Signal<VLGitLFSProgress>
    progressFromGitLFSWithFileAtPath(const QString &path, const rx::SchedulerPtr &scheduler = nullptr,
                                     const rx::Signal<rx::Unit> &end = rx::Signal<rx::Unit>::never());

    // What is appended to a file from the subscription on: the file is opened at subscription (its
    // error is sent when that fails) and read to its end every tailInterval seconds on the
    // scheduler (a new background one when none is given), each non-empty piece sent. When `end`
    // sends, fails or completes, the file is read once more to its end and the signal completes:
    // what the writer wrote just before it exited is not lost between two reads. Disposal stops
    // the reads and closes the file.
    static rx::Signal<QByteArray> tailFileAtURL(const QUrl &url, const rx::SchedulerPtr &scheduler = nullptr,
                                                const rx::Signal<rx::Unit> &end = rx::Signal<rx::Unit>::never());
    static constexpr double tailInterval = 0.1;
};
