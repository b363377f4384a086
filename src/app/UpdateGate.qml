import QtQuick
import Tesmora

// What follows the splash: the forced update check, then the application root or, when a newer
// version is published, the blocking update page in a frame of its own. One way only.
Item {
    id: gateRoot
    objectName: "updateGate"
    UpdateGateState { id: gate }
    property alias gateState: gate

    Loader {
        anchors.fill: parent
        active: gate.showSpinner
        sourceComponent: ApplicationFrame {
            GateSpinner { anchors.fill: parent }
        }
    }
    Loader {
        objectName: "appRootLoader"
        anchors.fill: parent
        active: gate.showApp
        source: "qrc:/Tesmora/app/MyApp.qml"
    }
    Loader {
        anchors.fill: parent
        active: gate.showUpdateScreen
        sourceComponent: ApplicationFrame {
            UpdateRequiredScreen { anchors.fill: parent; pageState: gate.updateScreen }
        }
    }
}
