import QtQuick
import Tesmora

// The drawing of a SnackBarHost: a strip at the bottom (or, floating, a rounded card inset by the
// bar's margin); only the bar takes input. Plain Quick items only: every frame (the splash's too)
// has one, and Quick Controls cost start-up time. The icon is loaded only when a bar has one.
Item {
    id: view
    required property SnackBarHost host
    anchors.fill: parent

    // Made when the first bar shows, then kept: its texts and icon would load the font database
    // and the shapes module, which the first frame of every window (the splash's too) does not need.
    Loader {
        id: barLoader
        anchors.fill: parent
        function make() {
            if (view.host.shown && !item)
                setSource("SnackBarStrip.qml", { host: view.host })
        }
        Connections {
            target: view.host
            function onChanged() { barLoader.make() }
        }
        Component.onCompleted: make()
    }
}
