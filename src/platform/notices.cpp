#include "platform/notices.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "platform/handover.h"

namespace quorvel::platform {

void Notices::Post(const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == thread()) {
        Add(text);
        return;
    }
    GuiHandOver().Post([this, text] { Add(text); });
}

void Notices::Clear() {
    entries_.clear();
    emit Changed();
}

void Notices::Add(const QString& text) {
    // A text already there comes to the top with its count raised: an outage that repeats its
    // failure makes one line that counts.
    Entry entry{QDateTime::currentDateTime(), text, 1};
    const auto same = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& kept) { return kept.text == text; });
    if (same != entries_.end()) {
        entry.count = same->count + 1;
        entries_.erase(same);
    }
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > kKept) entries_.pop_back();
    emit Changed();
}

Notices& CurrentNotices() {
    // Lives as long as the process; moved to the GUI thread so posts from workers queue there.
    static Notices* notices = [] {
        auto* created = new Notices;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
        }
        return created;
    }();
    return *notices;
}

}  // namespace quorvel::platform
