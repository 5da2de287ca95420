// Shader records: named colour tables with lighting, and their colour ramps.
//
// A shader holds an ascending list of level values, each with a colour and a
// label, a colour below the first level and one at or above the last, a blend
// colour, a colouring mode and eleven lighting values. Displays colour their
// vertices through the precomputed ramp `help`: entry 0 serves values below
// level 0, entry k (1 <= k <= n-1) the band [level k-1, level k), entry n the
// values at or above level n-1; the colour of v in an entry is
// v * slope + intercept per component.
//
// `DefaultShader` is one static record that heads the shader list and is never
// freed; user shaders follow it through `next`/`prev`. `ActiveShader` is the
// shader that new displays receive; it is never null.
//
// Records are plain structs owning five malloc'ed blocks (name, labels, level
// values, colours, ramp) so that files and the workspace can fill them field by
// field. User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// Bits of Shader::flags.
enum ShaderFlags : std::uint32_t {
  kShaderModeMask = 0x0F,   // colouring mode 0..6
  kShaderNormals = 0x10,    // shade with per-vertex normals
  kShaderValues = 0x20,     // colour the display by field value
  kShaderEdited = 0x40,     // the ramp is stale
  kShaderChanged = 0x80,    // displays using the shader must be redrawn
  kShaderDeleted = 0x100,   // removed from the list, waiting to be purged
};

// Colouring modes (Shader::flags & kShaderModeMask).
enum ShaderMode : int {
  kShaderModeNone = 0,        // constant bands (no colouring chosen)
  kShaderModeObject = 1,      // object colour only
  kShaderModeBands = 2,       // bands of constant colour
  kShaderModeToBlend = 3,     // each band blends from its level colour to the blend colour
  kShaderModeFromBlend = 4,   // from the blend colour to the next level colour
  kShaderModeSmooth = 5,      // level colour to level colour
  kShaderModeLines = 6,       // lines at the levels only
};

inline constexpr int kShaderLabelSize = 20;  // label buffers, terminator included
// The status of an operation that needs a user shader when the list holds
// only the default one (saving a colour table, the shader commands, a
// legend).
inline constexpr int kStatusNoUserShader = 28124;

struct ColorRampEntry {
  float intercept[3];
  float slope[3];
  float start_color[3];
  float end_color[3];
};
static_assert(sizeof(ColorRampEntry) == 48);

// The 11 lighting floats; files copy them as one 44-byte block.
struct ShaderLighting {
  float ambient;
  float diffuse;
  float highlight;
  float highlight_color[3];
  float gloss;
  float alpha;
  float object_color[3];
};
static_assert(sizeof(ShaderLighting) == 44);

struct Shader {
  char* name;
  std::uint32_t flags;
  ShaderLighting lighting;
  std::int32_t nlevels;
  char (*label)[kShaderLabelSize];  // nlevels labels
  float* level;                     // nlevels values, ascending
  float (*color)[3];                // nlevels RGB colours
  float below_color[3];
  char below_label[kShaderLabelSize];
  float above_color[3];
  char above_label[kShaderLabelSize];
  float blend_color[3];
  ColorRampEntry* help;  // nlevels + 1 entries
  Shader* copy_of;       // in a working copy: the list shader it copies
  Shader* next;
  Shader* prev;
};

// The built-in shader heading the shader list.
extern Shader DefaultShader;
// The shader given to new displays; never null.
extern Shader* ActiveShader;

inline int ShaderMode(const Shader* s) { return static_cast<int>(s->flags & kShaderModeMask); }

void ResetActiveShader();
Shader** GetActiveShader(Shader** out);
Shader* SetActiveShader(Shader* shader);
Shader** GetShaderList(Shader** out);

// New heap copy of `source` (null: DefaultShader) with edited, changed and
// deleted cleared and the links null. 28433, or 28094 with nothing allocated.
int DuplicateShader(Shader** out, const Shader* source);
// Frees a user shader and its blocks (never DefaultShader). When it was the
// active shader the first live user shader of the list, else DefaultShader,
// becomes active. Does not unlink. Always 28433.
int FreeShader(Shader* shader);
// Reallocates labels, levels, colours and ramp for `count` levels keeping
// their leading contents; new entries are the caller's to fill. 28433, or
// 28094 (shader unchanged) when memory runs out or the count is negative.
int ResizeShaderLevels(Shader* shader, int count);
// Rebuilds the ramp when the edited flag is set, then clears it.
void BuildShaderRamp(Shader* shader);
// Colour of `value`: the object colour in mode 1, else through the ramp.
void ShaderColorOfValue(const Shader* shader, float value, float rgb[3]);
// Colour through the active shader's ramp whatever its mode; returns the
// index of the last level not above the value, -1 below the first.
int ActiveShaderColorOfValue(float rgb[3], float value);
// Maps the levels linearly onto [a, b].
void RescaleShaderLevels(Shader* shader, float a, float b, int keep_labels);
// Cuts the levels to [a, b] and adds end levels at a and b.
void ClipShaderLevels(Shader* shader, float a, float b, int keep_labels);
// Copies every field but the links into an existing shader. On running out
// of memory the destination keeps its own contents.
void CopyShader(const Shader* source, Shader* destination);
// Writes the shader as text.
void DumpShader(std::FILE* stream, const Shader* shader);
