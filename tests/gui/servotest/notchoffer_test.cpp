// A notch proposed after a step test, offered on the "Axis parameters" tab: its button reads the
// positioner's filters before it fills them, and sends nothing. Without a controller the read is
// refused: nothing is filled and the offer stays (the emulator's cases are with the maintenance
// window's).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "core/connectionpool.h"
#include "maintenance/axisparameters.h"
#include "maintenance/consolelink.h"
#include "maintenance/errorlog.h"
#include "tests/support/testhelpers.h"

namespace quorvel::maintenance {
namespace {

class NotchOfferTest : public testing::Test {
protected:
    QString Field(const char* name) { return page_.findChild<QLineEdit*>(name)->text(); }
    void SetField(const char* name, const QString& text) {
        page_.findChild<QLineEdit*>(name)->setText(text);
    }
    QPushButton& Offer() { return *page_.findChild<QPushButton*>("ButtonUseNotch"); }

    core::ConnectionPool pool_;
    QTextEdit box_;
    ErrorLog log_{&box_};
    ConsoleLink link_{pool_, log_};
    AxisParametersPage page_{link_};
};

TEST_F(NotchOfferTest, TheOfferReadsTheFiltersFirstAndFillsNothingWhenTheReadIsRefused) {
    page_.AxisList()->addItems({"G1.P1", "G2.P2"});
    SetField("Edit_NotchFrequency1", "150");
    SetField("Edit_NotchFrequency2", "0");
    EXPECT_TRUE(Offer().isHidden());
    page_.OfferNotch("G2.P2", {82.5, 4.25, 0.125});
    EXPECT_FALSE(Offer().isHidden());
    EXPECT_EQ(Offer().accessibleName(),
              "Use proposed notch for G2.P2: 82.5 Hz, bandwidth 4.25 Hz, gain 0.125");
    EXPECT_EQ(Field("Edit_NotchFrequency2"), "0");

    const QStringList logBefore = log_.Lines();
    Offer().click();
    ASSERT_TRUE(test::WaitUntil([this] { return link_.Pending() == 0; })) << "the offer's read";
    EXPECT_EQ(page_.AxisList()->currentText(), "G2.P2");
    EXPECT_EQ(log_.Lines(),
              logBefore + QStringList({"Driver: no open connection with this socket id"}));
    EXPECT_EQ(Field("Edit_NotchFrequency1"), "150");
    EXPECT_EQ(Field("Edit_NotchFrequency2"), "0");
    EXPECT_EQ(Field("Edit_NotchBandwith2"), "");
    EXPECT_FALSE(Offer().isHidden());
}

}  // namespace
}  // namespace quorvel::maintenance
