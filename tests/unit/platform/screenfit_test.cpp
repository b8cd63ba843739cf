#include "platform/screenfit.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>

namespace quorvel::platform {
namespace {

// A window larger than its screen and partly off it: its first showing brings it within the
// screen's free area; a size the operator gives it later stays.
TEST(ScreenFitTest, AWindowShowsWithinItsScreenTheFirstTime) {
    QWidget window;
    const QRect screen = window.screen()->availableGeometry();
    window.resize(screen.width() * 2, screen.height() * 2);
    window.move(screen.right() - 10, screen.bottom() - 10);
    FitToScreenWhenShown(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " at "
        << window.frameGeometry().x() << "," << window.frameGeometry().y();

    window.hide();
    window.resize(screen.width() * 2, screen.height());
    window.show();
    EXPECT_EQ(window.width(), screen.width() * 2) << "the operator's size at a later showing";
}

// A window shown beside the main window goes to the screen's right edge, at the height the
// toolkit gave it.
TEST(ScreenFitTest, AWindowBesideTheMainWindowShowsAtTheScreensRightEdge) {
    QWidget window;
    const QRect screen = window.screen()->availableGeometry();
    window.resize(screen.width() / 2, screen.height() / 2);
    window.move(screen.left(), screen.top() + screen.height() / 4);
    FitToScreenWhenShown(&window, ScreenPlace::kRightEdge);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry().right(), screen.right());
    EXPECT_EQ(window.frameGeometry().top(), screen.top() + screen.height() / 4);
}

}  // namespace
}  // namespace quorvel::platform
