import QtQuick
import Tesmora

// The first page of the root navigator: the home page for a stored signed-in user, otherwise the
// login page under its warm-up layer.
Item {
    id: gate
    objectName: "authGate"
    AuthGateState { id: authState }

    Loader {
        anchors.fill: parent
        active: authState.loading
        sourceComponent: GateSpinner {}
    }
    Loader {
        anchors.fill: parent
        active: !authState.loading && authState.authenticated
        sourceComponent: HomeScreen { pageState: HomeScreenState {} }
    }
    Loader {
        anchors.fill: parent
        active: !authState.loading && !authState.authenticated
        source: "qrc:/Tesmora/app/LoginWithShaderWarmup.qml"
    }
}
