// The variogram models a workspace keeps: for a point dataset and one of
// its value fields, the model's one line of text (the notation of
// gridding/interp, "0.05; sph 0.8 300 150 30 45 0 0"). The model layer keeps
// the text as given; the gridding engine reads and checks it where it is
// used. A dataset's models go when the dataset is freed; the workspace file
// writes and reads them with the dataset.
//
// User-interface thread only (the model is global).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Dataset;

// Keeps `text` as the model of `field` (compared in any letter case) of
// `dataset`, replacing one kept before; an empty text forgets it.
void VMset_variogram_model(const Dataset* dataset, const std::string& field, const std::string& text);
// The model kept for the field, empty when none.
std::string VMvariogram_model(const Dataset* dataset, const std::string& field);
// Every model kept for the dataset as (field, text), in the order they were
// first kept.
std::vector<std::pair<std::string, std::string>> VMvariogram_models(const Dataset* dataset);
// Forgets the dataset's models (done when the dataset is freed).
void VMforget_variogram_models(const Dataset* dataset);
