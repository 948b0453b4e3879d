#pragma once

#include "TempDir.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Everything the process writes to standard error while it lives (the log writes its lines there).
class StandardErrorCapture {
public:
    StandardErrorCapture() : file(temp.filePath(QStringLiteral("stderr.txt")))
    {
        saved = ::dup(STDERR_FILENO);
        const int descriptor = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(descriptor, STDERR_FILENO);
        ::close(descriptor);
    }
    ~StandardErrorCapture() { restore(); }
    void restore()
    {
        if (saved < 0)
            return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    QString text() const
    {
        QFile captured(file);
        return captured.open(QIODevice::ReadOnly) ? QString::fromUtf8(captured.readAll()) : QString();
    }

private:
    TempDir temp;
    QString file;
    int saved = -1;
};
