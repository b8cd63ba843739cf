// A notch proposed after a step test, offered on the "Axis parameters" tab: its button fills the
// filter fields and sends nothing (there is no controller: a send would log a socket error).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "core/connectionpool.h"
#include "maintenance/axisparameters.h"
#include "maintenance/consolelink.h"
#include "maintenance/errorlog.h"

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

TEST_F(NotchOfferTest, TheOfferFillsTheFirstUnusedFilterOnlyWhenUsed) {
    page_.AxisList()->addItems({"G1.P1", "G2.P2"});
    SetField("Edit_NotchFrequency1", "150");
    SetField("Edit_NotchFrequency2", "0");
    EXPECT_TRUE(Offer().isHidden());
    page_.OfferNotch("G2.P2", {82.5, 4.25, 0.125});
    EXPECT_FALSE(Offer().isHidden());
    EXPECT_EQ(Offer().accessibleName(),
              "Use proposed notch for G2.P2: 82.5 Hz, bandwidth 4.25 Hz, gain 0.125");
    EXPECT_EQ(Field("Edit_NotchFrequency2"), "0");

    const QString logBefore = box_.toPlainText();
    Offer().click();
    EXPECT_EQ(page_.AxisList()->currentText(), "G2.P2");
    EXPECT_EQ(Field("Edit_NotchFrequency1"), "150");
    EXPECT_EQ(Field("Edit_NotchFrequency2"), "82.5");
    EXPECT_EQ(Field("Edit_NotchBandwith2"), "4.25");
    EXPECT_EQ(Field("Edit_NotchGain2"), "0.125");
    EXPECT_TRUE(Offer().isHidden());
    EXPECT_EQ(box_.toPlainText(), logBefore) << "the offer sent something";
}

}  // namespace
}  // namespace quorvel::maintenance
