// Rotation about an axis from several threads at once: the threads rotate by
// angles of one small set, each in its own order, and every answer must
// equal, bit for bit, the answer of the same call on one thread (the
// remembered angle with its cosine and sine belongs to the thread: a thread
// that finds its angle remembered must not read the cosine and sine another
// thread is writing for an angle of its own).
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../eval/eval_fixture.h"

namespace geometry_threads_test {

namespace {

using Threads = EvalTest;

struct RotCall {
  double q0[3], q1[3], p[3], angle;
  TRVshort forward;
};

// Calls of thread t: a few axes and points, each rotated twice by one angle
// of a set of four that all threads use, starting at a different one.
std::vector<RotCall> calls_of(int t) {
  std::vector<RotCall> calls;
  for (int k = 0; k < 16; ++k) {
    RotCall c{};
    c.q0[0] = 0.1 * t, c.q0[1] = -0.2 * k, c.q0[2] = 0.3;
    c.q1[0] = 1.0 + 0.05 * k, c.q1[1] = 0.5 * t - 0.25, c.q1[2] = 2.0 - 0.1 * k;
    c.p[0] = 3.0 - k, c.p[1] = 1.5 + 0.25 * t, c.p[2] = -0.75 * k;
    c.angle = 0.37 + 0.611 * ((k / 2 + t) % 4);
    c.forward = static_cast<TRVshort>((t + k) % 2);
    calls.push_back(c);
  }
  return calls;
}

TEST_F(Threads, RotationAnswersDoNotDependOnOtherThreads) {
  const int kThreads = 4, kRounds = 20000;
  std::vector<std::vector<RotCall>> calls;
  std::vector<std::vector<std::array<double, 3>>> expected;
  for (int t = 0; t < kThreads; ++t) {
    calls.push_back(calls_of(t));
    std::vector<std::array<double, 3>> answers;
    for (const RotCall &c : calls.back()) {
      BSrc rc = 0;
      std::array<double, 3> r{};
      ASSERT_TRUE(BSroto(&rc, c.q0, c.q1, &c.forward, &c.angle, c.p, r.data()));
      // Independent of the routine: Rodrigues' formula about the axis.
      double k3[3] = {c.q1[0] - c.q0[0], c.q1[1] - c.q0[1], c.q1[2] - c.q0[2]};
      const double sign = c.forward ? 1.0 : -1.0, len = std::sqrt(k3[0] * k3[0] + k3[1] * k3[1] + k3[2] * k3[2]);
      for (double &x : k3) x *= sign / len;
      const double v[3] = {c.p[0] - c.q0[0], c.p[1] - c.q0[1], c.p[2] - c.q0[2]};
      const double kxv[3] = {k3[1] * v[2] - k3[2] * v[1], k3[2] * v[0] - k3[0] * v[2], k3[0] * v[1] - k3[1] * v[0]};
      const double kv = k3[0] * v[0] + k3[1] * v[1] + k3[2] * v[2];
      const double co = std::cos(c.angle), si = std::sin(c.angle);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[i], c.q0[i] + v[i] * co + kxv[i] * si + k3[i] * kv * (1 - co), 1e-12);
      answers.push_back(r);
    }
    expected.push_back(answers);
  }

  std::atomic<int> ready{0};
  std::atomic<long> wrong{0}, failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t]() {
      ++ready;
      while (ready.load() < kThreads) {
      }
      long my_wrong = 0, my_failed = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < calls[t].size(); ++k) {
          const RotCall &c = calls[t][k];
          BSrc rc = 0;
          double r[3];
          if (!BSroto(&rc, c.q0, c.q1, &c.forward, &c.angle, c.p, r)) {
            ++my_failed;
            continue;
          }
          for (int i = 0; i < 3; ++i)
            if (r[i] != expected[t][k][i]) {
              ++my_wrong;
              break;
            }
        }
      }
      wrong += my_wrong;
      failed += my_failed;
    });
  }
  for (std::thread &th : pool) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "answers differing from the one-thread answer";
}

}  // namespace

}  // namespace geometry_threads_test
