import QtQuick
import QtQuick.Shapes
import Tesmora

// A few line icons drawn on a 24 x 24 grid and scaled to `size`:
//   "warning" (triangle with "!"), "error" (circle with "!"), "download" (arrow into a tray),
//   "systemUpdate" (a device with a downward arrow).
Item {
    id: icon
    property string name
    property color color: AppTheme.iconColor
    property real size: AppTheme.iconSize
    implicitWidth: size
    implicitHeight: size

    Shape {
        id: shape
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        // Drawn into a texture at the shown size (not at 24 x 24), with multisampled edges.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
        layer.textureSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))

        // The outline (filled shapes) and the strokes (lines) of the icon named.
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: icon.color
            fillRule: ShapePath.OddEvenFill
            PathSvg {
                path: icon.name === "warning"
                      ? "M12 2 L23 21 L1 21 Z M12 6 L3.9 19 L20.1 19 Z M11 10 L13 10 L13 15 L11 15 Z M11 16.5 L13 16.5 L13 18.5 L11 18.5 Z"
                      : icon.name === "error"
                      ? "M12 2 A10 10 0 1 1 11.99 2 Z M12 4 A8 8 0 1 0 12.01 4 Z M11 7 L13 7 L13 13 L11 13 Z M11 15 L13 15 L13 17 L11 17 Z"
                      : icon.name === "download"
                      ? "M11 3 L13 3 L13 13.2 L16.6 9.6 L18 11 L12 17 L6 11 L7.4 9.6 L11 13.2 Z M4 19 L20 19 L20 21 L4 21 Z"
                      : icon.name === "systemUpdate"
                      ? "M7 1 L17 1 A2 2 0 0 1 19 3 L19 21 A2 2 0 0 1 17 23 L7 23 A2 2 0 0 1 5 21 L5 3 A2 2 0 0 1 7 1 Z M7 5 L7 19 L17 19 L17 5 Z M11 7 L13 7 L13 12.5 L15.3 10.2 L16.7 11.6 L12 16.3 L7.3 11.6 L8.7 10.2 L11 12.5 Z"
                      : ""
            }
        }
    }
}
