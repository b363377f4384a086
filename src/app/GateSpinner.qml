import QtQuick
import QtQuick.Controls
import Tesmora

// The dark page with a centred accent spinner shown while a gate waits.
Rectangle {
    color: AppTheme.background
    BusyIndicator {
        anchors.centerIn: parent
        running: true
        palette.dark: AppTheme.primary
    }
}
