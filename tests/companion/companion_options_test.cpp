// The command line of rurorid2i: what it takes and what it refuses, each
// refusal naming the argument.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "companion/companion_options.h"

namespace companion_options_test {

// Splits at white space only and knows no quotes, so an argument with a space inside cannot be
// written this way; "0.1;sph" stays one word.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One command with nearly every option, checked by sampling the parsed fields. --in and --field
// each take several words, up to the next option.
TEST(CompanionOptions, TakesTheWholeCommand) {
  CompanionOptions o;
  std::string error;
  ASSERT_TRUE(ParseCompanionArguments(
      words("--in a.csv b.csv --x east --y north --z elev --field por perm --method kriging "
            "--variogram 0.1;sph --kriging universal --neighbourhood moving --max 24 --min 4 --octant 3 "
            "--spacing 10,10,2.5 --box 0,100,0,200,-50,0 --margin 5 --axis-scaling 1,1,10 --threads 2 "
            "--out m.vti --cross-validate cv.csv --experimental-variogram ev.csv --lags 12 --lag-width 25 "
            "--direction 45,0,22.5,1e9 --direction 135,0,22.5,1e9"),
      &o, &error))
      << error;
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.csv", "b.csv"}));
  EXPECT_EQ(o.x_column, "east");
  EXPECT_EQ(o.fields, (std::vector<std::string>{"por", "perm"}));
  // Kriging is a known method without a number of its own, hence -1.
  EXPECT_EQ(CompanionMethodNumber(o.method), -1);
  EXPECT_EQ(o.kriging, "universal");
  EXPECT_EQ(o.neighbourhood, "moving");
  EXPECT_EQ(o.max_samples, 24);
  EXPECT_EQ(o.min_samples, 4);
  EXPECT_EQ(o.octant, 3);
  EXPECT_TRUE(o.spacing_given);
  EXPECT_DOUBLE_EQ(o.spacing[2], 2.5);
  EXPECT_TRUE(o.box_given);
  // The box is given as minimum and maximum for each axis in turn, so index 4 is the z minimum,
  // -50.
  EXPECT_DOUBLE_EQ(o.box[4], -50.0);
  EXPECT_DOUBLE_EQ(o.axis_scaling[2], 10.0);
  EXPECT_EQ(o.threads, 2);
  // A repeated --direction adds an entry and keeps the order of the command line, so 135 is at
  // index 1.
  ASSERT_EQ(o.directions.size(), 2u);
  EXPECT_DOUBLE_EQ(o.directions[1].azimuth, 135.0);
  EXPECT_DOUBLE_EQ(o.directions[1].bandwidth, 1e9);
}

TEST(CompanionOptions, MethodsByName) {
  // The position in this list is the number expected for the name, from constant = 0 to
  // volume-spline = 5.
  const char* names[] = {"constant", "metric", "multiquadric", "shepard", "thinplate", "volume-spline"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CompanionMethodNumber(names[i]), i) << names[i];
  EXPECT_EQ(CompanionMethodNumber("kriging"), -1);
  // -2 means an unknown name, as distinct from -1 for kriging. Names are matched with their case,
  // so the capital M makes this one unknown.
  EXPECT_EQ(CompanionMethodNumber("Multiquadric"), -2);
}

TEST(CompanionOptions, RefusesWithTheReason) {
  // A refused command line and a piece of text its error message must contain.
  struct Case {
    const char* line;
    const char* says;
  };
  // Most lines are a workable command with one thing wrong, so that the refusal can only be about
  // that. Some faults lie between options: --nodes together with --spacing, --min 8 above --max 4,
  // --max without a moving neighbourhood, a variogram with a method other than kriging. The
  // direction case gives four where three is the limit.
  const Case cases[] = {
      {"--field p --method metric --out m.hdf", "--in"},
      {"--in a.xyz --method metric --out m.hdf", "--field"},
      {"--in a.xyz --field p --method metric", "nothing to do"},
      {"--in a.xyz --field p --out m.hdf", "--method"},
      {"--in a.xyz --field p --method idw --out m.hdf", "\"idw\""},
      {"--in a.xyz --field p --method metric --out m.txt", ".hdf, .vti or .vts"},
      {"--in a.xyz --field p --method metric --out m.hdf --nodes 0,10,10", "at least 1"},
      {"--in a.xyz --field p --method metric --out m.hdf --nodes 10,10", "3 numbers"},
      {"--in a.xyz --field p --method metric --out m.hdf --spacing 1,0,1", "above 0"},
      {"--in a.xyz --field p --method metric --out m.hdf --nodes 2,2,2 --spacing 1,1,1", "one of them"},
      {"--in a.xyz --field p --method metric --out m.hdf --box 10,0,0,1,0,1", "minimum"},
      {"--in a.xyz --field p --method metric --out m.hdf --power x", "not a number"},
      {"--in a.xyz --field p --method metric --out m.hdf --threads -1", "negative"},
      {"--in a.xyz --field p --method metric --out m.hdf --bogus", "unknown option \"--bogus\""},
      {"--in a.xyz --field p --method metric --out", "--out needs a value"},
      {"--in a.xyz --field p --method kriging --out m.hdf", "--variogram"},
      {"--in a.xyz --field p --method kriging --variogram 1;sph --kriging simple --out m.hdf", "--mean"},
      {"--in a.xyz --field p --method metric --variogram 1;sph --out m.hdf", "for --method kriging"},
      {"--in a.xyz --field p --method kriging --variogram 1;sph --neighbourhood moving --max 4 --min 8 --out m.hdf",
       "--min"},
      {"--in a.xyz --field p --method kriging --variogram 1;sph --max 4 --out m.hdf", "--neighbourhood moving"},
      {"--in a.xyz --field p --experimental-variogram e.csv --lags 0 --lag-width 1", "--lags"},
      {"--in a.xyz --field p --experimental-variogram e.csv --lags 4 --lag-width 1 --direction 0,0,1,1 "
       "--direction 0,0,1,1 --direction 0,0,1,1 --direction 0,0,1,1",
       "three"},
      {"--in a.xyz --field p --fit-variogram 1;sph", "--lags"},
      {"--in a.xyz --field p --format shp --method metric --out m.hdf", "\"shp\""},
  };
  for (const Case& c : cases) {
    // Options and error text start afresh for each line, so nothing from an earlier case can
    // satisfy a later one.
    CompanionOptions o;
    std::string error;
    EXPECT_FALSE(ParseCompanionArguments(words(c.line), &o, &error)) << c.line;
    // Only a fragment is compared, which leaves the rest of the wording free to change.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << "\n  said: " << error;
  }
}

TEST(CompanionOptions, HelpNeedsNothingElse) {
  CompanionOptions o;
  std::string error;
  // --help alone is accepted although --in, --field and --method are absent, so the checks for
  // required options must not apply to it.
  ASSERT_TRUE(ParseCompanionArguments({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  EXPECT_NE(std::string(kCompanionUsage).find("--cross-validate"), std::string::npos);
}

}  // namespace companion_options_test
