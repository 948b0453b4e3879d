#pragma once

#include "UpdateLog.h"

#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Points HOME and XDG_DATA_HOME at folders inside the test's own temporary folder while it lives,
// so that the Trash the engine uses is the test's, never the user's.
class ScopedHomeFolders {
public:
    explicit ScopedHomeFolders(const TempDir &temp)
        : home(temp.filePath(QStringLiteral("home"))), dataHome(temp.filePath(QStringLiteral("home/.local/share"))),
          savedHome(qgetenv("HOME")), savedDataHome(qgetenv("XDG_DATA_HOME")),
          hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        QDir().mkpath(dataHome);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }
    ~ScopedHomeFolders()
    {
        qputenv("HOME", savedHome);
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    ScopedHomeFolders(const ScopedHomeFolders &) = delete;
    ScopedHomeFolders &operator=(const ScopedHomeFolders &) = delete;

    QString trashPath() const { return dataHome + QStringLiteral("/Trash"); }
    // Points XDG_DATA_HOME somewhere else for the rest of the test.
    void setDataHome(const QString &path) const { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }

private:
    QString home;
    QString dataHome;
    QByteArray savedHome;
    QByteArray savedDataHome;
    bool hadDataHome;
};

// Files named by bytes that need not be UTF-8 (a name no text can hold), made and read with the
// file system's own calls.
inline void writeFileAtPath(const QByteArray &path, const QByteArray &contents)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << "cannot write " << path.toStdString();
    EXPECT_EQ(::write(descriptor, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(descriptor);
}

// The file's bytes; a null array when there is no file.
inline QByteArray readFileAtPath(const QByteArray &path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return QByteArray();
    QByteArray contents("");
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        contents.append(buffer, count);
    ::close(descriptor);
    return contents;
}

// What the Trash holds: the path each copy is to be restored to (its ".trashinfo" Path, decoded to
// bytes), with the copy's bytes.
inline QMap<QByteArray, QByteArray> trashedFiles(const QString &trashPath)
{
    QMap<QByteArray, QByteArray> trashed;
    const QByteArray trash = QFile::encodeName(trashPath);
    DIR *folder = ::opendir((trash + "/info").constData());
    if (!folder)
        return trashed;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(".trashinfo"))
            continue;
        const QByteArray info = readFileAtPath(trash + "/info/" + name);
        for (const QByteArray &line : info.split('\n')) {
            if (line.startsWith("Path="))
                trashed.insert(QByteArray::fromPercentEncoding(line.mid(5)),
                               readFileAtPath(trash + "/files/" + name.chopped(10)));
        }
    }
    ::closedir(folder);
    return trashed;
}

// The work of one exclusive operation of the repository, as the program runs it: admitted by the
// repository's queue, on a new exclusive connection's scheduler.
template <class Block>
auto exclusively(const VLRepositoryPtr &repository, Block block)
{
    return repository->createExclusiveOperation(std::move(block));
}
