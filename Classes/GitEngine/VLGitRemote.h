#pragma once

#include <QMetaType>
#include <QString>

// A remote of a repository's configuration as a plain value: its name and the URL text it fetches
// from, as the configuration holds them.
class VLGitRemote {
public:
    VLGitRemote() = default;
    VLGitRemote(QString name, QString URLString) : remoteName(std::move(name)), url(std::move(URLString)) {}

    QString name() const { return remoteName; }
    QString URLString() const { return url; }

    bool operator==(const VLGitRemote &other) const = default;

private:
    QString remoteName;
    QString url;
};

Q_DECLARE_METATYPE(VLGitRemote)
