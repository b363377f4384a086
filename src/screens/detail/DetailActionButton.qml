import QtQuick
import Tesmora

// One of the page's action buttons (İZLE, FRAGMAN, İNDİR).
Rectangle {
    id: button
    property string label
    property string icon
    // İZLE and FRAGMAN are white buttons with dark text, İNDİR the violet one.
    property bool violet: false
    readonly property color foreground: violet ? AppTheme.onSecondary : AppTheme.background
    signal clicked()
    width: row.implicitWidth + 40
    height: 56
    radius: 12
    color: violet ? (area.containsMouse ? Qt.lighter(AppTheme.secondary, 1.1) : AppTheme.secondary)
                  : (area.containsMouse ? AppTheme.softText : AppTheme.onSurface)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        ThemeIcon { name: button.icon; color: button.foreground; size: 22; anchors.verticalCenter: parent.verticalCenter }
        Text { text: button.label; color: button.foreground; font.pixelSize: 16; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.clickCursor(true)
        onClicked: button.clicked()
    }
}
