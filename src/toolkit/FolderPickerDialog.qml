import QtQuick
import QtQuick.Dialogs

// The folder dialog behind FolderPicker: no starting folder, the main window stays usable.
FolderDialog {
    id: dialog
    objectName: "folderPickerDialog"
    property QtObject sink
    modality: Qt.NonModal
    onAccepted: if (sink) sink.finish(selectedFolder)
    onRejected: if (sink) sink.finish("")
}
