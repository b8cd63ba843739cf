// SIGINT and SIGTERM as a Qt signal on the window's thread, through a self-pipe: the handler
// only writes one byte, the notifier reads it in the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvel::app {

class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;  // puts the default handlers back

signals:
    void Requested();

private:
    void Drain();

    int readEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvel::app
