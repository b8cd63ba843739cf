#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/delays.h"
#include "platform/notices.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

using test::ScopedScriptedDialogs;
using test::ScriptedDialogs;
using test::TestWorker;
using test::WaitUntil;
using Kind = ScriptedDialogs::Kind;

QThread* GuiThread() {
    return QCoreApplication::instance()->thread();
}

constexpr int kModalDeadlineMs = 5000;

void Dismiss(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
    } else {
        window->hide();
    }
}

// Plays the operator on the next modal window for its scope: runs `action` once on it when it
// is open and active (focus set, as the operator finds it), polled from the modal call's own
// event loop, then watches the window close. A window that never becomes active, or stays open
// after the action, fails the test and is dismissed, so that the modal call returns.
class ModalScript {
public:
    explicit ModalScript(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }

    ~ModalScript() {
        if (step_ == Step::kWaitingForWindow) ADD_FAILURE() << "no modal window was shown";
    }

    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

private:
    enum class Step { kWaitingForWindow, kActing, kWaitingForClose, kDone };

    void Poll() {
        if (step_ == Step::kWaitingForWindow) {
            Act();
        } else if (step_ == Step::kWaitingForClose) {
            WatchClose();
        }  // while acting the action runs a nested event loop of its own
    }

    void Act() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isActiveWindow()) {
            window_ = modal;
            windowClass_ = modal->metaObject()->className();
            step_ = Step::kActing;
            action_(modal);
            step_ = Step::kWaitingForClose;
            deadline_.setRemainingTime(kModalDeadlineMs);
        } else if (deadline_.hasExpired()) {
            ADD_FAILURE() << "no modal window became active within " << kModalDeadlineMs << " ms";
            if (modal != nullptr) Dismiss(modal);
            Stop();
        }
    }

    void WatchClose() {
        if (window_.isNull() || !window_->isVisible()) {
            Stop();
        } else if (deadline_.hasExpired()) {
            ADD_FAILURE() << "the " << windowClass_ << " was still open " << kModalDeadlineMs
                          << " ms after its scripted action";
            Dismiss(window_);
            Stop();
        }
    }

    void Stop() {
        step_ = Step::kDone;
        timer_.stop();
    }

    std::function<void(QWidget*)> action_;
    Step step_ = Step::kWaitingForWindow;
    QPointer<QWidget> window_;
    std::string windowClass_;
    QDeadlineTimer deadline_{kModalDeadlineMs};
    QTimer timer_;
};

// What `call` gives while `action` is played on the modal window it opens.
template <typename Call>
auto WithModalAction(std::function<void(QWidget*)> action, Call call) {
    const ModalScript script(std::move(action));
    return call();
}

// A message from a worker is never a box: it goes to the strip and the worker goes on; a
// question still waits for the operator on the GUI thread.
TEST(ScriptedDialogsTest, WorkerMessagesGoToTheStripAndQuestionsWaitOnTheGuiThread) {
    ScopedScriptedDialogs scripted;
    scripted->QueueConfirm(true);
    std::atomic<bool> answer{false};
    TestWorker worker([&] {
        CurrentDialogs().Message("Move relative : \n\rfailed");
        CurrentDialogs().Notify("Get position : time out");
        answer = CurrentDialogs().ConfirmYesNo("Go on?");
    });
    ASSERT_TRUE(worker.Finish());
    EXPECT_TRUE(answer);
    EXPECT_TRUE(scripted->Messages().isEmpty());
    EXPECT_EQ(scripted->Notices(),
              QStringList({"Move relative : \n\rfailed", "Get position : time out"}));
    const auto interactions = scripted->Interactions();
    ASSERT_EQ(interactions.size(), 3u);
    EXPECT_EQ(interactions[2].kind, Kind::kConfirmYesNo);
    EXPECT_EQ(interactions[2].thread, GuiThread());
}

TEST(ScriptedDialogsTest, WorkerNotifyReachesTheStripWithoutTheGuiThreadWaiting) {
    ScopedScriptedDialogs scripted;
    CurrentNotices().Clear();
    // The GUI thread handles no event until the worker has ended, so a waiting call would hang.
    std::thread worker([] { CurrentDialogs().Notify("Move relative : failed"); });
    worker.join();
    EXPECT_EQ(scripted->Notices(), QStringList({"Move relative : failed"}));
    ASSERT_TRUE(WaitUntil([] { return !CurrentNotices().Entries().empty(); }))
        << "the notice on the strip";
    EXPECT_EQ(CurrentNotices().Entries().front().text, "Move relative : failed");
    EXPECT_TRUE(scripted->Messages().isEmpty());
}

