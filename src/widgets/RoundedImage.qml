import QtQuick
import Tesmora

// A picture cut to a rounded rectangle (a circle when `radius` is half its side). `clip` only cuts
// to the bounding box, and the software scene graph (the render path without hardware OpenGL)
// has no shader effects, so the image provider "rounded" (NetworkImages.rounded) delivers the
// picture already cut, decoded at the pixels this item covers on its screen: one picture of the
// drawn size, drawn as a plain image on every render path. Its `sourceSize` serves only square
// corners, where the picture is a plain Image of the address.
Item {
    id: root
    property url source
    property size sourceSize: Qt.size(0, 0)
    property int fillMode: Image.Stretch
    property alias asynchronous: picture.asynchronous
    property alias cache: picture.cache
    readonly property alias status: picture.status
    readonly property alias image: picture
    property real radius: 0
    readonly property bool rounded: radius > 0
    // Under the player's page a hidden picture is given back, and it comes again from the disk
    // cache once its place shows (NetworkImages.coveredReleased). The parent's visibility counts,
    // as this item's own may follow the picture's status.
    readonly property bool held: parent ? parent.visible || !NetworkImages.coveredReleased : false
    // Device pixels the item covers.
    readonly property size pixels: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                           Math.ceil(height * Screen.devicePixelRatio))

    Image {
        id: picture
        anchors.fill: parent
        // Rounded: the picture has the item's shape already, and its own pixels (it may have
        // fewer than the item covers when its source has fewer). Its size is in the address: a
        // set sourceSize would make Qt take a provider's picture as one of the screen's scale.
        fillMode: root.rounded ? Image.Stretch : root.fillMode
        sourceSize: root.rounded ? undefined : root.sourceSize
        source: !root.held ? ""
                : !root.rounded ? root.source
                : NetworkImages.rounded(root.source, root.pixels, root.radius * Screen.devicePixelRatio,
                                        root.fillMode)
    }
}
