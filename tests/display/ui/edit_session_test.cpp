/*
 * Tests the display edit session without a real dialog. The fixture installs a scripted runner, so
 * creating or editing a display hands the live session to the test's script, which plays the user
 * and returns 1 for OK or 2 for Cancel. Checks inside a script see the display in mid-edit, and
 * those after the command see what was committed or rolled back: the ring, caches, shader and
 * current layer. The runner, the shader list and the current layer are global, so teardown resets
 * them between tests.
 */
#include <functional>

#include "display/ui/edit_session.h"
#include "display/graphics_cache.h"
#include "shading/shader_list.h"
#include "tests/model/core/model_fixture.h"

namespace {

// A dialog that runs a script on the session and returns its result.
class ScriptedDialog : public DisplayDialogRunner {
 public:
  std::function<int(DisplayEditSession&)> script;
  // Counts the calls, so a test can prove that no dialog was opened.
  int runs = 0;
  int last_template = 0;
  int run(DisplayEditSession& s, int templ) override {
    ++runs;
    last_template = templ;
    // With no script set, the dialog behaves as if cancelled.
    return script ? script(s) : 2;
  }
};

class EditSessionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    InstallDisplayDialogRunner(&dialog);
    g_currentLayer = 1;
    make_workspace();
    // Six nodes per direction make 5 the last index, the value a restored block must show again.
    ds = make_grid_dataset("d", make_grid(6, 6, 6), 2);
  }
  void TearDown() override {
    InstallDisplayDialogRunner(nullptr);
    // The shaders that tests add hang off DefaultShader, which itself is not freed. The link is
    // cleared straight after, so that nothing follows it into freed memory.
    FreeShaderList(DefaultShader.next);
    DefaultShader.next = nullptr;
    ResetActiveShader();
    g_currentLayer = 1;
    ModelTest::TearDown();
  }
  // The ring is circular, so the walk ends on coming back to the head, tested after the step
  // because it also starts there. An empty ring has a null head and gives 0.
  int ring_size(const Dataset* d) const {
    int n = 0;
    for (DisplayRecord* p = d->displays; p;) {
      ++n;
      p = p->next;
      if (p == d->displays) break;
    }
    return n;
  }
  // Adds a display without a session. The display added last becomes the current one.
  DisplayRecord* add(int kind) {
    DisplayRecord* d = nullptr;
    VMcreate_display(kind, ds, &d, nullptr);
    VMadd_display(ds, d, nullptr);
    return d;
  }
  ScriptedDialog dialog;
  Dataset* ds = nullptr;
};

// The pending display is in the ring during the session, highlighted but not yet visible, hence
// the count of 3. Cancel removes it and makes the head current, although the second display was
// current before.
TEST_F(EditSessionTest, NewDisplayCancelLeavesTheRingAsItWas) {
  DisplayRecord* first = add(kDisplayBox);
  add(kDisplayBox);
  ds->current_display = first->next;
  dialog.script = [&](DisplayEditSession& s) {
    EXPECT_TRUE(s.display->flags & kDisplayHighlighted);
    EXPECT_FALSE(s.display->flags & kDisplayVisible);
    EXPECT_EQ(ring_size(ds), 3);
    return 2;
  };
  EXPECT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  EXPECT_EQ(dialog.last_template, 171);
  EXPECT_EQ(ring_size(ds), 2);
  EXPECT_EQ(ds->current_display, first);  // the first display of the ring
}

// An Apply commits the pending display and carries on with a fresh one, so two of them and OK give
// three. The newest sits at the tail, which is the head's prev.
TEST_F(EditSessionTest, ApplyTwiceThenOkMakesThree) {
  dialog.script = [](DisplayEditSession& s) {
    s.Apply();
    s.Apply();
    return 1;
  };
  EXPECT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  EXPECT_EQ(ring_size(ds), 3);
  EXPECT_EQ(ds->current_display, ds->displays->prev);
  for (DisplayRecord* p = ds->displays;;) {
    EXPECT_TRUE(p->flags & kDisplayVisible);
    EXPECT_FALSE(p->flags & kDisplayHighlighted);
    p = p->next;
    if (p == ds->displays) break;
  }
}

// Cancel drops just the pending third display, and the last applied one becomes current.
TEST_F(EditSessionTest, ApplyTwiceThenCancelKeepsTheApplied) {
  dialog.script = [](DisplayEditSession& s) {
    s.Apply();
    s.Apply();
    return 2;
  };
  VMnew_display(kDisplayBlock);
  EXPECT_EQ(ring_size(ds), 2);
  EXPECT_EQ(ds->current_display, ds->displays->prev);
}

// Cancel must put back the parameters and the old cache but not the old ring links, since a
// display joined the ring during the session.
TEST_F(EditSessionTest, EditCancelRestoresParametersAndCachesKeepingLinks) {
  DisplayRecord* block = add(kDisplayBlock);
  g_graphicsCaching = 1;
  VMcache_begin(&block->body_cache);
  VMemit_color(1, 0, 0);
  VMcache_end();
  CacheChunk* old_cache = block->body_cache;
  block->flags |= kDisplayBodyCacheValid;
  ds->current_display = block;
  DisplayRecord* added = nullptr;
  dialog.script = [&](DisplayEditSession& s) {
    EXPECT_EQ(s.display->body_cache, nullptr);  // the backup holds it
    VMdisplay_params<BlockParams>(s.display)->block.i1 = 1;
    VMcache_begin(&s.display->body_cache);  // a drawing during the edit
    VMemit_color(0, 1, 0);
    VMcache_end();
    // The ring changes while the dialog runs.
    VMcreate_display(kDisplayBox, ds, &added, nullptr);
    VMadd_display(ds, added, nullptr);
    return 2;
  };
  ds->current_display = block;
  EXPECT_EQ(VMedit_current_display(), kStatusSuccess);
  g_graphicsCaching = 0;
  EXPECT_EQ(VMdisplay_params<BlockParams>(block)->block.i1, 5u);
  EXPECT_EQ(block->body_cache, old_cache);
  EXPECT_EQ(block->next, added);  // the current links, not the stale backup's
  EXPECT_EQ(added->next, block);
  EXPECT_TRUE(block->flags & kDisplayVisible);
  EXPECT_FALSE(block->flags & kDisplayHighlighted);
  // The old chunk is back but is no longer marked valid.
  EXPECT_FALSE(block->flags & kDisplayBodyCacheValid);
}

