#include "AppShell/VLSingleInstance.h"

#include "TempDir.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(VLSingleInstance, AStartSendsItsLinksAsTheyAreAndOnlyTheFoldersOfItsOtherArguments)
{
    TempDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("work/project"))));
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("other"))));
    QFile file(temp.filePath(QStringLiteral("work/notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString working = temp.filePath(QStringLiteral("work"));
    const QString link = QStringLiteral("vantrel-mac://openRepo/%2Ftmp%2Fa%20b");

    const struct {
        const char *what;
        QStringList arguments;
        QStringList requests;
    } cases[] = {
        {"nothing", {}, {}},
        {"a link, in any case of its scheme",
         {link, QStringLiteral("VANTREL-MAC://oauth?code=1")},
         {link, QStringLiteral("VANTREL-MAC://oauth?code=1")}},
        {"a folder relative to the working folder",
         {QStringLiteral("project/")},
         {temp.filePath(QStringLiteral("work/project"))}},
        {"a folder given by an absolute path, cleaned",
         {temp.filePath(QStringLiteral("work/project/../../other"))},
         {temp.filePath(QStringLiteral("other"))}},
        {"a file", {QStringLiteral("notes.txt")}, {}},
        {"a path where nothing is", {QStringLiteral("gone")}, {}},
        {"an empty argument", {QString()}, {}},
        {"a mix keeps its order",
         {QStringLiteral("project"), QStringLiteral("notes.txt"), link},
         {temp.filePath(QStringLiteral("work/project")), link}},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.what);
        EXPECT_EQ(VLSingleInstance::requestsForArguments(example.arguments, working), example.requests);
    }
}

// A later start hands its requests over before it has an application object of its own; the
// running program takes them as it takes those of a start that has one.
TEST(VLSingleInstance, ALaterStartHandsItsRequestsToTheRunningProgramBeforeItMakesAnything)
{
    TempDir temp;
    const QString socketPath = temp.filePath(QStringLiteral("vantrel.socket"));
    const QStringList requests{temp.path(), QStringLiteral("vantrel-mac://openRepo/x")};

    // No running program: nothing answers, at once; nor does a socket file one left behind.
    EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(socketPath, requests));
    {
        QFile stale(socketPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(socketPath, requests));
    QFile::remove(socketPath);

    VLSingleInstance running(socketPath);
    ASSERT_FALSE(running.handOffOrListen({}));
    ASSERT_TRUE(running.isListening());
    QList<QStringList> received;
    running.setRequestHandler([&received](const QStringList &handed) { received.append(handed); });

    for (const QStringList &handed : {requests, QStringList()}) {
        // The running program answers from its event loop, which this thread turns meanwhile.
        std::atomic<int> result{-1};
        std::thread later([&] { result = VLSingleInstance::handOffToRunningProgram(socketPath, handed) ? 1 : 0; });
        QDeadlineTimer deadline(10000);
        while (result.load() < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        later.join();
        EXPECT_EQ(result.load(), 1);
    }
    EXPECT_EQ(received, (QList<QStringList>{requests, QStringList()}));
}

namespace {

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    QByteArray old;
    bool had;
};

constexpr uid_t otherUser = 65534;

// A process of another user (root tests only) that listens on the path, answers every connection
// as the running program would ("\1"), and ends once it has had one connection: its exit status is
// the number of bytes it was sent (at most 100).
pid_t listenAsAnotherUser(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(ready[1]);
        char byte = 0;
        const bool listening = child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return listening ? child : -1;
    }
    // The child: system calls only.
    ::close(ready[0]);
    if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0)
        ::_exit(200);
    ::umask(0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0)
        ::_exit(201);
    if (::write(ready[1], "r", 1) != 1)
        ::_exit(203);
    ::close(ready[1]);
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        ::_exit(202);
    int received = 0;
    char buffer[256];
    pollfd reading{connection, POLLIN, 0};
    // Whatever arrives within a moment; a refusing start sends nothing and closes at once.
    while (::poll(&reading, 1, 2000) == 1) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        received += int(got);
        if (::write(connection, "\1", 1) != 1)
            break;
    }
    ::_exit(received > 100 ? 100 : received);
}

// A process of another user that connects to the path, sends the message and reads the answer; its
// exit status is 0 when it was answered, 1 when the program closed the connection unanswered.
pid_t connectAsAnotherUser(const QByteArray &path, const QByteArray &message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0)
        ::_exit(200);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        ::_exit(201);
    ::send(descriptor, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
    char answer = 0;
    ::_exit(::read(descriptor, &answer, 1) == 1 && answer == '\1' ? 0 : 1);
}

