import QtQuick

// The main window. It starts hidden: the window manager prepares it and the splash shows it.
// Start-up mounts the root view by setting `rootView`.
Window {
    id: window
    property url rootView
    visible: false

    Loader {
        anchors.fill: parent
        source: window.rootView
    }
}
