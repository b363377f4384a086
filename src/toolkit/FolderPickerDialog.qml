import QtQuick
import QtQuick.Dialogs

// The folder dialog behind FolderPicker: in Turkish, opening in the folder proposed (when one is
// given), the main window stays usable.
FolderDialog {
    id: dialog
    objectName: "folderPickerDialog"
    property QtObject sink
    modality: Qt.NonModal
    acceptLabel: "Seç"
    rejectLabel: "İptal"
    onAccepted: if (sink) sink.finish(selectedFolder)
    onRejected: if (sink) sink.finish("")
}
