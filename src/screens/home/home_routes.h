#pragma once
#include "models/content.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class Route;

// A plain page with a title and the arguments it was opened with: it stands in for the pages the
// home screen opens that are not built yet (search, see-all, detail pages, player preferences).
class PlainPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit PlainPageState(QString title = {}, QObject *parent = nullptr)
        : QObject(parent), _title(std::move(title)) {}

    QString title() const { return _title; }
    Q_INVOKABLE void close();

    // What the page was opened with.
    QVariantMap arguments;
    std::optional<Content> content;
    QList<Content> contents;

private:
    QString _title;
};

// The routes the home screen pushes.
namespace HomeRoutes {
Route *search();
Route *allContents(const QString &title, const QList<Content> &items);
Route *movieDetail(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl);
Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl);
Route *animeDetail(const Content &content, std::optional<QString> trailerUrl);
Route *playerPreferences();
Route *actorFilmography(int personId, const QString &name, std::optional<QString> profilePath,
                        std::optional<int> apiCastId);
Route *plainPage(const QString &name, PlainPageState *state);
} // namespace HomeRoutes
