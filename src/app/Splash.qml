import QtQuick
import Tesmora

// The splash: a plain dark surface in its own frame until the window has been shown, then, once,
// the view that follows it.
Item {
    id: splash

    SplashThenApp { id: state }

    Loader {
        anchors.fill: parent
        active: !state.ready
        sourceComponent: ApplicationFrame {
            Rectangle { anchors.fill: parent; color: AppTheme.background }
        }
    }

    Loader {
        anchors.fill: parent
        active: state.ready
        source: state.nextView
    }
}
