/*
 * Pins the release of display records and the table that describes their kinds. Records are built
 * by hand from zeroed memory, so releasing them is tested apart from creating them. The table
 * tests repeat the expected values row by row, so a change to a kind's grids, names, dialogs or
 * export boxes has to be made in both places. The last tests check that parameters are reached
 * through the kind: a layout accessor answers null for a kind that does not keep that layout, and
 * the shade-field and block lookups must give the same addresses as those accessors.
 */
#include <algorithm>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "display/display_kinds.h"
#include "model/status.h"
#include "tests/model/core/model_fixture.h"

namespace {

using DisplayRecordTest = ModelTest;

// Gives the record each sort of thing it must release: element lists inside the parameters, a
// saved copy and two cache chains. Records and lists come from calloc or malloc and cache chunks
// from new, so the release has to use the matching call for each.
TEST_F(DisplayRecordTest, FreeDisplayReleasesEverythingItOwns) {
  auto* d = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
  d->kind = kDisplayMeshIsosurface;
  MeshIsosurfaceParams p{};
  for (auto& list : p.element_lists) list = std::malloc(16);
  // The parameters are kept as bytes inside the record, so the layout is filled separately and
  // copied in. The kind set above is what marks these bytes as holding lists to free.
  std::memcpy(d->params, &p, sizeof p);
  d->saved_copy = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
  d->body_cache = new CacheChunk;
  d->body_cache->next = new CacheChunk;
  // Three chunks in a row show that the release follows next to the end of the chain.
  d->body_cache->next->next = new CacheChunk;
  d->outline_cache = new CacheChunk;
  VMfree_display(d);  // ASan reports any leak
  VMfree_display(nullptr);
}

// Freeing a dataset has to free its displays together with their saved copies and caches. The walk
// must be able to end in two ways: on coming back to the head of a closed ring, and at a null link
// in a broken one.
TEST_F(DisplayRecordTest, FreeingADatasetFreesItsRingThroughTheInstalledRelease) {
  make_workspace();
  Dataset* ds = make_grid_dataset("owned", make_grid(2, 2, 2));
  // A ring of three, and a broken one that ends at a null link.
  DisplayRecord* made[3];
  for (auto*& d : made) {
    d = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
    d->saved_copy = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
    d->outline_cache = new CacheChunk;
  }
  for (int i = 0; i < 3; ++i) {
    // For i = 0 this gives next made[1] and prev made[2]; for i = 2 next wraps round to made[0].
    made[i]->next = made[(i + 1) % 3];
    made[i]->prev = made[(i + 2) % 3];
  }
  ds->displays = made[0];
  VMfree_dataset(ds);  // ASan reports any record, copy or cache left behind

  Dataset* open_ring = make_grid_dataset("open", make_grid(2, 2, 2));
  auto* a = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
  auto* b = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
  // Only this link is set. b's next stays null from calloc, so a walk that waited for the head
  // alone would run into null.
  a->next = b;
  open_ring->displays = a;
  VMfree_dataset(open_ring);
  VMfree_display_ring(nullptr);
}

// The kind serves as the index into the table, so a row out of order would give one kind the draw
// functions of another. Numbers outside 0 to 20 get null, not a neighbouring row.
TEST_F(DisplayRecordTest, KindTableHasOneRowPerKindInOrder) {
  ASSERT_EQ(kDisplayKindCount, 21);
  for (int k = 0; k < kDisplayKindCount; ++k) {
    const DisplayKindRow* row = VMdisplay_kind_row(k);
    ASSERT_NE(row, nullptr) << k;
    EXPECT_EQ(row->kind, k) << "row index is the kind";
    // Kinds 0 and 14 draw nothing; kind 17 has only an outline.
    EXPECT_EQ(row->draw == nullptr, k == 0 || k == 14 || k == 17) << k;
    EXPECT_EQ(row->outline == nullptr, k == 0 || k == 14) << k;
  }
  EXPECT_EQ(VMdisplay_kind_row(-1), nullptr);
  EXPECT_EQ(VMdisplay_kind_row(21), nullptr);
}

TEST_F(DisplayRecordTest, KindTableColumns) {
  // grids lists the grid types that accept the kind; a type not listed must be refused.
  struct Case {
    int kind;
    int name_id;
    bool lines_only;
    bool saved;
    std::vector<int> grids;
  };
  // No kind lists type 2, kind 14 lists no type, and only kinds 0 and 1 are accepted on more than
  // one type.
  const Case cases[] = {
      {0, 0, false, false, {0, 1, 3, 4}},       {1, 28303, true, true, {0, 1, 3, 4}},
      {2, 28330, false, true, {0}},             {3, 28328, false, true, {0}},
      {4, 28329, false, true, {0}},             {5, 28308, false, true, {0}},
      {6, 28352, false, true, {0}},             {7, 28305, true, true, {0}},
      {8, 28312, false, true, {0}},             {9, 28325, true, true, {0}},
      {10, 28347, false, true, {0}},            {11, 28307, false, true, {0}},
      {12, 28310, true, false, {0}},            {13, 28316, false, true, {0}},
      {14, 28351, false, false, {}},            {15, 28323, false, false, {3}},
      {16, 28322, false, false, {3}},           {17, 28321, false, false, {3}},
      {18, 28317, false, false, {3}},           {19, 28324, false, false, {3}},
      {20, 28353, false, true, {4}},
  };
  for (const Case& c : cases) {
    const DisplayKindRow* row = VMdisplay_kind_row(c.kind);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name_id, c.name_id) << c.kind;
    EXPECT_EQ(row->lines_only, c.lines_only) << c.kind;
    EXPECT_EQ(row->saved, c.saved) << c.kind;
    // Runs one past the valid types on each side, so -1 and 5 must be refused for each kind too.
    for (int type = -1; type <= 5; ++type) {
      const bool allowed = std::find(c.grids.begin(), c.grids.end(), type) != c.grids.end();
      EXPECT_EQ(VMdisplay_kind_allows_grid(c.kind, type), allowed ? 1 : 0) << c.kind << " on " << type;
    }
  }
  EXPECT_EQ(VMdisplay_kind_allows_grid(21, 0), 0);
  // The refusal message depends on the grid type alone, not on the kind; a type out of range gives
  // 0.
  const int refusals[] = {28041, 28043, 28042, 28040, 28044};
  for (int type = 0; type < 5; ++type) EXPECT_EQ(VMdisplay_kind_refusal(type), refusals[type]);
  EXPECT_EQ(VMdisplay_kind_refusal(5), 0);
}

