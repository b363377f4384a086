#pragma once
#include "models/content.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The sizes a window-width band gives the card's texts and poster margin.
struct CardBand {
    int titleSize;
    int ratingSize;
    int posterMargin;
    bool operator==(const CardBand &) const = default;
};

// The rules of the shared poster card (ContentCard.qml draws it). A card is built from the map
// cardData() makes of a Content:
//   ContentCard { card: ContentCardRules.cardData(...); width: 260; showRating: true; large: true; rank: 3 }
class ContentCardRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ContentCardRules(QObject *parent = nullptr) : QObject(parent) {}

    // Under 600: 9/8/1; from 600: 10/9/2; from 800: 11/10/3; from 1200: 12/11/4.
    static CardBand band(double windowWidth);
    // The shortest decimal text of the rating, always with a fractional part ("7.5", "8.0", "0.0").
    static QString ratingText(double rating);
    static QString yearText(const QDateTime &releaseDate);
    // "FİLM", "DİZİ", "ANİME".
    static QString typeLabel(ContentType type);
    // The numeral over the poster; empty when the card has no rank.
    static QString rankText(std::optional<int> rank);
    static int rankSize(bool large) { return large ? 120 : 72; }
    // The badges from top to bottom with their distance from the poster's top.
    struct Badge {
        QString text;
        int top;
    };
    static QList<Badge> badges(bool isNewRelease, bool hasNewEpisodes);

    // Everything the card draws of one title: posterUrl (http/https only, else empty), title,
    // ratingText, yearText, typeLabel, and badges (list of {text, top, isNewEpisodes}).
    static QVariantMap cardData(const Content &content);

    Q_INVOKABLE QVariantMap bandFor(double windowWidth) const;
    Q_INVOKABLE int rankSizeFor(bool large) const { return rankSize(large); }
    Q_INVOKABLE QString rankFor(int rank) const { return rankText(rank > 0 ? std::optional(rank) : std::nullopt); }
};
