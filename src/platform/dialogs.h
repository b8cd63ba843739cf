// Every modal interaction of the program goes through Dialogs: message boxes, confirmations,
// one-line input, file dialogs and windows shown modally. The program uses QtDialogs; tests
// install a scripted fake. Nothing else calls QMessageBox or QFileDialog.
//
// Any thread may call. A message from another thread than the GUI thread never becomes a box:
// it goes to the message strip (Notices) and the call returns at once. A question from another
// thread is queued to the GUI thread and returns once the operator has answered it; the GUI
// thread keeps handling events meanwhile.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel::platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The answer to the operator's own action: a box on the GUI thread, the text shown as
    // given, line breaks ("\n\r") included, as plain text. From another thread it is Notify.
    void Message(const QString& text);
    // What workers, polling and tasks have to say: a line of the message strip, from any
    // thread, never a box; the call returns at once.
    void Notify(const QString& text);
    // true for OK, false for Cancel or a box closed otherwise.
    bool ConfirmOkCancel(const QString& text);
    // true for Yes.
    bool ConfirmYesNo(const QString& text);
    // The entered text on OK, nullopt on Cancel.
    std::optional<QString> InputLine(const QString& caption, const QString& prompt,
                                     const QString& initialText);
    // Filters in Qt's form, "Measures (*.MES);;All (*.*)". The chosen file, empty on Cancel.
    QString OpenFileName(const QString& caption, const QString& filter, const QString& folder);
    // `defaultSuffix` ("MES") is added to a name typed without extension.
    QString SaveFileName(const QString& caption, const QString& filter,
                         const QString& defaultSuffix, const QString& folder);
    // Shows a window modally until it is closed or hidden: a QDialog's result for a QDialog,
    // 0 for any other window.
    int ShowModal(QWidget* window);
    // Closes every box and window open through this instance, as if cancelled, so that the
    // callers waiting on them (workers included) go on. Used when a signal ends the program.
    void DismissAll();

protected:
    // Any thread.
    virtual void DoNotify(const QString& text);
    virtual void DoMessage(const QString& text) = 0;
    virtual bool DoConfirmOkCancel(const QString& text) = 0;
    virtual bool DoConfirmYesNo(const QString& text) = 0;
    virtual std::optional<QString> DoInputLine(const QString& caption, const QString& prompt,
                                               const QString& initialText) = 0;
    virtual QString DoOpenFileName(const QString& caption, const QString& filter,
                                   const QString& folder) = 0;
    virtual QString DoSaveFileName(const QString& caption, const QString& filter,
                                   const QString& defaultSuffix, const QString& folder) = 0;
    virtual int DoShowModal(QWidget* window) = 0;
    virtual void DoDismissAll() = 0;
};

// Real dialogs; box titles are the application title "QUORVEL".
class QtDialogs final : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;

protected:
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
    struct OpenWindows;
    std::unique_ptr<OpenWindows> open_;  // the windows shown modally now; GUI thread only
};

// The process-wide instance; a QtDialogs until another is installed.
Dialogs& CurrentDialogs();
// Installs `dialogs` (nullptr: back to QtDialogs) and hands back the one it replaces. No call
// may be running on the replaced instance.
std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs);

}  // namespace quorvel::platform
