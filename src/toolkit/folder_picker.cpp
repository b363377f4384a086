/*
 * Shows the QML folder dialog and suspends the calling coroutine until it reports back. The dialog
 * receives a FolderPickerSink as an initial property; finish stores the choice there and emits
 * finished, which lets pick resume and read it. An override, when set, replaces the dialog
 * altogether and needs no window.
 */
#include "toolkit/folder_picker.h"

#include "utils/errors.h"
#include "toolkit/navigator.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace {
FolderPicker::Picker &override_()
{
    static FolderPicker::Picker p;
    return p;
}

// Accepts an item directly, or falls back to the item of the route found for the context; a null
// result makes pick throw.
QQuickItem *itemOf(QObject *context)
{
    if (auto *item = qobject_cast<QQuickItem *>(context))
        return item;
    if (Route *route = Route::of(context))
        return route->item();
    return nullptr;
}
} // namespace

void FolderPickerSink::finish(const QString &folder)
{
    // Stored before the signal, because pick reads it on resuming; an empty folder leaves it
    // unset, so pick returns nullopt.
    if (!folder.isEmpty())
        result = folder;
    Q_EMIT finished();
}

bool FolderPicker::overridden()
{
    return bool(override_());
}

void FolderPicker::setOverride(Picker picker)
{
    override_() = std::move(picker);
}

QCoro::Task<std::optional<QString>> FolderPicker::pick(QObject *context, QString title, QString startFolder)
{
    if (override_()) {
        const Picker scripted = override_(); // kept in this frame: the override may change meanwhile
        co_return co_await scripted(title);
    }
    QQuickItem *item = itemOf(context);
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    if (!item || !item->window() || !engine)
        throw StateError(QStringLiteral("Klasör penceresi açılamıyor"));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Tesmora/toolkit/FolderPickerDialog.qml")));
    auto *sink = new FolderPickerSink;
    // A popup shows in the overlay of its parent item's window, centred on that item.
    QVariantMap initial {{QStringLiteral("sink"), QVariant::fromValue<QObject *>(sink)},
                         {QStringLiteral("title"), title},
                         {QStringLiteral("parent"), QVariant::fromValue<QObject *>(item->window()->contentItem())}};
    if (!startFolder.isEmpty())
        initial.insert(QStringLiteral("startFolder"), QFileInfo(startFolder).absoluteFilePath());
    QObject *dialog = component.createWithInitialProperties(initial);
    if (!dialog) {
        // No dialog exists to own the sink yet, so it is freed by hand before throwing.
        delete sink;
        throw StateError(component.errorString());
    }
    QPointer<QObject> guard(dialog);
    // From here the dialog owns the sink and the window's content item owns the dialog, so
    // destroying the window frees both.
    sink->setParent(dialog);
    dialog->setParent(item->window()->contentItem());
    QMetaObject::invokeMethod(dialog, "open");
    QPointer<FolderPickerSink> alive(sink);
    co_await qCoro(sink, &FolderPickerSink::finished);
    // Both objects may be gone once the wait ends; the QPointers then read null, giving nullopt
    // and no second delete.
    std::optional<QString> result = alive ? alive->result : std::nullopt;
    // Deferred, since this may be running inside the dialog's own call to finish.
    if (guard)
        guard->deleteLater();
    co_return result;
}
