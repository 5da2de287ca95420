/*
 * Checks how a workspace keeps its datasets, and what happens to the current dataset, the combo
 * box and the name dialog when datasets come and go. Datasets form a circular doubly linked list
 * with a head, a count and a current entry, which creating and freeing must keep consistent. Name
 * conflicts are settled by VMresolve_dataset_name, which draws its answers from a queue that the
 * test fills beforehand. Workspace, shader list, combo box and prompt are global state that the
 * fixture resets around each test, and loops that need a fresh start call reset() themselves.
 * Several ownership tests rely on a memory checker to notice leaks and double frees.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

using WorkspaceTest = ModelTest;

// Creates a dataset without a grid and with two empty field slots in the current workspace, which
// must exist. With check left at 0 a name already in use is accepted.
Dataset* add(const char* name, int check = 0) {
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, name, "d", kGridLinear, nullptr, 2, check), kStatusSuccess);
  return ds;
}

// Collects the datasets in list order and checks the links on the way. It takes exactly ndatasets
// steps, so a wrong count shows up as a list that does not end at the head.
std::vector<Dataset*> ring(const Workspace* ws) {
  std::vector<Dataset*> out;
  Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets; ++n, d = d->next) {
    out.push_back(d);
    EXPECT_EQ(d->next->prev, d);
  }
  // An empty workspace has no head to come back to, so closure is checked only when there are
  // datasets.
  if (ws->ndatasets) {
    EXPECT_EQ(d, ws->datasets) << "ring is not closed";
  }
  return out;
}

TEST_F(WorkspaceTest, NewWorkspaceDefaults) {
  Workspace* ws = nullptr;
  ASSERT_EQ(VMcreate_workspace(&ws, nullptr), kStatusSuccess);
  EXPECT_STREQ(ws->name, "default.qux");
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ws->world_box[i], box[i]);
  EXPECT_EQ(ws->flags & kWorkspaceRefit, kWorkspaceRefit);
  EXPECT_EQ(ws->ndatasets, 0);
  Workspace* current = nullptr;
  int code = 0;
  EXPECT_EQ(VMget_workspace(&current, &code), kStatusNoWorkspace) << "creating does not make current";
  EXPECT_EQ(current, nullptr);
  // This workspace was never made current, so the reset in TearDown would not free it.
  VMfree_workspace(ws);
}

TEST_F(WorkspaceTest, OverlongWorkspaceNameIsCut) {
  const std::string name(400, 'w');
  Workspace* ws = nullptr;
  ASSERT_EQ(VMcreate_workspace(&ws, name.c_str()), kStatusSuccess);
  // Measuring the length also shows that the cut name is still terminated.
  EXPECT_EQ(std::strlen(ws->name), 255u);
  VMfree_workspace(ws);
}

TEST_F(WorkspaceTest, NoWorkspaceCodes) {
  DatasetComboBox combo;
  combo.add("stale");
  // The box lives on the stack and is gone before TearDown runs. That is why reset() drops the
  // pointer before it frees the workspace, which would otherwise update a dead box.
  quandor::hooks::set_dataset_combo(&combo);
  Dataset* ds = nullptr;
  int code = 0;
  EXPECT_EQ(VMget_current_dataset(&ds, &code), kStatusNoWorkspace);
  EXPECT_EQ(code, kStatusNoWorkspace);
  EXPECT_EQ(VMcreate_dataset(&ds, "a", nullptr, kGridLinear, nullptr, 0, 0), kStatusNoWorkspace);
  // Belongs to no workspace; the call has to fail on the missing workspace.
  Dataset dummy{};
  EXPECT_EQ(VMset_current_dataset(&dummy, &code), kStatusNoWorkspace);
  EXPECT_EQ(combo.count(), 0) << "without a workspace the combo box is emptied";
}

TEST_F(WorkspaceTest, RingOrderCurrentAndFreeing) {
  Workspace* ws = make_workspace();
  Dataset* a = add("a");
  Dataset* b = add("b");
  Dataset* c = add("c");
  EXPECT_EQ(ring(ws), (std::vector<Dataset*>{a, b, c}));
  EXPECT_EQ(ws->current, c);
  VMfree_dataset(c);  // current: its successor (the head) becomes current
  EXPECT_EQ(ws->current, a);
  EXPECT_EQ(ring(ws), (std::vector<Dataset*>{a, b}));
  VMfree_dataset(a);  // head and current: both move on
  EXPECT_EQ(ws->datasets, b);
  EXPECT_EQ(ws->current, b);
  // A single dataset is its own successor and predecessor.
  EXPECT_EQ(b->next, b);
  EXPECT_EQ(b->prev, b);
}

TEST_F(WorkspaceTest, FreeingOnlyDatasetEmptiesEverything) {
  DatasetComboBox combo;
  quandor::hooks::set_dataset_combo(&combo);
  Workspace* ws = make_workspace();
  Dataset* a = add("only");
  int code = 0;
  VMset_current_dataset(a, &code);
  ASSERT_EQ(combo.count(), 1);
  VMfree_dataset(a);
  EXPECT_EQ(ws->ndatasets, 0);
  EXPECT_EQ(ws->datasets, nullptr);
  EXPECT_EQ(ws->current, nullptr);
  EXPECT_EQ(combo.count(), 0);
  Dataset* ds = nullptr;
  EXPECT_EQ(VMget_current_dataset(&ds, &code), kStatusNoDataset);
}

TEST_F(WorkspaceTest, GetCurrentDatasetFallsBackToHead) {
  Workspace* ws = make_workspace();
  Dataset* a = add("a");
  add("b");
  // Cleared by hand to reach the fallback. The lookup must also store the head as current, not
  // just return it.
  ws->current = nullptr;
  Dataset* ds = nullptr;
  int code = 0;
  EXPECT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  EXPECT_EQ(ds, a);
  EXPECT_EQ(ws->current, a);
}

TEST_F(WorkspaceTest, NameCheckRefusesDuplicateOnce) {
  // The message text is looked up by the status code, and %1 stands for the dataset name.
  set_string(kStatusNameExists, "A dataset named %1 exists.");
  make_workspace();
  add("Irreg1", 1);
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, "Irreg1", nullptr, kGridLinear, nullptr, 0, 1), kStatusNameExists);
  EXPECT_EQ(ds, nullptr);
  auto& boxes = quandor::hooks::headless().boxes;
  // One refusal shows one message box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "A dataset named Irreg1 exists.");
}

TEST_F(WorkspaceTest, DuplicateWithoutCheckKeepsOneComboEntry) {
  DatasetComboBox combo;
  quandor::hooks::set_dataset_combo(&combo);
  Workspace* ws = make_workspace();
  int code = 0;
  Dataset* first = add("dup");
  VMset_current_dataset(first, &code);
  Dataset* second = add("dup");
  // With the check off both datasets exist under the same name, while the combo box lists names
  // and so keeps a single entry for them.
  EXPECT_EQ(ws->ndatasets, 2);
  EXPECT_EQ(VMset_current_dataset(second, &code), kStatusSuccess);
  EXPECT_EQ(combo.count(), 1);
  EXPECT_EQ(combo.selection(), 0);
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  // Freeing one of the two leaves the name listed and selected for the
  // other; freeing that one too takes it out.
  VMfree_dataset(first);
  EXPECT_EQ(combo.entries(), std::vector<std::string>{"dup"});
  EXPECT_EQ(combo.selection(), 0);
  VMfree_dataset(second);
  EXPECT_EQ(combo.count(), 0);
}

TEST_F(WorkspaceTest, ComboMirrorsFreeingAndSelection) {
  DatasetComboBox combo;
  quandor::hooks::set_dataset_combo(&combo);
  make_workspace();
  int code = 0;
  Dataset* b = add("beta");
  VMset_current_dataset(b, &code);
  Dataset* a = add("Alpha");
  VMset_current_dataset(a, &code);
  // Entries are ordered by name, not by creation: "beta" was added first. Selection therefore has
  // to go by text, as positions shift when a name is inserted.
  EXPECT_EQ(combo.entries(), (std::vector<std::string>{"Alpha", "beta"})) << "a sorted list";
  EXPECT_EQ(combo.text(combo.selection()), "Alpha");
  VMfree_dataset(a);
  EXPECT_EQ(combo.entries(), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(combo.text(combo.selection()), "beta") << "the new current dataset is selected";
}

TEST_F(WorkspaceTest, TypeMustMatchGrid) {
  make_workspace();
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, "x", nullptr, kGridPoints, g, 1, 0), kStatusBadArgument);
  EXPECT_EQ(ds, nullptr);
  // A refused creation does not take over the grid, so the caller still has to free it.
  VMfree_grid(g);
}

TEST_F(WorkspaceTest, FindDatasetMissesLeaveCurrent) {
  Workspace* ws = make_workspace();
  add("a");
  Dataset* b = add("b");
  // Starts out non-null to show that a miss overwrites the result with null.
  Dataset* found = b;
  EXPECT_EQ(VMfind_dataset(ws, "zzz", 1, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ws->current, b);
  EXPECT_EQ(VMfind_dataset(ws, "A", 0, &found), 0) << "case-sensitive";
  // The third argument set to 1 makes the match current as well; a miss with the same argument, as
  // above, leaves the current dataset alone.
  EXPECT_EQ(VMfind_dataset(ws, "a", 1, &found), 1);
  EXPECT_EQ(ws->current, found);
}

TEST_F(WorkspaceTest, FindFieldAndCurrentField) {
  make_workspace();
  // Slot 0 holds the extra value field and the coordinate fields follow it.
  Dataset* ds = make_grid_dataset("g", make_grid(2, 2, 2), 1);
  Field* f = nullptr;
  EXPECT_EQ(VMfind_field(ds, "Y field", 1, &f), 1);
  EXPECT_EQ(ds->current_field, f);
  EXPECT_EQ(VMfind_field(ds, "y field", 0, &f), 0);
  EXPECT_EQ(f, nullptr);
  // Without a current field the lookup falls back to the first slot.
  ds->current_field = nullptr;
  EXPECT_EQ(VMget_current_field(ds, &f), 1);
  EXPECT_EQ(f, ds->fields[0]);
  EXPECT_EQ(VMget_current_field(nullptr, &f), 0);
}

TEST_F(WorkspaceTest, ResolveWithNewNameChangesNothing) {
  make_workspace();
  add("a");
  char name[32] = "fresh";
  // An arbitrary marker: if the name is free, the code must not be written at all, not even with
  // success.
  int code = 12345;
  VMresolve_dataset_name(name, sizeof name, &code);
  EXPECT_STREQ(name, "fresh");
  EXPECT_EQ(code, 12345);
  EXPECT_EQ(headless_name_conflict_prompt().asked, 0);
}

TEST_F(WorkspaceTest, ResolveRenameCopiesEditedNameWithinBuffer) {
  make_workspace();
  add("clash");
  auto& prompt = headless_name_conflict_prompt();
  prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, "a much longer replacement name"});
  // Eight bytes hold seven characters and the terminator, so the new name is cut to "a much ",
  // whose seventh character is the blank.
  char name[8] = "clash";
  int code = kStatusSuccess;
  VMresolve_dataset_name(name, sizeof name, &code);
  EXPECT_STREQ(name, "a much ");
  EXPECT_EQ(code, kStatusSuccess);
  EXPECT_EQ(prompt.last_existing_name, "clash");
  EXPECT_EQ(g_redrawSuspendCount, 0) << "suspend and resume are paired";
}

// The question offers a name no dataset has, made from the clashing one
// and fitting the caller's buffer.
TEST_F(WorkspaceTest, ResolveOffersAFreeNameToRenameTo) {
  // The size is what the resolver is told about the buffer. With 8, seven characters fit; the
  // suffix "_2" takes two of them, which leaves "abcde" of the clashing name.
  struct Case {
    std::vector<const char*> present;
    const char* name;
    int size;
    const char* offered;
  } cases[] = {
      {{"Dataset0"}, "Dataset0", 32, "Dataset0_2"},
      {{"Dataset0", "Dataset0_2", "Dataset0_3"}, "Dataset0", 32, "Dataset0_4"},
      {{"abcdefg"}, "abcdefg", 8, "abcde_2"},  // cut before the suffix
      // Taken in another letter case is taken.
      {{"Dataset0", "DATASET0_2"}, "Dataset0", 32, "Dataset0_3"},
      {{"Dataset0", "dataset0_2", "Dataset0_3"}, "Dataset0", 32, "Dataset0_4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    make_workspace();
    for (const char* n : c.present) add(n);
    auto& prompt = headless_name_conflict_prompt();
    // Cancelling leaves the name untouched, so the offer can be read from the prompt on its own.
    prompt.answers.push_back({quandor::hooks::kIdCancel, kConflictSkip, ""});
    char name[32];
    std::snprintf(name, sizeof name, "%s", c.name);
    int code = kStatusSuccess;
    // Passes the size of the case and not that of the array, which is larger in the shortened
    // case.
    VMresolve_dataset_name(name, c.size, &code);
    EXPECT_EQ(prompt.last_offered_name, c.offered);
    EXPECT_STREQ(name, c.name) << "a cancelled question keeps the name";
    // Frees this round's datasets and workspace, so that names from one case do not count as taken
    // in the next.
    reset();
  }
}

TEST_F(WorkspaceTest, ResolveRenameToTakenNameIsAskedAgain) {
  set_string(28583, "That name is taken.");
  make_workspace();
  add("clash");
  add("other");
  auto& prompt = headless_name_conflict_prompt();
  // Blanks are trimmed before the name is looked up, so this answer counts as "other" and is
  // refused with a message. The second answer is then free.
  prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, "other  "});
  prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, "third  "});
  char name[32] = "clash";
  int code = kStatusSuccess;
  VMresolve_dataset_name(name, sizeof name, &code);
  EXPECT_STREQ(name, "third") << "trailing blanks trimmed";
  EXPECT_EQ(prompt.asked, 2);
  ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  EXPECT_EQ(quandor::hooks::headless().boxes[0].text, "That name is taken.");
}

// A rename to a name some dataset has in another letter case is refused
// like the name itself, and the question is asked again.
TEST_F(WorkspaceTest, ResolveRenameToANameTakenInAnyCaseIsAskedAgain) {
  set_string(28583, "That name is taken.");
  // Typed names and whether they must be refused. "dataset5" clashes with the very dataset being
  // asked about, and "DataSet50" with its blanks clashes with the second one. The last two merely
  // begin like a taken name and are free.
  struct Case {
    const char* typed;
    bool taken;
  } cases[] = {
      {"dataset50", true}, {"DATASET5", true}, {"dataset5", true}, {"DataSet50  ", true},
      {"Dataset500", false}, {"dataset5_2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    make_workspace();
    add("Dataset5");
    add("Dataset50");
    quandor::hooks::headless().boxes.clear();
    auto& prompt = headless_name_conflict_prompt();
    prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, c.typed});
    // Used only if the first answer is refused, since answers are taken in order.
    prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, "Other"});
    char name[32] = "Dataset5";
    int code = kStatusSuccess;
    VMresolve_dataset_name(name, sizeof name, &code);
    EXPECT_EQ(code, kStatusSuccess);
    // An accepted name is expected as typed, but without its trailing blanks.
    std::string kept = c.typed;
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    EXPECT_EQ(std::string(name), c.taken ? "Other" : kept);
    EXPECT_EQ(prompt.asked, c.taken ? 2 : 1);
    EXPECT_EQ(quandor::hooks::headless().boxes.size(), c.taken ? 1u : 0u);
    // When the first answer was accepted the second is still queued, and it would answer the first
    // question of the next round.
    prompt.answers.clear();
    reset();
  }
}

TEST_F(WorkspaceTest, ResolveReplaceFreesExisting) {
  Workspace* ws = make_workspace();
  add("clash");
  add("keep");
  // Replacing frees the dataset that holds the name, and the caller's name stays usable as it is.
  // Only "keep" remains, hence the count of 1.
  headless_name_conflict_prompt().answers.push_back({quandor::hooks::kIdOk, kConflictReplace, ""});
  char name[32] = "clash";
  int code = kStatusSuccess;
  VMresolve_dataset_name(name, sizeof name, &code);
  Dataset* found = nullptr;
  EXPECT_EQ(VMfind_dataset(ws, "clash", 0, &found), 0);
  EXPECT_EQ(ws->ndatasets, 1);
}

TEST_F(WorkspaceTest, ResolveCancelChoiceAndCancelButtonKeepExisting) {
  Workspace* ws = make_workspace();
  add("clash");
  auto& prompt = headless_name_conflict_prompt();
  prompt.answers.push_back({quandor::hooks::kIdOk, kConflictSkip, ""});
  // Closing the dialog leaves the preset choice 0 (replace): it must not replace.
  prompt.answers.push_back({quandor::hooks::kIdCancel, kConflictReplace, ""});
  // Round one confirms the dialog with the skip choice, round two closes it. Both must report a
  // cancel and leave the dataset in place.
  for (int round = 0; round < 2; ++round) {
    char name[32] = "clash";
    int code = kStatusSuccess;
    VMresolve_dataset_name(name, sizeof name, &code);
    EXPECT_EQ(code, kStatusCancelled);
    EXPECT_EQ(ws->ndatasets, 1);
  }
}

TEST_F(WorkspaceTest, FreeingAnotherWorkspaceFreesItsOwnRing) {
  Workspace* current = make_workspace("current.qux");
  add("c1");
  add("c2");
  // Build a second workspace holding datasets of its own.
  Workspace* other = nullptr;
  ASSERT_EQ(VMcreate_workspace(&other, "other.qux"), kStatusSuccess);
  // Creating a dataset always adds it to the current workspace, so c1 and c2 are moved over by
  // swapping head, count and current entry together. The current workspace is empty afterwards.
  std::swap(other->datasets, current->datasets);
  std::swap(other->ndatasets, current->ndatasets);
  std::swap(other->current, current->current);
  AnnotationSettings settings{};
  // Attached directly rather than through VMset_annotation_settings, which takes no workspace
  // argument.
  other->annotation = static_cast<AnnotationSettings*>(std::calloc(1, sizeof settings));
  // Goes into the current workspace. Freeing the other one must leave this list and its current
  // entry as they are.
  Dataset* kept = add("kept");
  VMfree_workspace(other);  // ASan: all of its datasets and its annotation are freed
  EXPECT_EQ(ring(current), (std::vector<Dataset*>{kept}));
  EXPECT_EQ(current->current, kept);
  Workspace* ws = nullptr;
  int code = 0;
  EXPECT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
  EXPECT_EQ(ws, current);
}

TEST_F(WorkspaceTest, FreeingCurrentWorkspaceLeavesNoneCurrent) {
  Workspace* ws = make_workspace();
  add("a");
  // Must also clear the current workspace pointer, or the reset in TearDown would free the same
  // workspace again.
  VMfree_workspace(ws);
  Workspace* now = nullptr;
  int code = 0;
  EXPECT_EQ(VMget_workspace(&now, &code), kStatusNoWorkspace);
}

TEST_F(WorkspaceTest, ReplacingWorkspaceFreesUserShadersAndAnnotation) {
  make_workspace();
  AnnotationSettings s{};
  s.level = 5;
  s.text_scale = 2.0f;
  VMset_annotation_settings(&s);
  AnnotationSettings* got = nullptr;
  VMget_annotation_settings(&got);
  ASSERT_NE(got, nullptr);
  // The caller left valid at 0, so storing the settings is what marks them as valid.
  EXPECT_EQ(got->valid, 1);
  EXPECT_EQ(got->level, 5);
  Shader* user = nullptr;
  ASSERT_EQ(DuplicateShader(&user, nullptr), kStatusSuccess);
  // Linked in both directions and made active, so that the switch has to empty the list and also
  // move ActiveShader off the freed shader.
  DefaultShader.next = user;
  user->prev = &DefaultShader;
  SetActiveShader(user);
  Workspace* next = nullptr;
  VMcreate_workspace(&next, "next.qux");
  int code = 0;
  // Creation already sets the refit flag. Clearing it here proves that the flag seen later comes
  // from VMset_workspace.
  next->flags = 0;
  VMset_workspace(next, &code);
  EXPECT_EQ(DefaultShader.next, nullptr);
  EXPECT_EQ(ActiveShader, &DefaultShader);
  EXPECT_EQ(next->flags & kWorkspaceRefit, kWorkspaceRefit) << "made current: refit";
  // The pointer was non-null before, so null shows that the settings went with the old workspace
  // and were not carried over.
  VMget_annotation_settings(&got);
  EXPECT_EQ(got, nullptr);
}

TEST_F(WorkspaceTest, DatasetOwnsFieldsGridAndDisplays) {
  make_workspace();
  Dataset* ds = make_grid_dataset("owned", make_grid(3, 3, 3), 2);
  for (int n = 0; n < 3; ++n) {
    // Each display gets a saved copy and a body cache, so that freeing the dataset has to follow
    // these pointers too.
    auto* d = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
    d->saved_copy = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
    d->body_cache = new CacheChunk;
    if (!ds->displays) {
      // The first display forms a ring of one.
      ds->displays = d->next = d->prev = d;
    } else {
      // Inserts before the head, which is the tail of a ring. The old tail is reached through the
      // head's prev, so its next must be set before that prev is overwritten.
      d->next = ds->displays;
      d->prev = ds->displays->prev;
      ds->displays->prev->next = d;
      ds->displays->prev = d;
    }
  }
  EXPECT_EQ(VMfree_dataset(ds), kStatusSuccess);  // ASan reports anything left behind
}

}  // namespace
