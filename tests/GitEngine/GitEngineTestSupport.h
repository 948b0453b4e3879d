#pragma once

#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"

#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

// Waiting for engine signals in tests: the values of a signal that must succeed, or the error of
// one that must fail, with the failure described in the test's message.

template <class T>
std::vector<T> valuesOf(const rx::Signal<T> &signal)
{
    bool success = false;
    Error error;
    std::vector<T> values = signal.toVector(&success, &error);
    EXPECT_TRUE(success) << "expected the signal to complete, it failed with " << qrv_description(error).toStdString();
    return values;
}

template <class T>
std::optional<T> firstValueOf(const rx::Signal<T> &signal)
{
    const std::vector<T> values = valuesOf(signal);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

template <class T>
Error errorOf(const rx::Signal<T> &signal)
{
    bool success = true;
    Error error;
    signal.toVector(&success, &error);
    EXPECT_FALSE(success) << "expected the signal to fail, it completed";
    return error;
}

// Follows the repository's life: when the test has ended, every tracked repository must go away
// once its background work is done (else something keeps it alive: a reference cycle), and no
// work of the test may still run when the next one starts or the program exits.
VLRepositoryPtr tracked(const VLRepositoryPtr &repository);

// A tracked repository object for the fixture's folder.
inline VLRepositoryPtr repositoryFor(const GitFixture &fixture)
{
    VLRepositoryPtr repository = tracked(VLRepository::create(QUrl::fromLocalFile(fixture.path())));
    EXPECT_NE(repository, nullptr) << "no repository for " << fixture.path().toStdString();
    return repository;
}

// A git command line from literal words.
inline QStringList args(std::initializer_list<const char *> arguments)
{
    QStringList list;
    for (const char *argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

// A test of one fresh repository ("repo" in a temporary folder) and its connections. The
// repository object is made on the first connection, so a test can shape the folder first.
class RepositoryConnectionTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository;

    VLGitConnectionPtr connect()
    {
        if (!repository)
            repository = repositoryFor(fixture);
        return VLGitConnection::create(repository);
    }
};
