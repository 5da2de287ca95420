// OpenGL material and matrix helpers shared by the graphics cache and the
// view object.
//
// Matrices are 16 floats, row-major (element 4r + c). A material is 8
// floats: ambient level, diffuse level, highlight strength, highlight colour
// red, green, blue, gloss, transparency (0 opaque).
#pragma once

namespace quandor::views {

// The OpenGL state that SetLightsAndMaterial applies, worked out from a
// material without touching OpenGL.
struct MaterialState {
  float light_ambient[4];
  float light_diffuse[4];
  float material_ambient[4];
  float material_diffuse[4];
  float material_specular[4];
  float shininess;
};

MaterialState compute_material_state(const float material[8]);

}  // namespace quandor::views

// Sets light 0 and the front-and-back material from `material` in the current
// OpenGL context, then lets the material's ambient and diffuse colours track
// the current colour (colour material on): they are the current colour at
// once, and every colour sent after, also one equal to the current colour.
void SetLightsAndMaterial(const float* material);

// destination = transpose of source (row-major <-> OpenGL column-major).
// The two may be the same array.
void TransposeMatrix4(float* destination, const float* source);
// The same transpose with the source first.
void TransposeMatrix4To(const float* source, float* destination);

// destination = B x A (row-major). The destination may be A or B.
void ConcatMatrix4(float* destination, const float* a, const float* b);
