import QtQuick
import QtQuick.Controls.Basic

// The dark page with a centred accent spinner shown while a gate waits.
Rectangle {
    color: "#0F0F23"
    BusyIndicator {
        anchors.centerIn: parent
        running: true
        palette.dark: "#6366F1"
    }
}
