#pragma once

#include "GitEngine/VLGitErrorContext.h"
#include "GitEngine/VLTask.h"

#include "Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// Runs of the real git program through VLTask, as the engine makes them, for tests of what the
// engine makes of git's failures.

// A git task in the folder with the fixtures' environment (no user or system configuration, no
// prompts, English messages) plus the extra variables; standard input from the null device, or
// the given bytes.
std::shared_ptr<VLTask> gitTask(const QString &directory, const QStringList &arguments,
                                const QMap<QString, QString> &extraEnvironment = {}, const QByteArray *input = nullptr);

// The run's error; a test failure when the run succeeded.
Error failureOfRun(const std::shared_ptr<VLTask> &task);

// A shell script made executable, for stand-ins of ssh and of the credential prompt.
QString writeScript(const QString &path, const QByteArray &body);

// The repository and remote an error message may name.
class FixedErrorContext : public VLGitErrorContext {
public:
    FixedErrorContext(QString name, rx::Signal<QString> remote) : name(std::move(name)), remote(std::move(remote)) {}
    QString repositoryLocalName() const override { return name; }
    rx::Signal<QString> defaultRemoteURLString() const override { return remote; }

private:
    QString name;
    rx::Signal<QString> remote;
};
