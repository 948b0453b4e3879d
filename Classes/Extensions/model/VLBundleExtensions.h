#pragma once

#include <QString>

// The path of a companion program built beside the application's executable (the credential
// prompt, the command-line launcher). The file need not exist.
QString seriouslyFindPathForAlternativeExecutable(const QString &executableName);
