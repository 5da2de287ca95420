// The nth tracked allocation failing in the joins of a curve chain's offset
// pieces: a memory code (or a success that recovered), the caller's table
// and tab_inx untouched on failure, every output slot valid or null and,
// once the caller freed them, no block left behind.
#include <functional>

#include "tests/splinekit/composite/join_fixture.h"
#include "tests/support/fail_loop.h"

namespace {

// Repeats join calls while one allocation after another is made to fail, and checks what each run
// leaves behind. join_fail_loop does the repeating and checking; the tests hand it lambdas that
// fill a JoinCallOut and return the code. Input curves are built once and reused by all runs,
// whereas after_int and ret_pt are set anew inside the lambdas because a call may change them. The
// accepted codes are success and the two memory codes.
bool join_fail_code_ok(BSrc rc) { return rc == 0 || rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

// Runs `call` (filling a fresh output record) with the nth allocation
// failing, for every n until a run meets no failure.
void join_fail_loop(const char *what, const std::function<BSrc(JoinCallOut &)> &call) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  // Kept for comparison after each run, to catch a call that changes a global parameter and fails
  // before restoring it.
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  BSdbglev = 20;
  const auto result = failtest::fail_each(
      what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        bool ok = false;
        {
          // Lives in its own block so that its destructor frees the outputs before the next lambda
          // reads BSlist_al.number. Otherwise curves that were rightly returned would count as
          // left behind.
          JoinCallOut o;
          const BSrc rc = call(o);
          EXPECT_TRUE(join_fail_code_ok(rc)) << what << " rc " << rc;
          ok = rc == 0;
          if (!ok) {
            // 1 is the count JoinCallOut starts with. A lambda that starts from another count has
            // to translate it back before returning.
            EXPECT_EQ(o.tab_inx, 1) << what << ": no entry on failure";
            for (int i = 1; i < 8; ++i) EXPECT_EQ(o.table[i], 999) << what;
          }
          // Done after failures as well, since a non-null slot is going to be freed and must hold
          // a proper record.
          for (auto *c : o.made()) EXPECT_GT(c->num_poles, 0) << what << ": a usable record";
        }  // the outputs are freed here
        return ok;
      },
      [&](long long n, bool, bool) {
        EXPECT_EQ(BSlist_al.number, 0) << what << ": blocks left after run " << n;
        for (int i = 0; i < BS_NUM_PARAMETERS; ++i)
          EXPECT_EQ(BSparameters[i], saved[i]) << "slot " << i;
      });
  // Without this the loop would pass even if no allocation had ever been made to fail.
  EXPECT_GT(result.injected, 0) << what;
  BSdbglev = 0;
}

double join_fail_nor[3] = {0, 0, 1};

TEST(CmpJoinFailureInjection, Extension) {
  auto in1 = join_line(0, 0, 0, 2, 0, 0), in2 = join_line(2, 0, 0, 2, 2, 0);
  // The first offset rises to z 1, so lengthening it takes the three-pole form instead of a plain
  // 2-pole line.
  auto off1 = join_line(0, -1, 0, 2, -1, 1), off2 = join_line(3, 0, 0, 3, 2, 0);
  auto arc = join_arc(0, 0, 0, 1, 0, M_PI / 2), up = join_line(-0.5, 1.2, 0, -0.5, 3, 0);
  for (TRVshort fillet : {0, 1}) {
    join_fail_loop(fillet ? "extension, rounded" : "extension, rising line", [&](JoinCallOut &o) {
      // Set inside the lambda because the call clears it; set outside, only the first run would
      // include the pending cut.
      TRVshort after_int = 1;
      double ret_pt[3] = {0.5, -1, 0};
      BSrc rc = 0;
      BScmpextoff(&in1->cv, &in2->cv, &off1->cv, &off2->cv, fillet, 1.0, 1.0, join_fail_nor, 1,
                  5, &after_int, ret_pt, &o.tab_inx, o.table, o.dist, &o.cv[0], &o.cv[1],
                  &o.cv[2], &rc);
      return rc;
    });
  }
  join_fail_loop("extension, arc to line", [&](JoinCallOut &o) {
    TRVshort after_int = 0;
    double ret_pt[3] = {0, 0, 0};
    BSrc rc = 0;
    BScmpextoff(&arc->cv, &up->cv, &arc->cv, &up->cv, 0, 1.0, 1.0, join_fail_nor, 1, 5,
                &after_int, ret_pt, &o.tab_inx, o.table, o.dist, &o.cv[0], &o.cv[1], &o.cv[2],
                &rc);
    return rc;
  });
}

