#include "UserDefaults.h"

#include "VLInMemoryUserDefaults.h"

#include <QDataStream>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>

namespace {

// QSettings reads "/" (and "\") in a key as a group separator; the program's keys hold folder
// paths, so both are escaped, and so is the escape character itself.
QString settingsKey(const QString &key)
{
    QString encoded;
    encoded.reserve(key.size());
    for (const QChar character : key) {
        if (character == u'%')
            encoded += QStringLiteral("%25");
        else if (character == u'/')
            encoded += QStringLiteral("%2F");
        else if (character == u'\\')
            encoded += QStringLiteral("%5C");
        else
            encoded += character;
    }
    return encoded;
}

// The settings file would give back booleans and numbers as text, so every value is stored in its
// serialized form, which keeps the type of the value and of everything inside it.
QByteArray encodedValue(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return bytes;
}

QVariant decodedValue(const QVariant &stored)
{
    // A value that is not in the serialized form was written by hand; it reads as it is.
    if (stored.typeId() != QMetaType::QByteArray)
        return stored;
    QDataStream stream(stored.toByteArray());
    stream.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return stored;
    return value;
}

}  // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(const QString &settingsFilePath)
    : settings(std::make_unique<QSettings>(settingsFilePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults()
{
    if (settings)
        settings->sync();
}

bool UserDefaults::temporaryPreferencesRequested() { return qEnvironmentVariableIsSet("USE_TEMP_PREFS"); }

QString UserDefaults::standardSettingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantrel/Vantrel.conf");
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    // Decided once, so that every part of the program uses the same store for the whole run.
    static const std::shared_ptr<UserDefaults> store = [] {
        if (temporaryPreferencesRequested())
            return inMemoryStandardUserDefaults();
        return std::make_shared<UserDefaults>(standardSettingsFilePath());
    }();
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemoryStandardUserDefaults()
{
    static const std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    return store;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(mutex);
    if (settings) {
        const QVariant stored = settings->value(settingsKey(key));
        if (stored.isValid())
            return decodedValue(stored);
    }
    return registered.value(key);
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard lock(mutex);
        if (settings) {
            settings->setValue(settingsKey(key), encodedValue(value));
            settings->sync();
        }
    }
    postChange(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(mutex);
        if (settings) {
            settings->remove(settingsKey(key));
            settings->sync();
        }
    }
    postChange(key);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    {
        std::lock_guard lock(mutex);
        for (auto entry = defaults.begin(); entry != defaults.end(); ++entry)
            registered.insert(entry.key(), entry.value());
    }
    for (auto entry = defaults.begin(); entry != defaults.end(); ++entry)
        postChange(entry.key());
}

void UserDefaults::postChange(const QString &key) const { changes.sendNext(key); }

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList strings;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        strings.append(element.toString());
    }
    return strings;
}

QUrl UserDefaults::URLForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QUrl ? value.toUrl() : QUrl();
}

qint64 UserDefaults::integerForKey(const QString &key) const { return objectForKey(key).toLongLong(); }
float UserDefaults::floatForKey(const QString &key) const { return objectForKey(key).toFloat(); }
double UserDefaults::doubleForKey(const QString &key) const { return objectForKey(key).toDouble(); }
bool UserDefaults::boolForKey(const QString &key) const { return objectForKey(key).toBool(); }

void UserDefaults::setInteger(qint64 value, const QString &key) { setObject(QVariant::fromValue(value), key); }
void UserDefaults::setFloat(float value, const QString &key) { setObject(QVariant::fromValue(value), key); }
void UserDefaults::setDouble(double value, const QString &key) { setObject(QVariant::fromValue(value), key); }
void UserDefaults::setBool(bool value, const QString &key) { setObject(QVariant::fromValue(value), key); }
void UserDefaults::setURL(const QUrl &value, const QString &key) { setObject(QVariant::fromValue(value), key); }
