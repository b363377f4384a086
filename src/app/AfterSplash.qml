import QtQuick
import Tesmora

// What the splash hands over to. The update gate takes this place; until then the dark surface
// stays.
Rectangle {
    objectName: "afterSplash"
    color: AppTheme.background
}
