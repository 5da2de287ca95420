// The extract dialog driven headless through its controls: the block is
// chosen on a preview display through the display engine's block-range
// dialog (template 181), run nested inside the extract dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "analysis/ui/extract_dialog.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "model/field.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace ui = quandor::ui;

namespace {

// With x up to 4, y up to 3 and z up to 2, the decimal digits of the value spell the node's
// coordinates: (3, 2, 1) gives 321. A value copied from the wrong node therefore differs from the
// expected one.
double ExtractDlgNodeValue(double x, double y, double z) { return 100.0 * x + 10.0 * y + z; }

// Displays form a ring, so the walk ends when the next record is the head again. The null test in
// the loop covers a dataset without displays, which counts as 0.
int ExtractDlgDisplayCount(const Dataset* ds) {
  int n = 0;
  const DisplayRecord* head = ds->displays;
  for (const DisplayRecord* d = head; d; d = d->next) {
    ++n;
    if (d->next == head) break;
  }
  return n;
}

class ExtractDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A registry root already set in the environment wins. One set here stays in place for the
    // tests that follow in the same process.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/extract-manual", 1);
    // The three files are parsed into one bundle, which is installed only after the last has
    // parsed. A failed assertion returns from SetUp, so a partly filled bundle never becomes
    // current.
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f :
         {"/lang/0409/dialogs_dataset_ops.qrs", "/lang/0409/dialogs_display.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + f, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
  }
  void TearDown() override {
    // run() leaves its driver installed, and the callbacks inside it often hold references to
    // locals of the test that has just ended, so it is dropped here.
    ui::set_modal_driver(nullptr);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  // `act` drives the extract dialog; `pick` the nested block-range dialog
  // (defaults to OK with the block as it stands).
  static int run(std::function<void(CExtractBlockDlg&)> act, std::function<void(ui::Dialog&)> pick = nullptr) {
    // The one driver serves both dialogs: pressing the block button calls it again, nested, while
    // `act` is still running, and the template number tells the two calls apart. The callbacks are
    // captured by value because the driver outlives this function.
    ui::set_modal_driver([act, pick](ui::Dialog& d) {
      if (d.template_id() == CDisplayBlockDlg::IDD) {
        if (pick) pick(d);
        else d.item(ui::kIdOk).user_click();
        return;
      }
      // Any template other than the block-range one is taken to be the extract dialog, so a test
      // that opens a third dialog needs a branch of its own before this cast.
      act(static_cast<CExtractBlockDlg&>(d));
    });
    // The dialog lives only until run() returns, so its controls and preview have to be checked
    // inside `act`; afterwards only the result code and the model remain.
    CExtractBlockDlg dialog;
    return dialog.DoModal();
  }
};

TEST_F(ExtractDialogTest, TheChosenBlockBecomesTheNewDataset) {
  Workspace* ws = make_workspace();
  // Five nodes over 0..4, four over 0..3 and three over 0..2 give a spacing of 1, so a node's
  // index equals its coordinate.
  const float box[6] = {0, 4, 0, 3, 0, 2};
  Dataset* src = make_grid_dataset("source", make_grid(5, 4, 3, box), 1, ExtractDlgNodeValue);
  src->description = strdup("five by four");  // freed with the dataset
  run(
      [&](CExtractBlockDlg& d) {
        EXPECT_EQ(d.item(CExtractBlockDlg::kName).text().rfind("source", 0), 0u);  // name + counter
        EXPECT_EQ(d.item(CExtractBlockDlg::kDescription).text(), "Extracted from: five by four");
        d.item(CExtractBlockDlg::kBlock).user_click();
        // Each press runs `pick` again. The count of 1 below shows that the first preview left the
        // ring when the second was made.
        d.item(CExtractBlockDlg::kBlock).user_click();  // a second press replaces the preview
        EXPECT_EQ(ExtractDlgDisplayCount(src), 1);
        ASSERT_NE(d.preview_display(), nullptr);
        EXPECT_EQ(d.preview_display()->kind, kDisplayBlock);
        EXPECT_TRUE(d.preview_display()->flags & kDisplayHighlighted);
        EXPECT_FALSE(d.preview_display()->flags & kDisplayVisible);
        EXPECT_EQ(d.focus(), &d.item(ui::kIdOk));
        d.item(CExtractBlockDlg::kName).user_type("cut");
        d.item(CExtractBlockDlg::kDescription).user_type("a block");
        d.item(ui::kIdOk).user_click();
      },
      [](ui::Dialog& b) {
        // k 1..3, j 2..2, i 0..1 on a 5 x 4 x 3 grid.
        b.item(1309).user_scroll(ui::kSbThumbTrack, 1);
        b.item(1310).user_scroll(ui::kSbThumbTrack, 3);
        b.item(1311).user_scroll(ui::kSbThumbTrack, 2);
        // Equal low and high positions are a valid choice and keep a single layer of j.
        b.item(1312).user_scroll(ui::kSbThumbTrack, 2);
        b.item(1313).user_scroll(ui::kSbThumbTrack, 0);
        b.item(1314).user_scroll(ui::kSbThumbTrack, 1);
        b.item(ui::kIdOk).user_click();
      });
  ASSERT_EQ(ws->ndatasets, 2);
  EXPECT_EQ(ExtractDlgDisplayCount(src), 0);  // the preview is gone
  Dataset* cut = ws->current;
  ASSERT_NE(cut, src);
  EXPECT_STREQ(cut->name, "cut");
  EXPECT_STREQ(cut->description, "a block");
  const auto* g = static_cast<const StructuredGrid*>(cut->grid);
  // Both ends of a range are included, so a size is high - low + 1: 3 - 1 + 1 = 3, 2 - 2 + 1 = 1
  // and 1 - 0 + 1 = 2.
  ASSERT_EQ(g->dims[0], 3u);
  ASSERT_EQ(g->dims[1], 1u);
  ASSERT_EQ(g->dims[2], 2u);
  // Naive oracle: new node (a, b, c) is source node (1 + a, 2 + b, c) at
  // x = k, y = j, z = i on this unit-spaced grid.
  const Field* f = cut->fields[0];
  ASSERT_NE(f, nullptr);
  // n follows the storage order, in which k runs fastest; j has one layer and needs no loop. For n
  // = 4, c is 1 and a is 1, so the expected value is that of source node (2, 2, 1), which is 221.
  int n = 0;
  for (int c = 0; c < 2; ++c)
    for (int a = 0; a < 3; ++a, ++n)
      EXPECT_NEAR(f->get_value(f, static_cast<std::size_t>(n)), ExtractDlgNodeValue(1 + a, 2, c), 1e-4) << n;
}

TEST_F(ExtractDialogTest, OkWithoutABlockMakesNothing) {
  Workspace* ws = make_workspace();
  Dataset* src = make_grid_dataset("source", make_grid(3, 3, 3), 1);
  // The dialog still closes with the OK result; only the workspace shows that no dataset was made.
  EXPECT_EQ(run([](CExtractBlockDlg& d) { d.item(ui::kIdOk).user_click(); }), ui::kIdOk);
  EXPECT_EQ(ws->ndatasets, 1);
  EXPECT_EQ(ws->current, src);
}

TEST_F(ExtractDialogTest, CancelEndsThePreviewAndMakesNothing) {
  Workspace* ws = make_workspace();
  Dataset* src = make_grid_dataset("source", make_grid(3, 3, 3), 1);
  run([&](CExtractBlockDlg& d) {
    d.item(CExtractBlockDlg::kBlock).user_click();
    // Without this check the count of 0 after closing would also hold if no preview had ever been
    // made.
    EXPECT_EQ(ExtractDlgDisplayCount(src), 1);
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(ws->ndatasets, 1);
  EXPECT_EQ(ExtractDlgDisplayCount(src), 0);
}

// A proposed name that no dataset took is proposed again: after Cancel, after
// OK without a block, and for the first dataset after another was chosen;
// the name of a dataset made is not.
TEST_F(ExtractDialogTest, ANameNoDatasetTookIsProposedAgain) {
  Workspace* ws = make_workspace();
  Dataset* src = make_grid_dataset("source", make_grid(3, 3, 3), 1);
  make_grid_dataset("other", make_grid(2, 2, 2), 1);
  // The proposal is built from the current dataset's name, so "source" is made current after
  // "other" has been added.
  VMset_current_dataset(src, nullptr);
  // A fixed starting number lets the test compare whole names rather than prefixes.
  SetNameCounter(1);
  // Reading the proposal ends in Cancel, so calling this twice in a row is itself the check that a
  // cancelled name is not used up.
  auto proposed = [&] {
    std::string name;
    run([&](CExtractBlockDlg& d) {
      name = d.item(CExtractBlockDlg::kName).text();
      d.item(ui::kIdCancel).user_click();
    });
    return name;
  };
  EXPECT_EQ(proposed(), "source1");
  EXPECT_EQ(proposed(), "source1");
  // Cancelling with a preview already in place must not use up the name either.
  run([](CExtractBlockDlg& d) {
    d.item(CExtractBlockDlg::kBlock).user_click();
    d.item(ui::kIdCancel).user_click();
  });
  run([](CExtractBlockDlg& d) { d.item(ui::kIdOk).user_click(); });
  run([](CExtractBlockDlg& d) {
    // Choosing "other" and coming back asks for two more proposals, yet the number must not move
    // on to 2 or 3.
    d.item(CExtractBlockDlg::kDataset).user_select(1);  // "other": its own proposal
    d.item(CExtractBlockDlg::kDataset).user_select(0);  // back to "source"
    EXPECT_EQ(d.item(CExtractBlockDlg::kName).text(), "source1");
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(proposed(), "source1");
  // Nothing is typed here, so the new dataset takes the proposed "source1", and only now does the
  // next proposal move on.
  run([](CExtractBlockDlg& d) {
    d.item(CExtractBlockDlg::kBlock).user_click();
    d.item(ui::kIdOk).user_click();
  });
  ASSERT_EQ(ws->ndatasets, 3);
  EXPECT_STREQ(ws->current->name, "source1");
  // The extracted dataset has become current, so "source" is chosen again to get a proposal based
  // on its name.
  VMset_current_dataset(src, nullptr);
  EXPECT_EQ(proposed(), "source2");
}

TEST_F(ExtractDialogTest, ThePreviewStaysOnItsDatasetWhenAnotherIsChosen) {
  Workspace* ws = make_workspace();
  Dataset* a = make_grid_dataset("alpha", make_grid(4, 3, 2), 1);
  Dataset* b = make_grid_dataset("beta", make_grid(2, 2, 2), 1);
  VMset_current_dataset(a, nullptr);
  run([&](CExtractBlockDlg& d) {
    d.item(CExtractBlockDlg::kBlock).user_click();
    // From here the two choices part: the name follows the dataset in the list, while the block
    // stays with the dataset that carries the preview.
    d.item(CExtractBlockDlg::kDataset).user_select(1);  // beta: a new proposal
    EXPECT_EQ(d.item(CExtractBlockDlg::kName).text().rfind("beta", 0), 0u);
    EXPECT_EQ(d.preview_dataset(), a);
    d.item(ui::kIdOk).user_click();
  });
  ASSERT_EQ(ws->ndatasets, 3);
  // The grids differ in size on purpose: a first dimension of 4 can only come from alpha, since
  // beta has 2.
  const auto* g = static_cast<const StructuredGrid*>(ws->current->grid);
  EXPECT_EQ(g->dims[0], 4u);  // the whole of alpha, under beta's proposed name
  EXPECT_EQ(std::string(ws->current->name).rfind("beta", 0), 0u);
  EXPECT_EQ(ExtractDlgDisplayCount(a), 0);
  EXPECT_EQ(ExtractDlgDisplayCount(b), 0);
}

TEST_F(ExtractDialogTest, TheBlockButtonDoesNothingWithoutAStructuredDataset) {
  Workspace* ws = make_workspace();
  run([&](CExtractBlockDlg& d) {
    EXPECT_EQ(d.item(CExtractBlockDlg::kName).text(), "");  // no dataset: no proposal
    d.item(CExtractBlockDlg::kBlock).user_click();
    EXPECT_EQ(d.preview_display(), nullptr);
    // OK is pressed after the block button had no effect, so the empty workspace also covers the
    // closing path.
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_EQ(ws->ndatasets, 0);
}

}  // namespace

// The handlers are called directly after the text is set, which checks that each copies its own
// box into the matching member. Cancel then closes the dialog without an extraction.
TEST_F(ExtractDialogTest, TheNamedEditHandlersReadTheBoxes) {
  make_workspace();
  make_grid_dataset("src", make_grid(3, 3, 3), 1);
  run([&](CExtractBlockDlg& d) {
    d.item(CExtractBlockDlg::kName).set_text("renamed");
    d.OnNameChanged();
    EXPECT_EQ(d.new_name(), "renamed");
    d.item(CExtractBlockDlg::kDescription).set_text("described");
    d.OnDescriptionChanged();
    EXPECT_EQ(d.new_description(), "described");
    d.item(ui::kIdCancel).user_click();
  });
}
