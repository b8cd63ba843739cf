// The column setup dialog opened by "Setup parameters": what it shows, what "Save" stores and
// "Abort" discards, and the chart read again once it has closed.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "tests/gui/gathering/viewerfixture.h"

namespace quorvel::gathering::test {
namespace {

// Shows the dialog as the real modal call does, lets `operate` work it, and returns its result.
std::function<int(QWidget*)> Operate(std::function<void(TFsetupviewer&)> operate) {
    // `operate` is captured by value because the returned function runs later, when the queued
    // dialog opens, long after this call has ended.
    return [operate](QWidget* window) {
        auto* dialog = qobject_cast<TFsetupviewer*>(window);
        EXPECT_NE(dialog, nullptr);
        // A different window in place of the setup dialog fails the check above and returns 0 here
        // instead of using a null pointer. ASSERT_NE cannot be used, as it returns no value from a
        // function that must return an int.
        if (dialog == nullptr) return 0;
        dialog->show();
        operate(*dialog);
        // `operate` has to close the dialog itself, by clicking "Save" or "Abort". The hide() that
        // follows keeps a failed run from leaving the window on screen.
        EXPECT_FALSE(dialog->isVisible()) << "the dialog did not close";
        dialog->hide();
        return dialog->result();
    };
}

void Type(QLineEdit& edit, const QString& text) {
    // Selecting first makes the typed text replace the old one; otherwise "2.5" would be added to
    // the "1.000" already there. Real key presses reach the dialog's own edit handling one
    // character at a time.
    edit.selectAll();
    QTest::keyClicks(&edit, text);
}

class SetupTest : public ViewerTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, since PutGathering works on what it prepares.
        ViewerTest::SetUp();
        PutGathering(kThreeColumns);
    }

    void ReadAndSetUp(std::function<void(TFsetupviewer&)> operate) {
        // The order matters. The read enables the setup button and fills the column list, and the
        // dialog's script must be queued before the second click, because the dialog opens and
        // closes within that click. Click works the viewer's buttons; the dialog has a Button1 and
        // a Button2 of its own, reached through Setup.
        Click("Button1");
        dialogs_->QueueModal(Operate(std::move(operate)));
        Click("Button2");
    }

    QComboBox& List() const { return Setup<QComboBox>("ComboBox1"); }
    QLineEdit& Multiplier() const { return Setup<QLineEdit>("Edit1"); }
    QLineEdit& Offset() const { return Setup<QLineEdit>("Edit2"); }
    QCheckBox& Visible() const { return Setup<QCheckBox>("CheckBox1"); }
    // Moves one entry down, so it reaches the second column only while the first is chosen, as it
    // is after a read.
    void ChooseSecondColumn() const { QTest::keyClick(&List(), Qt::Key_Down); }
};

TEST_F(SetupTest, DialogAsCreated) {
    EXPECT_EQ(setup_->windowTitle(), "Gathering file viever setup");
    // Before any column is shown the field holds a plain "1"; a column's multiplier appears with
    // three decimals, "1.000".
    EXPECT_EQ(Multiplier().text(), "1");
    EXPECT_EQ(Offset().text(), "0.000");
    EXPECT_EQ(Visible().text(), "Visible");
    EXPECT_EQ(Setup("Button1").text(), "Save");
    EXPECT_EQ(Setup("Button2").text(), "Abort");
    QStringList labels;
    // findChildren returns the labels in the order they were added to their parent, so the
    // expected list fixes that order too.
    for (const QLabel* label : setup_->findChildren<QLabel*>()) labels.append(label->text());
    EXPECT_EQ(labels, QStringList({"Data", "Multiplier", "Offset"}));
    const struct {
        QWidget* widget;
        const char* name;
    } named[] = {{&List(), "Data"},           {&Multiplier(), "Multiplier"},
                 {&Offset(), "Offset"},       {&Visible(), "Visible"},
                 {&Setup("Button1"), "Save"}, {&Setup("Button2"), "Abort"}};
    for (const auto& n : named) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), n.name);
    }
}

TEST_F(SetupTest, SecondColumnsMultiplierIsSavedAndCharted) {
    ReadAndSetUp([this](TFsetupviewer&) {
        EXPECT_EQ(List().currentText(), "GROUP1.POS.SetpointPosition");
        ChooseSecondColumn();
        // Columns count from 1 here, while the list's own index counts from 0.
        EXPECT_EQ(viewer_->Columns().currentColumn, 2);
        EXPECT_EQ(Multiplier().text(), "1.000");
        EXPECT_EQ(Offset().text(), "0.000");
        EXPECT_TRUE(Visible().isChecked());
        Type(Multiplier(), "2.5");
        Setup("Button1").click();
    });
    EXPECT_EQ(dialogs_->Interactions()[0].text, "TFsetupviewer");
    platform::IniFile& settings = *state_.settingsFile;
    EXPECT_EQ(settings.ReadString("GROUP1.POS.CurrentPosition", "MULTI", ""), "2.5");
    // The number is stored, not the text shown: the field reads "0.000" and the file gets "0".
    EXPECT_EQ(settings.ReadString("GROUP1.POS.CurrentPosition", "OFFSET", ""), "0");
    EXPECT_EQ(settings.ReadString("GROUP1.POS.CurrentPosition", "VISIBLE", ""), "1");
    // "Save" writes every column, so the two that were not edited get their default multiplier as
    // well.
    for (const char* column : {"GROUP1.POS.SetpointPosition", "GROUP1.POS.FollowingError"}) {
        EXPECT_EQ(settings.ReadString(column, "MULTI", ""), "1") << column;
    }
    // Read again after the dialog closed.
    ASSERT_EQ(Values(Series(2)).size(), 2);
    // The samples 1.4 and 2.3 become 3.5 and 5.75. The comparison allows for rounding in the
    // product.
    EXPECT_DOUBLE_EQ(Values(Series(2))[0], 1.4 * 2.5);
    EXPECT_DOUBLE_EQ(Values(Series(2))[1], 2.3 * 2.5);
    EXPECT_EQ(Values(Series(1)), QVector<double>({1.5, 2.5}));
    // The second column was current when the dialog closed; the new read goes back to the first.
    EXPECT_EQ(viewer_->Columns().currentColumn, 1);
}

