import QtQuick
import Tesmora

// An icon of the Material Icons font by its name ("play_arrow", "favorite", "download", ...),
// `size` pixels square, in `color`. Every icon of the app is drawn through this item.
Text {
    id: icon
    property string name
    property real size: AppTheme.iconSize
    color: AppTheme.iconColor
    width: size
    height: size
    text: AppTheme.icon(name)
    textFormat: Text.PlainText
    font.family: AppTheme.iconFont
    font.pixelSize: size
    font.weight: Font.Normal
    font.letterSpacing: 0
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
