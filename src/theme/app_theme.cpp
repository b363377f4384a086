#include "theme/app_theme.h"

#include <QFile>

QFont TextStyle::font() const
{
    QFont f;
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

namespace {
TextStyle style(int size, int weight, double spacing, QColor color = Qt::white)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.color = color;
    return s;
}

DarkTheme build()
{
    DarkTheme t;
    const QColor muted = t.muted;
    t.displayLarge = style(32, 700, -0.5);
    t.displayMedium = style(28, 700, -0.25);
    t.displaySmall = style(24, 600, 0);
    t.headlineLarge = style(22, 600, 0);
    t.headlineMedium = style(20, 600, 0.15);
    t.headlineSmall = style(18, 600, 0.15);
    t.titleLarge = style(16, 600, 0.15);
    t.titleMedium = style(14, 500, 0.1);
    t.titleSmall = style(12, 500, 0.1);
    t.bodyLarge = style(16, 400, 0.5);
    t.bodyMedium = style(14, 400, 0.25);
    t.bodySmall = style(12, 400, 0.4, muted);
    t.labelLarge = style(14, 500, 0.1);
    t.labelMedium = style(12, 500, 0.5, muted);
    t.labelSmall = style(10, 500, 0.5, muted);
    t.topBarTitle = style(24, 700, -0.5);
    t.buttonText = style(16, 600, 0.5);
    return t;
}
} // namespace

const DarkTheme &AppTheme::darkTheme()
{
    static const DarkTheme theme = build();
    return theme;
}

QUrl AppTheme::logoSource()
{
    static const QString resource = QStringLiteral(":/Tesmora/assets/images/logo.png");
    return QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl();
}