TEST_F(SetupTest, AbortDiscardsTheEdits) {
    SetSettings("[GROUP1.POS.SetpointPosition]\nOFFSET=0.5\n");
    ReadAndSetUp([this](TFsetupviewer&) {
        EXPECT_EQ(Offset().text(), "0.500");
        Type(Offset(), "7");
        // An edit reaches the column table as it is typed, before any button, so "Abort" has
        // something to undo.
        EXPECT_EQ(viewer_->Columns().Entry(1).offset, 7);
        Setup("Button2").click();
    });
    // The file must match to the byte: no MULTI or VISIBLE key may have been added.
    EXPECT_EQ(SettingsText(), "[GROUP1.POS.SetpointPosition]\nOFFSET=0.5\n");
    // 1.5 and 2.5 plus the stored offset of 0.5; the typed 7 leaves no trace on the chart.
    EXPECT_EQ(Values(Series(1)), QVector<double>({2, 3}));
    EXPECT_EQ(viewer_->Columns().Entry(1).offset, 0.5);
}

TEST_F(SetupTest, ShowingAColumnKeepsItsValuesAsShown) {
    SetSettings(
        "[GROUP1.POS.SetpointPosition]\nMULTI=1.23456\n"
        "[GROUP1.POS.CurrentPosition]\nMULTI=1234567\nOFFSET=-0.0004\n");
    // Merely showing a column puts the displayed text back into its entry. 1.23456 becomes 1.235,
    // 1234567 is shown as 1.23457E6 and becomes 1234570, and -0.0004 becomes 0 without a minus
    // sign. "Save" then stores these rounded values though nothing was typed.
    ReadAndSetUp([this](TFsetupviewer&) {
        EXPECT_EQ(Multiplier().text(), "1.235");
        EXPECT_EQ(viewer_->Columns().Entry(1).multiplier, 1.235);
        ChooseSecondColumn();
        EXPECT_EQ(Multiplier().text(), "1.23457E6");
        EXPECT_EQ(Offset().text(), "0.000");
        EXPECT_EQ(viewer_->Columns().Entry(2).multiplier, 1234570);
        Setup("Button1").click();
    });
    platform::IniFile& settings = *state_.settingsFile;
    EXPECT_EQ(settings.ReadString("GROUP1.POS.SetpointPosition", "MULTI", ""), "1.235");
    EXPECT_EQ(settings.ReadString("GROUP1.POS.CurrentPosition", "MULTI", ""), "1234570");
    EXPECT_EQ(settings.ReadString("GROUP1.POS.CurrentPosition", "OFFSET", ""), "0");
}

TEST_F(SetupTest, ShownAgainItOpensOnTheCurrentColumn) {
    Click("Button1");
    // The entry is changed directly and the dialog shown without the modal script, so the values
    // seen must come from the column table and not from the settings file.
    viewer_->Columns().Entry(3).multiplier = 4;
    viewer_->Columns().currentColumn = 3;
    setup_->show();
    EXPECT_EQ(List().currentIndex(), 2);
    EXPECT_EQ(Multiplier().text(), "4.000");
    setup_->hide();
}

TEST_F(SetupTest, UntickingVisibleHidesTheSeriesAfterTheReRead) {
    ReadAndSetUp([this](TFsetupviewer&) {
        // The box starts ticked, as a column without a VISIBLE key is visible, so one click clears
        // it.
        Visible().click();
        Setup("Button1").click();
    });
    EXPECT_EQ(state_.settingsFile->ReadString("GROUP1.POS.SetpointPosition", "VISIBLE", ""), "0");
    EXPECT_FALSE(Series(1).visible());
    EXPECT_TRUE(Series(2).visible());
    // A hidden series leaves the legend too.
    EXPECT_EQ(LegendNames(),
              QStringList({"GROUP1_POS_CurrentPosition", "GROUP1_POS_FollowingError"}));
}

TEST_F(SetupTest, TextThatIsNotANumberIsStoredAsZero) {
    ReadAndSetUp([this](TFsetupviewer&) {
        // A decimal comma makes the whole text invalid: the result is 0, not 1 and not 1.5.
        Type(Multiplier(), "1,5");
        Setup("Button1").click();
    });
    EXPECT_EQ(state_.settingsFile->ReadString("GROUP1.POS.SetpointPosition", "MULTI", ""), "0");
    // Each sample is multiplied by 0 and the offset is 0, so the series stays on the chart as a
    // flat line.
    EXPECT_EQ(Values(Series(1)), QVector<double>({0, 0}));
}

}  // namespace
}  // namespace quorvel::gathering::test
