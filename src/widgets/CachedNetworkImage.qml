import QtQuick
import QtQuick.Controls
import Tesmora

// A network picture through the engine's caching network access (see NetworkImages): the dark
// box with a small spinner while it loads, the dark box with an error icon when it fails or when
// the address is not a web address.
Item {
    id: root
    property string url
    // The decoded size for square corners; with a radius the picture is decoded at the size it
    // covers (RoundedImage).
    property size sourceSize: Qt.size(0, 0)
    property int fillMode: Image.PreserveAspectCrop
    // The corner radius the picture, its placeholder and its error box are cut to.
    property real radius: 0
    readonly property url safeSource: NetworkImages.safe(url)
    readonly property int status: safeSource.toString() === "" ? Image.Error : image.status
    // The decoded picture itself (its implicit size is the size it was decoded at).
    readonly property Image image: image.image

    Rectangle {
        anchors.fill: parent
        visible: root.status !== Image.Ready
        color: AppTheme.surface
        radius: root.radius
    }
    RoundedImage {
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
        radius: root.radius
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: root.status === Image.Loading
        running: visible
        palette.dark: AppTheme.primary
    }
    ThemeIcon {
        objectName: "imageError"
        anchors.centerIn: parent
        visible: root.status === Image.Error
        name: "broken_image"
        color: AppTheme.primary
        size: 28
    }
}
