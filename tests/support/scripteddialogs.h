// A Dialogs fake for tests: records every interaction in order and answers from queues the test
// fills. Calls from workers reach it on the GUI thread through the same marshalling as the real
// dialogs, so the GUI thread must handle events (WaitForMessages does) while a worker calls.
//
// Unscripted answers are those of an operator who cancels: Confirm false (Cancel, No),
// InputLine nullopt, file names empty, ShowModal 0 (rejected) without showing the window. A
// test thus never says yes to anything by accident.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dialogs.h"

namespace quorvel::test {

class ScriptedDialogs final : public platform::Dialogs {
public:
    enum class Kind {
        kMessage,
        kNotice,  // a line of the message strip, never a box
        kConfirmOkCancel,
        kConfirmYesNo,
        kInputLine,
        kOpenFileName,
        kSaveFileName,
        kShowModal,
        kDismissAll,
    };

    struct Interaction {
        Kind kind;
        // Message or question; input prompt; file dialog caption; modal window's objectName.
        QString text;
        // The other arguments in call order: input caption and initial text; open filter and
        // folder; save filter, default suffix and folder.
        QStringList details;
        QThread* thread;  // the thread it ran on
    };

    // Answers, each used once, in order.
    void QueueConfirm(bool answer);  // for both ConfirmOkCancel and ConfirmYesNo
    void QueueInput(std::optional<QString> answer);
    void QueueFileName(QString answer);  // for both OpenFileName and SaveFileName
    // Runs when a window is shown modally, with the window; its result is ShowModal's.
    void QueueModal(std::function<int(QWidget*)> handler);

    std::vector<Interaction> Interactions() const;
    QStringList Messages() const;  // texts of the boxes (Message on the GUI thread), in order
    QStringList Notices() const;   // texts handed to the message strip, in order
    // Handles events until `count` messages (notices) were recorded or the time is up; a
    // timeout names those there were.
    testing::AssertionResult WaitForMessages(int count, int timeoutMs = 5000) const;
    testing::AssertionResult WaitForNotices(int count, int timeoutMs = 5000) const;

protected:
    // Recorded, and posted to the strip as the real dialogs do.
    void DoNotify(const QString& text) override;
    void DoMessage(const QString& text) override;
    bool DoConfirmOkCancel(const QString& text) override;
    bool DoConfirmYesNo(const QString& text) override;
    std::optional<QString> DoInputLine(const QString& caption, const QString& prompt,
                                       const QString& initialText) override;
    QString DoOpenFileName(const QString& caption, const QString& filter,
                           const QString& folder) override;
    QString DoSaveFileName(const QString& caption, const QString& filter,
                           const QString& defaultSuffix, const QString& folder) override;
    int DoShowModal(QWidget* window) override;
    void DoDismissAll() override;

private:
    void Record(Kind kind, const QString& text, const QStringList& details = {});
    QStringList Texts(Kind kind) const;
    testing::AssertionResult WaitForTexts(Kind kind, const char* what, int count,
                                          int timeoutMs) const;
    bool NextConfirm();

    mutable std::mutex mutex_;  // guards the record and the answer queues
    std::vector<Interaction> interactions_;
    std::deque<bool> confirms_;
    std::deque<std::optional<QString>> inputs_;
    std::deque<QString> fileNames_;
    std::deque<std::function<int(QWidget*)>> modals_;
};

// Installs a ScriptedDialogs as the current Dialogs for its scope and puts the previous one
// back. Workers that call it must have ended before the scope does.
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
    ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;

    ScriptedDialogs& operator*() const { return *dialogs_; }
    ScriptedDialogs* operator->() const { return dialogs_; }

private:
    ScriptedDialogs* dialogs_;  // owned by the current-instance slot while installed
    std::unique_ptr<platform::Dialogs> previous_;
};

}  // namespace quorvel::test
