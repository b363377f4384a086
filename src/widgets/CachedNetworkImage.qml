import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// A network picture through the engine's caching network access (see NetworkImages): the dark
// box with a small spinner while it loads, the dark box with an error icon when it fails or when
// the address is not a web address.
Item {
    id: root
    property string url
    property size sourceSize: Qt.size(0, 0)
    property int fillMode: Image.PreserveAspectCrop
    readonly property url safeSource: NetworkImages.safe(url)
    readonly property int status: safeSource.toString() === "" ? Image.Error : image.status
    readonly property alias image: image

    Rectangle {
        anchors.fill: parent
        visible: root.status !== Image.Ready
        color: AppTheme.surface
    }
    Image {
        id: image
        objectName: "networkImage"
        anchors.fill: parent
        source: root.safeSource
        asynchronous: true
        cache: true
        fillMode: root.fillMode
        // Qt decodes a web picture at sourceSize in pixels, whatever the screen's scale: ask for
        // the pixels the size covers on this screen, or a scaled screen shows it blurred.
        sourceSize: root.sourceSize.width > 0 && root.sourceSize.height > 0
            ? Qt.size(Math.ceil(root.sourceSize.width * Screen.devicePixelRatio),
                      Math.ceil(root.sourceSize.height * Screen.devicePixelRatio))
            : root.sourceSize
        visible: status === Image.Ready
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: root.status === Image.Loading
        running: visible
        palette.dark: AppTheme.primary
    }
    Text {
        objectName: "imageError"
        anchors.centerIn: parent
        visible: root.status === Image.Error
        text: "\u26A0"
        color: AppTheme.primary
        font.pixelSize: 28
    }
}