int exitStatusOf(pid_t child)
{
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(VLSingleInstance, TheSocketLiesOnlyInAFolderThatOnlyTheUserCanEnter)
{
    TempDir temp;
    const ScopedVariable temporary("TMPDIR", QFile::encodeName(temp.path()));
    const QString own = temp.filePath(QStringLiteral("vantrel-%1").arg(::getuid()));
    const QString runtime = temp.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));

    // A runtime folder that is the user's and closed to others holds it.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    {
        const ScopedVariable variable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(VLSingleInstance::defaultSocketPath(), runtime + QStringLiteral("/vantrel.socket"));
    }

    // None, or one others may enter: a folder of the user's own in the temporary folder, made 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
    for (const QByteArray &value : {QByteArray(), QFile::encodeName(runtime), QByteArray("relative")}) {
        SCOPED_TRACE(value.toStdString());
        const ScopedVariable variable("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(VLSingleInstance::defaultSocketPath(), own + QStringLiteral("/vantrel.socket"));
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }

    // That folder made first by someone else, or in another shape: no socket, so no hand-over.
    const ScopedVariable noRuntime("XDG_RUNTIME_DIR", QByteArray());
    const struct {
        const char *what;
        std::function<void()> make;
        bool needsRoot;
    } squatted[] = {
        {"open to others",
         [&] {
             ASSERT_TRUE(QDir().mkpath(own));
             ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
         },
         false},
        {"a link to a folder of the user's",
         [&] { ASSERT_EQ(::symlink(QFile::encodeName(runtime).constData(), QFile::encodeName(own).constData()), 0); },
         false},
        {"a file",
         [&] {
             QFile file(own);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
        {"another user's",
         [&] {
             ASSERT_TRUE(QDir().mkpath(own));
             ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
             ASSERT_EQ(::chown(QFile::encodeName(own).constData(), otherUser, otherUser), 0);
         },
         true},
    };
    for (const auto &example : squatted) {
        SCOPED_TRACE(example.what);
        if (example.needsRoot && ::geteuid() != 0)
            continue;
        QDir(own).removeRecursively();
        QFile::remove(own);
        example.make();
        EXPECT_TRUE(VLSingleInstance::defaultSocketPath().isEmpty());
        EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(QString(), {QStringLiteral("/x")}));
        VLSingleInstance start{QString()};
        EXPECT_FALSE(start.handOffOrListen({QStringLiteral("/x")})) << "it runs on its own";
        EXPECT_FALSE(start.isListening());
    }
}

// Root only: another user's processes on a socket in a folder both can reach.
TEST(VLSingleInstance, NothingIsHandedToOrTakenFromAnotherUsersProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    TempDir temp;
    const QString shared = temp.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString socketPath = shared + QStringLiteral("/vantrel.socket");
    const QStringList requests{QStringLiteral("vantrel-mac://oauth?code=secret&state=s")};

    // Another user listens first: a later start sends it nothing, with or without Qt's machinery,
    // and the full start takes the socket's place.
    pid_t squatter = listenAsAnotherUser(QFile::encodeName(socketPath));
    ASSERT_GT(squatter, 0);
    EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(socketPath, requests));
    EXPECT_EQ(exitStatusOf(squatter), 0) << "the other user's program got no byte";

    ASSERT_TRUE(QFile::remove(socketPath));
    squatter = listenAsAnotherUser(QFile::encodeName(socketPath));
    ASSERT_GT(squatter, 0);
    VLSingleInstance running(socketPath);
    EXPECT_FALSE(running.handOffOrListen(requests));
    EXPECT_EQ(exitStatusOf(squatter), 0) << "the other user's program got no byte";
    ASSERT_TRUE(running.isListening());

    // The running program does not take another user's requests, and answers them nothing.
    QList<QStringList> received;
    running.setRequestHandler([&received](const QStringList &handed) { received.append(handed); });
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0777), 0);
    const pid_t intruder =
        connectAsAnotherUser(QFile::encodeName(socketPath), VLSingleInstance::framedRequests({QStringLiteral("/etc")}));
    ASSERT_GT(intruder, 0);
    int status = -1;
    ASSERT_TRUE(waitUntil([&] {
        int raw = 0;
        if (::waitpid(intruder, &raw, WNOHANG) != intruder)
            return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
    }));
    EXPECT_EQ(status, 1) << "closed unanswered";
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}
