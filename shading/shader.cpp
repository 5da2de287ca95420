/*
 * Keeps the shader records: a static default one that is always there and heap-allocated ones that
 * copy, resize, rescale, clip and free operations work on. Editing changes levels, colours or
 * mode, sets the edited flag and then has the ramp rebuilt; a lookup bisects the levels to a band
 * and evaluates that band's linear entry. The record's arrays and the ramp must therefore stay in
 * step, the ramp with one entry more than there are levels. The list head and the active pointer
 * are globals shared by these functions, and linking records into the list is left to the callers.
 */
#include "shading/shader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/status_codes.h"

namespace {

// The built-in tables below all have this length and nlevels is set from it.
constexpr int kDefaultLevels = 11;

// The built-in data is not const because the record points to it through the same plain pointers
// as to heap blocks.
char g_default_name[] = " ";
float g_default_levels[kDefaultLevels] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                          0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
float g_default_colors[kDefaultLevels][3] = {
    {1, 0, 0}, {1, 0.5f, 0}, {1, 1, 0}, {0.5f, 1, 0}, {0, 1, 0}, {0, 1, 0.5f},
    {0, 1, 1}, {0, 0.5f, 1}, {0, 0, 1}, {0.5f, 0, 1}, {1, 0, 1}};
char g_default_labels[kDefaultLevels][kShaderLabelSize] = {" ", " ", " ", " ", " ", " ",
                                                           " ", " ", " ", " ", " "};
// One entry below the first level, ten bands between the eleven levels and one above the last:
// twelve in all.
ColorRampEntry g_default_ramp[kDefaultLevels + 1];

// Ramp entry `band` + 1 for the band from level `band` to `band` + 1 in `mode`.
void build_band(const Shader* s, int band, int mode, ColorRampEntry& e) {
  // Reads level and colour at band and band + 1, so band + 1 must be a valid level index.
  const float lo = s->level[band];
  const float hi = s->level[band + 1];
  for (int c = 0; c < 3; ++c) {
    // Each component is solved by itself, so one component can stay flat while another slopes.
    const float a = s->color[band][c];
    const float b = s->color[band + 1][c];
    const float blend = s->blend_color[c];
    float slope = 0.0f;
    float intercept = a;
    // A negative component is a shader-driven colour word and never
    // interpolated; an empty band (equal levels) has no slope either.
    if (!(a < 0.0f) && hi != lo) {
      // Each blending case fixes the colour at lo and at hi; the slope is their difference over
      // the width, and the intercept makes the line pass through the start colour at lo. In smooth
      // mode, green 0.5 at level 0.1 and 1 at level 0.2 give slope 5 and intercept 0, so 0.15 gets
      // 0.75.
      switch (mode) {
        case kShaderModeToBlend:
          slope = (blend - a) / (hi - lo);
          intercept = a - slope * lo;
          break;
        case kShaderModeFromBlend:
          slope = (b - blend) / (hi - lo);
          intercept = blend - slope * lo;
          break;
        case kShaderModeSmooth:
          slope = (b - a) / (hi - lo);
          intercept = a - slope * lo;
          break;
        default:  // modes 0, 1, 2, 6 and the undefined 7..15: constant bands
          break;
      }
    }
    e.slope[c] = slope;
    e.intercept[c] = intercept;
    // The end colours come from the line itself, so they agree with what a lookup gives at the
    // band's two limits.
    e.start_color[c] = lo * slope + intercept;
    e.end_color[c] = hi * slope + intercept;
  }
}

// Fills nlevels + 1 entries whatever the edited flag says, and leaves that flag alone. The mode is
// a parameter so that the default shader can get a ramp that differs from its own mode.
void build_ramp(Shader* s, int mode) {
  const int n = std::max(0, s->nlevels);
  ColorRampEntry& first = s->help[0];
  for (int c = 0; c < 3; ++c) {
    first.intercept[c] = first.start_color[c] = first.end_color[c] = s->below_color[c];
    first.slope[c] = 0.0f;
  }
  for (int i = 0; i + 1 < n; ++i) build_band(s, i, mode, s->help[i + 1]);
  // With no levels this is the same entry as the first, and the above colour, written last, is the
  // one that stays.
  ColorRampEntry& last = s->help[n];
  for (int c = 0; c < 3; ++c) {
    last.intercept[c] = last.start_color[c] = last.end_color[c] = s->above_color[c];
    last.slope[c] = 0.0f;
  }
}

// The record is returned by value, which is harmless because its pointers refer to static arrays
// and not to anything inside it.
Shader make_default_shader() {
  Shader s{};
  s.name = g_default_name;
  s.flags = kShaderModeObject;
  s.lighting = {0.25f, 0.75f, 0.25f, {1, 1, 1}, 1.0f, 0.0f, {0.7f, 1.0f, 0.7f}};
  s.nlevels = kDefaultLevels;
  s.label = g_default_labels;
  s.level = g_default_levels;
  s.color = g_default_colors;
  for (int c = 0; c < 3; ++c) {
    s.below_color[c] = 0.5f;
    s.above_color[c] = 0.5f;
    s.blend_color[c] = 0.0f;
  }
  std::strcpy(s.below_label, " ");
  std::strcpy(s.above_label, " ");
  s.help = g_default_ramp;
  // The built-in ramp runs level colour to level colour.
  build_ramp(&s, kShaderModeSmooth);
  return s;
}

// Bisection over the level values: index of the last level <= v, -1 below
// the first (a NaN never compares >= and so lands below).
int band_of_value(const Shader* s, float v) {
  // The search keeps level[lo] <= v < level[hi], with -1 and n as imaginary ends that are never
  // read. For 0.35 in the default levels the pair goes (-1, 11), (-1, 5), (2, 5), (3, 5), (3, 4)
  // and the answer is 3. The levels must ascend; of equal levels the last one wins.
  int lo = -1;
  int hi = std::max(0, s->nlevels);
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (v >= s->level[mid])
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// A flat component is its intercept, so that a value that is not a number
// still gets the colour of the band it falls in.
void color_from_entry(const ColorRampEntry& e, float v, float rgb[3]) {
  // The test also covers an infinite value, since infinity times a zero slope is not a number.
  for (int c = 0; c < 3; ++c) rgb[c] = e.slope[c] == 0.0f ? e.intercept[c] : v * e.slope[c] + e.intercept[c];
}

// malloc that never returns null for a size of 0, so that an empty block is
// told apart from an allocation failure.
void* alloc_block(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

// Null text becomes an empty string, so a null result means only that memory ran out.
char* duplicate_text(const char* text) {
  const char* t = text ? text : "";
  const std::size_t n = std::strlen(t) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, t, n);
  return copy;
}

// The four level-sized blocks of a shader, allocated together or not at all.
struct LevelBlocks {
  float* level = nullptr;
  float (*color)[3] = nullptr;
  char (*label)[kShaderLabelSize] = nullptr;
  ColorRampEntry* help = nullptr;

  // The level values, colours and ramp start uninitialised, while the labels are zeroed and so
  // read as empty strings. The ramp gets count + 1 entries.
  bool allocate(int n) {
    const auto count = static_cast<std::size_t>(n);
    level = static_cast<float*>(alloc_block(count * sizeof(float)));
    color = static_cast<float(*)[3]>(alloc_block(count * sizeof(float[3])));
    label = static_cast<char(*)[kShaderLabelSize]>(std::calloc(count ? count : 1, kShaderLabelSize));
    help = static_cast<ColorRampEntry*>(alloc_block((count + 1) * sizeof(ColorRampEntry)));
    if (level && color && label && help) return true;
    release();
    return false;
  }
  // Clearing the pointers makes a second call harmless, which callers rely on when allocate has
  // already released everything.
  void release() {
    std::free(level);
    std::free(color);
    std::free(label);
    std::free(help);
    level = nullptr;
    color = nullptr;
    label = nullptr;
    help = nullptr;
  }
};

// Copies a label of at most 19 characters (the source need not be terminated).
void copy_label(char* dest, const char* src) {
  // Stops at the terminator or after 19 characters, so the 20th byte of the source is not read; a
  // 25-character text keeps its first 19.
  std::size_t n = 0;
  while (n < kShaderLabelSize - 1 && src[n]) ++n;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

}  // namespace

// Filled during static initialisation, so an initialiser in another source file may run earlier
// and find the record still zeroed.
Shader DefaultShader = make_default_shader();
// An address constant, so this pointer is valid even before the record it points to is filled.
Shader* ActiveShader = &DefaultShader;

void ResetActiveShader() { ActiveShader = &DefaultShader; }

Shader** GetActiveShader(Shader** out) {
  *out = ActiveShader;
  return out;
}

// Null selects the default shader, which keeps the active pointer from becoming null. Whether the
// shader is in the list is not checked.
Shader* SetActiveShader(Shader* shader) {
  ActiveShader = shader ? shader : &DefaultShader;
  return ActiveShader;
}

Shader** GetShaderList(Shader** out) {
  *out = &DefaultShader;
  return out;
}

int DuplicateShader(Shader** out, const Shader* source) {
  *out = nullptr;
  const Shader* src = source ? source : &DefaultShader;
  const int n = std::max(0, src->nlevels);
  auto* copy = static_cast<Shader*>(std::malloc(sizeof(Shader)));
  if (!copy) return kStatusNoMemory;
  LevelBlocks blocks;
  char* name = nullptr;
  // The name is allocated only if the level blocks were, so at this point a failure leaves nothing
  // but the blocks and the bare record to free.
  if (!blocks.allocate(n) || !(name = duplicate_text(src->name))) {
    blocks.release();
    std::free(copy);
    return kStatusNoMemory;
  }
  *copy = *src;
  copy->nlevels = n;
  const auto count = static_cast<std::size_t>(n);
  if (n) {
    std::memcpy(blocks.level, src->level, count * sizeof(float));
    std::memcpy(blocks.color, src->color, count * sizeof(float[3]));
    std::memcpy(blocks.label, src->label, count * kShaderLabelSize);
  }
  // The structure assignment above copied the source's pointers; they are replaced below, after
  // the contents have been copied into the new blocks. The ramp is copied even for zero levels, as
  // it still has one entry.
  std::memcpy(blocks.help, src->help, (count + 1) * sizeof(ColorRampEntry));
  copy->name = name;
  copy->level = blocks.level;
  copy->color = blocks.color;
  copy->label = blocks.label;
  copy->help = blocks.help;
  copy->flags &= ~static_cast<std::uint32_t>(kShaderEdited | kShaderChanged | kShaderDeleted);
  // The copy belongs to no list until the caller links it.
  copy->copy_of = nullptr;
  copy->next = nullptr;
  copy->prev = nullptr;
  *out = copy;
  return kStatusSuccess;
}

int FreeShader(Shader* shader) {
  if (!shader) return kStatusSuccess;
  // The hand-over must come before the blocks are freed, because the search may walk through this
  // very record while it is still linked. Every record in the list must still be valid here.
  if (shader == ActiveShader) {
    Shader* next_active = &DefaultShader;
    for (Shader* s = DefaultShader.next; s; s = s->next) {
      if (s != shader && !(s->flags & kShaderDeleted)) {
        next_active = s;
        break;
      }
    }
    ActiveShader = next_active;
  }
  if (shader == &DefaultShader) return kStatusSuccess;
  std::free(shader->name);
  std::free(shader->level);
  std::free(shader->color);
  std::free(shader->label);
  std::free(shader->help);
  std::free(shader);
  return kStatusSuccess;
}

int ResizeShaderLevels(Shader* shader, int count) {
  if (!shader || count < 0) return kStatusBadArgument;
  // An unchanged count succeeds for the default shader too, as nothing has to be reallocated.
  if (count == shader->nlevels) return kStatusSuccess;
  if (shader == &DefaultShader) return kStatusBadArgument;  // its blocks are static
  // A count of 0 asks for one byte, because realloc with size 0 may free the block and return
  // null, which would look like a failure.
  const auto m = static_cast<std::size_t>(count);
  // Reallocate each block; a failure leaves the shader's blocks valid, with
  // those already grown simply larger than nlevels needs.
  void* level = std::realloc(shader->level, m ? m * sizeof(float) : 1);
  if (!level) return kStatusNoMemory;
  // Stored at once, since realloc may have moved the data and freed the old block; a later failure
  // must not leave the shader with the old address.
  shader->level = static_cast<float*>(level);
  void* color = std::realloc(shader->color, m ? m * sizeof(float[3]) : 1);
  if (!color) return kStatusNoMemory;
  shader->color = static_cast<float(*)[3]>(color);
  void* label = std::realloc(shader->label, m ? m * kShaderLabelSize : 1);
  if (!label) return kStatusNoMemory;
  shader->label = static_cast<char(*)[kShaderLabelSize]>(label);
  void* help = std::realloc(shader->help, (m + 1) * sizeof(ColorRampEntry));
  if (!help) return kStatusNoMemory;
  shader->help = static_cast<ColorRampEntry*>(help);
  // The edited flag is not set here: after filling new levels and colours the caller must set it
  // and call BuildShaderRamp before any lookup.
  shader->nlevels = count;
  return kStatusSuccess;
}

// Whoever changes levels, colours or mode must set the edited flag first, otherwise this returns
// with the old ramp in place.
void BuildShaderRamp(Shader* shader) {
  if (!shader || !(shader->flags & kShaderEdited)) return;
  build_ramp(shader, ShaderMode(shader));
  shader->flags &= ~static_cast<std::uint32_t>(kShaderEdited);
}

void ShaderColorOfValue(const Shader* shader, float value, float rgb[3]) {
  if (ShaderMode(shader) == kShaderModeObject) {
    for (int c = 0; c < 3; ++c) rgb[c] = shader->lighting.object_color[c];
    return;
  }
  // The bisection returns -1 to n - 1, and adding 1 turns that into ramp entry 0 to n.
  color_from_entry(shader->help[band_of_value(shader, value) + 1], value, rgb);
}

// The mode is ignored, so the default shader answers from its smooth ramp although its mode is
// object colour.
int ActiveShaderColorOfValue(float rgb[3], float value) {
  const int lo = band_of_value(ActiveShader, value);
  color_from_entry(ActiveShader->help[lo + 1], value, rgb);
  return lo;
}

void RescaleShaderLevels(Shader* shader, float a, float b, int keep_labels) {
  if (!shader) return;
  // Swapped limits are accepted, so an ascending list stays ascending.
  if (b < a) std::swap(a, b);
  const int n = shader->nlevels;
  if (n <= 0) return;
  const float first = shader->level[0];
  const float last = shader->level[n - 1];
  // A single level moves to the lower limit and the upper one is not used.
  if (n == 1) {
    shader->level[0] = a;
  } else if (last == first) {
    // No span to scale: spread the levels evenly over [a, b].
    for (int i = 0; i < n; ++i) shader->level[i] = a + (b - a) * static_cast<float>(i) / static_cast<float>(n - 1);
  } else {
    // Levels from 0 to 1 mapped onto [10, 30] give scale 20 and offset 10, so 0.5 becomes 20.
    const float scale = (b - a) / (last - first);
    const float offset = a - first * scale;
    for (int i = 0; i < n; ++i) shader->level[i] = shader->level[i] * scale + offset;
    // Pin the ends against rounding.
    shader->level[0] = a;
    shader->level[n - 1] = b;
  }
  // Without this flag the rebuild at the end would do nothing and the ramp would still match the
  // old levels.
  shader->flags |= kShaderEdited;
  if (!keep_labels) {
    for (int i = 0; i < n; ++i) shader->label[i][0] = '\0';
    shader->below_label[0] = '\0';
    shader->above_label[0] = '\0';
  }
  BuildShaderRamp(shader);
}

void ClipShaderLevels(Shader* shader, float a, float b, int keep_labels) {
  if (!shader) return;
  if (b < a) std::swap(a, b);
  const int n = std::max(0, shader->nlevels);
  // i becomes the last level not above a, and j the last one below b; levels i + 1 to j survive
  // between the new ends. Clipping 0, 0.1 ... 1 to [0.25, 0.55] gives i = 2, j = 5 and five
  // levels: 0.25, 0.3, 0.4, 0.5, 0.55. A level equal to a or b is left out, since the new end
  // takes its place.
  int i = -1;
  while (i + 1 < n && shader->level[i + 1] <= a) ++i;
  int j = i;
  while (j < n - 1 && shader->level[j + 1] < b) ++j;
  const int m = j - i + 2;
  LevelBlocks blocks;
  if (!blocks.allocate(m)) return;  // out of memory: the shader stays as it was
  blocks.level[0] = a;
  // The colours at the cuts are read from the present ramp, so it must be up to date on entry. In
  // the default smooth ramp the cut at 0.25 lies between yellow and (0.5, 1, 0) and gets red 0.75.
  color_from_entry(shader->help[i + 1], a, blocks.color[0]);
  if (n > 0) copy_label(blocks.label[0], shader->label[0]);
  for (int k = 1; k <= j - i; ++k) {
    blocks.level[k] = shader->level[i + k];
    for (int c = 0; c < 3; ++c) blocks.color[k][c] = shader->color[i + k][c];
    if (keep_labels) copy_label(blocks.label[k], shader->label[i + k]);
  }
  blocks.level[m - 1] = b;
  // Entry j + 1 is the band that ends at or contains b, so a cut exactly on a level takes the
  // colour reached from below.
  color_from_entry(shader->help[j + 1], b, blocks.color[m - 1]);
  if (!keep_labels) {
    shader->below_label[0] = '\0';
    shader->above_label[0] = '\0';
  }
  if (shader != &DefaultShader) {
    std::free(shader->level);
    std::free(shader->color);
    std::free(shader->label);
    std::free(shader->help);
  }
  shader->level = blocks.level;
  shader->color = blocks.color;
  shader->label = blocks.label;
  shader->help = blocks.help;
  shader->nlevels = m;
  // The new ramp block is still uninitialised here; the flag makes the rebuild fill it before
  // anyone looks up a colour.
  shader->flags |= kShaderEdited;
  BuildShaderRamp(shader);
}

void CopyShader(const Shader* source, Shader* destination) {
  // Copying a shader onto itself is refused because the destination's blocks are freed before the
  // source is read.
  if (!source || !destination || source == destination || destination == &DefaultShader) return;
  const int n = std::max(0, source->nlevels);
  LevelBlocks blocks;
  char* name = nullptr;
  // Everything that can fail happens before the destination is touched.
  if (!blocks.allocate(n) || !(name = duplicate_text(source->name))) {
    blocks.release();
    return;
  }
  std::free(destination->name);
  destination->name = name;
  // The flags are taken whole, so a ramp that is stale in the source stays marked as stale in the
  // copy.
  destination->flags = source->flags;
  destination->lighting = source->lighting;
  // Pointers into the old blocks that others have kept become invalid here, though the record
  // itself keeps its address and its place in the list.
  std::free(destination->level);
  std::free(destination->color);
  std::free(destination->label);
  std::free(destination->help);
  destination->nlevels = n;
  for (int c = 0; c < 3; ++c) {
    destination->below_color[c] = source->below_color[c];
    destination->above_color[c] = source->above_color[c];
    destination->blend_color[c] = source->blend_color[c];
  }
  copy_label(destination->below_label, source->below_label);
  copy_label(destination->above_label, source->above_label);
  const auto count = static_cast<std::size_t>(n);
  if (n) {
    std::memcpy(blocks.level, source->level, count * sizeof(float));
    std::memcpy(blocks.color, source->color, count * sizeof(float[3]));
    std::memcpy(blocks.label, source->label, count * kShaderLabelSize);
  }
  std::memcpy(blocks.help, source->help, (count + 1) * sizeof(ColorRampEntry));
  destination->level = blocks.level;
  destination->color = blocks.color;
  destination->label = blocks.label;
  destination->help = blocks.help;
}

// Neither pointer may be null. The ramp is printed as it stands, without a rebuild, so with the
// edited flag at 1 it may not match the levels shown.
void DumpShader(std::FILE* f, const Shader* s) {
  const auto bit = [s](std::uint32_t b) { return (s->flags & b) ? 1 : 0; };
  const ShaderLighting& l = s->lighting;
  std::fprintf(f, "name = %s\n", s->name ? s->name : "");
  std::fprintf(f, "flags.mode = %d\n", ShaderMode(s));
  std::fprintf(f, "flags.normals = %d\n", bit(kShaderNormals));
  std::fprintf(f, "flags.values = %d\n", bit(kShaderValues));
  std::fprintf(f, "flags.edited = %d\n", bit(kShaderEdited));
  std::fprintf(f, "flags.changed = %d\n", bit(kShaderChanged));
  std::fprintf(f, "flags.deleted = %d\n", bit(kShaderDeleted));
  std::fprintf(f, "lighting.ambient = %6.3f\n", l.ambient);
  std::fprintf(f, "lighting.diffuse = %6.3f\n", l.diffuse);
  std::fprintf(f, "lighting.highlight = %6.3f\n", l.highlight);
  std::fprintf(f, "lighting.highlight_color = (%6.3f,%6.3f,%6.3f)\n", l.highlight_color[0],
               l.highlight_color[1], l.highlight_color[2]);
  std::fprintf(f, "lighting.gloss = %6.3f\n", l.gloss);
  std::fprintf(f, "lighting.alpha = %6.3f\n", l.alpha);
  std::fprintf(f, "lighting.object_color = (%6.3f,%6.3f,%6.3f)\n", l.object_color[0],
               l.object_color[1], l.object_color[2]);
  std::fprintf(f, "coloring.nlevels = %d\n", s->nlevels);
  for (int i = 0; i < s->nlevels; ++i) {
    std::fprintf(f, "coloring.level[%d] = %6.3f ", i, s->level[i]);
    std::fprintf(f, "color = (%6.3f,%6.3f,%6.3f) ", s->color[i][0], s->color[i][1], s->color[i][2]);
    // The precision limits the output to 19 characters, so a label without a terminator is not
    // read past its buffer.
    std::fprintf(f, "label = %.*s", kShaderLabelSize - 1, s->label[i]);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "coloring.above_color = (%6.3f,%6.3f,%6.3f) ", s->above_color[0], s->above_color[1],
               s->above_color[2]);
  std::fprintf(f, "label = %.*s\n", kShaderLabelSize - 1, s->above_label);
  std::fprintf(f, "coloring.below_color = (%6.3f,%6.3f,%6.3f) ", s->below_color[0], s->below_color[1],
               s->below_color[2]);
  std::fprintf(f, "label = %.*s\n", kShaderLabelSize - 1, s->below_label);
  std::fprintf(f, "coloring.blend_color = (%6.3f,%6.3f,%6.3f)\n", s->blend_color[0], s->blend_color[1],
               s->blend_color[2]);
  // Runs up to and including nlevels for the extra ramp entry; each line gives intercept, slope,
  // start colour and end colour.
  for (int k = 0; k <= std::max(0, s->nlevels); ++k) {
    const ColorRampEntry& e = s->help[k];
    std::fprintf(f, "help[%d] = (%5.3f,%5.3f,%5.3f),", k, e.intercept[0], e.intercept[1], e.intercept[2]);
    std::fprintf(f, "(%5.3f,%5.3f,%5.3f),", e.slope[0], e.slope[1], e.slope[2]);
    std::fprintf(f, "(%5.3f,%5.3f,%5.3f),", e.start_color[0], e.start_color[1], e.start_color[2]);
    std::fprintf(f, "(%5.3f,%5.3f,%5.3f)\n", e.end_color[0], e.end_color[1], e.end_color[2]);
  }
}
