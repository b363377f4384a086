import QtQuick
import Tesmora

// The first page of the root navigator: the home page for a stored signed-in user, otherwise the
// login page under its warm-up layer.
Item {
    id: gate
    objectName: "authGate"
    AuthGateState { id: state }

    Loader {
        anchors.fill: parent
        active: state.loading
        sourceComponent: GateSpinner {}
    }
    Loader {
        anchors.fill: parent
        active: !state.loading && state.authenticated
        sourceComponent: HomeScreen { pageState: HomeScreenState {} }
    }
    Loader {
        anchors.fill: parent
        active: !state.loading && !state.authenticated
        source: "qrc:/Tesmora/app/LoginWithShaderWarmup.qml"
    }
}
