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
    // Opens a folder with the desktop's program for folders (xdg-open). True once a program took
    // it, false when none could (xdg-open missing or failing).
    static QCoro::Task<bool> openFolder(QString folder);
    // Tests: the bus to call on (default: the session bus).
    static void setBusForTesting(std::optional<QDBusConnection> bus);
    // Tests: the program openFolder runs instead of xdg-open (empty restores it).
    static void setFolderOpenerForTesting(QString program);
};
