// The dataset information editor driven headless through command 32818's
// handler: what it shows, the edits it refuses, the multiplier and range
// arithmetic, and what OK, Apply and Cancel write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/inspect/dataset_info.h"
#include "analysis/ui/dataset_info_dlg.h"
#include "model/field.h"
#include "model/grid.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace ui = quandor::ui;
using D = CDatasetInfoDlg;

namespace {

// Each test starts from the same model: a workspace with datasets "other" and "cube", where cube
// is current and its first field, value, has range 1..5 and multiplier 2 with the multiplier flag
// not set. A test hands run() a lambda that acts on the open dialog as a user would, then checks
// the fields and datasets after the dialog has ended. Message boxes are not shown but recorded by
// the headless hooks, and their responder decides the answer.
class DatasetInfoDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A registry root already set in the environment wins; otherwise the settings go to a
    // directory under the build tree.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/dataset-info", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_dataset_info.qrs", "strings.qrs", "units_ascii.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    // Registered before any dataset exists: the rename test expects to find "cube" in this box,
    // and nothing in the tests puts it there by hand.
    quandor::hooks::set_dataset_combo(&frame_box_);
    make_workspace("w");
    // The last argument is the number of attribute fields. The coordinate fields follow them, so
    // with 2 attributes cube's fields[2] is already a coordinate field.
    other = make_grid_dataset("other", make_grid(2, 2, 2), 1);
    cube = make_grid_dataset("cube", make_grid(4, 3, 2), 2);
    VMset_field_name(cube->fields[1], "second");
    value = cube->fields[0];
    value->low = 1;
    value->high = 5;
    value->multiplier = 2;
    cube->current_field = value;
    // Cleared here so that a test finding the flag set afterwards knows the dialog set it.
    cube->flags &= ~kDatasetDerived;
    VMset_current_dataset(cube, nullptr);
  }
  void TearDown() override {
    // The hooks are global while frame_box_ belongs to this fixture, so its pointer must be
    // withdrawn before the fixture is destroyed.
    ui::set_modal_driver(nullptr);
    quandor::hooks::set_dataset_combo(nullptr);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  // Runs command 32818 with `body` acting in the open dialog.
  static void run(const std::function<void(D&)>& body) {
    // The driver keeps only a reference to body, so it may fire only while this call is running.
    // The cast is unchecked: the command must open no other kind of modal dialog. Message boxes do
    // not come this way, they go to the headless hooks.
    ui::set_modal_driver([&body](ui::Dialog& dlg) { body(static_cast<D&>(dlg)); });
    OnDatasetInfo();
  }
  // Texts of the recorded message boxes, oldest first. They pile up until a test clears the list,
  // so back() is the latest one.
  static std::vector<std::string> box_texts() {
    std::vector<std::string> out;
    for (const auto& b : quandor::hooks::headless().boxes) out.push_back(b.text);
    return out;
  }

  DatasetComboBox frame_box_;
  Dataset* cube = nullptr;
  Dataset* other = nullptr;
  Field* value = nullptr;
};

