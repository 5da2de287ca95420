/*
 * Checks two process-wide hooks: the handler that answers name conflicts, and the registered
 * dataset combo box. Both outlive a single test, so a test that installs something must take it
 * out again before its locals go away. A question travels by reference, and the handler puts its
 * answer into the same object.
 */
#include "platform/hooks/hooks.h"

#include <gtest/gtest.h>

#include "platform/hooks/dataset_combo.h"

namespace quandor::hooks {
namespace {

TEST(NameConflictQuestion, WithoutHandlerIsCancelledAndReplacesNothing) {
  install_name_conflict_handler(nullptr);
  NameConflictQuestion q;
  q.existing_name = "a";
  q.new_name = "a";
  // Starts as Replace, so the check below proves that an unanswered question is reset to Skip.
  q.choice = kConflictReplace;
  EXPECT_EQ(ask_name_conflict(q), kIdCancel);
  EXPECT_EQ(q.choice, kConflictSkip);
}

TEST(NameConflictQuestion, InstalledHandlerAnswers) {
  int asked = 0;
  install_name_conflict_handler([&asked](NameConflictQuestion& q) {
    ++asked;
    EXPECT_EQ(q.existing_name, "old");
    EXPECT_TRUE(q.dataset_form);
    q.choice = kConflictRename;
    q.new_name = "renamed";
    return int{kIdOk};
  });
  NameConflictQuestion q;
  q.existing_name = "old";
  q.new_name = "old";
  EXPECT_EQ(ask_name_conflict(q), kIdOk);
  EXPECT_EQ(q.choice, kConflictRename);
  EXPECT_EQ(q.new_name, "renamed");
  EXPECT_EQ(asked, 1);
  // The handler holds a reference to the local counter and must not outlive this test.
  install_name_conflict_handler(nullptr);
  EXPECT_EQ(ask_name_conflict(q), kIdCancel) << "uninstalled";
  EXPECT_EQ(asked, 1);
}

TEST(DatasetCombo, RegistrationAndSortedList) {
  EXPECT_EQ(dataset_combo(), nullptr);
  DatasetComboBox box;
  set_dataset_combo(&box);
  EXPECT_EQ(dataset_combo(), &box);
  box.add("beta");
  box.add("Alpha");
  box.add("gamma");
  box.select(box.find_exact("beta"));
  EXPECT_EQ(box.entries(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // "beta" was at index 1; with "Alpha" gone it moves to 0.
  box.delete_entry(0);
  EXPECT_EQ(box.selection(), 0) << "the selection follows its entry";
  EXPECT_EQ(box.find_exact("BETA"), -1) << "exact search";
  set_dataset_combo(nullptr);
  EXPECT_EQ(dataset_combo(), nullptr);
}

}  // namespace
}  // namespace quandor::hooks
