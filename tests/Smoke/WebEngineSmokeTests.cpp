/*
 * Loads a small page in a real web view and checks calls in both directions. The page's script
 * calls greet on the registered object and passes the answer to report, so both recorded strings
 * show a full round trip. The test then runs a script function and receives its value in a
 * callback. All of this is asynchronous, so each step waits in a nested event loop.
 */
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// A native object the page calls through the script bridge.
class Bridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString greet(const QString &name)
    {
        lastName = name;
        return QStringLiteral("Hello, %1").arg(name);
    }
    Q_INVOKABLE void report(const QString &answer) { reported = answer; }
    QString lastName;
    QString reported;
};

// Checks the condition every 10 ms while events are delivered, and gives up at the deadline. The
// last call decides the result, so a condition that comes true just at the deadline still counts.
bool spinUntil(const std::function<bool()> &condition, int milliseconds)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    return condition();
}

}  // namespace

TEST(WebEngineSmoke, PageAndNativeCodeCallEachOtherThroughTheBridge)
{
    QWebEngineView view;
    QWebChannel channel;
    Bridge bridge;
    // The name given here is the one the script reads from channel.objects.
    channel.registerObject(QStringLiteral("bridge"), &bridge);
    view.page()->setWebChannel(&channel);

    const QString html = QStringLiteral(R"(<!doctype html><html><head>
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script>
function double(x) { return x * 2; }
new QWebChannel(qt.webChannelTransport, function (channel) {
  channel.objects.bridge.greet("page", function (answer) { channel.objects.bridge.report(answer); });
});
</script></head><body>graph</body></html>)");
    bool loaded = false;
    // A failed load leaves the flag false, so it shows up as a timeout.
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.setHtml(html, QUrl(QStringLiteral("qrc:///smoke/")));
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return loaded; }, 60000)) << "the page did not load";
    ASSERT_TRUE(spinUntil([&] { return !bridge.reported.isEmpty(); }, 30000)) << "the page never called native code";
    EXPECT_EQ(bridge.lastName, QStringLiteral("page"));
    EXPECT_EQ(bridge.reported, QStringLiteral("Hello, page"));

    QVariant result;
    bool answered = false;
    view.page()->runJavaScript(QStringLiteral("double(21)"), [&](const QVariant &value) {
        result = value;
        answered = true;
    });
    ASSERT_TRUE(spinUntil([&] { return answered; }, 30000));
    EXPECT_EQ(result.toInt(), 42);
}

#include "WebEngineSmokeTests.moc"
