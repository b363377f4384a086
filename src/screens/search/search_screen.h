#pragma once
#include "utils/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

// The result cards of the search page. Pages are appended as insertions, so that a list scrolled
// to its end keeps its place when the next page arrives.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { CardRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_cards.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{CardRole, "card"}}; }
    void reset(const QList<QVariantMap> &cards);
    void append(const QList<QVariantMap> &cards);

private:
    QList<QVariantMap> _cards;
};

// The full-page search (SearchScreen.qml draws it). Typing waits 500 ms from three characters,
// Enter searches at once, each answered page is ranked on its own and appended, and a result opens
// its detail page. Answers are applied in the order they arrive; nothing cancels a request.
class SearchScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY fieldTextChanged)
    Q_PROPERTY(QString viewState READ viewState NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY changed)
    Q_PROPERTY(QVariantList suggestionRows READ suggestionRows NOTIFY changed)
    Q_PROPERTY(QVariantList popularChips READ popularChips NOTIFY changed)
    Q_PROPERTY(QAbstractListModel *results READ results CONSTANT)

public:
    static constexpr int debounceMs = 500;

    explicit SearchScreenState(QObject *parent = nullptr);
    ~SearchScreenState() override;

    // Input from the view.
    Q_INVOKABLE void onSearchChanged(const QString &text); // a change the user made in the field
    Q_INVOKABLE void submit(const QString &text);          // Enter
    Q_INVOKABLE void clear();                              // the clear button
    Q_INVOKABLE void pickSuggestion(int index);
    Q_INVOKABLE void pickPopular(int index);
    Q_INVOKABLE void loadMore(); // the list reached its very end
    Q_INVOKABLE void openResult(int index);
    Q_INVOKABLE void close();

    QCoro::Task<void> _performSearch(QString query, bool loadMore = false);
    QCoro::Task<void> _loadSuggestions(QString query);
    QCoro::Task<void> _loadPopularSearches();
    QCoro::Task<void> _navigateToContent(Json result);

    QString fieldText() const { return _fieldText; }
    // "initial", "loading", "results" or "noResults".
    QString viewState() const;
    static QString viewStateFor(bool hasSearched, bool isLoading, bool resultsEmpty);
    bool isLoading() const { return _isLoading; }
    bool hasSearched() const { return _hasSearched; }
    bool hasMore() const { return _hasMore; }
    int currentPage() const { return _currentPage; }
    const QString &currentQuery() const { return _currentQuery; }
    QString noResultsText() const;
    const QList<Json> &searchResults() const { return _searchResults; }
    const QList<Json> &suggestions() const { return _suggestions; }
    const QList<Json> &popularSearches() const { return _popularSearches; }
    QVariantList suggestionRows() const;
    QVariantList popularChips() const;
    QAbstractListModel *results() { return &_model; }
    const QTimer &debounceTimer() const { return _debounceTimer; }

    // Rules, exposed for tests.
    static void sortSearchResults(QList<Json> &results, const QString &query);
    static std::optional<int> extractYear(const Json *value);
    static QString formatReleaseDate(const Json *value);
    static QString typeText(const Json *type);   // "FİLM", "DİZİ", "ANİME", "İÇERİK"
    static QString typeIcon(const Json *type);   // a ThemeIcon-like glyph
    static QString ratingText(const Json *vote); // one decimal, or "N/A"
    static QString overviewText(const QString &overview);
    static QString genresText(const Json *genres);
    // Everything a result card draws.
    static QVariantMap cardFor(const Json &result);
    static QString searchErrorText(const QString &error) { return QStringLiteral("Arama hatası: ") + error; }
    static QString openErrorText(const QString &error) { return QStringLiteral("İçerik yüklenirken hata: ") + error; }

signals:
    void changed();
    void fieldTextChanged();

private:
    bool isShown() const;
    void setFieldText(const QString &text);
    void _rebuildModel();
    void _searchNow(const QString &text);

    QString _fieldText;
    QList<Json> _searchResults;
    QList<Json> _suggestions;
    QList<Json> _popularSearches;
    bool _isLoading = false;
    bool _hasSearched = false;
    QString _currentQuery;
    int _currentPage = 1;
    bool _hasMore = true;
    QTimer _debounceTimer;
    QString _pendingText; // the text the pending timer searches for
    SearchResultsModel _model;
};
