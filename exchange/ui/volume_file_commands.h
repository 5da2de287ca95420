// The volume-file commands of the File menu: open volume files (32775),
// save the current dataset (32777), save it under a new name (32855) and
// delete the current dataset (32819). They ask the user (the file dialogs
// through the installed VolumeFileUi, model/volume_io.h; the delete
// question in a message box) and leave the work to the volume-file engine
// (LoadVolumeFile, SaveDatasetVolume), whose statuses they return.
// User-interface thread only.
#pragma once

// Saves the current dataset to its own volume file (32777). A dataset
// without one, or whose file holds another object than one of its name or
// is another dataset's of the workspace too, is saved as Save As saves it,
// the dialog proposing a free file after its name (FreeVolumeFileName):
// nothing is written over another dataset's data. The code of
// SaveDatasetVolume, or kStatusCancelled.
int OnSaveDataset(int* status);
// The file-dialog commands: the code of SaveDatasetVolume or LoadVolumeFile,
// or kStatusCancelled when the dialog is cancelled. A file chosen to save
// in that another dataset of the workspace lives in is refused, naming
// that dataset (kStatusVolumeFileOfAnother), and left as it was.
int OnSaveDatasetAs(int* status);
int OnOpenVolumeFile(int* status);
// Asks before deleting the current dataset (status kStatusVolumeDeleting
// shown first); always 1 (no status code).
int OnDeleteDataset();
