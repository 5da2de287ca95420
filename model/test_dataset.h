// The formula-generated test dataset: a small curvilinear grid bent into a
// quarter annulus with a wavy z, carrying the six index and coordinate fields,
// three formula fields and one symbolic field.
#pragma once

struct Dataset;

// Command body: creates the workspace "default.qux" when none exists, builds
// the dataset, makes it current and refits the world box. kStatusSuccess, or
// the failure of VMbuild_test_dataset or of creating the workspace
// (kStatusNoMemory), shown in the status bar and returned.
int VMmake_test_dataset(int a, int b, int c);
// Builds the dataset with dims a (fast k), b (j), c (slow i); every dimension
// must be at least 2. kStatusSuccess; kStatusNoMemory; kStatusBadArgument
// for a dimension below 2 and for every other failed step (also without a
// workspace).
int VMbuild_test_dataset(Dataset** out, int a, int b, int c);
