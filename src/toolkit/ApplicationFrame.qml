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

    // On OpenGL the video is drawn beneath the whole scene: the background leaves the video
    // layer's hole open (four strips around it), or fills everything when there is none.
    Item {
        id: backdrop
        objectName: "frameBackground"
        anchors.fill: parent
        property color shade: frame.background
        Behavior on shade { ColorAnimation { duration: AppTheme.themeChangeDurationMs } }
        readonly property rect hole: videoLayer.videoHole
        readonly property bool holed: hole.width > 0 && hole.height > 0
        readonly property real holeTop: holed ? Math.max(0, Math.floor(hole.y)) : height
        readonly property real holeBottom: holed ? Math.min(height, Math.ceil(hole.y + hole.height)) : height
        readonly property real holeLeft: Math.max(0, Math.floor(hole.x))
        readonly property real holeRight: Math.min(width, Math.ceil(hole.x + hole.width))

        Rectangle { x: 0; y: 0; width: parent.width; height: backdrop.holeTop; color: backdrop.shade }
        Rectangle {
            visible: backdrop.holed
            x: 0; y: backdrop.holeBottom; width: parent.width; height: parent.height - backdrop.holeBottom
            color: backdrop.shade
        }
        Rectangle {
            visible: backdrop.holed
            x: 0; y: backdrop.holeTop; width: backdrop.holeLeft; height: backdrop.holeBottom - backdrop.holeTop
            color: backdrop.shade
        }
        Rectangle {
            visible: backdrop.holed
            x: backdrop.holeRight; y: backdrop.holeTop; width: parent.width - backdrop.holeRight
            height: backdrop.holeBottom - backdrop.holeTop
            color: backdrop.shade
        }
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
