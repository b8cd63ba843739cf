// The message strip's model: what workers, polling and tasks have to say, kept without a box.
// Any thread posts; the entries live on the GUI thread, newest first, a text that came before
// counting up instead of piling up.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <vector>

namespace quorvel::platform {

class Notices : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QDateTime time;  // of the last repeat
        QString text;
        int count = 1;  // how often the text came
    };

    static constexpr std::size_t kKept = 200;  // older entries are dropped

    // Any thread: queued to the GUI thread (at once when called there).
    void Post(const QString& text);
    // GUI thread.
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear();

signals:
    // GUI thread, after each change.
    void Changed();

private:
    void Add(const QString& text);

    std::vector<Entry> entries_;  // newest first; GUI thread only
};

// The process-wide strip model, created on first use on the GUI thread's side.
Notices& CurrentNotices();

}  // namespace quorvel::platform
