// Document commands on the current dataset: resetting its placement
// matrix (32838), deriving it from the working units (32839), and the
// probe command (32809 mode 0: the probe dialog with its three temporary
// displays; 32831 and 32901 mode 1: the modeless gridding window).
#pragma once

// Command ids.
inline constexpr int kCmdProbeDataset = 32809;
inline constexpr int kCmdGriddingWindow = 32831;
inline constexpr int kCmdResetDatasetTransform = 32838;
inline constexpr int kCmdTransformFromWorkingUnits = 32839;
inline constexpr int kCmdGriddingWindow2 = 32901;

// Both return 1 in every case.
int OnResetDatasetTransform();
int OnTransformFromWorkingUnits();
// Mode 0: probe dialog; mode 1: gridding window. The status of the last
// run stays readable through LastProbeStatus.
void OnProbeDataset(int mode);
int LastProbeStatus();

// Where OnTransformFromWorkingUnits takes the working-to-storage matrix
// from (VMworking_to_storage_matrix unless replaced; tests replace it to
// make the parse fail).
using WorkingMatrixBuilder = int (*)(float* matrix, const char* design_file, int* code);
WorkingMatrixBuilder& WorkingMatrixSource();
