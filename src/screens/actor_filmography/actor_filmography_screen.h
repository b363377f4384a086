#pragma once
// An actor's titles in the catalogue, in the sections "Filmler", "Diziler" and "Animeler": the
// backend's filmography of a cast member when the cast came from the backend, else the actor
// matched against the catalogue with TMDB's cast lists, then with the actor's own TMDB credits.
#include "models/content.h"
#include "utils/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class ContentProvider;

// One title the actor plays in: the title, the role (possibly empty) and the year (possibly empty).
struct CreditEntry {
    Content content;
    QString role;
    QString year;
};

// The catalogue used for matching, by kind.
struct FilmographyCatalogue {
    QList<Content> movies;
    QList<Content> series;
    QList<Content> animes;
};

class ActorFilmographyScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the actorFilmography route")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString pictureUrl READ pictureUrl CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QVariantList movieTiles READ movieTiles NOTIFY changed)
    Q_PROPERTY(QVariantList seriesTiles READ seriesTiles NOTIFY changed)
    Q_PROPERTY(QVariantList animeTiles READ animeTiles NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)

public:
    // Starts loading at once (not waited for).
    ActorFilmographyScreenState(int personId, QString name, std::optional<QString> profilePath,
                                std::optional<int> apiCastId, QObject *parent = nullptr);

    QString name() const { return _name; }
    int personId() const { return _personId; }
    std::optional<int> apiCastId() const { return _apiCastId; }
    const std::optional<QString> &profilePath() const { return _profilePath; }
    // Empty when there is no picture.
    QString pictureUrl() const { return _posterUrl(_profilePath).value_or(QString()); }
    bool isLoading() const { return _isLoading; }
    QVariantList movieTiles() const { return _tiles(movieCredits); }
    QVariantList seriesTiles() const { return _tiles(seriesCredits); }
    QVariantList animeTiles() const { return _tiles(animeCredits); }
    bool isEmpty() const { return movieCredits.isEmpty() && seriesCredits.isEmpty() && animeCredits.isEmpty(); }

    // A tile's click: section 0 films, 1 series, 2 anime.
    Q_INVOKABLE void openTile(int section, int index);
    Q_INVOKABLE void close();

    QList<CreditEntry> movieCredits;
    QList<CreditEntry> seriesCredits;
    QList<CreditEntry> animeCredits;

    // The rules, exposed for their own tests.
    static std::optional<QString> _posterUrl(const std::optional<QString> &path);
    static QString subtitle(const QString &role, const QString &year);
    static QString _norm(const QString &text);
    static qint64 getPersonId(const Json *value);
    static std::optional<Content> _findByTitleAndYear(const QList<Content> &list, const QString &search,
                                                      const QString &year);
    static QString yearText(const Content &content);

signals:
    void changed();
    void loadFinished();

private:
    QCoro::Task<void> _loadCredits();
    QCoro::Task<void> _loadFromApiCastId();
    QCoro::Task<FilmographyCatalogue> _getAllAppContent();
    QCoro::Task<void> _passA(const FilmographyCatalogue &catalogue);
    QCoro::Task<void> _passB(const FilmographyCatalogue &catalogue);
    QCoro::Task<void> _openContent(Content content);
    void _finish();
    bool _shown() const;
    static QVariantList _tiles(const QList<CreditEntry> &entries);
    ContentProvider *_provider() const;

    int _personId;
    QString _name;
    std::optional<QString> _profilePath;
    std::optional<int> _apiCastId;
    bool _isLoading = true;
};
