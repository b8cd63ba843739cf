/*
 * Answers the program's dialog calls in tests without asking anyone: a call is first recorded,
 * then gets its answer from a queue the test filled beforehand. The overrides append to one record
 * through Record and take answers through TakeOr; opening and saving share the file name queue,
 * both confirmations the other. One mutex guards record and queues, as the test and the thread
 * running the dialogs may differ. The waits poll copies of the record while events are handled.
 * ScopedScriptedDialogs swaps the fake in and the previous dialogs back.
 */
#include "tests/support/scripteddialogs.h"

#include <QWidget>

#include "tests/support/testhelpers.h"

namespace quorvel::test {
namespace {

// Front of the queue, or `fallback` when it is empty.
template <typename T>
T TakeOr(std::deque<T>& queue, const T& fallback) {
    // The caller holds the mutex. With only `true` queued, the first call returns true and empties
    // the queue; the second returns `fallback`.
    if (queue.empty()) return fallback;
    // Copied before pop_front, which destroys the element.
    const T front = queue.front();
    queue.pop_front();
    return front;
}

}  // namespace

void ScriptedDialogs::QueueConfirm(bool answer) {
    const std::lock_guard lock(mutex_);
    confirms_.push_back(answer);
}

void ScriptedDialogs::QueueInput(std::optional<QString> answer) {
    const std::lock_guard lock(mutex_);
    inputs_.push_back(std::move(answer));
}

void ScriptedDialogs::QueueFileName(QString answer) {
    const std::lock_guard lock(mutex_);
    fileNames_.push_back(std::move(answer));
}

void ScriptedDialogs::QueueModal(std::function<int(QWidget*)> handler) {
    const std::lock_guard lock(mutex_);
    modals_.push_back(std::move(handler));
}

std::vector<ScriptedDialogs::Interaction> ScriptedDialogs::Interactions() const {
    // The lock lasts until the copy is made, so callers can walk the result while further calls
    // are being recorded.
    const std::lock_guard lock(mutex_);
    return interactions_;
}

QStringList ScriptedDialogs::Texts(Kind kind) const {
    QStringList texts;
    for (const auto& interaction : Interactions()) {
        if (interaction.kind == kind) texts.append(interaction.text);
    }
    return texts;
}

QStringList ScriptedDialogs::Messages() const {
    return Texts(Kind::kMessage);
}

QStringList ScriptedDialogs::Notices() const {
    return Texts(Kind::kNotice);
}

testing::AssertionResult ScriptedDialogs::WaitForTexts(Kind kind, const char* what, int count,
                                                       int timeoutMs) const {
    // `count` is a minimum over the whole record, not over new entries: a test that has already
    // seen two messages waits for a third with 3.
    if (WaitUntil([&] { return Texts(kind).size() >= count; }, timeoutMs)) {
        return testing::AssertionSuccess();
    }
    // Read afresh after the timeout, so an entry that came just after the last check is still
    // listed.
    const QStringList texts = Texts(kind);
    return testing::AssertionFailure()
           << "waited " << timeoutMs << " ms for " << count << ' ' << what << ", there were "
           << texts.size() << ": \"" << texts.join("\", \"").toStdString() << '"';
}

testing::AssertionResult ScriptedDialogs::WaitForMessages(int count, int timeoutMs) const {
    return WaitForTexts(Kind::kMessage, "messages", count, timeoutMs);
}

testing::AssertionResult ScriptedDialogs::WaitForNotices(int count, int timeoutMs) const {
    return WaitForTexts(Kind::kNotice, "notices", count, timeoutMs);
}

void ScriptedDialogs::DoNotify(const QString& text) {
    Record(Kind::kNotice, text);
    platform::Dialogs::DoNotify(text);
}

void ScriptedDialogs::DoMessage(const QString& text) {
    Record(Kind::kMessage, text);
}

bool ScriptedDialogs::DoConfirmOkCancel(const QString& text) {
    Record(Kind::kConfirmOkCancel, text);
    return NextConfirm();
}

bool ScriptedDialogs::DoConfirmYesNo(const QString& text) {
    Record(Kind::kConfirmYesNo, text);
    return NextConfirm();
}

std::optional<QString> ScriptedDialogs::DoInputLine(const QString& caption, const QString& prompt,
                                                    const QString& initialText) {
    // Record locks the mutex itself and must come before the lock below: std::mutex is not
    // recursive.
    Record(Kind::kInputLine, prompt, {caption, initialText});
    const std::lock_guard lock(mutex_);
    // Spelt out as an optional because TakeOr deduces one T from both arguments, which a bare
    // nullopt would not allow.
    return TakeOr(inputs_, std::optional<QString>());
}

QString ScriptedDialogs::DoOpenFileName(const QString& caption, const QString& filter,
                                        const QString& folder) {
    Record(Kind::kOpenFileName, caption, {filter, folder});
    const std::lock_guard lock(mutex_);
    return TakeOr(fileNames_, QString());
}

QString ScriptedDialogs::DoSaveFileName(const QString& caption, const QString& filter,
                                        const QString& defaultSuffix, const QString& folder) {
    Record(Kind::kSaveFileName, caption, {filter, defaultSuffix, folder});
    const std::lock_guard lock(mutex_);
    return TakeOr(fileNames_, QString());
}

int ScriptedDialogs::DoShowModal(QWidget* window) {
    Record(Kind::kShowModal, window != nullptr ? window->objectName() : QString());
    std::function<int(QWidget*)> handler;
    {
        const std::lock_guard lock(mutex_);
        // Taken off the queue before it runs, so a modal call made inside the handler gets the
        // next entry.
        handler = TakeOr(modals_, std::function<int(QWidget*)>());
    }
    // Outside the lock: the handler may well make further dialog calls.
    return handler ? handler(window) : 0;
}

void ScriptedDialogs::DoDismissAll() {
    Record(Kind::kDismissAll, QString());
}

void ScriptedDialogs::Record(Kind kind, const QString& text, const QStringList& details) {
    const std::lock_guard lock(mutex_);
    interactions_.push_back({kind, text, details, QThread::currentThread()});
}

bool ScriptedDialogs::NextConfirm() {
    const std::lock_guard lock(mutex_);
    return TakeOr(confirms_, false);
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Fetched before the move below, which leaves the local pointer null.
    dialogs_ = dialogs.get();
    previous_ = platform::InstallDialogs(std::move(dialogs));
}

ScopedScriptedDialogs::~ScopedScriptedDialogs() {
    // The fake comes back as the result and is destroyed here, so references taken from it end
    // with the scope. Nested scopes must end in reverse order, or a wrong instance is put back.
    platform::InstallDialogs(std::move(previous_));
}

}  // namespace quorvel::test
