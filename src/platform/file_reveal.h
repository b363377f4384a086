#pragma once
#include <QDBusConnection>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Shows a file in the desktop's file manager with the file selected (FileManager1.ShowItems over
// the session bus). Completes when the request has been answered: true when a file manager took
// it, false when none answered (the caller then opens the folder itself).
class FileReveal {
public:
    static QCoro::Task<bool> showInFolder(QString path);
    // Tests: the bus to call on (default: the session bus).
    static void setBusForTesting(std::optional<QDBusConnection> bus);
};
