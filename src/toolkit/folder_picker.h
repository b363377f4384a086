#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Asks the user for one folder with the in-app picker (FolderPickerDialog.qml, in the theme),
// without locking the main window. Gives the chosen folder's local path, or nothing when the user
// cancels. Tests script it with setOverride (the function may also throw, as a failing picker does).
class FolderPicker {
public:
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    // `context`: an item of the page or the page's state object; its window hosts the dialog.
    // `startFolder`: the folder the picker shows first (its nearest existing parent when it is
    // gone).
    static QCoro::Task<std::optional<QString>> pick(QObject *context, QString title, QString startFolder = {});
    static void setOverride(Picker picker); // empty restores the real dialog
    static bool overridden();
};

// What the dialog's view reports to (internal).
class FolderPickerSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void finish(const QString &folder); // empty: cancelled
    std::optional<QString> result;
Q_SIGNALS:
    void finished();
};
