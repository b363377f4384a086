#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The cards of one tab of the downloads page as a list model whose rows stay put: a record that
// changes (progress, speed, status) changes its row in place with dataChanged, a record that
// comes or goes inserts or removes only its own row. The list view keeps its place and its
// delegates while a transfer reports progress.
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the downloads page's state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CardRole = Qt::UserRole + 1, RecordIdRole };

    explicit DownloadListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_cards.size()); }
    QVariantMap cardAt(int row) const { return _cards.value(row); }

    // Brings the rows to `cards` (each with an "id"), in that order, with the fewest changes.
    void sync(const QList<QVariantMap> &cards);

signals:
    void countChanged();

private:
    static QString idOf(const QVariantMap &card) { return card.value(QStringLiteral("id")).toString(); }
    int rowOf(const QString &id, int from) const;

    QList<QVariantMap> _cards;
};
