#include "SubmoduleTestSupport.h"

#include <QFile>
#include <QtGlobal>

#include <gtest/gtest.h>

LocalTransportsAllowed::LocalTransportsAllowed(const TempDir &temp)
    : previous(qgetenv("GIT_CONFIG_GLOBAL")), wasSet(qEnvironmentVariableIsSet("GIT_CONFIG_GLOBAL"))
{
    const QString path = temp.filePath(QStringLiteral("allow-local-transports.gitconfig"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << "cannot write " << path.toStdString();
    file.write("[protocol \"file\"]\n\tallow = always\n");
    file.close();
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(path));
}

LocalTransportsAllowed::~LocalTransportsAllowed()
{
    if (wasSet)
        qputenv("GIT_CONFIG_GLOBAL", previous);
    else
        qunsetenv("GIT_CONFIG_GLOBAL");
}
