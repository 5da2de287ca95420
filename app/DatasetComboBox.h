// The main frame's dataset combo box (toolbar control 103). The list model
// and its registration live with the UI hooks (platform/hooks/dataset_combo.h),
// where the model reaches them; these are the frame's names for them.
#pragma once

#include "platform/hooks/dataset_combo.h"

// The frame's combo box, or null when there is none.
inline DatasetComboBox* GetDatasetComboBox() { return quandor::hooks::dataset_combo(); }
// Registers the frame's combo box (not owned); null unregisters it.
inline void SetDatasetComboBox(DatasetComboBox* box) { quandor::hooks::set_dataset_combo(box); }
