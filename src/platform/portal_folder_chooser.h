#pragma once
#include <QDBusConnection>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWindow;

// Asks the desktop portal's file chooser (org.freedesktop.portal.FileChooser.OpenFile with
// `directory` true) for one folder, over the session bus, without locking the window: the call
// only starts the chooser, and its Request object's Response signal brings the answer.
class PortalFolderChooser {
public:
    enum class Outcome {
        Chosen,      // `folder` holds the chosen folder's local path
        Cancelled,   // the user closed the chooser
        Unavailable, // no portal (or no file chooser behind it) answered: the caller shows its own
    };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        QString folder;
    };

    // `parentWindow`: the portal's handle of the window the chooser belongs to ("x11:<id>"), or
    // empty; `currentFolder`: the folder it opens in, when it exists. Throws AppError when the
    // portal answered with something unusable.
    static QCoro::Task<Answer> chooseFolder(QString title, QString parentWindow, QString currentFolder = {});
    // The portal's handle of a window: "x11:<hex id>" on X11, empty elsewhere.
    static QString windowHandle(QWindow *window);
    // Tests: the bus to call on (default: the session bus).
    static void setBusForTesting(std::optional<QDBusConnection> bus);
};
