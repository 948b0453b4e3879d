/*
 * Builds the text of a desktop entry and of an updated mimeapps.list, then writes both below a
 * data and a configuration folder. The text builders touch no disk; registerURLSchemeHandler reads
 * the current list, passes it through mimeAppsWithSchemeHandler and hands the result to
 * writeIfChanged. The two files are tied by desktopFileName: the list names the entry by the file
 * name under which it is stored.
 */
#include "VLDesktopIntegration.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString schemeType = QStringLiteral("x-scheme-handler/vantrel-mac");
const QString defaultsSection = QStringLiteral("[Default Applications]");

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool writeIfChanged(const QString &path, const QString &text)
{
    // The existence check is needed because readText answers an empty string for a missing file
    // too, which would otherwise pass for a file with empty text.
    if (QFile::exists(path) && readText(path) == text)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile collects the text in a temporary file and replaces the old one in commit, so a
    // failed write leaves the old contents in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        VL_LOG(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Quotes an executable path for the Exec key: inside double quotes, backslash, quote, backtick and
// dollar are escaped.
QString quotedExecutable(const QString &path)
{
    QString quoted = path;
    // Backslashes go first, or those added for the other characters would be doubled again. Each
    // escape is itself escaped, since a desktop entry's string value is unescaped before the Exec
    // quoting is read: one backslash becomes four, and a dollar gets two in front.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\\\""));
    quoted.replace(QLatin1Char('`'), QStringLiteral("\\\\`"));
    quoted.replace(QLatin1Char('$'), QStringLiteral("\\\\$"));
    // A single percent would start a field code such as %u, so "/opt/50%/v" is written as
    // "/opt/50%%/v".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString VLDesktopIntegration::desktopFileName()
{
    return QStringLiteral("vantrel.desktop");
}

QString VLDesktopIntegration::desktopEntry(const QString &executablePath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantrel\n"
                          "Comment=Git client for the Vantrel service\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=Development;RevisionControl;\n"
                          "MimeType=%2;\n")
        .arg(quotedExecutable(executablePath), schemeType);
}

QString VLDesktopIntegration::mimeAppsWithSchemeHandler(const QString &mimeApps)
{
    QStringList lines = mimeApps.split(QLatin1Char('\n'));
    // Text ending in a newline splits into a last empty piece. Dropping it keeps repeated runs
    // from adding blank lines, as each return adds one newline back.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString entry = schemeType + QLatin1Char('=') + desktopFileName();
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == defaultsSection) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(defaultsSection);
        lines.append(entry);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    qsizetype end = section + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('[')))
        ++end;
    for (qsizetype i = section + 1; i < end; ++i) {
        // Only the key before "=" is compared, without its spaces, so a line naming another
        // handler is replaced where it stands.
        if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == schemeType) {
            lines[i] = entry;
            return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        }
    }
    lines.insert(section + 1, entry);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool VLDesktopIntegration::registerURLSchemeHandler(const QString &executablePath, const QString &dataHome,
                                                    const QString &configHome)
{
    // Both results are stored before they are combined, so a failed entry does not keep the list
    // from being written.
    const bool entryWritten = writeIfChanged(
        QDir(dataHome).filePath(QStringLiteral("applications/") + desktopFileName()), desktopEntry(executablePath));
    const QString mimeAppsPath = QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
    const bool defaultWritten = writeIfChanged(mimeAppsPath, mimeAppsWithSchemeHandler(readText(mimeAppsPath)));
    return entryWritten && defaultWritten;
}

bool VLDesktopIntegration::registerURLSchemeHandler(const QString &executablePath)
{
    return registerURLSchemeHandler(executablePath,
                                    QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                    QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
