#include "dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "support/scripteddialogs.h"
#include "support/testhelpers.h"

namespace quorvel::platform {
namespace {

using test::ScopedScriptedDialogs;
using test::ScriptedDialogs;
using test::WaitUntil;
using Kind = ScriptedDialogs::Kind;

QThread* GuiThread() {
    return QCoreApplication::instance()->thread();
}

// Runs `action` on the modal window as soon as one is open (polled from the event loop that
// the modal call itself runs).
void WhenModalOpens(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(10);
}

TEST(ScriptedDialogsTest, WorkerCallsRunOnTheGuiThreadAndWait) {
    ScopedScriptedDialogs scripted;
    scripted->QueueConfirm(true);
    std::atomic<bool> recordedBeforeReturn{false};
    std::atomic<bool> answer{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CurrentDialogs().Message("Move relative : \n\rfailed");
        recordedBeforeReturn = scripted->Messages().size() == 1;
        answer = CurrentDialogs().ConfirmYesNo("Go on?");
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(recordedBeforeReturn);
    EXPECT_TRUE(answer);
    const auto interactions = scripted->Interactions();
    ASSERT_EQ(interactions.size(), 2u);
    EXPECT_EQ(interactions[0].kind, Kind::kMessage);
    EXPECT_EQ(interactions[0].text, "Move relative : \n\rfailed");
    EXPECT_EQ(interactions[1].kind, Kind::kConfirmYesNo);
    for (const auto& interaction : interactions) EXPECT_EQ(interaction.thread, GuiThread());
}

TEST(ScriptedDialogsTest, WorkerNotifyGoesOnAndTheGuiThreadShowsItLater) {
    ScopedScriptedDialogs scripted;
    // The GUI thread handles no event until the worker has ended, so a waiting call would hang.
    std::thread worker([] { CurrentDialogs().Notify("Move relative : failed"); });
    worker.join();
    EXPECT_TRUE(scripted->Messages().isEmpty());
    EXPECT_TRUE(scripted->WaitForMessages(1));
    const auto interactions = scripted->Interactions();
    ASSERT_EQ(interactions.size(), 1u);
    EXPECT_EQ(interactions[0].text, "Move relative : failed");
    EXPECT_EQ(interactions[0].thread, GuiThread());
}

TEST(ScriptedDialogsTest, WaitForMessagesCountsWorkerMessages) {
    ScopedScriptedDialogs scripted;
    std::thread worker([] {
        for (const char* text : {"one", "two", "three"}) CurrentDialogs().Message(text);
    });
    EXPECT_TRUE(scripted->WaitForMessages(3));
    worker.join();
    EXPECT_EQ(scripted->Messages(), QStringList({"one", "two", "three"}));
}

TEST(ScriptedDialogsTest, QueuedAnswersFirstThenThoseOfACancel) {
    ScopedScriptedDialogs scripted;
    scripted->QueueConfirm(true);
    scripted->QueueInput(QString("10.0.0.5"));
    scripted->QueueFileName("/tmp/a.MES");
    scripted->QueueModal([](QWidget* window) { return window->objectName() == "Fsetup" ? 1 : 7; });
    QWidget window;
    window.setObjectName("Fsetup");
    Dialogs& dialogs = CurrentDialogs();

    EXPECT_TRUE(dialogs.ConfirmOkCancel("q1"));
    EXPECT_FALSE(dialogs.ConfirmOkCancel("q2"));
    EXPECT_FALSE(dialogs.ConfirmYesNo("q3"));
    EXPECT_EQ(dialogs.InputLine("QUORVEL SETUP", "IP ADRESS", "192.168.0.254"), "10.0.0.5");
    EXPECT_EQ(dialogs.InputLine("QUORVEL SETUP", "TIME OUT TCP-IP", "200"), std::nullopt);
    EXPECT_EQ(dialogs.SaveFileName("Save", "Measures (*.MES)", "MES", "/tmp"), "/tmp/a.MES");
    EXPECT_EQ(dialogs.OpenFileName("Open", "Measures (*.MES)", "/tmp"), "");
    EXPECT_EQ(dialogs.ShowModal(&window), 1);
    EXPECT_EQ(dialogs.ShowModal(&window), 0);
    EXPECT_FALSE(window.isVisible());
    dialogs.DismissAll();

    const auto interactions = scripted->Interactions();
    ASSERT_EQ(interactions.size(), 10u);
    EXPECT_EQ(interactions[3].kind, Kind::kInputLine);
    EXPECT_EQ(interactions[3].text, "IP ADRESS");
    EXPECT_EQ(interactions[3].details, QStringList({"QUORVEL SETUP", "192.168.0.254"}));
    EXPECT_EQ(interactions[5].kind, Kind::kSaveFileName);
    EXPECT_EQ(interactions[5].details, QStringList({"Measures (*.MES)", "MES", "/tmp"}));
    EXPECT_EQ(interactions[7].kind, Kind::kShowModal);
    EXPECT_EQ(interactions[7].text, "Fsetup");
    EXPECT_EQ(interactions[9].kind, Kind::kDismissAll);
}

TEST(ScriptedDialogsTest, ScopeRestoresTheRealDialogs) {
    {
        ScopedScriptedDialogs scripted;
        EXPECT_EQ(&CurrentDialogs(), &*scripted);
    }
    EXPECT_NE(dynamic_cast<QtDialogs*>(&CurrentDialogs()), nullptr);
}

TEST(QtDialogsTest, MessageBoxShowsThePlainTextWithOneBreakPerLineUnderTheTitle) {
    QtDialogs dialogs;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    WhenModalOpens([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
        }
        dialogs.DismissAll();
    });
    dialogs.Message("<b>XPS</b> not found\n\rline 2");
    EXPECT_EQ(title, "QUORVEL");
    // One line break on screen for the program's "\n\r".
    EXPECT_EQ(text, "<b>XPS</b> not found\nline 2");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtDialogsTest, ConfirmationsAnswerByTheButtonAndCancelWhenDismissed) {
    QtDialogs dialogs;
    WhenModalOpens([](QWidget* modal) {
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(dialogs.ConfirmYesNo("Restore?"));
    WhenModalOpens([](QWidget* modal) {
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    EXPECT_TRUE(dialogs.ConfirmOkCancel("Rewrite?"));
    WhenModalOpens([&](QWidget*) { dialogs.DismissAll(); });
    EXPECT_FALSE(dialogs.ConfirmOkCancel("Rewrite?"));
}

TEST(QtDialogsTest, InputLineGivesTheTextOnOkAndNothingWhenDismissed) {
    QtDialogs dialogs;
    QString shownInitialText;
    WhenModalOpens([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        shownInitialText = input->textValue();
        input->setTextValue("300");
        input->accept();
    });
    EXPECT_EQ(dialogs.InputLine("QUORVEL SETUP", "TIME OUT TCP-IP", "200"), "300");
    EXPECT_EQ(shownInitialText, "200");
    WhenModalOpens([&](QWidget*) { dialogs.DismissAll(); });
    EXPECT_EQ(dialogs.InputLine("QUORVEL SETUP", "IP ADRESS", "x"), std::nullopt);
}

TEST(QtDialogsTest, SaveDialogAddsTheDefaultSuffix) {
    QtDialogs dialogs;
    QTemporaryDir dir;
    WhenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->selectFile("log");
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept() is protected
    });
    EXPECT_EQ(dialogs.SaveFileName("Save", "Measures (*.MES);;All (*.*)", "MES", dir.path()),
              dir.filePath("log.MES"));
}

TEST(QtDialogsTest, ShowModalRunsUntilTheWindowIsHidden) {
    QtDialogs dialogs;
    QWidget window;
    WhenModalOpens([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialogs.ShowModal(&window), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    QDialog dialog;
    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
    EXPECT_EQ(dialogs.ShowModal(&dialog), QDialog::Accepted);
}

TEST(QtDialogsTest, DismissAllReleasesAWorkerWaitingOnItsBox) {
    QtDialogs dialogs;
    std::atomic<bool> done{false};
    bool boxOpen = false;
    bool workerWaiting = false;
    // The box opens in an event loop nested in WaitUntil's, so it is handled from a timer.
    WhenModalOpens([&](QWidget* modal) {
        boxOpen = qobject_cast<QMessageBox*>(modal) != nullptr;
        workerWaiting = !done;
        dialogs.DismissAll();
    });
    std::thread worker([&] {
        dialogs.Message("Move relative : Positioner error");
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(boxOpen);
    EXPECT_TRUE(workerWaiting);
}

TEST(QtDialogsTest, DismissAllClosesNestedBoxes) {
    QtDialogs dialogs;
    bool innerReturned = false;
    WhenModalOpens([&](QWidget*) {
        WhenModalOpens([&](QWidget*) { dialogs.DismissAll(); });
        dialogs.Message("inner");
        innerReturned = true;
    });
    dialogs.Message("outer");
    EXPECT_TRUE(innerReturned);
}

}  // namespace
}  // namespace quorvel::platform
