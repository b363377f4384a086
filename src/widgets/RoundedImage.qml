import QtQuick

// A picture cut to a rounded rectangle (a circle when `radius` is half its side). `clip` only cuts
// to the bounding box, and the software scene graph (the render path without hardware OpenGL)
// has no shader effects, so the picture is painted through a rounded clip into a canvas: one
// extra pass when the picture arrives or the size changes, none per frame. The Image loads it
// (cache, decoded size, status) and is drawn itself only when the corners are square.
Item {
    id: root
    property alias source: picture.source
    property alias sourceSize: picture.sourceSize
    property alias fillMode: picture.fillMode
    property alias asynchronous: picture.asynchronous
    property alias cache: picture.cache
    readonly property alias status: picture.status
    readonly property alias image: picture
    property real radius: 0
    readonly property bool rounded: radius > 0
    readonly property string drawnSource: picture.status === Image.Ready ? picture.source.toString() : ""

    Image {
        id: picture
        anchors.fill: parent
        visible: !root.rounded
    }
    Canvas {
        id: canvas
        anchors.fill: parent
        visible: root.rounded && root.drawnSource !== ""
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: requestPaint()
        // When the canvas has to fetch its own copy of the picture, it paints again once it has it.
        onImageLoaded: requestPaint()
        Connections {
            target: root
            function onDrawnSourceChanged() { canvas.requestPaint() }
            function onRadiusChanged() { canvas.requestPaint() }
        }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const src = root.drawnSource
            const w = width, h = height
            if (!visible || src === "" || w <= 0 || h <= 0)
                return
            // Drawn from the Image's own decoded picture: nothing is fetched or decoded twice.
            const aw = Math.max(1, picture.implicitWidth), ah = Math.max(1, picture.implicitHeight)
            const fit = picture.fillMode === Image.PreserveAspectFit
            const stretch = picture.fillMode === Image.Stretch
            const s = fit ? Math.min(w / aw, h / ah) : Math.max(w / aw, h / ah)
            const dw = stretch ? w : aw * s, dh = stretch ? h : ah * s
            const r = Math.min(root.radius, w / 2, h / 2)
            ctx.beginPath()
            ctx.roundedRect(0, 0, w, h, r, r)
            ctx.clip()
            ctx.drawImage(picture, (w - dw) / 2, (h - dh) / 2, dw, dh)
        }
    }
}
