/*
 * Checks how the ampersand that marks a shortcut letter is taken out of a caption, and that a
 * button's accessible name follows its caption when made and when changed.
 */
#include "platform/widgetfactory.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

namespace quorvel::platform {
namespace {

TEST(WidgetFactoryTest, ACaptionIsNamedAsItIsShown) {
    // Pairs are read from the left: in "&&&Help" the first two give one ampersand and the third
    // marks the H. A single one at the end marks no letter and stays.
    const struct {
        const char* caption;
        const char* shown;
    } cases[] = {
        {"STOP ALL", "STOP ALL"},
        {"&Quit", "Quit"},
        {"Save && quit", "Save & quit"},
        {"Re-&Init", "Re-Init"},
        {"&&&Help", "&Help"},
        {"trailing &", "trailing &"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(QString::fromUtf8(c.caption)).toStdString(), c.shown) << c.caption;
    }
}

TEST(WidgetFactoryTest, AButtonsAccessibleNameFollowsItsCaption) {
    QWidget window;
    QPushButton* button = MakeButton(&window, "Button1", "&Connect");
    EXPECT_EQ(button->objectName(), "Button1");
    EXPECT_EQ(button->accessibleName(), "Connect");
    SetCaption(button, "Dis&connect");
    EXPECT_EQ(button->text(), "Dis&connect");
    EXPECT_EQ(button->accessibleName(), "Disconnect");
}

}  // namespace
}  // namespace quorvel::platform
