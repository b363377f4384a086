/*
 * Turns a Content into the ready-made texts, badges and sizes that the poster card draws.
 * cardData() gathers what depends on the title alone, while band sizes and rank come through
 * separate calls because they depend on the window or on the card's place. The functions keep no
 * state.
 */
#include "widgets/content_card.h"

#include "toolkit/network_images.h"

#include <QLocale>

CardBand ContentCardRules::band(double windowWidth)
{
    // Tested from the widest band down, so the first match wins: 800 fails 1200 and gets 11/10/3.
    if (windowWidth >= 1200)
        return {12, 11, 4};
    if (windowWidth >= 800)
        return {11, 10, 3};
    if (windowWidth >= 600)
        return {10, 9, 2};
    return {9, 8, 1};
}

QString ContentCardRules::ratingText(double rating)
{
    QString text = QString::number(rating, 'g', QLocale::FloatingPointShortest);
    // 8.0 prints as "8" and gains ".0"; 7.5 stays. Exponent forms, infinity and NaN are left as
    // they are, since a suffix would spoil them.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

QString ContentCardRules::yearText(const QDateTime &releaseDate)
{
    // An invalid date has year 0, so it gives "0".
    return QString::number(releaseDate.date().year());
}

QString ContentCardRules::typeLabel(ContentType type)
{
    switch (type) {
    case ContentType::movie:
        return QStringLiteral("FİLM");
    case ContentType::series:
        return QStringLiteral("DİZİ");
    case ContentType::anime:
        return QStringLiteral("ANİME");
    }
    // Reached only by a value outside the three cases.
    return {};
}

QString ContentCardRules::rankText(std::optional<int> rank)
{
    return rank ? QString::number(*rank) : QString();
}

QList<ContentCardRules::Badge> ContentCardRules::badges(bool isNewRelease, bool hasNewEpisodes)
{
    QList<Badge> list;
    if (isNewRelease)
        list.append({QStringLiteral("YENİ"), 10});
    // Alone this badge sits at 10; below "YENİ", which takes 10, it moves to 40.
    if (hasNewEpisodes)
        list.append({QStringLiteral("YENİ BÖLÜM"), isNewRelease ? 40 : 10});
    return list;
}

QVariantMap ContentCardRules::cardData(const Content &content)
{
    QVariantList badgeList;
    // isNewEpisodes is told from the badge text, so the "YENİ" literal here must stay equal to the
    // one in badges().
    for (const Badge &b : badges(content.isNewRelease(), content.hasNewEpisodes()))
        badgeList.append(QVariantMap {{QStringLiteral("text"), b.text},
                                      {QStringLiteral("top"), b.top},
                                      {QStringLiteral("isNewEpisodes"), b.text != QStringLiteral("YENİ")}});
    return {
        {QStringLiteral("id"), content.id()},
        {QStringLiteral("posterUrl"), NetworkImages::safeUrl(content.posterUrl())},
        {QStringLiteral("title"), content.title()},
        {QStringLiteral("ratingText"), ratingText(content.rating())},
        {QStringLiteral("yearText"), yearText(content.releaseDate())},
        {QStringLiteral("typeLabel"), typeLabel(content.type())},
        {QStringLiteral("badges"), badgeList},
    };
}

QVariantMap ContentCardRules::bandFor(double windowWidth) const
{
    const CardBand b = band(windowWidth);
    return {{QStringLiteral("titleSize"), b.titleSize},
            {QStringLiteral("ratingSize"), b.ratingSize},
            {QStringLiteral("posterMargin"), b.posterMargin}};
}
