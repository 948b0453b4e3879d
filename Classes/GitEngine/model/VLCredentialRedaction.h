#pragma once

#include <QString>
#include <QStringList>

// Hides credentials that URLs carry in their user part ("https://user:token@host",
// "https://token@host") before text from git, git-lfs or their command lines is shown or logged.
// The whole user part is replaced, because a token often stands where the user name goes.

// The text with the user part of every "scheme://user@host" URL replaced by "***"; other text is
// unchanged. A null string stays null.
QString vl_stringByRedactingURLCredentials(const QString &text);

// The same for every element of an argument list.
QStringList vl_argumentsByRedactingURLCredentials(const QStringList &arguments);
