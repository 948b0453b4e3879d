#include "UserDefaults.h"

#include "VLInMemoryUserDefaults.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <optional>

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

// The program's key of a key in the settings file.
QString keyOfSettingsKey(const QString &encoded)
{
    QString key;
    key.reserve(encoded.size());
    for (qsizetype index = 0; index < encoded.size(); ++index) {
        const QStringView escape = QStringView(encoded).mid(index, 3);
        if (escape == QLatin1String("%25") || escape == QLatin1String("%2F") || escape == QLatin1String("%5C")) {
            key += escape == QLatin1String("%25") ? u'%' : escape == QLatin1String("%2F") ? u'/' : u'\\';
            index += 2;
        } else {
            key += encoded.at(index);
        }
    }
    return key;
}

// A settings file gives every plain value back as text, so the type of a string, number or boolean
// is told by its text: "true" and "false" are booleans, "12" and "-3" whole numbers, "2.5", "1e+20"
// and "2.0" reals, anything else a string. That keeps the file readable and editable by hand. A
// string that would read back as another type, and every other kind of value (lists, maps, dates,
// URLs, data), is stored serialized, which keeps the type of the value and of everything inside it.
QVariant valueOfText(const QString &text)
{
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return QVariant(text == QLatin1String("true"));
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression realNumber(
        QStringLiteral("^[+-]?([0-9]+\\.[0-9]*|\\.[0-9]+|[0-9]+(\\.[0-9]*)?[eE][+-]?[0-9]+)$"));
    bool ok = false;
    if (wholeNumber.match(text).hasMatch()) {
        const qlonglong number = text.toLongLong(&ok);
        if (ok)
            return QVariant::fromValue(number);
        const qulonglong large = text.toULongLong(&ok);
        if (ok)
            return QVariant::fromValue(large);
    }
    if (realNumber.match(text).hasMatch()) {
        const double number = text.toDouble(&ok);
        if (ok)
            return QVariant(number);
    }
    return QVariant(text);
}

// The plain text of a value, when it reads back as the same value.
std::optional<QString> plainText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        QString text = QLocale::c().toString(number, 'g', QLocale::FloatingPointShortest);
        if (value.typeId() == QMetaType::Float) {
            // The shortest text that gives back the same float, not the digits of its double.
            const float narrow = value.toFloat();
            for (int digits = 1; digits <= 9; ++digits) {
                text = QLocale::c().toString(number, 'g', digits);
                if (QLocale::c().toFloat(text) == narrow)
                    break;
            }
        }
        // A whole number written as a real keeps its type.
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        if (valueOfText(text).typeId() != QMetaType::QString)
            return std::nullopt;
        return text;
    }
    default:
        return std::nullopt;
    }
}

QByteArray serializedValue(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return bytes;
}

// What goes into the settings file: plain text where it reads back unchanged, else the serialized
// value (which QSettings writes as "@ByteArray(…)").
QVariant storedValue(const QVariant &value)
{
    if (const auto text = plainText(value))
        return *text;
    return serializedValue(value);
}

QVariant valueOfStored(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::QString:
        return valueOfText(stored.toString());
    case QMetaType::QByteArray: {
        // Serialized by this class, in this form or in that of earlier versions, which serialized
        // every value; bytes that are not a serialized value were written by hand and read as they are.
        QDataStream stream(stored.toByteArray());
        stream.setVersion(QDataStream::Qt_6_4);
        QVariant value;
        stream >> value;
        if (stream.status() != QDataStream::Ok || !stream.atEnd())
            return stored;
        return value;
    }
    default:
        // A list written by hand ("a, b") or a value in QSettings' own forms.
        return stored;
    }
}

}  // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(const QString &settingsFilePath)
    : settings(std::make_unique<QSettings>(settingsFilePath, QSettings::IniFormat))
{
    // Only the writer thread touches the settings after this; left on this thread, QSettings would
    // also write the file from this thread's event loop, unlocked and on the main thread.
    for (const QString &key : settings->allKeys())
        values.insert(keyOfSettingsKey(key), valueOfStored(settings->value(key)));
    settings->moveToThread(nullptr);
}

UserDefaults::~UserDefaults()
{
    if (!settings)
        return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    writeWanted.notify_one();
    if (writer.joinable())
        writer.join();
}

void UserDefaults::scheduleWrite(const QString &key, const QVariant &stored)
{
    // Called with the lock held. The last value of a key wins; the writer starts with the first write.
    pendingWrites.insert(settingsKey(key), stored);
    if (!writer.joinable())
        writer = std::thread([this] { writeChanges(); });
    writeWanted.notify_one();
}

void UserDefaults::writeChanges()
{
    std::unique_lock lock(mutex);
    for (;;) {
        writeWanted.wait(lock, [this] { return !pendingWrites.isEmpty() || stopping; });
        if (pendingWrites.isEmpty())
            return;
        const QVariantMap batch = std::exchange(pendingWrites, {});
        writing = true;
        // The file is written without the lock, so readers and writers never wait for the disk.
        lock.unlock();
        for (auto entry = batch.begin(); entry != batch.end(); ++entry) {
            if (entry.value().isValid())
                settings->setValue(entry.key(), entry.value());
            else
                settings->remove(entry.key());
        }
        settings->sync();
        lock.lock();
        writing = false;
        written.notify_all();
    }
}

void UserDefaults::synchronize()
{
    std::unique_lock lock(mutex);
    written.wait(lock, [this] { return pendingWrites.isEmpty() && !writing; });
}

bool UserDefaults::temporaryPreferencesRequested()
{
    return qEnvironmentVariableIsSet("USE_TEMP_PREFS");
}

QString UserDefaults::standardSettingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantrel/Vantrel.conf");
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
    const auto stored = values.constFind(key);
    return stored != values.constEnd() ? *stored : registered.value(key);
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard lock(mutex);
        // Read back as the file will give it, so a value reads the same before and after a restart.
        const QVariant stored = storedValue(value);
        values.insert(key, valueOfStored(stored));
        if (settings)
            scheduleWrite(key, stored);
    }
    postChange(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(mutex);
        values.remove(key);
        if (settings)
            scheduleWrite(key, QVariant());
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

void UserDefaults::postChange(const QString &key) const
{
    changes.sendNext(key);
}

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

qint64 UserDefaults::integerForKey(const QString &key) const
{
    return objectForKey(key).toLongLong();
}
float UserDefaults::floatForKey(const QString &key) const
{
    return objectForKey(key).toFloat();
}
double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}
bool UserDefaults::boolForKey(const QString &key) const
{
    return objectForKey(key).toBool();
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}
void UserDefaults::setFloat(float value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}
void UserDefaults::setDouble(double value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}
void UserDefaults::setBool(bool value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}
void UserDefaults::setURL(const QUrl &value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}