// What else a row knows of its kind: the workspace file saves exactly the
// kinds that have a save and a load; a new-display command belongs to a kind
// with a property dialog; a kind's export boxes are its own or those of a
// kind that has its own; the draw table is the kind table.
TEST_F(DisplayRecordTest, KindRowsCarryTheirSaveDialogCommandAndExportBoxes) {
  // A 0 in dialog, command, shape or filled means that the kind has none. The last number names
  // the kind whose export boxes are used, which is the kind itself except for 20.
  struct Case {
    int kind;
    int dialog, command;
    int shape, filled, with;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},           {1, 0, 0, 0, 0, 1},
      {2, 171, 32794, 1029, 1035, 2}, {3, 185, 32797, 1022, 1023, 3},
      {4, 173, 32795, 1024, 1025, 4}, {5, 170, 32791, 1011, 1027, 5},
      {6, 166, 32796, 1028, 0, 6},    {7, 167, 32793, 1007, 0, 7},
      {8, 187, 32800, 1013, 1014, 8}, {9, 169, 32792, 1017, 0, 9},
      {10, 0, 0, 1026, 0, 10},        {11, 186, 32799, 1009, 1037, 11},
      {12, 0, 0, 0, 0, 12},           {13, 168, 32798, 1015, 1016, 13},
      {14, 0, 0, 0, 0, 14},           {15, 0, 0, 0, 0, 15},
      {16, 0, 0, 0, 0, 16},           {17, 0, 0, 0, 0, 17},
      {18, 0, 0, 0, 0, 18},           {19, 0, 0, 1020, 1021, 19},
      {20, 188, 32801, 0, 0, 10},
  };
  std::vector<int> commands;
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    const DisplayKindRow* row = VMdisplay_kind_row(c.kind);
    ASSERT_NE(row, nullptr);
    // Both functions are tied to the same flag, so a kind that could be saved but not loaded, or
    // the reverse, fails here.
    EXPECT_EQ(row->save != nullptr, row->saved);
    EXPECT_EQ(row->load != nullptr, row->saved);
    EXPECT_EQ(row->dialog, c.dialog);
    EXPECT_EQ(row->command, c.command);
    EXPECT_EQ(row->command != 0, row->dialog != 0);
    EXPECT_EQ(row->export_boxes.shape, c.shape);
    EXPECT_EQ(row->export_boxes.filled, c.filled);
    EXPECT_EQ(row->export_boxes.with, c.with);
    // A kind that goes with another's boxes has none of its own, and the
    // other kind has its own.
    if (row->export_boxes.with != c.kind) {
      // Only kind 20 comes here. It goes with kind 10, whose shape is 1026 and which goes with
      // itself, so the reference is a single step and not a chain.
      EXPECT_EQ(row->export_boxes.shape, 0);
      EXPECT_NE(VMdisplay_kind_row(row->export_boxes.with)->export_boxes.shape, 0);
    }
    // Zero stands for no command and occurs for several kinds, so it is kept out of the uniqueness
    // check.
    if (row->command) commands.push_back(row->command);
    EXPECT_EQ(&DisplayDrawTable[c.kind], row);
  }
  // adjacent_find compares neighbours only, so equal commands have to be brought together by
  // sorting first.
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end()) << "a command is one kind's";
  // No dialog is installed without the display dialogs; one for a kind
  // without a template is ignored.
  VMset_display_kind_dialog(kDisplayProbeLines, [](DisplayEditSession&) { return 1; });
  // Probe lines are kind 12, whose dialog number in the table is 0, so the function just passed in
  // is not kept.
  EXPECT_EQ(VMdisplay_kind_dialog(kDisplayProbeLines), nullptr);
  EXPECT_EQ(VMdisplay_kind_dialog(-1), nullptr);
  EXPECT_EQ(VMdisplay_kind_dialog(kDisplayKindCount), nullptr);
}

