import QtQuick
import Tesmora

// The application root: the root state objects (created at first use) and the root frame with
// the auth gate as its first page.
Item {
    id: app
    objectName: "myApp"
    MyAppState { id: root }
    property alias appState: root
    property alias frame: frame

    ApplicationFrame {
        id: frame
        anchors.fill: parent
        home: "qrc:/Tesmora/app/AuthGate.qml"
        Component.onCompleted: root.attachNavigator(frame.navigator)
    }

    Component.onCompleted: if (Window.window) Window.window.title = root.title
}
