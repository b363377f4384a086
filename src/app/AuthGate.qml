import QtQuick
import Tesmora

// The first page of the root navigator: a spinner while the stored session is read. Its state
// then replaces this page with the home page (a stored signed-in user) or the login page under
// its warm-up layer, both from the route table.
Item {
    id: gate
    objectName: "authGate"
    AuthGateState { id: authState }

    Loader {
        anchors.fill: parent
        active: authState.showSpinner
        sourceComponent: GateSpinner {}
    }
}
