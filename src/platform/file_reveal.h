#pragma once
#include <QDBusConnection>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Shows a file in the desktop's file manager with the file selected (FileManager1.ShowItems over
// the session bus); when no file manager answers, the file's folder is opened through the URL
// opener instead. Completes when the request has been answered.
class FileReveal {
public:
    static QCoro::Task<void> showInFolder(QString path);
    // Tests: the bus to call on (default: the session bus).
    static void setBusForTesting(std::optional<QDBusConnection> bus);
};
