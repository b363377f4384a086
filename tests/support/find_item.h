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

// Every item named `name` below `from` (visual children only), in tree order.
inline void collectItems(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (!from)
        return;
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *c : from->childItems())
        collectItems(c, name, out);
}

// The first visible item named `name` below `from`, or null.
inline QQuickItem *findShownItem(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> all;
    collectItems(from, name, all);
    for (QQuickItem *i : all)
        if (i->isVisible())
            return i;
    return nullptr;
}