// A name holds at most 15 bytes and its terminator. The cut counts bytes but steps back to a whole
// character: 14 letters and a two-byte character make 16 bytes, and stopping at 15 would keep half
// of the last character, so 14 bytes remain.
TEST_F(DisplayRecordTest, KindNamesComeFromTheLanguageLibraryCutToFifteenBytes) {
  set_string(28303, "Bounding Box");
  set_string(28330, "A very long isosurface name");
  set_string(28328, "abcdefghijklmn\xC3\xA9");  // the cut must not split a character
  VMload_display_kind_names();
  // Kind 0 has the name id 0 in the table, and its name stays empty.
  EXPECT_STREQ(g_displayKindNames[0], "");
  EXPECT_STREQ(g_displayKindNames[1], "Bounding Box");
  EXPECT_STREQ(g_displayKindNames[2], "A very long iso");
  EXPECT_STREQ(g_displayKindNames[3], "abcdefghijklmn");
  for (const auto& name : g_displayKindNames) EXPECT_LT(std::strlen(name), 16u);
}

// Each layout serves exactly the kinds that keep it: for any other kind
// (or no display) the accessor gives null, so no code can read one kind's
// parameters as another's.
TEST(DisplayParamsAccess, EachLayoutServesOnlyItsKinds) {
  // The layout is a template argument and cannot be picked at run time, so each case carries a
  // small function that asks for its one layout.
  struct Case {
    const char* layout;
    std::vector<int> kinds;
    bool (*served)(DisplayRecord*);
  };
  // Each kind from 1 to 20 except 14 stands in exactly one list. Kinds 0 and 14 stand in none, so
  // no layout may serve them.
  const Case cases[] = {
      {"ColorParams", {1, 9}, [](DisplayRecord* d) { return VMdisplay_params<ColorParams>(d) != nullptr; }},
      {"IsosurfaceParams", {2}, [](DisplayRecord* d) { return VMdisplay_params<IsosurfaceParams>(d) != nullptr; }},
      {"SliceParams", {3}, [](DisplayRecord* d) { return VMdisplay_params<SliceParams>(d) != nullptr; }},
      {"ValueBandParams", {4}, [](DisplayRecord* d) { return VMdisplay_params<ValueBandParams>(d) != nullptr; }},
      {"CutawayParams", {5}, [](DisplayRecord* d) { return VMdisplay_params<CutawayParams>(d) != nullptr; }},
      {"BlockParams", {6, 7, 10}, [](DisplayRecord* d) { return VMdisplay_params<BlockParams>(d) != nullptr; }},
      {"PlaneParams", {8}, [](DisplayRecord* d) { return VMdisplay_params<PlaneParams>(d) != nullptr; }},
      {"RangeSliceParams", {11}, [](DisplayRecord* d) { return VMdisplay_params<RangeSliceParams>(d) != nullptr; }},
      {"ProbeParams", {12}, [](DisplayRecord* d) { return VMdisplay_params<ProbeParams>(d) != nullptr; }},
      {"EnvelopeParams", {13}, [](DisplayRecord* d) { return VMdisplay_params<EnvelopeParams>(d) != nullptr; }},
      {"MeshPlaneParams", {15, 18}, [](DisplayRecord* d) { return VMdisplay_params<MeshPlaneParams>(d) != nullptr; }},
      {"MeshIsosurfaceParams", {16},
       [](DisplayRecord* d) { return VMdisplay_params<MeshIsosurfaceParams>(d) != nullptr; }},
      {"MeshFieldsParams", {17, 19}, [](DisplayRecord* d) { return VMdisplay_params<MeshFieldsParams>(d) != nullptr; }},
      {"SourcePointParams", {20}, [](DisplayRecord* d) { return VMdisplay_params<SourcePointParams>(d) != nullptr; }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.served(nullptr)) << c.layout;
    // Runs from -1 to 21, so the numbers just outside the table must get null as well.
    for (int kind = -1; kind <= kDisplayKindCount; ++kind) {
      DisplayRecord d{};
      d.kind = static_cast<std::int8_t>(kind);
      const bool expected = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
      EXPECT_EQ(c.served(&d), expected) << c.layout << " for kind " << kind;
    }
  }
}

