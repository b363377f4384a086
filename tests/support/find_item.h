#pragma once
// Finds an object by name (or the first of a type) in a view tree: through QObject children and
// through the visual children of items (delegates and loaded items are only the latter).
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <utility>

template<typename T = QQuickItem> T *findInTree(QObject *from, const QString &name = {})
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

// The first item named `name` below `from` that is visible and has a width (a collapsed copy, e.g.
// in a page below the top one, is skipped), or null.
inline QQuickItem *findDrawnItem(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> all;
    collectItems(from, name, all);
    for (QQuickItem *i : all)
        if (i->isVisible() && i->width() > 0)
            return i;
    return nullptr;
}

// The item drawn uppermost at `scenePoint`: the last item in paint order (children by z, then in
// order, above their parent unless below zero) that is shown, draws something and holds the point, where clipping
// items hide what lies outside them. Null when nothing is drawn there.
inline QQuickItem *drawnAt(QQuickItem *item, QPointF scenePoint)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend() && (*it)->z() >= 0; ++it)
        if (QQuickItem *hit = drawnAt(*it, scenePoint))
            return hit;
    if (inside && item->flags().testFlag(QQuickItem::ItemHasContents))
        return item;
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem *hit = (*it)->z() < 0 ? drawnAt(*it, scenePoint) : nullptr)
            return hit;
    return nullptr;
}

// The posters ("poster" items) of the cards that lie inside the window, and how many of those are
// drawn (their image ready): {on screen, drawn}. Cards a row's list view clips away do not count.
inline std::pair<int, int> postersOnScreen(QQuickWindow *window)
{
    QList<QQuickItem *> posters;
    collectItems(window->contentItem(), QStringLiteral("poster"), posters);
    int inside = 0, ready = 0;
    const QRectF view(QPointF(0, 0), window->size());
    for (QQuickItem *p : posters) {
        if (!p->isVisible())
            continue;
        const QRectF r = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        if (!view.intersects(r) || r.width() < 1)
            continue;
        auto *list = p->parentItem();
        while (list && list->objectName() != QLatin1String("rowList"))
            list = list->parentItem();
        if (list && !list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).intersects(r))
            continue;
        ++inside;
        ready += p->property("status").toInt() == 1;
    }
    return {inside, ready};
}