TEST_F(DatasetInfoDialogTest, MultiplierAndRangeArithmetic) {
  struct Case {
    // Ticking multiplies the bounds and unticking divides them: 1..5 with 2 gives 2..10, and back
    // again. With -2 the products are -2 and -10, which must be swapped to keep low below high. A
    // multiplier of 0 leaves the bounds alone.
    bool ticked;
    double multiplier, low, high, want_low, want_high;
  } boxes[] = {{true, 2, 1, 5, 2, 10}, {false, 2, 2, 10, 1, 5}, {true, -2, 1, 5, -10, -2}, {true, 0, 1, 5, 1, 5}};
  for (const Case& c : boxes) {
    double lo = c.low, hi = c.high;
    ApplyMultiplierBox(c.ticked, c.multiplier, &lo, &hi);
    EXPECT_EQ(lo, c.want_low) << c.multiplier;
    EXPECT_EQ(hi, c.want_high) << c.multiplier;
  }
  // The range 2..10 already includes the held multiplier 2. Changing to -3 divides that out,
  // giving 1..5, then multiplies to -3 and -15 and orders the result as -15..-3.
  double held = 2, lo = 2, hi = 10;
  EXPECT_FALSE(ChangeMultiplier(0, &held, &lo, &hi));  // refused
  EXPECT_FALSE(ChangeMultiplier(2, &held, &lo, &hi));  // the same
  EXPECT_EQ(held, 2);
  EXPECT_TRUE(ChangeMultiplier(-3, &held, &lo, &hi));
  EXPECT_EQ(held, -3);
  EXPECT_EQ(lo, -15);
  EXPECT_EQ(hi, -3);
  EXPECT_EQ(GridKindMessage(3), 28227);
  // A kind without a message gives 0, and so does an unknown number type below.
  EXPECT_EQ(GridKindMessage(7), 0);
  EXPECT_EQ(NumberTypeMessage(kNumberUInt16), 28295);
  EXPECT_EQ(NumberTypeMessage(99), 0);
  // Six fixed decimals would turn this value into 0, so the text has to switch to an exponent.
  EXPECT_EQ(VoidValueText(1e-7), "1e-07");
  EXPECT_EQ(VoidValueText(-99999), "-99999");

  // The same through the dialog: the box with multiplier 2 over 1..5.
  run([](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMin), "1");
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMax), "5");
    // The field has a multiplier of 2, but without its flag the box starts unticked and the edit
    // disabled.
    EXPECT_FALSE(d.item(D::kMultiplier).enabled());
    d.item(D::kMultFlag).user_click();
    EXPECT_TRUE(d.item(D::kMultiplier).enabled());
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMin), "2");
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMax), "10");
    d.item(D::kMultFlag).user_click();
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMin), "1");
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMax), "5");
    // Ticked again, multiplier -2 typed: the bounds come out ordered; 0 is
    // refused and the held multiplier stays.
    d.item(D::kMultFlag).user_click();
    d.item(D::kMultiplier).user_type("-2");
    // Typing alone does not apply the number; leaving the edit does. The range then goes from
    // 2..10 back to 1..5 and on to -10..-2.
    d.item(D::kUnits).user_focus();
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMin), "-10");
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMax), "-2");
    d.item(D::kMultiplier).user_type("0");
    d.item(D::kUnits).user_focus();
    EXPECT_EQ(d.held_multiplier(), -2);
    EXPECT_EQ(d.GetDlgItemText(D::kMultiplier), "-2");
    d.item(D::kMultiplier).user_type("many");
    d.item(D::kUnits).user_focus();
    EXPECT_EQ(d.held_multiplier(), -2);  // the class library's message, nothing else
    // Replaces the text that is not a number before OK takes the contents of the edits. It equals
    // the held multiplier, so the range is not scaled a second time.
    d.item(D::kMultiplier).user_type("-2");
    d.OnOK();
  });
  // With the flag set, the stored low and high are the multiplied bounds, not the 1..5 underneath.
  EXPECT_TRUE(value->flags & kFieldMult);
  EXPECT_EQ(value->multiplier, -2);
  EXPECT_EQ(value->low, -10);
  EXPECT_EQ(value->high, -2);
  EXPECT_TRUE(cube->flags & kDatasetDerived);
}

