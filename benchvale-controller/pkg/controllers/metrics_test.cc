/*
 * Checks the registered metrics against a table of names, kinds, help texts and labels. It goes
 * through Register and the process-wide registry, so it covers the registration as well as the
 * definitions.
 */
#include "benchvale-controller/pkg/controllers/metrics.h"

#include <gtest/gtest.h>

namespace benchvale_controller::controllers {
namespace {

namespace pm = platform::metrics;

TEST(Register, ThreeFamiliesInOrderOncePerProcess) {
  auto registered = Register();
  ASSERT_TRUE(registered) << registered.error().Message();
  // Compares pointers, not contents: a second call must return the very same object.
  EXPECT_EQ(*Register(), *registered);

  const struct {
    std::string name;
    pm::Kind kind;
    std::string help;
    std::string label;
  } want[] = {
      {"controller_runtime_reconcile_conflict_errors_total", pm::Kind::kCounter,
       "Total number of reconciliation conflict errors per controller", "controller"},
      {"tunora_experiment_trials_total", pm::Kind::kGauge, "Total number of trials present for an experiment",
       "experiment"},
      {"tunora_experiment_active_trials_total", pm::Kind::kGauge,
       "Total number of active trials present for an experiment", "experiment"},
  };
  auto all = (*registered)->All();
  // Fatal on a mismatch, because the loop below uses one index for both lists. The table is
  // therefore in the order of All.
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->desc().name, want[i].name);
    EXPECT_EQ(all[i]->kind(), want[i].kind) << want[i].name;
    EXPECT_EQ(all[i]->desc().help, want[i].help);
    EXPECT_EQ(all[i]->desc().labels, std::vector<std::string>{want[i].label});
    // Identity again: the registry must hold this collector, not an equal one.
    EXPECT_EQ(pm::DefaultRegistry().Find(want[i].name), all[i]) << "registered under its name";
    EXPECT_TRUE(all[i]->Collect().empty()) << "nothing here updates them";
  }
}

}  // namespace
}  // namespace benchvale_controller::controllers