TEST_F(EditSessionTest, EditOkDropsTheOldCaches) {
  DisplayRecord* block = add(kDisplayBlock);
  block->body_cache = new CacheChunk;
  ds->current_display = block;
  dialog.script = [&](DisplayEditSession& s) {
    s.display->level = 5;
    return 1;
  };
  VMedit_current_display();  // ASan: the pre-edit cache is freed at End
  EXPECT_EQ(block->body_cache, nullptr);
  EXPECT_EQ(g_currentLayer, 5);
}

TEST_F(EditSessionTest, KindWithoutDialogChangesNothing) {
  DisplayRecord* box = add(kDisplayBox);
  // Copied by value, so a later change to the record would show up in the comparison.
  const auto params = *VMdisplay_params<ColorParams>(box);
  ds->current_display = box;
  VMedit_current_display();
  EXPECT_EQ(dialog.runs, 0);
  EXPECT_EQ(VMdisplay_params<ColorParams>(box)->color[0], params.color[0]);
  EXPECT_TRUE(box->flags & kDisplayVisible);
}

// A null dataset and the dataset already in use are both turned down with a status of their own,
// and the pending display stays where it was until the third call moves it.
TEST_F(EditSessionTest, DatasetChangeMovesTheNewDisplay) {
  Dataset* other = make_grid_dataset("other", make_grid(3, 3, 3), 1);
  int code = 0;
  VMset_current_dataset(ds, &code);
  dialog.script = [&](DisplayEditSession& s) {
    EXPECT_EQ(s.ChangeDataset(nullptr), kStatusNoDataset);
    EXPECT_EQ(s.ChangeDataset(ds), 28434);
    EXPECT_EQ(s.ChangeDataset(other), kStatusSuccess);
    EXPECT_EQ(s.display->dataset, other);
    return 1;
  };
  VMnew_display(kDisplayIsosurface);
  EXPECT_EQ(ds->displays, nullptr);
  EXPECT_EQ(ring_size(other), 1);
  EXPECT_EQ(other->current_display, other->displays);
}

// The shader edit touches a working copy until OK writes it back to the user shader. A sibling
// display that shares this shader must then lose its valid cache mark and be flagged as changed.
TEST_F(EditSessionTest, ShaderEditInsideASession) {
  Shader* user = nullptr;
  ASSERT_EQ(DuplicateShader(&user, nullptr), kStatusSuccess);
  DefaultShader.next = user;
  user->prev = &DefaultShader;
  DisplayRecord* block = add(kDisplayBlock);
  block->shader = &DefaultShader;
  DisplayRecord* sibling = add(kDisplayBlock);
  sibling->shader = user;
  sibling->flags = kDisplayBodyCacheValid;
  ds->current_display = block;
  class Editor : public ShaderEditor {
   public:
    int edit(Shader* s) override {
      s->lighting.ambient = 0.42f;
      return 1;
    }
  } editor;
  InstallShaderEditor(&editor);
  dialog.script = [&](DisplayEditSession& s) {
    int enabled = 0;
    EXPECT_EQ(s.BeginShaderEdit(&enabled), kStatusSuccess);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(s.display->shader, user);  // moved off the default shader
    EXPECT_EQ(s.working_shader->copy_of, user);
    EXPECT_EQ(s.EditShader(), 1);
    EXPECT_NE(user->lighting.ambient, 0.42f);  // only the copy so far
    return 1;
  };
  VMedit_current_display();
  // The editor is a local object, so it is uninstalled before the test returns.
  InstallShaderEditor(nullptr);
  EXPECT_EQ(user->lighting.ambient, 0.42f);
  EXPECT_EQ(block->shader, user);
  EXPECT_FALSE(sibling->flags & kDisplayBodyCacheValid);  // re-marked
  EXPECT_TRUE(sibling->flags & kDisplayChanged);
}

// OK on a new display makes its level the current layer and its shader the active one.
TEST_F(EditSessionTest, CommitOfANewDisplaySetsLayerAndActiveShader) {
  Shader* s = nullptr;
  ASSERT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
  DefaultShader.next = s;
  s->prev = &DefaultShader;
  dialog.script = [&](DisplayEditSession& session) {
    session.display->level = 5;
    session.display->shader = s;
    return 1;
  };
  VMnew_display(kDisplaySlice);
  EXPECT_EQ(g_currentLayer, 5);
  Shader* active = nullptr;
  EXPECT_EQ(*GetActiveShader(&active), s);
}

// Deleting with an empty ring counts as success.
TEST_F(EditSessionTest, DeleteCurrentDisplay) {
  EXPECT_EQ(VMdelete_current_display(), kStatusSuccess);  // nothing to delete
  add(kDisplayBox);
  DisplayRecord* b = add(kDisplayBox);
  EXPECT_EQ(ds->current_display, b);
  VMdelete_current_display();
  EXPECT_EQ(ring_size(ds), 1);
}

}  // namespace
