import QtQuick
import Tesmora

// What follows the splash: the forced update check, then the application root or, when a newer
// version is published, the blocking update page in a frame of its own. One way only.
Item {
    id: gate
    objectName: "updateGate"
    UpdateGateState { id: state }
    property alias gateState: state

    Loader {
        anchors.fill: parent
        active: state.checking
        sourceComponent: ApplicationFrame {
            GateSpinner { anchors.fill: parent }
        }
    }
    Loader {
        objectName: "appRootLoader"
        anchors.fill: parent
        active: !state.checking && !state.updateRequired
        source: "qrc:/Tesmora/app/MyApp.qml"
    }
    Loader {
        anchors.fill: parent
        active: !state.checking && state.updateRequired
        sourceComponent: ApplicationFrame {
            UpdateRequiredScreen { anchors.fill: parent; pageState: state.updateScreen }
        }
    }
}
