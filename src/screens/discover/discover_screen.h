#pragma once
#include "models/content.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <qcoro/qcorotask.h>

class ContentProvider;

// Columns, card aspect (width / height) and card width of a grid at a window width.
struct GridBand {
    int columns;
    double aspect;
    int cardWidth;
    bool operator==(const GridBand &) const = default;
};

// The discover tab of the home shell (DiscoverScreen.qml makes one with its view, so it lives as
// long as the tab is shown). Three content-type tabs filtered by genre, year and sort: the backend
// filters one page of 100 titles per type, and every rebuild filters and sorts that list again.
class DiscoverScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)
    Q_PROPERTY(QStringList contentTypes READ contentTypes CONSTANT)
    Q_PROPERTY(QString selectedGenre READ selectedGenre NOTIFY changed)
    Q_PROPERTY(QString selectedYear READ selectedYear NOTIFY changed)
    Q_PROPERTY(QString selectedSort READ selectedSort NOTIFY changed)
    Q_PROPERTY(QStringList genreChoices READ genreChoices NOTIFY changed)
    Q_PROPERTY(QStringList years READ years CONSTANT)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(bool isLoadingGenres READ isLoadingGenres NOTIFY changed)
    Q_PROPERTY(bool detailLoading READ detailLoading NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit DiscoverScreenState(QObject *parent = nullptr);

    // The view forwards itself (for its window's first frame).
    Q_INVOKABLE void attachView(QQuickItem *view);

    // Input from the view.
    Q_INVOKABLE void chooseGenre(const QString &genre);
    Q_INVOKABLE void chooseYear(const QString &year);
    Q_INVOKABLE void chooseSort(const QString &sort);
    Q_INVOKABLE void tabTapped(int index); // a tab of the tab bar: animated switch
    Q_INVOKABLE void tabSwiped(int index); // the pages swiped: no animation, nothing resets
    Q_INVOKABLE void openTitle(int tab, int index);

    // One tab's view: state ("loading", "grid", "empty"), cards (ContentCardRules maps), countsText.
    Q_INVOKABLE QVariantMap tabView(int tab) const;
    Q_INVOKABLE static QVariantMap gridBandFor(double windowWidth);

    QCoro::Task<void> _loadInitialData();
    QCoro::Task<void> _loadGenresFromAPI();
    QCoro::Task<void> _loadDiscoverContent();
    void _loadDataWithFilters();
    void _checkAndLoadData();
    QCoro::Task<void> _navigateToDetail(Content content);

    int tabIndex() const { return _tabIndex; }
    static QStringList contentTypes();
    const QString &selectedGenre() const { return _selectedGenre; }
    const QString &selectedYear() const { return _selectedYear; }
    const QString &selectedSort() const { return _selectedSort; }
    QStringList genreChoices() const;
    const QHash<QString, QStringList> &genresByType() const { return _genresByType; }
    static QStringList years();
    static QStringList sortOptions();
    bool isLoadingGenres() const { return _isLoadingGenres; }
    bool detailLoading() const { return _detailLoading; }
    int revision() const { return _revision; }
    bool initialLoadDone() const { return _initialLoadDone; }

    // Rules, exposed for tests.
    static QString sortKey(const QString &sort);   // the backend's sort value
    static QString yearQuery(const QString &year); // "" for "Tümü"
    static ContentType typeOfTab(const QString &tabName);
    // The filtered and sorted titles of `list`; with neither a genre nor a year filter, `list`
    // itself is sorted in place and returned.
    static QList<Content> applyFilters(QList<Content> &list, const QString &genre, const QString &year,
                                       const QString &sort);
    static GridBand gridBand(double windowWidth);
    static QString countsText(qsizetype movies, qsizetype series, qsizetype animes);
    static QString viewStateFor(bool loading, bool filteredEmpty);
    // What the tab shows at the last rebuild.
    const QList<Content> &shown(int tab) const { return _shown.at(tab); }

signals:
    void changed();

private:
    // What the page's route, navigator and snack bars are found from: the view once attached.
    QObject *anchor() const
    {
        return _view ? static_cast<QObject *>(_view.data()) : const_cast<QObject *>(static_cast<const QObject *>(this));
    }
    ContentProvider *catalogue() const;
    void rebuild();
    void startFilterChoice();
    QCoro::Task<void> _loadType(ContentType type);
    bool isShown() const;

    QPointer<ContentProvider> _catalogue;
    QPointer<QQuickItem> _view;
    int _tabIndex = 0;
    int _builtTabIndex = 0; // the tab that was current at the last rebuild
    QString _selectedGenre = QStringLiteral("Tümü");
    QString _selectedYear = QStringLiteral("Tümü");
    QString _selectedSort = QStringLiteral("Yeni Eklenen");
    QHash<QString, QStringList> _genresByType;
    bool _isLoadingGenres = false;
    bool _detailLoading = false;
    bool _initialLoadDone = false;
    int _revision = 0;
    std::array<QList<Content>, 3> _shown;
};
