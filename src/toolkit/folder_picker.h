#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Asks the user for one folder with Qt's folder dialog, without locking the main window. Gives the
// chosen folder's local path, or nothing when the user cancels. Tests script it with setOverride
// (the function may also throw, as a failing picker does).
class FolderPicker {
public:
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    // `context`: an item of the page or the page's state object; its window hosts the dialog.
    // `startFolder`: the folder the dialog opens in, when it exists.
    static QCoro::Task<std::optional<QString>> pick(QObject *context, QString title, QString startFolder = {});
    static void setOverride(Picker picker); // empty restores the real dialog
};

// What the dialog's view reports to (internal).
class FolderPickerSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void finish(const QUrl &folder);
    std::optional<QString> result;
Q_SIGNALS:
    void finished();
};
