#pragma once

#include "GitEngine/VLGitHandles.h"
#include "TempDir.h"

#include <QFile>

#include <git2.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A home folder of the test's own for git and libgit2: HOME points into a temporary folder, any
// GIT_CONFIG_GLOBAL and XDG_CONFIG_HOME are lifted, and libgit2 (which reads its search paths once,
// when it starts) is pointed at the same folder. Everything is put back afterwards, so the user's
// real global configuration and ignore file are never read or written.
class TemporaryGitHome {
public:
    TemporaryGitHome()
    {
        vl_initializeLibgit2();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL"})
            savedEnvironment[name] =
                qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("GIT_CONFIG_GLOBAL");
        const std::pair<git_config_level_t, QString> paths[] = {
            {GIT_CONFIG_LEVEL_GLOBAL, home.path()},
            {GIT_CONFIG_LEVEL_XDG, home.filePath(QStringLiteral(".config/git"))},
            {GIT_CONFIG_LEVEL_SYSTEM, home.filePath(QStringLiteral("no-system"))},
            {GIT_CONFIG_LEVEL_PROGRAMDATA, home.filePath(QStringLiteral("no-programdata"))},
        };
        for (const auto &[level, path] : paths) {
            VLGitBuffer saved;
            git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, saved.get());
            savedSearchPaths.emplace_back(level, QByteArray(saved.data()));
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, QFile::encodeName(path).constData());
        }
    }
    ~TemporaryGitHome()
    {
        for (const auto &[level, path] : savedSearchPaths)
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, path.constData());
        for (const auto &[name, value] : savedEnvironment) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    TemporaryGitHome(const TemporaryGitHome &) = delete;
    TemporaryGitHome &operator=(const TemporaryGitHome &) = delete;

    QString path() const { return home.path(); }
    QString filePath(const QString &relativePath) const { return home.filePath(relativePath); }

private:
    TempDir home;
    std::map<std::string, std::optional<QByteArray>> savedEnvironment;
    std::vector<std::pair<git_config_level_t, QByteArray>> savedSearchPaths;
};
