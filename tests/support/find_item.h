#pragma once
// Finds an object by name (or the first of a type) in a view tree: through QObject children and
// through the visual children of items (delegates and loaded items are only the latter).
#include <QQuickItem>

template<typename T = QQuickItem>
T *findInTree(QObject *from, const QString &name = {})
{
    if (!from)
        return nullptr;
    if (auto *t = qobject_cast<T *>(from); t && (name.isEmpty() || from->objectName() == name))
        return t;
    for (QObject *c : from->children())
        if (auto *f = findInTree<T>(c, name))
            return f;
    if (auto *item = qobject_cast<QQuickItem *>(from))
        for (QQuickItem *c : item->childItems())
            if (auto *f = findInTree<T>(c, name))
                return f;
    return nullptr;
}
