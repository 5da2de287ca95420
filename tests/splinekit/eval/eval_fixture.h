// Shared pieces of the evaluation and solver tests: a fixture that runs every
// test with the tracked allocator at level 20 (a scratch block left behind or
// a guard overwritten fails the test) and checks that the tolerance table is
// unchanged afterwards, and a curve record that owns its arrays.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bs_eval.h"
#include "bs_solve.h"
#include "splinekit.h"

constexpr double kPi = 3.14159265358979323846;

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_.data(), BSparameters, sizeof BSparameters);
    BSdbginit();
    BSdbglev = 20;
  }
  void TearDown() override {
    EXPECT_EQ(BSlist_al.number, 0) << "tracked blocks left behind";
    BSdbglev = 0;
    for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(BSparameters[i], saved_[i]) << "slot " << i;
  }
  static std::string log_name(int i) {
    return std::string(BSfile_name[i].name, strnlen(BSfile_name[i].name, 20));
  }

 private:
  std::array<double, BS_NUM_PARAMETERS> saved_{};
};

// A curve whose arrays live in vectors. Cartesian poles are given; rational
// poles are stored multiplied by their weights, as the records require.
struct Curve {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};

  Curve(int order, const std::vector<double> &knot_vector, const std::vector<double> &cart,
        const std::vector<double> &w = {})
      : poles(cart), knots(knot_vector), weights(w) {
    const int n = static_cast<int>(cart.size() / 3);
    if (!weights.empty())
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) poles[3 * i + c] *= weights[i];
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.rational = weights.empty() ? 0 : 1;
    cv.weights = weights.empty() ? nullptr : weights.data();
  }
  Curve(const Curve &) = delete;
  Curve &operator=(const Curve &) = delete;
  int order() const { return cv.order; }
  int n() const { return cv.num_poles; }
  double start() const { return knots[order() - 1]; }
  double end() const { return knots[n()]; }
};

// Random knot vector of order k with n poles: interior knots with random
// multiplicities up to max_mult, clamped or open ends.
inline std::vector<double> random_knots(std::mt19937 &gen, int k, int n, bool clamped,
                                        int max_mult) {
  std::uniform_real_distribution<double> step(0.2, 1.0);
  std::uniform_int_distribution<int> mult(1, max_mult);
  std::vector<double> t;
  double x = 0.0;
  if (clamped) t.assign(k, 0.0);
  else
    for (int i = 0; i < k; ++i) t.push_back(x += step(gen));
  while (static_cast<int>(t.size()) < n) {
    x += step(gen);
    const int m = mult(gen);
    for (int j = 0; j < m && static_cast<int>(t.size()) < n; ++j) t.push_back(x);
  }
  x += step(gen);
  for (int i = 0; i < k; ++i) {
    t.push_back(x);
    if (!clamped) x += step(gen);
  }
  return t;
}

// The rational quarter circle of radius 1 on [0, 1].
inline std::vector<double> quarter_circle_knots() { return {0, 0, 0, 1, 1, 1}; }
inline std::vector<double> quarter_circle_poles() { return {1, 0, 0, 1, 1, 0, 0, 1, 0}; }
inline std::vector<double> quarter_circle_weights() { return {1, std::sqrt(0.5), 1}; }
