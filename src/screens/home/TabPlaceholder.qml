import QtQuick
import Tesmora

// The page of a tab whose screen is not built yet: its name.
Item {
    id: placeholder
    property string name
    objectName: "tabPlaceholder"
    Text {
        objectName: "tabPlaceholderName"
        anchors.centerIn: parent
        text: placeholder.name
        color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
        font.pixelSize: 24
        font.weight: Font.DemiBold
    }
}