TEST(CmpJoinFailureInjection, Closing) {
  // The line arrives at (0, 0) heading east and the arc leaves it heading east, so the base joint
  // is smooth.
  auto base_end = join_line(-2, 0, 0, 0, 0, 0), base_arc = join_arc(0, 1, 0, 1, -M_PI / 2, 0);
  auto e_line = join_line(-2, -0.9, 0, 0, -0.9, 0);
  // Starts 0.5 radians early so that it overlaps e_line: the circle passes y = -0.9 at x = -0.624,
  // within the line's reach. The heights differ by 0.5.
  auto s_arc = join_arc(0, 1, 0.5, 2, -M_PI / 2 - 0.5, 0);
  auto north = join_line(0, -3, 0, 0, 0, 0), east = join_line(0, 0, 0, 2, 0, 0);
  auto short_east = join_line(0, 0, 0, 0.5, 0, 0);
  auto left = join_line(-2, -3, 0, 1, -3, 0), end_x1 = join_line(1, -3, 0, 1, 0, 0);
  // short_start stops at x = 0.5 and never reaches end_x1 at x = 1. Its neighbour rt does, at (1,
  // -1.4).
  auto short_start = join_line(0, -1, 0, 0.5, -1, 0), rt = join_line(0.5, -1, 0, 3, -3, 0);
  auto gap_end = join_line(-1, -3, 0, -1, 0, 0), gap_start = join_line(0, 1, 0, 2, 1, 0);
  struct Case {
    const char *what;
    Curve *ie, *is, *l, *e, *s, *r;
    // The two overlap cases use the same six curves and differ in this number alone, 5 against 3.
    int num_valid;
    TRVshort fillet;
    int sign;
  };
  const Case cases[] = {
      {"closing, smooth, crossing", base_end.get(), base_arc.get(), nullptr, e_line.get(),
       s_arc.get(), nullptr, 2, 0, 1},
      {"closing, overlap, swallowed", north.get(), short_east.get(), left.get(), end_x1.get(),
       short_start.get(), rt.get(), 5, 0, 1},
      {"closing, overlap, line", north.get(), short_east.get(), left.get(), end_x1.get(),
       short_start.get(), rt.get(), 3, 0, 1},
      {"closing, gap, extension", north.get(), east.get(), nullptr, gap_end.get(),
       gap_start.get(), nullptr, 4, 0, -1},
      {"closing, gap, arc", north.get(), east.get(), nullptr, gap_end.get(), gap_start.get(),
       nullptr, 4, 1, -1},
  };
  // Cases without a left or right neighbour hold null here, which must reach the call as a null
  // record.
  auto rec = [](Curve *c) { return c ? &c->cv : nullptr; };
  for (const auto &c : cases) {
    join_fail_loop(c.what, [&](JoinCallOut &o) {
      TRVshort after_int = 0;
      double ret_pt[3] = {0, 0, 0};
      BSrc rc = 0;
      BScmpoffcls(rec(c.ie), rec(c.is), rec(c.l), rec(c.e), rec(c.s), rec(c.r), 1.0, 1.0, 2.0,
                  1.0, c.num_valid, c.fillet, join_fail_nor, c.sign, &o.tab_inx, o.table, o.dist,
                  &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &o.cv[4], &rc);
      return rc;
    });
  }
}

TEST(CmpJoinFailureInjection, MergingAndCrossing) {
  // Line a continued along y = 1 meets up continued down x = 2.5 at (2.5, 1). far is parallel to
  // a, so that case needs a connecting line.
  auto a = join_line(0, 1, 0, 2, 1, 0), up = join_line(2.5, 3, 0, 2.5, 5, 0),
       far = join_line(3, 3, 0, 5, 3, 0);
  for (auto *b : {up.get(), far.get()}) {
    join_fail_loop(b == up.get() ? "merge, extended" : "merge, line", [&](JoinCallOut &o) {
      TRVshort after_int = 1;
      double ret_pt[3] = {0.5, 1, 0};
      BSrc rc = 0;
      BScmpmrgoff(&a->cv, &b->cv, 1.0, 3.0, 4, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
                  &o.cv[0], &o.cv[1], &o.cv[2], &rc);
      return rc;
    });
  }
  // early crosses down at (3, 1). tiny stays at x = 4 and misses it, while mid ends on it in x and
  // y but at z 2.
  auto early = join_line(0, 1, 0, 4, 1, 0), tiny = join_line(4, 1, 0, 4, 1.5, 0),
       down = join_line(3, 3, 0, 3, -1, 0), mid = join_line(0, 1, 0, 3, 1, 2);
  // With one entry made beforehand no second attempt with the earlier offset takes place; with two
  // it does, so both counts are run.
  for (int start_inx : {1, 2}) {
    for (auto *m : {tiny.get(), mid.get()}) {
      join_fail_loop("crossing", [&](JoinCallOut &o) {
        o.tab_inx = start_inx;
        TRVshort after_int = 0;
        double ret_pt[3] = {0, 0, 0};
        BSrc rc = 0;
        BScmpintoff(&early->cv, &m->cv, &down->cv, 2, 1.0, 1.0, 1.0, 2, &o.tab_inx, o.table,
                    o.dist, &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
        // A count that did move is left as it is: starting from 2, a failure that returns 3 still
        // fails the loop's check.
        if (rc != 0 && o.tab_inx == start_inx) o.tab_inx = 1;  // the loop checks "unchanged"
        return rc;
      });
    }
  }
}

}  // namespace
