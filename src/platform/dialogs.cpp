#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/notices.h"

namespace quorvel::platform {
namespace {

const QString kTitle = QStringLiteral("QUORVEL");

std::mutex& HandOverMutex() {
    static std::mutex handOver;  // orders queuing a call before running it
    return handOver;
}

bool OnGuiThreadNow() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// Runs `call` on the GUI thread and hands back its result; a caller on another thread waits.
// The call is queued and the wait uses std primitives rather than a blocking queued connection,
// whose futex-based semaphore the thread sanitizer cannot see.
template <typename Call>
auto OnGuiThread(Call call) -> decltype(call()) {
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        OnGuiThread([&] {
            call();
            return true;
        });
    } else {
        if (OnGuiThreadNow()) return call();
        QCoreApplication* app = QCoreApplication::instance();
        std::mutex mutex;  // guards result and done
        std::condition_variable finished;
        Result result{};
        bool done = false;
        // Held while the call is queued and taken first by the GUI thread, before it reads
        // anything of the call: Qt's event queue lock, which orders the two, is invisible to
        // the thread sanitizer.
        std::unique_lock posting(HandOverMutex());
        QMetaObject::invokeMethod(
            app,
            [&] {
                { const std::lock_guard handOver(HandOverMutex()); }
                Result value = call();
                const std::lock_guard lock(mutex);
                result = std::move(value);
                done = true;
                // Under the lock: once the caller sees `done` it returns and `finished` is gone.
                finished.notify_one();
            },
            Qt::QueuedConnection);
        posting.unlock();
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        return result;
    }
}

// Ends a modal loop when its window is hidden by the program or by closing, or destroyed. A
// minimised window is hidden spontaneously and stays modal.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* window, QEventLoop* loop) : window_(window), loop_(loop) {
        window->installEventFilter(this);
        QObject::connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous()) {
            loop_->quit();
        }
        return false;
    }

private:
    QWidget* window_;  // only compared, never used after it is gone
    QEventLoop* loop_;
};

int RunWindowModal(QWidget* window) {
    QEventLoop loop;
    HideWatcher watcher(window, &loop);
    QPointer<QWidget> guard(window);
    const Qt::WindowModality previous = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    loop.exec(QEventLoop::DialogExec);
    if (guard) {
        guard->removeEventFilter(&watcher);
        guard->setWindowModality(previous);
    }
    return 0;
}

void Dismiss(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->done(QDialog::Rejected);
    } else {
        window->hide();
    }
}

}  // namespace

void Dialogs::Message(const QString& text) {
    if (!OnGuiThreadNow()) {
        Notify(text);
        return;
    }
    DoMessage(text);
}

void Dialogs::Notify(const QString& text) {
    DoNotify(text);
}

void Dialogs::DoNotify(const QString& text) {
    CurrentNotices().Post(text);
}

bool Dialogs::ConfirmOkCancel(const QString& text) {
    return OnGuiThread([&] { return DoConfirmOkCancel(text); });
}

bool Dialogs::ConfirmYesNo(const QString& text) {
    return OnGuiThread([&] { return DoConfirmYesNo(text); });
}

std::optional<QString> Dialogs::InputLine(const QString& caption, const QString& prompt,
                                          const QString& initialText) {
    return OnGuiThread([&] { return DoInputLine(caption, prompt, initialText); });
}

QString Dialogs::OpenFileName(const QString& caption, const QString& filter,
                              const QString& folder) {
    return OnGuiThread([&] { return DoOpenFileName(caption, filter, folder); });
}

QString Dialogs::SaveFileName(const QString& caption, const QString& filter,
                              const QString& defaultSuffix, const QString& folder) {
    return OnGuiThread([&] { return DoSaveFileName(caption, filter, defaultSuffix, folder); });
}

int Dialogs::ShowModal(QWidget* window) {
    return OnGuiThread([&] { return DoShowModal(window); });
}

void Dialogs::DismissAll() {
    OnGuiThread([&] { DoDismissAll(); });
}

// Innermost last: modal loops nest, so a window leaves the list before any opened earlier.
struct QtDialogs::OpenWindows {
    std::vector<QPointer<QWidget>> windows;

    int Run(QWidget* window) {
        windows.emplace_back(window);
        auto* dialog = qobject_cast<QDialog*>(window);
        const int result = dialog != nullptr ? dialog->exec() : RunWindowModal(window);
        windows.pop_back();
        return result;
    }

    int RunBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        // The program's texts break lines with "\n\r"; Qt would show each of the two as a break.
        QString shown = text;
        shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
        QMessageBox box(icon, kTitle, shown, buttons);
        box.setTextFormat(Qt::PlainText);
        return Run(&box);
    }
};

QtDialogs::QtDialogs() : open_(std::make_unique<OpenWindows>()) {}

QtDialogs::~QtDialogs() = default;

void QtDialogs::DoMessage(const QString& text) {
    open_->RunBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool QtDialogs::DoConfirmOkCancel(const QString& text) {
    return open_->RunBox(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool QtDialogs::DoConfirmYesNo(const QString& text) {
    return open_->RunBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> QtDialogs::DoInputLine(const QString& caption, const QString& prompt,
                                              const QString& initialText) {
    QInputDialog dialog;
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initialText);
    if (open_->Run(&dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

QString QtDialogs::DoOpenFileName(const QString& caption, const QString& filter,
                                  const QString& folder) {
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (open_->Run(&dialog) != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

QString QtDialogs::DoSaveFileName(const QString& caption, const QString& filter,
                                  const QString& defaultSuffix, const QString& folder) {
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The program replaces a chosen file without a second question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (open_->Run(&dialog) != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

int QtDialogs::DoShowModal(QWidget* window) {
    return window != nullptr ? open_->Run(window) : 0;
}

void QtDialogs::DoDismissAll() {
    const auto windows = open_->windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it) Dismiss(*it);
    }
}

namespace {

struct CurrentInstance {
    std::mutex mutex;  // guards dialogs
    std::unique_ptr<Dialogs> dialogs;
};

CurrentInstance& Current() {
    static CurrentInstance current;
    return current;
}

}  // namespace

Dialogs& CurrentDialogs() {
    CurrentInstance& current = Current();
    const std::lock_guard lock(current.mutex);
    if (!current.dialogs) current.dialogs = std::make_unique<QtDialogs>();
    return *current.dialogs;
}

std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs) {
    CurrentInstance& current = Current();
    const std::lock_guard lock(current.mutex);
    std::swap(current.dialogs, dialogs);
    return dialogs;
}

}  // namespace quorvel::platform
