import QtQuick
import Tesmora

// The 120 x 80 still of one episode: the picture (a grey placeholder when it fails), a 4-px
// progress bar above 2 % watched, and a play disc; the whole still is one click target.
Item {
    id: still
    objectName: "episodeStill"
    property string stillUrl
    property real progress: 0
    signal tapped()
    width: 120
    height: 80

    readonly property url safeSource: NetworkImages.safe(stillUrl)
    readonly property bool failed: safeSource.toString() === "" || picture.status === Image.Error

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 8
        color: AppTheme.withOpacity(AppTheme.onSurface, 0)
        RoundedImage {
            id: picture
            objectName: "stillPicture"
            radius: frame.radius
            anchors.fill: parent
            source: still.safeSource
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(240, 160)
            visible: status === Image.Ready
        }
        Rectangle {
            objectName: "stillPlaceholder"
            anchors.fill: parent
            radius: 8
            visible: still.failed
            color: AppTheme.withOpacity(AppTheme.homeGrey, 0.3)
            ThemeIcon {
                anchors.centerIn: parent
                name: "hide_image"
                color: AppTheme.onSurface
                size: 24
            }
        }
        Rectangle {
            objectName: "progressBar"
            visible: EpisodeStillRules.barShown(still.progress)
            anchors.bottom: parent.bottom
            width: parent.width
            height: 4
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.55)
            Rectangle {
                objectName: "progressFill"
                width: parent.width * EpisodeStillRules.clamped(still.progress)
                height: parent.height
                color: AppTheme.primary
            }
        }
        Rectangle {
            id: ripple
            anchors.fill: parent
            radius: 8
            color: AppTheme.withOpacity(AppTheme.onSurface, area.pressed ? 0.18 : 0)
            Behavior on color { ColorAnimation { duration: 120 } }
        }
    }
    Rectangle {
        objectName: "playButton"
        anchors.centerIn: parent
        width: 44
        height: 44
        radius: 22
        color: AppTheme.withOpacity(AppTheme.homeShadow, 0.5)
        ThemeIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 2
            name: "play_arrow"
            color: AppTheme.onSurface
            size: 32
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: AppTheme.clickCursor(true)
        onClicked: still.tapped()
    }
}
