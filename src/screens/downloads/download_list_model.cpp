/*
 * Turns a fresh list of card maps into row-level removals, moves, insertions and updates, so an
 * attached view learns exactly what changed. sync matches old and new cards by id, while data and
 * rowCount serve the result from _cards. That list is altered either between paired begin and end
 * calls or just before a dataChanged.
 */
#include "screens/downloads/download_list_model.h"

#include <QSet>

int DownloadListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_cards.size());
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _cards.size())
        return {};
    const QVariantMap &card = _cards.at(index.row());
    switch (role) {
    case CardRole:
        return card;
    case RecordIdRole:
        return idOf(card);
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    return {{CardRole, "card"}, {RecordIdRole, "recordId"}};
}

int DownloadListModel::rowOf(const QString &id, int from) const
{
    for (int i = from; i < _cards.size(); ++i)
        if (idOf(_cards.at(i)) == id)
            return i;
    return -1;
}

void DownloadListModel::sync(const QList<QVariantMap> &cards)
{
    // With rows A B C and cards C A D, B is removed, C moves from row 1 to 0, A matches, and D is
    // inserted at 2. The count is 3 before and after, so countChanged stays silent.
    const int before = int(_cards.size());
    QSet<QString> wanted;
    for (const QVariantMap &c : cards)
        wanted.insert(idOf(c));
    // Rows whose record left this tab, from the bottom up.
    for (int i = int(_cards.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(idOf(_cards.at(i)))) {
            beginRemoveRows({}, i, i);
            _cards.removeAt(i);
            endRemoveRows();
        }
    }
    // Then row by row: a record further down moves up, a new one is inserted, a changed one is
    // updated where it stands.
    for (int i = 0; i < cards.size(); ++i) {
        const QVariantMap &card = cards.at(i);
        const QString id = idOf(card);
        if (i < _cards.size() && idOf(_cards.at(i)) == id) {
            if (_cards.at(i) != card) {
                _cards[i] = card;
                const QModelIndex at = index(i);
                emit dataChanged(at, at, {CardRole});
            }
            continue;
        }
        // Rows before i are already settled, so the search starts behind i.
        const int found = rowOf(id, i + 1);
        if (found >= 0) {
            // found is at least i + 1, so the destination lies outside the moved row, as
            // beginMoveRows requires.
            beginMoveRows({}, found, found, {}, i);
            _cards.move(found, i);
            endMoveRows();
            if (_cards.at(i) != card) {
                _cards[i] = card;
                const QModelIndex at = index(i);
                emit dataChanged(at, at, {CardRole});
            }
        } else {
            beginInsertRows({}, i, i);
            _cards.insert(i, card);
            endInsertRows();
        }
    }
    if (_cards.size() != before)
        emit countChanged();
}