// The colour field and the index block the dialogs edit, where each
// kind's parameters keep them.
TEST(DisplayParamsAccess, ShadeFieldAndBlockWhereTheKindKeepsThem) {
  EXPECT_EQ(VMdisplay_shade_field(nullptr), nullptr);
  EXPECT_EQ(VMdisplay_block(nullptr), nullptr);
  // Kind, the expected slots (found through the kind's own layout).
  struct Case {
    int kind;
    // The lookup returns the address of the slot, not the field stored in it, so a caller can put
    // another field there through the result.
    Field** (*shade)(DisplayRecord*);
    // A null function in a case means that the lookup must answer null for that kind.
    IndexBlock* (*block)(DisplayRecord*);
  };
  // All 21 kinds are listed: the first ten have both a colour field and a block, the next five
  // only a colour field, and the last six neither. The mesh boundary's colour field is the first
  // entry of an array, not a member of its own.
  const Case cases[] = {
      {kDisplayIsosurface, [](DisplayRecord* d) { return &VMdisplay_params<IsosurfaceParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<IsosurfaceParams>(d)->block; }},
      {kDisplaySlice, [](DisplayRecord* d) { return &VMdisplay_params<SliceParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<SliceParams>(d)->block; }},
      {kDisplayValueBand, [](DisplayRecord* d) { return &VMdisplay_params<ValueBandParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<ValueBandParams>(d)->block; }},
      {kDisplayCutaway, [](DisplayRecord* d) { return &VMdisplay_params<CutawayParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<CutawayParams>(d)->block; }},
      {kDisplayBlock, [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->block; }},
      {kDisplayBoundary, [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->block; }},
      {kDisplaySubBlock, [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<BlockParams>(d)->block; }},
      {kDisplayPlane, [](DisplayRecord* d) { return &VMdisplay_params<PlaneParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<PlaneParams>(d)->block; }},
      {kDisplayRangeSlice, [](DisplayRecord* d) { return &VMdisplay_params<RangeSliceParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<RangeSliceParams>(d)->block; }},
      {kDisplayEnvelope, [](DisplayRecord* d) { return &VMdisplay_params<EnvelopeParams>(d)->shade_field; },
       [](DisplayRecord* d) { return &VMdisplay_params<EnvelopeParams>(d)->block; }},
      {kDisplayMeshCut, [](DisplayRecord* d) { return &VMdisplay_params<MeshPlaneParams>(d)->shade_field; }, nullptr},
      {kDisplayMeshIsosurface,
       [](DisplayRecord* d) { return &VMdisplay_params<MeshIsosurfaceParams>(d)->shade_field; }, nullptr},
      {kDisplayMeshSection, [](DisplayRecord* d) { return &VMdisplay_params<MeshPlaneParams>(d)->shade_field; },
       nullptr},
      {kDisplayMeshBoundary, [](DisplayRecord* d) { return &VMdisplay_params<MeshFieldsParams>(d)->fields[0]; },
       nullptr},
      {kDisplaySourcePoints, [](DisplayRecord* d) { return &VMdisplay_params<SourcePointParams>(d)->shade_field; },
       nullptr},
      // No colour field and no block: the colour of boxes and outlines,
      // probe lines, the mesh without geometry, the unused kinds.
      {kDisplayNone, nullptr, nullptr},
      {kDisplayBox, nullptr, nullptr},
      {kDisplayGridOutline, nullptr, nullptr},
      {kDisplayProbeLines, nullptr, nullptr},
      {kDisplayUnused14, nullptr, nullptr},
      {kDisplayMeshOnly, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The record is zeroed, so its field slots hold null. What is compared below is the slot's
    // address inside d, which is not null wherever the kind has such a slot.
    DisplayRecord d{};
    d.kind = static_cast<std::int8_t>(c.kind);
    EXPECT_EQ(VMdisplay_shade_field(&d), c.shade ? c.shade(&d) : nullptr) << "kind " << c.kind;
    EXPECT_EQ(VMdisplay_block(&d), c.block ? c.block(&d) : nullptr) << "kind " << c.kind;
  }
}

}  // namespace
