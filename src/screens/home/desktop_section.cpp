/*
 * Feeds one home-page row with cards and asks for more as the user nears its end.
 * DesktopSectionState pulls its section's titles from the home state whenever the catalogue, home
 * or section changes, and ContentRowModel turns them into in-place updates, an insertion or a
 * reset. Scroll position is read from the list item's properties, and start attaches the load-more
 * listener once.
 */
#include "screens/home/desktop_section.h"

#include "toolkit/frame_callbacks.h"
#include "toolkit/task.h"
#include "widgets/content_card.h"

#include <QQuickWindow>
#include <algorithm>

// ---- ContentRowModel

void ContentRowModel::setItems(const QList<Content> &items, bool ranked)
{
    auto sameIds = [&](qsizetype n) {
        for (qsizetype i = 0; i < n; ++i)
            if (items.at(i).id() != _items.at(i).id())
                return false;
        return true;
    };
    const qsizetype before = _items.size();
    // The size test must precede sameIds, which reads items up to the old length. With 20 rows and
    // 40 items whose first 20 ids agree, rows 20 to 39 are inserted. A changed ranked flag forces
    // a reset, since it alters the rank of existing rows.
    if (ranked == _ranked && items.size() >= before && sameIds(before)) {
        // Same titles in place: the row keeps its place, and a card whose title changed in a
        // refresh is redrawn.
        for (qsizetype i = 0; i < before; ++i) {
            _items[i] = items.at(i);
            QVariantMap card = ContentCardRules::cardData(items.at(i));
            if (card != _cards.at(i)) {
                _cards[i] = std::move(card);
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
        if (items.size() == before)
            return;
        beginInsertRows({}, int(before), int(items.size() - 1));
        _items = items;
        for (qsizetype i = before; i < items.size(); ++i)
            _cards.append(ContentCardRules::cardData(items.at(i)));
        endInsertRows();
    } else {
        beginResetModel();
        _ranked = ranked;
        _items = items;
        _cards.clear();
        for (const Content &c : items)
            _cards.append(ContentCardRules::cardData(c));
        endResetModel();
    }
    // Sent after growth or a reset, even a reset that keeps the same count; an update in place has
    // returned earlier.
    emit countChanged();
}

int ContentRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant ContentRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _items.size())
        return {};
    switch (role) {
    case ContentIdRole:
        return _items.at(index.row()).id();
    case CardRole:
        // Relies on _cards having one entry per item, which setItems maintains.
        return _cards.at(index.row());
    case RankRole:
        return _ranked ? index.row() + 1 : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContentRowModel::roleNames() const
{
    return {{ContentIdRole, "contentId"}, {CardRole, "card"}, {RankRole, "rank"}};
}

// ---- DesktopSectionState

DesktopSectionState::DesktopSectionState(QObject *parent) : QObject(parent), _model(new ContentRowModel(this))
{}

DesktopSectionState::~DesktopSectionState()
{
    // If start never connected the listener, this is an empty connection and the call has no
    // effect.
    disconnect(_scrollListener);
}

void DesktopSectionState::setHome(HomeScreenState *home)
{
    if (_home == home)
        return;
    if (_home)
        disconnect(_home, nullptr, this, nullptr);
    _home = home;
    if (_home)
        connect(_home, &HomeScreenState::catalogueChanged, this, &DesktopSectionState::sync);
    // Replaces whatever onLoadMore held, as setSection does too, so a function put in by hand must
    // be assigned after home and section.
    onLoadMore = _home ? _home->loadMoreFor(_section) : nullptr;
    sync();
    emit configured();
}

void DesktopSectionState::setSection(int section)
{
    // Out-of-range numbers are pulled to the nearest section: -1 becomes 0 and 99 becomes
    // NewAnimes.
    _section = HomeScreenState::Section(std::clamp(section, 0, int(HomeScreenState::NewAnimes)));
    onLoadMore = _home ? _home->loadMoreFor(_section) : nullptr;
    sync();
    emit configured();
}

void DesktopSectionState::setList(QQuickItem *list)
{
    _list = list;
    emit configured();
}

void DesktopSectionState::sync()
{
    if (_home)
        _model->setItems(_home->sectionItems(_section), isTop10());
}

bool DesktopSectionState::shouldLoadMore(double offset, double maxExtent)
{
    // With an extent of 1000 this turns true at offset 600; with an extent of 400 or less it is
    // true at every offset.
    return offset >= maxExtent - loadMoreDistance || maxExtent <= loadMoreDistance;
}

double DesktopSectionState::arrowTarget(double offset, double maxExtent, bool left)
{
    const double target = offset + (left ? -arrowStep : arrowStep);
    // From offset 100, left aims at -180 and ends at 0. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    return std::clamp(target, 0.0, std::max(0.0, maxExtent));
}

double DesktopSectionState::offset() const
{
    if (!_list)
        return 0;
    // A list view's content may start at a non-zero originX, so it is subtracted to make the row's
    // beginning 0.
    return _list->property("contentX").toDouble() - _list->property("originX").toDouble();
}

double DesktopSectionState::maxExtent() const
{
    if (!_list)
        return 0;
    return std::max(0.0, _list->property("contentWidth").toDouble() - _list->width());
}

void DesktopSectionState::start()
{
    if (_startRequested)
        return;
    _startRequested = true;
    // Only a row that had its load-more call when it was made ever listens.
    _hadLoadMoreAtCreation = bool(onLoadMore);
    QQuickWindow *window = _list ? _list->window() : nullptr;
    afterNextFrameOrNextTurn(window, this, [this] {
        // The list is held weakly and may have gone before this callback runs.
        if (!_hadLoadMoreAtCreation || !_list)
            return;
        _listening = true;
        // The list is known here just as a QQuickItem, which has no contentXChanged, so the
        // connection is made by name and onScrollForLoadMore has to remain a slot.
        _scrollListener = connect(_list, SIGNAL(contentXChanged()), this, SLOT(onScrollForLoadMore()));
        // A row too short to scroll may send no scroll signal, so the first check is made
        // directly.
        onScrollForLoadMore();
    });
}

void DesktopSectionState::onScrollForLoadMore()
{
    if (!_list || !_list->window() || !onLoadMore)
        return;
    if (shouldLoadMore(offset(), maxExtent()))
        spawn(onLoadMore()); // the catalogue ignores calls while a page loads or after the last
}

void DesktopSectionState::seeAll()
{
    if (_home)
        _home->seeAll(_section);
}

void DesktopSectionState::tap(int index)
{
    if (_home)
        _home->openContent(int(_section), index);
}
