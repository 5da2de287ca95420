// Connects the shader dialogs of shading/ to the frame's services: window
// placements, the Precision preference, redrawing every view, and the
// colour chooser behind the swatches of the preferences dialog.
#pragma once

void InstallShaderDialogServices();