TEST_F(DatasetInfoDialogTest, ShowsTheDatasetAndItsFirstAttribute) {
  // The dialog must fall back to the first attribute when the current field is one it does not
  // list.
  cube->current_field = cube->fields[2];  // a coordinate field: not shown
  run([](D& d) {
    EXPECT_EQ(d.field(), d.dataset()->fields[0]);
    EXPECT_EQ(d.item(D::kDatasetCombo).item_text(d.item(D::kDatasetCombo).cur_sel()), "cube");
    EXPECT_EQ(d.item(D::kFieldCombo).count(), 2);  // coordinate fields left out
    EXPECT_EQ(d.GetDlgItemText(D::kGridKind), "Structured grid");
    EXPECT_EQ(d.GetDlgItemText(D::kNumberType), "32-bit float");
    EXPECT_EQ(d.GetDlgItemText(D::kCountI), "2");  // third dimension first
    EXPECT_EQ(d.GetDlgItemText(D::kCountK), "4");
    // 4 x 3 x 2 nodes of 4 bytes are 96 bytes, and 96 / 1024 is 0.09375.
    EXPECT_EQ(d.GetDlgItemText(D::kDataSize), "0.09375K");  // 24 floats
    EXPECT_FALSE(d.GetDlgItemText(D::kMinX).empty());
    EXPECT_NE(d.GetDlgItemText(D::kMinX), d.GetDlgItemText(D::kMaxX));
    d.OnCancel();
  });
  // Only coordinate fields: no field shown, every field control disabled.
  Dataset* coords = make_grid_dataset("coords", make_grid(2, 2, 2), 0);
  VMset_current_dataset(coords, nullptr);
  run([](D& d) {
    EXPECT_EQ(d.field(), nullptr);
    for (int id : {D::kNewFieldName, D::kFieldDescription, D::kUnits, D::kRangeButton, D::kVoidFlag, D::kMultFlag,
                   D::kSymbolFlag, D::kVoidValue, D::kMultiplier})
      EXPECT_FALSE(d.item(id).enabled()) << id;
    EXPECT_EQ(d.item(D::kFieldCombo).count(), 0);
    // With no field to read from, the edit shows the neutral multiplier.
    EXPECT_EQ(d.GetDlgItemText(D::kMultiplier), "1");
    d.OnOK();
  });
  EXPECT_FALSE(coords->flags & kDatasetDerived);
}

// A dataset 1e7 ft out, its coordinates kept relative to an origin of its
// own: the extents show every digit of its places (10000007.04 ft, where a
// single-precision number shows 10000007).
TEST_F(DatasetInfoDialogTest, ExtentsOfADatasetAtMapCoordinatesShowEveryDigit) {
  const float box[6] = {0, 1000, 0, 2000, 0, 500};
  Dataset* far = make_grid_dataset("far", make_grid(11, 21, 6, box), 1);
  // Stored lengths are hundredths of a foot here: (1e9 + 704) / 100 is 10000007.04, and the box's
  // 1000 adds 10 ft for the maximum. In z, (1e5 + 500) / 100 is 1005. The sum has to be formed in
  // double precision to keep the .04.
  const double origin[3] = {1e9 + 704, 4.5e8 + 4, 1e5};
  std::copy(origin, origin + 3, far->grid->origin);
  VMset_current_dataset(far, nullptr);
  run([](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kMinX), "10000007.04 ft");
    EXPECT_EQ(d.GetDlgItemText(D::kMaxX), "10000017.04 ft");
    EXPECT_EQ(d.GetDlgItemText(D::kMinY), "4500000.04 ft");
    EXPECT_EQ(d.GetDlgItemText(D::kMaxZ), "1005 ft");
    d.OnCancel();
  });
}