TEST(ScriptedDialogsTest, WaitForNoticesCountsWorkerMessages) {
    ScopedScriptedDialogs scripted;
    TestWorker worker([] {
        for (const char* text : {"one", "two", "three"}) CurrentDialogs().Message(text);
    });
    EXPECT_TRUE(scripted->WaitForNotices(3));
    ASSERT_TRUE(worker.Finish());
    EXPECT_EQ(scripted->Notices(), QStringList({"one", "two", "three"}));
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
    const ModalScript read([&](QWidget* modal) {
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
    const auto click = [](QMessageBox::StandardButton button) {
        return [button](QWidget* modal) {
            qobject_cast<QMessageBox*>(modal)->button(button)->click();
        };
    };
    EXPECT_TRUE(
        WithModalAction(click(QMessageBox::Yes), [&] { return dialogs.ConfirmYesNo("Restore?"); }));
    EXPECT_TRUE(WithModalAction(click(QMessageBox::Ok),
                                [&] { return dialogs.ConfirmOkCancel("Rewrite?"); }));
    EXPECT_FALSE(WithModalAction([&](QWidget*) { dialogs.DismissAll(); },
                                 [&] { return dialogs.ConfirmOkCancel("Rewrite?"); }));
}

TEST(QtDialogsTest, InputLineGivesTheTextOnOkAndNothingWhenDismissed) {
    QtDialogs dialogs;
    QString shownInitialText;
    const auto enter300 = [&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        shownInitialText = input->textValue();
        input->setTextValue("300");
        input->accept();
    };
    EXPECT_EQ(
        WithModalAction(
            enter300, [&] { return dialogs.InputLine("QUORVEL SETUP", "TIME OUT TCP-IP", "200"); }),
        "300");
    EXPECT_EQ(shownInitialText, "200");
    EXPECT_EQ(WithModalAction([&](QWidget*) { dialogs.DismissAll(); },
                              [&] { return dialogs.InputLine("QUORVEL SETUP", "IP ADRESS", "x"); }),
              std::nullopt);
}

TEST(QtDialogsTest, SaveDialogAddsTheDefaultSuffix) {
#if defined(__SANITIZE_THREAD__)
    // Qt is not built for the thread sanitizer: the file dialog's own threads (its folder
    // reader, the painting of its large window) hand data over where the sanitizer cannot see.
    // The test has no thread of its own to check.
    GTEST_SKIP() << "the file dialog's Qt threads are opaque to the thread sanitizer";
#endif
    QtDialogs dialogs;
    QTemporaryDir dir;
    // Typed as the operator does, into the name field that has the focus: selectFile() leaves a
    // focused field as it is, and accepting then only opens the folder.
    const ModalScript typeName([](QWidget* modal) {
        QWidget* nameField = modal->focusWidget();
        ASSERT_NE(qobject_cast<QLineEdit*>(nameField), nullptr);
        QTest::keyClicks(nameField, "log");
        QTest::keyClick(nameField, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.SaveFileName("Save", "Measures (*.MES);;All (*.*)", "MES", dir.path()),
              dir.filePath("log.MES"));
}

TEST(QtDialogsTest, ShowModalRunsUntilTheWindowIsHidden) {
    QtDialogs dialogs;
    QWidget window;
    EXPECT_EQ(WithModalAction([](QWidget* modal) { modal->close(); },
                              [&] { return dialogs.ShowModal(&window); }),
              0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    QDialog dialog;
    EXPECT_EQ(WithModalAction([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); },
                              [&] { return dialogs.ShowModal(&dialog); }),
              QDialog::Accepted);
}

TEST(QtDialogsTest, DismissAllReleasesAWorkerWaitingOnItsBox) {
    QtDialogs dialogs;
    bool boxOpen = false;
    bool workerWaiting = false;
    TestWorker worker([&] { dialogs.ConfirmYesNo("Move relative : Positioner error"); });
    // The box opens only once this thread handles events, in an event loop nested in Finish's.
    const ModalScript dismiss([&](QWidget* modal) {
        boxOpen = qobject_cast<QMessageBox*>(modal) != nullptr;
        workerWaiting = !worker.Ended();
        dialogs.DismissAll();
    });
    EXPECT_TRUE(worker.Finish());
    EXPECT_TRUE(boxOpen);
    EXPECT_TRUE(workerWaiting);
}

TEST(QtDialogsTest, DismissAllClosesNestedBoxes) {
    QtDialogs dialogs;
    bool innerReturned = false;
    const ModalScript openInner([&](QWidget*) {
        WithModalAction([&](QWidget*) { dialogs.DismissAll(); }, [&] { dialogs.Message("inner"); });
        innerReturned = true;
    });
    dialogs.Message("outer");
    EXPECT_TRUE(innerReturned);
}

}  // namespace
}  // namespace quorvel::platform
