/*
 * Shows a small window, clicks its button through simulated input and grabs its picture, which
 * covers exposure, event delivery and painting in one pass.
 */
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(WidgetSmoke, AWidgetShowsPaintsAndTakesAClickOffscreen)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Vantrel"), &window);
    auto *button = new QPushButton(QStringLiteral("Commit"), &window);
    layout->addWidget(label);
    layout->addWidget(button);
    window.resize(240, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    const QImage image = window.grab().toImage();
    // The grabbed image is in device pixels: at a ratio of 2 the 240 by 120 window gives 480 by
    // 240.
    EXPECT_EQ(image.size(), window.size() * window.devicePixelRatio());
    // Something was drawn: the label's text makes the image other than one flat colour.
    const QRgb corner = image.pixel(0, 0);
    // Every second pixel in both directions is compared with the corner, stopping at the first
    // difference.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 2)
        for (int x = 0; x < image.width() && !varied; x += 2)
            varied = image.pixel(x, y) != corner;
    EXPECT_TRUE(varied);
}
