import QtQuick
import QtQuick.Controls
import Tesmora

// The chrome of the three detail pages: the backdrop, the darkening gradient, the scrolling
// content under a pinned bar with the back button and the watchlist heart, and the top band that
// moves the window.
Rectangle {
    id: scaffold
    property DetailPageState pageState
    default property alias columnContent: column.data
    property alias belowContent: below.data
    // The gap between the column's parts; a page that sets its own gaps sets 0.
    property alias columnSpacing: column.spacing
    // How far the content is scrolled (what hangs off the page's controls follows it).
    readonly property alias scrollY: flick.contentY
    readonly property int sidePadding: pageState ? pageState.sidePadding(width) : 16
    color: "black"

    DetailBackdrop {
        anchors.fill: parent
        backdropUrl: scaffold.pageState ? scaffold.pageState.backdropSource : ""
        posterUrl: scaffold.pageState ? scaffold.pageState.posterUrl : ""
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.3) }
            GradientStop { position: 0.2; color: Qt.rgba(0, 0, 0, 0.1) }
            GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 0.8; color: Qt.rgba(0, 0, 0, 0.9) }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 1.0) }
        }
    }
    Flickable {
        id: flick
        objectName: "detailScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height + 1, content.height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: content
            width: flick.width
            Item { width: 1; height: 56 }
            Column {
                id: column
                x: scaffold.sidePadding
                width: parent.width - 2 * scaffold.sidePadding
                spacing: 16
            }
            Column {
                id: below
                x: scaffold.sidePadding
                width: parent.width - 2 * scaffold.sidePadding
            }
            Item { width: 1; height: 40 }
        }
    }
    // The top band: a drag on it (beside the two buttons) moves the window.
    MouseArea {
        objectName: "dragStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        property point pressedAt
        onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            if (pressed && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 4) {
                scaffold.pageState.dragWindow()
                pressedAt = Qt.point(-1000, -1000)
            }
        }
    }
    Rectangle {
        objectName: "backButton"
        x: 8
        y: 4
        width: 48
        height: 48
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.5)
        ThemeIcon {
            anchors.centerIn: parent
            name: "arrow_back"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: AppTheme.clickCursor(true)
            onClicked: scaffold.pageState.back()
        }
    }
    Rectangle {
        id: heart
        objectName: "heartButton"
        property bool filled: scaffold.pageState ? scaffold.pageState.inWatchlist : false
        anchors.right: parent.right
        anchors.rightMargin: 20 // clear of the page's scroll bar
        y: 4
        width: 48
        height: 48
        radius: 12
        // A filled heart on a red box while the title is on the watchlist, an outlined one on a
        // translucent white box otherwise.
        color: heart.filled ? AppTheme.error : AppTheme.withOpacity(AppTheme.onSurface, heartArea.containsMouse ? 0.3 : 0.2)
        ThemeIcon {
            anchors.centerIn: parent
            name: heart.filled ? "favorite" : "favorite_border"
            color: AppTheme.onSurface
        }
        MouseArea {
            id: heartArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: scaffold.pageState.toggleWatchlist()
        }
        ToolTip.visible: heartArea.containsMouse
        ToolTip.text: scaffold.pageState ? scaffold.pageState.heartLabel : ""
    }
}