// Names are compared without regard to case, and against the coordinate fields too: "x field" is
// refused although the field list leaves it out.
TEST_F(DatasetInfoDialogTest, DuplicateNamesAreRefusedInAnyCase) {
  run([](D& d) {
    struct Case {
      int id;
      const char* name;
      const char* message;
    } cases[] = {{D::kNewFieldName, "SECOND", "Attribute SECOND exists. Choose a different name."},
                 {D::kNewFieldName, "x field", "Attribute x field exists. Choose a different name."},
                 {D::kNewFieldName, "SecondXXXXXXXXXXXtail", "Attribute SecondXXXXXXXXXXXtail exists. Choose a different name."},
                 {D::kNewDatasetName, "OTHER", "Dataset OTHER exists. Choose a different name."}};
    for (const Case& c : cases) {
      // Emptied for each case, because the check below wants exactly one message and OnOK may have
      // added more in the round before.
      quandor::hooks::headless().boxes.clear();
      if (std::string(c.name).size() > 16) {
        // Only the first 16 characters are stored: compare those.
        VMset_field_name(d.dataset()->fields[1], "SecondXXXXXXXXXX");
      }
      d.item(c.id).user_type(c.name);
      d.item(D::kUnits).user_focus();
      // The message quotes the name in full as typed, even where only its first 16 characters were
      // compared.
      EXPECT_EQ(box_texts(), std::vector<std::string>{c.message}) << c.name;
      // The focus was moved to the units, and the refusal brings it back to the offending edit.
      EXPECT_EQ(d.focus(), &d.item(c.id)) << c.name;
      // OK stays open while the name is refused.
      d.OnOK();
      // A result of 0 means the dialog has not ended.
      EXPECT_EQ(d.result(), 0) << c.name;
      // An empty new name asks for no rename, so this case's refused text cannot disturb the next
      // one.
      d.item(c.id).user_type("");
    }
    // The long-name case changed the model directly, which Cancel does not undo.
    VMset_field_name(d.dataset()->fields[1], "second");
    d.OnCancel();
  });
  EXPECT_STREQ(value->name, "value");
  EXPECT_STREQ(cube->name, "cube");
}

