import QtQuick
import Tesmora

// The application frame: the page background (theme colour, 200 ms theme-change animation), the
// video surface layer, the page navigator and the snack-bar host above it. The locale is en_US for every frame
// (Toolkit::ensureInitialized sets it as the default locale). `home` is the first page.
Item {
    id: frame

    property url home
    property color background: AppTheme.background
    property alias navigator: nav
    property alias snackBarHost: snacks
    readonly property var locale: Qt.locale("en_US")

    Rectangle {
        anchors.fill: parent
        color: frame.background
        Behavior on color { ColorAnimation { duration: AppTheme.themeChangeDurationMs } }
    }

    // Video surfaces placed by the embedding component are drawn here, beneath the pages; the
    // player page is transparent over its video area.
    VideoSurfaceLayer {
        id: videoLayer
        objectName: "videoSurfaceLayer"
        anchors.fill: parent
    }

    Navigator {
        id: nav
        anchors.fill: parent
        initialPage: frame.home
        snackBarHost: snacks
    }

    SnackBarHost {
        id: snacks
        anchors.fill: parent
        SnackBarView { host: snacks }
    }
}
