#pragma once

#include <QByteArray>
#include <QString>

// Diagnostic logging and assertions shared by every part of the program.
//
// VL_LOG writes one line to the system log and to standard error, prefixed with
// "[pid] (vVERSION) function [Line N] ". VL_ASSERT stops the program when a caller broke an
// operation's contract; its message names the condition, the source file and the line.

namespace vl {

void log(const char *function, int line, const QString &message);

// Writes a line without the prefix (timing and hang logs use plain lines).
void logPlain(const QString &message);

// The system log's socket ("/dev/log"); tests point it at a socket of their own. A line is never
// waited for: while the log daemon has no room, the system log loses it (standard error keeps it).
void setSystemLogSocketPath(const QByteArray &path);

[[noreturn]] void assertionFailed(const char *condition, const char *file, int line, const char *function);
[[noreturn]] void assertionFailedWithMessage(const QString &message, const char *file, int line, const char *function);

// The source path as the program reports it: relative to the source tree and without extension
// ("Classes/GitEngine/VLRepository").
QString reportedSourcePath(const char *file);

}  // namespace vl

#define VL_LOG(message) ::vl::log(Q_FUNC_INFO, __LINE__, (message))

#define VL_ASSERT(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::vl::assertionFailed(#condition, __FILE__, __LINE__, Q_FUNC_INFO);                                        \
    } while (0)

// An assertion whose message is given in full, for contracts that are not a plain parameter test.
#define VL_ASSERT_MSG(condition, message)                                                                              \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::vl::assertionFailedWithMessage((message), __FILE__, __LINE__, Q_FUNC_INFO);                              \
    } while (0)
