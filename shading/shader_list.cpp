/*
 * Lets a whole shader list be edited as a duplicate and written back together. CopyShaderList ties
 * each copied shader to its source through copy_of; CommitShaderList follows those ties to update
 * sources in place, append new shaders and mark deleted ones, which PurgeDeletedShaders can unlink
 * and free afterwards. Updated sources keep their addresses, so pointers to them stay valid. A
 * commit does not free the working copy. The replace hook and the editor are globals that may be
 * unset.
 */
#include "shading/shader_list.h"

#include <vector>

#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/status_codes.h"
#include "platform/hooks/shader_changed.h"

namespace {

ShaderReplaceHook g_replaceHook = nullptr;
ShaderEditor* g_editor = nullptr;

// Moves the contents of `from` into `into`, keeping into's links and source;
// `from` is left holding into's old blocks (to be freed).
void adopt(Shader* into, Shader* from, std::uint32_t flags) {
  Shader old = *into;
  *into = *from;
  // The assignment above overwrote these links with those of `from`, while the neighbours in the
  // list still point at `into`, so they are put back.
  into->next = old.next;
  into->prev = old.prev;
  into->copy_of = old.copy_of;
  into->flags = flags;
  *from = old;
  // `from` has just received into's links; left in place, two nodes would claim the same
  // neighbours.
  from->next = from->prev = from->copy_of = nullptr;
}

}  // namespace

void InstallShaderReplaceHook(ShaderReplaceHook hook) { g_replaceHook = hook; }

int ReplaceShaderInDisplays(Shader* old_shader, Shader* new_shader) {
  return g_replaceHook ? g_replaceHook(old_shader, new_shader) : 0;
}

Shader* FreeShaderList(Shader* first) {
  // Detached first, so that moving the active shader on never walks into
  // a shader already freed.
  if (first && first->prev && first->prev->next == first) first->prev->next = nullptr;
  while (first) {
    Shader* next = first->next;
    first->next = first->prev = nullptr;
    if (next) next->prev = nullptr;
    // DefaultShader is not a block to be freed: it is detached like the others, and the walk goes
    // on past it.
    if (first != &DefaultShader) FreeShader(first);
    first = next;
  }
  return nullptr;
}

int CopyShaderList(Shader* head, Shader** out) {
  if (!head || !out) return kStatusSuccess;
  Shader* copy_head = nullptr;
  if (DuplicateShader(&copy_head, head) != kStatusSuccess) return kStatusNoMemory;
  // The head gets no source, and CommitShaderList starts at copy->next, so edits to the copied
  // head are not written back.
  copy_head->copy_of = nullptr;
  Shader* last = copy_head;
  for (Shader* s = head->next; s; s = s->next) {
    Shader* dup = nullptr;
    if (DuplicateShader(&dup, s) != kStatusSuccess) {
      FreeShaderList(copy_head);
      return kStatusNoMemory;  // never a copy with a shader silently missing
    }
    dup->copy_of = s;
    dup->prev = last;
    last->next = dup;
    last = dup;
  }
  *out = copy_head;
  return kStatusSuccess;
}

int CommitShaderList(Shader* copy, Shader* real_head) {
  if (!copy || !real_head) return kStatusBadArgument;
  // Prepare every new block first, so that running out of memory leaves
  // the real list as it was.
  std::vector<Shader*> prepared;
  for (Shader* r = copy->next; r; r = r->next) {
    if (r->flags & kShaderDeleted) continue;
    Shader* dup = nullptr;
    if (DuplicateShader(&dup, r) != kStatusSuccess) {
      for (Shader* p : prepared) FreeShader(p);
      return kStatusNoMemory;
    }
    prepared.push_back(dup);
  }
  Shader* last = real_head;
  while (last->next) last = last->next;
  // `prepared` holds one duplicate for each shader not deleted, in list order, so this loop must
  // skip the same nodes as the first. For A, B (deleted), C, prepared[0] belongs to A and
  // prepared[1] to C.
  std::size_t at = 0;
  for (Shader* r = copy->next; r; r = r->next) {
    Shader* o = r->copy_of;
    if (r->flags & kShaderDeleted) {
      // A deleted source is only marked here and stays linked. A deleted copy without a source was
      // never in the real list, so nothing needs doing.
      if (o) {
        ReplaceShaderInDisplays(o, nullptr);
        o->flags |= kShaderDeleted;
      }
      continue;
    }
    Shader* dup = prepared[at++];
    if (o) {
      adopt(o, dup, r->flags);
      // After the swap `dup` holds the source's former contents, which are released here. The hook
      // is then given the same shader as old and new, since its address is unchanged but its
      // displays need refreshing.
      FreeShader(dup);
      ReplaceShaderInDisplays(o, o);
    } else {
      dup->flags = r->flags & ~std::uint32_t(kShaderDeleted);
      dup->prev = last;
      dup->next = nullptr;
      last->next = dup;
      last = dup;
    }
  }
  return kStatusSuccess;
}

void PurgeDeletedShaders(Shader* head) {
  if (!head) return;
  for (Shader* s = head->next; s;) {
    // The successor is read before the node is unlinked and freed. Displays are not told here;
    // CommitShaderList does that when it marks a shader.
    Shader* next = s->next;
    if (s->flags & kShaderDeleted) {
      if (s->prev) s->prev->next = s->next;
      if (s->next) s->next->prev = s->prev;
      s->next = s->prev = nullptr;
      FreeShader(s);
    }
    s = next;
  }
}

// The result is in *out, null when nothing matches. The return value is `out` itself, so a
// non-null return does not mean that a shader was found.
Shader** FindShaderByName(const char* name, Shader** out) {
  if (!out) return out;
  *out = nullptr;
  if (!name) return out;
  for (Shader* s = &DefaultShader; s; s = s->next)
    if (!(s->flags & kShaderDeleted) && s->name && MbsCompare(s->name, name) == 0) {
      *out = s;
      break;
    }
  return out;
}

int BroadcastShaderChanged(const Shader* old_shader, const Shader* new_shader) {
  return quandor::hooks::notify_shader_changed(old_shader, new_shader);
}

void InstallShaderEditor(ShaderEditor* editor) { g_editor = editor; }

int EditShaderCopy(Shader* shader, int* changed) {
  if (changed) *changed = 0;
  if (!shader) return kStatusSuccess;
  Shader* dup = nullptr;
  if (DuplicateShader(&dup, shader) != kStatusSuccess) return kStatusNoMemory;
  VMsuspend_redraw();
  // Without an installed editor the result is 0, which is handled like Cancel: the shader stays as
  // it was and the call still reports success.
  const int ok = g_editor ? g_editor->edit(dup) : 0;
  VMresume_redraw();
  if (ok == 1) {
    CopyShader(dup, shader);
    // Set after the copy, so both flags hold whatever the copy does to the flags field.
    shader->flags |= kShaderEdited | kShaderChanged;
    if (changed) *changed = 1;
  }
  FreeShader(dup);
  return kStatusSuccess;
}
