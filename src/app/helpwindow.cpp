/*
 * Shows a local HTML page in a child window that is made once per owner and then reused.
 * ShowHelpPage finds or makes that window, loads the page FindHelpPage gives and brings the window
 * to the front. When there is no path, or the page comes out empty, a message is logged and shown
 * in the page's place.
 */
#include "app/helpwindow.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/mainmenu.h"
#include "platform/logging.h"
#include "platform/screenfit.h"

namespace quorvel::app {

namespace {

constexpr char kTitle[] = "QUORVEL help";
constexpr QSize kSize{820, 640};

// The page's own colours are for a light background; it reads the same under a dark palette.
void UsePageColours(QTextBrowser* page) {
    QPalette colours = page->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, QColor(0x22, 0x22, 0x22));
    colours.setColor(QPalette::Link, QColor(0x1a, 0x3d, 0x99));
    colours.setColor(QPalette::LinkVisited, QColor(0x5a, 0x2a, 0x8a));
    page->setPalette(colours);
}

}  // namespace

HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window), page_(new QTextBrowser) {
    setObjectName("HelpWindow");
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    page_->setObjectName("HelpPage");
    page_->setAccessibleName("Help page");
    page_->setOpenExternalLinks(true);
    UsePageColours(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    resize(kSize);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto* close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    platform::FitToScreenWhenShown(this);
}

void HelpWindow::Load(const std::optional<QString>& path) {
    if (path) {
        // Emptied first, so that text found after setSource belongs to this load and not to an
        // earlier page or message.
        page_->clear();
        page_->clearHistory();
        page_->setSource(QUrl::fromLocalFile(*path));
        // A page Qt could not read leaves the browser empty.
        if (!page_->document()->isEmpty()) return;
    }
    // The folder fills both %1 places: /opt/q/bin gives "neither in /opt/q/bin nor in
    // /opt/q/bin/../share/quorvel/."
    const QString folder = QCoreApplication::applicationDirPath();
    const QString text = path ? QStringLiteral("The help page %1 could not be read.").arg(*path)
                              : QStringLiteral(
                                    "No help page was found: QUORVEL.HTM is neither "
                                    "in %1 nor in %1/../share/quorvel/.")
                                    .arg(folder);
    qCWarning(platform::LogApp) << text;
    page_->setPlainText(text);
}

void ShowHelpPage(QWidget* owner) {
    // Closing only hides the window, which is not set to delete itself, so a later call finds it
    // here as a direct child; it is deleted with its owner.
    auto* window = owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr) window = new HelpWindow(owner);
    window->Load(FindHelpPage());
    ShowInFront(window);
}

}  // namespace quorvel::app