TEST_F(DatasetInfoDialogTest, ARenameReachesTheFrameBoxAndOkWritesOnlyEdits) {
  ASSERT_GE(frame_box_.find_exact("cube"), 0);
  value->void_value = 1e-7;
  value->flags |= kFieldVoid;
  // The void value and flag were set by hand, so the accessors are bound again to match them.
  VMbind_field_accessors(value);
  run([](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kVoidValue), "1e-07");
    EXPECT_TRUE(d.item(D::kVoidValue).enabled());
    d.item(D::kNewDatasetName).user_type("block");
    d.item(D::kNewFieldName).user_type("porosity");
    d.item(D::kUnits).user_type("pu");
    d.OnOK();  // the units text taken without a focus change
  });
  EXPECT_STREQ(cube->name, "block");
  // The rename replaces the entry: the old name is gone, and the new one is present and selected.
  EXPECT_EQ(frame_box_.find_exact("cube"), -1);
  ASSERT_GE(frame_box_.find_exact("block"), 0);
  EXPECT_EQ(frame_box_.selection(), frame_box_.find_exact("block"));
  EXPECT_STREQ(value->name, "porosity");
  EXPECT_STREQ(value->units, "pu");
  EXPECT_EQ(value->void_value, 1e-7);  // exact, not rounded to six decimals
  EXPECT_TRUE(cube->flags & kDatasetDerived);
  // OK without edits writes nothing and marks nothing.
  cube->flags &= ~kDatasetDerived;
  // Both change flags are cleared so that the next OK would be caught if it set either.
  value->flags &= ~kFieldChanged;
  run([](D& d) { d.item(ui::kIdOk).user_click(); });
  EXPECT_FALSE(cube->flags & kDatasetDerived);
  EXPECT_FALSE(value->flags & kFieldChanged);
  EXPECT_EQ(value->void_value, 1e-7);
  // A small void value typed is kept as typed.
  run([](D& d) {
    d.item(D::kVoidValue).user_type("0.0000004");
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_EQ(value->void_value, 4e-7);
  // Clearing the field description keeps it; clearing the dataset's empties it.
  VMset_field_description(value, "measured");
  // Four letters and the closing zero. The block passes to the dataset; the test does not free it.
  cube->description = static_cast<char*>(std::calloc(5, 1));
  std::strcpy(cube->description, "core");
  run([](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kDatasetDescription), "core");
    d.item(D::kFieldDescription).user_type("");
    d.item(D::kDatasetDescription).user_type("");
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_STREQ(value->description, "measured");
  EXPECT_STREQ(cube->description, "");
}

TEST_F(DatasetInfoDialogTest, ApplyThenCancelKeepsTheChangesAndDiscardAsks) {
  run([](D& d) {
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Cancel");
    d.item(D::kVolumeFile).user_type("/data/cube.vol");
    d.item(D::kSymbolFlag).user_click();
    d.item(D::kApply).user_click();
    // After Apply there is nothing left to cancel, so the button only closes.
    EXPECT_EQ(d.GetDlgItemText(ui::kIdCancel), "Close");
    EXPECT_FALSE(d.dataset_changed());
    // An unsaved edit, then another dataset: Cancel in the question keeps
    // the shown dataset and its edit.
    d.item(D::kUnits).user_type("m3");
    // Leaving the units edit registers "m3" as a pending change, which is what makes the switch
    // below ask.
    d.item(D::kFieldDescription).user_focus();
    // This answers every box with Cancel until it is reset; with no responder set, the question
    // counts as accepted.
    quandor::hooks::headless().responder = [](const quandor::hooks::HeadlessHooks::Box&) {
      return quandor::hooks::kIdCancel;
    };
    ui::Control& sets = d.item(D::kDatasetCombo);
    sets.user_select(sets.find_string_exact(-1, "other"));
    EXPECT_EQ(box_texts().back(), "Discard changes?");
    EXPECT_EQ(quandor::hooks::headless().boxes.back().caption, "Warning");
    EXPECT_EQ(d.dataset()->name, std::string("cube"));
    // The list had already moved to "other" when the question came, so the refusal must also put
    // its selection back.
    EXPECT_EQ(sets.item_text(sets.cur_sel()), "cube");
    EXPECT_EQ(d.GetDlgItemText(D::kUnits), "m3");
    // OK in the question: the other dataset is shown and current.
    quandor::hooks::headless().responder = nullptr;
    sets.user_select(sets.find_string_exact(-1, "other"));
    EXPECT_EQ(d.dataset()->name, std::string("other"));
    EXPECT_EQ(d.GetDlgItemText(D::kUnits), "?");  // the other's
    // Cancel drops pending edits but does not undo the switch: "other" stays the current dataset.
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_STREQ(cube->volume_file, "/data/cube.vol");
  EXPECT_TRUE(value->flags & kFieldSymbol);
  EXPECT_STREQ(value->units, "?");  // the unsaved "m3" was discarded
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, other);
}

TEST_F(DatasetInfoDialogTest, TheRangeButtonReadsTheStoredValues) {
  float* v = static_cast<float*>(value->values);
  // The 24 nodes get 0 - 3 up to 23 - 3, well outside the stored range 1..5, so the button's
  // result can only come from the values.
  for (int i = 0; i < value->count; ++i) v[i] = float(i) - 3.0f;  // -3 .. 20
  run([](D& d) {
    d.item(D::kRangeButton).user_click();
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMin), "-3");
    EXPECT_EQ(d.GetDlgItemText(D::kRangeMax), "20");
    // Changing the shown field after an edit asks first.
    quandor::hooks::headless().responder = [](const quandor::hooks::HeadlessHooks::Box&) {
      return quandor::hooks::kIdCancel;
    };
    ui::Control& fields = d.item(D::kFieldCombo);
    fields.user_select(1);
    EXPECT_EQ(d.field(), d.dataset()->fields[0]);
    // A refused switch must leave the model's current field alone as well, not just the dialog's.
    EXPECT_EQ(d.dataset()->current_field, d.dataset()->fields[0]);
    EXPECT_EQ(fields.cur_sel(), 0);
    quandor::hooks::headless().responder = nullptr;
    // Accepting the question drops the range read for the first field, so its stored low is still
    // 1 at the end.
    fields.user_select(1);
    EXPECT_EQ(d.field(), d.dataset()->fields[1]);
    d.OnCancel();
  });
  EXPECT_EQ(value->low, 1);  // Cancel wrote nothing
}

}  // namespace
