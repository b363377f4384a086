import QtQuick
import Tesmora

// Gives `target` the desktop click cursor: the hand while it is enabled, the arrow while it is
// disabled. It lies over the target as its sibling (a disabled target gets no hover itself) and
// takes no clicks. Not for a target inside a Column, Row or other positioner: it would be laid
// out as one more element there. (The theme's buttons have the cursor of their own.)
//   Button { id: signIn } ClickCursorArea { target: signIn }
MouseArea {
    required property Item target
    parent: target.parent
    x: target.x
    y: target.y
    z: target.z + 1
    width: target.width
    height: target.height
    acceptedButtons: Qt.NoButton
    hoverEnabled: true
    cursorShape: AppTheme.clickCursor(target.enabled)
}
