// The blurred shadows of cards and of the rank numerals, drawn on each render path (software
// render API headless, OpenGL on a display) and at a fractional device-pixel ratio: a shadow
// fades out from the card's edge instead of stopping hard, and lies where its offset puts it.
#include "support/qml_scene.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

class SoftShadowScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QSG_RENDER_LOOP", "basic");
#ifdef TESMORA_SCENE_OPENGL
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#else
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
    }
};

// How much darker than the white page a pixel at a logical point is: 0 (page) to 255 (black).
struct Grab {
    QImage image;
    qreal dpr = 1;
    int darkness(QPointF p) const
    {
        const QColor c = image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
        return 255 - (c.red() + c.green() + c.blue()) / 3;
    }
};

#ifdef TESMORA_SCENE_OPENGL
constexpr auto kApi = QSGRendererInterface::OpenGL;
#else
constexpr auto kApi = QSGRendererInterface::Software;
#endif

Grab grab(QmlScene &s)
{
    EXPECT_EQ(s.window.rendererInterface()->graphicsApi(), kApi);
    Grab g;
    g.image = s.window.grabWindow();
    // The grab's own ratio is not set on every path; the window's is.
    g.dpr = s.window.effectiveDevicePixelRatio();
    return g;
}

TEST_F(SoftShadowScene, ACardsShadowFadesOutFromItsEdgeBelowTheOffset)
{
    // A card 120 x 160 at (100, 100) on a white page, its shadow black at 50 %, blur 16, 4 down.
    QmlScene s("import QtQuick\nimport Tesmora\n"
               "Rectangle { color: 'white'\n"
               "  Rectangle { x: 100; y: 100; width: 120; height: 160; radius: 12; color: 'white'\n"
               "    SoftShadow { anchors.fill: parent; z: -1; radius: 12; blur: 16; offsetY: 4;"
               "                 color: Qt.rgba(0, 0, 0, 0.5) } } }",
               QSize(400, 400));
    const Grab g = grab(s);
    const qreal midX = 160, bottom = 260, left = 100;

    // Just outside the bottom edge: between the page and the shadow's full colour (128 dark).
    const int edge = g.darkness({midX, bottom + 1});
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 110);
    // Fading with the distance, a little at a time: neither a hard step nor a flat band.
    const int profile[] = {edge, g.darkness({midX, bottom + 6}), g.darkness({midX, bottom + 12}),
                           g.darkness({midX, bottom + 20}), g.darkness({midX, bottom + 40})};
    for (int i = 1; i < 4; ++i)
        EXPECT_LT(profile[i], profile[i - 1]) << "at step " << i << ": " << profile[i - 1] << " then " << profile[i];
    EXPECT_GT(profile[2], 2);
    EXPECT_LE(profile[4], 1); // past the blur: the page
    // The offset: darker below the card than beside it, lighter above it than beside it.
    EXPECT_GT(edge, g.darkness({left - 1, 180}));
    EXPECT_LT(g.darkness({midX, 100 - 1}), g.darkness({left - 1, 180}));
    // The card itself is not darkened.
    EXPECT_LE(g.darkness({midX, 180}), 1);
}

TEST_F(SoftShadowScene, TheRankNumeralsOutlineIsBlurredAroundTheDigits)
{
    // The digits' shadow alone (no numeral over it), as the card draws its four: blur 2.
    QmlScene s("import QtQuick\nimport Tesmora\n"
               "Rectangle { color: 'white'\n"
               "  Text { id: numeral; objectName: 'numeral'; x: 100; y: 100; text: '1'; opacity: 0; color: 'black'\n"
               "    font.pixelSize: 120; font.weight: Font.Black; font.letterSpacing: -4 }\n"
               "  SoftShadow { objectName: 'outline'; x: numeral.x; y: numeral.y;"
               "    width: numeral.implicitWidth; height: numeral.implicitHeight;"
               "    text: numeral.text; font: numeral.font; blur: 2; color: 'black' } }",
               QSize(400, 400));
    auto *numeral = s.find<QQuickItem>("numeral");
    auto *outline = s.find<QQuickItem>("outline");
    ASSERT_TRUE(numeral && outline);
    // Where a row of the picture first turns dark, from the left.
    auto firstDark = [](const Grab &g, qreal y) {
        for (int x = 60; x < 300; ++x)
            if (g.darkness({qreal(x), y}) > 100)
                return x;
        return -1;
    };
    const qreal y = 100 + outline->height() * 0.6;
    const Grab g = grab(s);
    // The outline lies on the digits the Text draws: their stems start within a pixel.
    numeral->setOpacity(1);
    outline->setVisible(false);
    const Grab text = grab(s);
    EXPECT_LE(std::abs(firstDark(g, y) - firstDark(text, y)), 1)
        << "outline at " << firstDark(g, y) << ", digit at " << firstDark(text, y);

    // Across the digit's middle, from the page to the inside of the stroke: the darkness climbs
    // over a few pixels (a blurred edge), not in one antialiased step; the inside is dark.
    int darkest = 0, firstMark = -1, lastRamp = -1;
    for (int x = 100; x < 250; ++x) {
        const int d = g.darkness({qreal(x), y});
        darkest = qMax(darkest, d);
        if (d > 8 && firstMark < 0)
            firstMark = x;
        if (firstMark >= 0 && d < 200)
            lastRamp = x;
        if (firstMark >= 0 && d >= 200)
            break;
    }
    EXPECT_GE(darkest, 200) << "no digit drawn";
    ASSERT_GE(firstMark, 0) << "no digit drawn";
    EXPECT_GE(lastRamp - firstMark + 1, 3) << "a hard edge at " << firstMark;
}

} // namespace
