/*
 * Prepares git runs with a controlled environment and input, and collects the error of a run meant
 * to fail. A test builds a task with gitTask(), often pointing its variables at a script from
 * writeScript(), and passes it to failureOfRun(), which launches it.
 */
#include "GitRunSupport.h"

#include "GitFixture.h"

#include <QFile>

#include <gtest/gtest.h>

std::shared_ptr<VLTask> gitTask(const QString &directory, const QStringList &arguments,
                                const QMap<QString, QString> &extraEnvironment, const QByteArray *input)
{
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/usr/bin/git")), arguments);
    QMap<QString, QString> environment;
    // Only the first "=" splits an entry: "A=b=c" gives the name "A" and the value "b=c".
    for (const QString &entry : GitFixture::environment())
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    // The tables match git's English messages.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    // Inserted last, so a test's variables replace the fixtures' and even the language settings.
    for (auto entry = extraEnvironment.cbegin(); entry != extraEnvironment.cend(); ++entry)
        environment.insert(entry.key(), entry.value());
    task->setEnvironmentVariables(environment);
    task->setCurrentDirectoryURL(QUrl::fromLocalFile(directory));
    if (input) {
        auto buffer = VLTaskInputBuffer::create();
        buffer->writeData(*input);
        // Closing marks the end of the input, without which git could wait for more.
        buffer->close();
        task->setInputBuffer(buffer);
    } else {
        task->setInputBuffer(VLTaskInputBuffer::nullDeviceBuffer());
    }
    return task;
}

Error failureOfRun(const std::shared_ptr<VLTask> &task)
{
    bool succeeded = false;
    Error error;
    task->launchWithScheduler(rx::Scheduler::create()).first(&succeeded, &error);
    if (succeeded)
        ADD_FAILURE() << "git " << task->arguments().mid(1).join(u' ').toStdString() << " was expected to fail";
    return error;
}

QString writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "Could not write " << path.toStdString();
        return path;
    }
    file.write("#!/bin/sh\n" + body);
    // Linux refuses to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
