// Whether a screen reader listens, read from a real session bus (the test runs in its own
// dbus-run-session) on which the test plays the desktop's accessibility bus.
#include "Views/VLAccessibleApplication.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>

#include <gtest/gtest.h>

namespace {

// The desktop's accessibility status, as the accessibility bus publishes it.
class A11yStatus : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled READ screenReaderEnabled)
public:
    explicit A11yStatus(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool isEnabled() const { return enabled; }
    bool screenReaderEnabled() const { return screenReader; }

    bool enabled = false;
    bool screenReader = false;
};

TEST(ScreenReaderStatus, FollowsTheAccessibilityBusAndIsOffWithoutIt)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the test runs inside its own session bus";
    EXPECT_FALSE(vl_isScreenReaderListening()) << "no accessibility bus: nobody listens";

    QObject busObject;
    auto *status = new A11yStatus(&busObject);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/a11y/bus"), &busObject, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.a11y.Bus")));
    struct Case {
        bool enabled, screenReader, listening;
    };
    for (const Case &c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true}}) {
        status->enabled = c.enabled;
        status->screenReader = c.screenReader;
        EXPECT_EQ(vl_isScreenReaderListening(), c.listening) << c.enabled << " " << c.screenReader;
    }
    bus.unregisterService(QStringLiteral("org.a11y.Bus"));
    bus.unregisterObject(QStringLiteral("/org/a11y/bus"));
}

}  // namespace

#include "VLScreenReaderStatusTests.moc"
