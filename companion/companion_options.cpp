/*
 * Turns the argument list into a CompanionOptions record, or into one message about the first
 * thing wrong with it. A single pass walks the arguments with an index that small reader functions
 * share and move forward as they take an option's values. Choices that one option can settle alone
 * are checked during the pass, and those that depend on several options are checked after it, when
 * the order on the command line no longer matters. The record is built locally and copied out at
 * the end, so a refused command leaves the caller's record as it was.
 */
#include "companion/companion_options.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>

// One string made of adjacent literals. The defaults it quotes, such as power 2 and missing value
// -999, are typed in by hand and must be kept in step with the initial values in CompanionOptions.
const char* const kCompanionUsage =
    "usage: rurorid2i --in FILE... [--format xyz|csv|gslib|las] [--x COL --y COL --z COL]\n"
    "                 [--missing VALUE] --field NAME...\n"
    "                 --method NAME [--power P] [--smoothing S]\n"
    "                 [--variogram \"MODEL\"] [--kriging simple|ordinary|universal] [--mean M]\n"
    "                 [--neighbourhood global | --neighbourhood moving --max N --min M [--octant K]]\n"
    "                 [--nodes NX,NY,NZ | --spacing DX,DY,DZ] [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]\n"
    "                 [--margin PERCENT] [--axis-scaling SX,SY,SZ] [--threads N]\n"
    "                 [--out FILE.hdf|FILE.vti|FILE.vts]\n"
    "                 [--cross-validate FILE.csv]\n"
    "                 [--experimental-variogram FILE.csv --lags N --lag-width W\n"
    "                  [--direction AZ,DIP,TOL,BAND]...]\n"
    "                 [--fit-variogram \"MODEL\"]\n"
    "       rurorid2i --help\n"
    "\n"
    "Grids scattered samples into a volume with the gridding engine of cubrix.\n"
    "\n"
    "  --in FILE...          sample files (the form from the extension: .csv, .dat/.gslib/.gsl,\n"
    "                        .las; anything else is the point-file text form), or --format\n"
    "  --x, --y, --z COL     the coordinate columns of a CSV or GSLIB file (name or number\n"
    "                        from 1); guessed from the header when left out\n"
    "  --missing VALUE       the missing-value code of GSLIB files (default -999)\n"
    "  --field NAME...       the value columns to grid\n"
    "  --method NAME         constant, metric, multiquadric, shepard, thinplate,\n"
    "                        volume-spline or kriging\n"
    "  --power P             the power of metric (default 2)\n"
    "  --smoothing S         the smoothing of multiquadric, a fraction of the lattice's\n"
    "                        diagonal (default 0)\n"
    "  --variogram \"MODEL\"   the variogram model of kriging, in one line:\n"
    "                        NUGGET; TYPE SILL RMAJOR RMINOR RVERT AZIMUTH DIP RAKE[; ...]\n"
    "                        TYPE sph, exp or gau (\"0.05; sph 0.8 300 150 30 45 0 0\")\n"
    "  --kriging KIND        simple (with --mean), ordinary (default) or universal\n"
    "                        (linear drift)\n"
    "  --neighbourhood KIND  global (one system over all samples; the default) or moving\n"
    "                        (--max N nearest samples, at least --min M, at most\n"
    "                        --octant K per octant)\n"
    "  --nodes NX,NY,NZ      node counts of the lattice (default: about 50 along the\n"
    "                        longest side)\n"
    "  --spacing DX,DY,DZ    node spacings instead of counts\n"
    "  --box ...             the lattice's box (default: the samples' box)\n"
    "  --margin PERCENT      widens the samples' box on each side (default 0)\n"
    "  --axis-scaling S,S,S  factors the coordinates are scaled by before fitting\n"
    "  --threads N           threads (default 0: every processor the program may use)\n"
    "  --out FILE            the volume: .hdf (a volume file cubrix opens), .vti or .vts\n"
    "  --cross-validate FILE leaves each sample out and writes\n"
    "                        index,x,y,z,measured,predicted,residual,variance\n"
    "  --experimental-variogram FILE\n"
    "                        writes direction,lag,distance,gamma,pairs of the first field\n"
    "                        (--lags, --lag-width; --direction up to three times;\n"
    "                        without one: omnidirectional)\n"
    "  --fit-variogram MODEL fits the model to the experimental variogram from MODEL and\n"
    "                        prints the fitted model\n"
    "  -h, --help            prints this text\n"
    "\n"
    "Exit code 0 on success, 1 when the run is refused or fails (the message says why),\n"
    "2 for a command line the program cannot follow, 3 when stopped (Ctrl+C); a\n"
    "stopped or failed run leaves no output file.\n";

namespace {

// std::from_chars takes no leading plus sign, so one is skipped first. The whole text must be used
// up, which refuses "12abc", and the result must be finite, which refuses "inf" and "nan". The
// output is written only on success, and the decimal sign is a point whatever the locale.
bool parse_double(const std::string& text, double* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  double v = 0.0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Works as parse_double does, for whole numbers: "3.0" is refused because reading stops at the
// point, and a number too large for int comes back as an error rather than wrapped.
bool parse_int(const std::string& text, int* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  int v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e) return false;
  *out = v;
  return true;
}

// A comma-separated list of exactly n numbers.
bool parse_list(const std::string& text, int n, double* out) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == n - 1;
    // Every part but the last must be followed by a comma, and the last must not. With n = 3,
    // "1,2" fails at the second part for want of a comma, and "1,2,3,4" fails at the third because
    // one is left over. An empty part, as in "1,,3", is refused by parse_double.
    if (last != (comma == std::string::npos)) return false;
    const std::string part = text.substr(start, last ? std::string::npos : comma - start);
    if (!parse_double(part, &out[i])) return false;
    // After the last part comma is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = comma + 1;
  }
  return true;
}

// Tells where a list of values stops. "-5" and "-.5" count as values because a digit or point
// follows the dash, and so does a lone "-". A file name that starts with a dash and a letter would
// be taken for an option.
bool is_option(const std::string& a) { return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.'; }

}  // namespace

int CompanionMethodNumber(const std::string& name) {
  // The position in this table is the number returned, so the order is part of the contract with
  // the engine. Names match exactly, letter case included. An empty name gives -2, so a command
  // without a method does not count as kriging in the checks below.
  static const char* const kNames[] = {"constant", "metric", "multiquadric", "shepard", "thinplate", "volume-spline"};
  for (int i = 0; i < 6; ++i)
    if (name == kNames[i]) return i;
  if (name == "kriging") return -1;
  return -2;
}

// When an option is repeated, --in, --field and --direction add to what is there, while the others
// keep the last value given.
bool ParseCompanionArguments(const std::vector<std::string>& args, CompanionOptions* out, std::string* error) {
  CompanionOptions o;
  // The reader functions leave their reason here and return false. The one check at the end of the
  // loop body turns it into the error message, so the branches only have to set ok.
  std::string bad;
  auto fail = [&](const std::string& text) {
    *error = text;
    return false;
  };
  // Declared outside the loop because the reader functions move it on. If "--out" is argument 4,
  // its value is argument 5, i is left at 5, and the loop's own step goes on to 6.
  std::size_t i = 0;
  // The value of option `name` (the next argument).
  auto value = [&](const std::string& name, std::string* v) {
    // The next argument is taken whatever it looks like, so "--missing -999" works, but an option
    // that follows directly is also swallowed as the value.
    if (i + 1 >= args.size()) {
      bad = name + " needs a value";
      return false;
    }
    *v = args[++i];
    return true;
  };
  auto number = [&](const std::string& name, double* v) {
    std::string t;
    if (!value(name, &t)) return false;
    if (!parse_double(t, v)) {
      bad = name + ": \"" + t + "\" is not a number";
      return false;
    }
    return true;
  };
  auto whole = [&](const std::string& name, int* v) {
    std::string t;
    if (!value(name, &t)) return false;
    if (!parse_int(t, v)) {
      bad = name + ": \"" + t + "\" is not a whole number";
      return false;
    }
    return true;
  };
  auto list = [&](const std::string& name, int n, double* v) {
    std::string t;
    if (!value(name, &t)) return false;
    if (!parse_list(t, n, v)) {
      bad = name + ": \"" + t + "\" is not " + std::to_string(n) + " numbers separated by commas";
      return false;
    }
    return true;
  };
  // Every argument up to the next option.
  auto several = [&](const std::string& name, std::vector<std::string>* v) {
    // Compares against the size before this occurrence, so a second "--field" with no names after
    // it is refused even though the first one supplied some.
    std::size_t before = v->size();
    while (i + 1 < args.size() && !is_option(args[i + 1])) v->push_back(args[++i]);
    if (v->size() == before) {
      bad = name + " needs at least one value";
      return false;
    }
    return true;
  };

  for (i = 0; i < args.size(); ++i) {
    // The name is bound before the readers move i on, so a still means the option itself when a
    // message is built afterwards.
    const std::string& a = args[i];
    bool ok = true;
    // Help does not end the loop, so the remaining arguments must still be well formed: "--help"
    // followed by an unknown option is refused.
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--in") {
      ok = several(a, &o.inputs);
    } else if (a == "--format") {
      ok = value(a, &o.format);
      if (ok && o.format != "xyz" && o.format != "csv" && o.format != "gslib" && o.format != "las")
        return fail("--format: \"" + o.format + "\" is none of xyz, csv, gslib, las");
    } else if (a == "--x") {
      ok = value(a, &o.x_column);
    } else if (a == "--y") {
      ok = value(a, &o.y_column);
    } else if (a == "--z") {
      ok = value(a, &o.z_column);
    } else if (a == "--missing") {
      ok = number(a, &o.missing_value);
      // The given flags are set without looking at ok. That is sound because a failed read returns
      // at the end of this pass, before anything uses the flag.
      o.missing_value_given = true;
    } else if (a == "--field") {
      ok = several(a, &o.fields);
    } else if (a == "--method") {
      ok = value(a, &o.method);
      if (ok && CompanionMethodNumber(o.method) == -2)
        return fail("--method: \"" + o.method +
                    "\" is none of constant, metric, multiquadric, shepard, thinplate, volume-spline, kriging");
    } else if (a == "--power") {
      ok = number(a, &o.power);
      o.power_given = true;
    } else if (a == "--smoothing") {
      ok = number(a, &o.smoothing);
      o.smoothing_given = true;
    } else if (a == "--variogram") {
      ok = value(a, &o.variogram);
    } else if (a == "--kriging") {
      ok = value(a, &o.kriging);
      if (ok && o.kriging != "simple" && o.kriging != "ordinary" && o.kriging != "universal")
        return fail("--kriging: \"" + o.kriging + "\" is none of simple, ordinary, universal");
    } else if (a == "--mean") {
      ok = number(a, &o.mean);
      o.mean_given = true;
    } else if (a == "--neighbourhood" || a == "--neighborhood") {
      ok = value(a, &o.neighbourhood);
      o.neighbourhood_given = true;
      if (ok && o.neighbourhood != "global" && o.neighbourhood != "moving")
        return fail(a + ": \"" + o.neighbourhood + "\" is neither global nor moving");
    } else if (a == "--max") {
      ok = whole(a, &o.max_samples);
      o.max_given = true;
    } else if (a == "--min") {
      ok = whole(a, &o.min_samples);
      o.min_given = true;
    } else if (a == "--octant") {
      ok = whole(a, &o.octant);
      o.octant_given = true;
    } else if (a == "--nodes") {
      // Counts are read as doubles and then tested, so "5e1" passes as 50 while 2.5 fails the
      // floor test. The upper limit is the largest int, which keeps the cast below in range.
      double v[3];
      ok = list(a, 3, v);
      if (ok) {
        for (int k = 0; k < 3; ++k) {
          if (v[k] != std::floor(v[k]) || v[k] < 1 || v[k] > 2147483647.0)
            return fail("--nodes: each count must be a whole number of at least 1");
          o.nodes[k] = static_cast<int>(v[k]);
        }
        o.nodes_given = true;
      }
    } else if (a == "--spacing") {
      ok = list(a, 3, o.spacing);
      if (ok) {
        for (double s : o.spacing)
          if (!(s > 0)) return fail("--spacing: each spacing must be above 0");
        o.spacing_given = true;
      }
    } else if (a == "--box") {
      ok = list(a, 6, o.box);
      if (ok) {
        // Equal ends are accepted, so a box that is flat along one axis, such as 0,100,0,50,10,10,
        // passes.
        for (int k = 0; k < 3; ++k)
          if (!(o.box[2 * k] <= o.box[2 * k + 1])) return fail("--box: each minimum must not exceed its maximum");
        o.box_given = true;
      }
    } else if (a == "--margin") {
      ok = number(a, &o.margin);
      if (ok && o.margin < 0) return fail("--margin: the margin must not be negative");
    } else if (a == "--axis-scaling") {
      ok = list(a, 3, o.axis_scaling);
      if (ok) {
        for (double s : o.axis_scaling)
          if (!(s > 0)) return fail("--axis-scaling: each factor must be above 0");
        o.axis_scaling_given = true;
      }
    } else if (a == "--threads") {
      ok = whole(a, &o.threads);
      if (ok && o.threads < 0) return fail("--threads: the count must not be negative");
    } else if (a == "--out") {
      ok = value(a, &o.out);
    } else if (a == "--cross-validate") {
      ok = value(a, &o.cross_validate);
    } else if (a == "--experimental-variogram") {
      ok = value(a, &o.experimental_variogram);
    } else if (a == "--lags") {
      ok = whole(a, &o.lags);
    } else if (a == "--lag-width") {
      ok = number(a, &o.lag_width);
    } else if (a == "--direction") {
      double v[4];
      ok = list(a, 4, v);
      // The four numbers fill CompanionDirection in its member order: azimuth, dip, tolerance,
      // bandwidth.
      if (ok) o.directions.push_back({v[0], v[1], v[2], v[3]});
    } else if (a == "--fit-variogram") {
      ok = value(a, &o.fit_variogram);
    } else {
      return fail("unknown option \"" + a + "\"");
    }
    if (!ok) return fail(bad);
  }
  // Help skips the checks that follow, since they would otherwise refuse "--help" alone for having
  // no sample file.
  if (o.help) {
    *out = o;
    return true;
  }
  if (o.inputs.empty()) return fail("--in: no sample file given");
  if (o.fields.empty()) return fail("--field: no value column given");
  // An analysis is enough to make a run worthwhile without --out. The method is demanded only for
  // a volume or a cross-validation, because an experimental variogram needs none.
  const bool analysis = !o.cross_validate.empty() || !o.experimental_variogram.empty() || !o.fit_variogram.empty();
  if (o.out.empty() && !analysis)
    return fail("nothing to do: give --out, --cross-validate, --experimental-variogram or --fit-variogram");
  if ((!o.out.empty() || !o.cross_validate.empty()) && o.method.empty()) return fail("--method: no method given");
  if (!o.out.empty()) {
    // The comparison is exact, so the extension has to be in lower case, and a name without a
    // point gives an empty extension and is refused.
    const std::size_t dot = o.out.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : o.out.substr(dot);
    if (ext != ".hdf" && ext != ".vti" && ext != ".vts")
      return fail("--out: \"" + o.out + "\" does not end in .hdf, .vti or .vts");
  }
  if (o.nodes_given && o.spacing_given) return fail("--nodes and --spacing: give one of them");
  const bool kriging = CompanionMethodNumber(o.method) == -1;
  // A fit can stand in for the model here: RunCompanion hands the fitted one to kriging when
  // --variogram is absent.
  if (kriging && o.variogram.empty() && o.fit_variogram.empty())
    return fail("--method kriging needs --variogram \"MODEL\" (or --fit-variogram)");
  if (!kriging && (!o.variogram.empty() || o.mean_given || o.neighbourhood == "moving"))
    return fail("--variogram, --mean and --neighbourhood moving are for --method kriging");
  if (o.kriging == "simple" && kriging && !o.mean_given) return fail("--kriging simple needs --mean M");
  if (o.neighbourhood == "moving") {
    // These are checked whether given or not. The initial values, 32, 1 and 0, pass, so
    // "--neighbourhood moving" is valid by itself.
    if (o.max_samples < 1) return fail("--max: at least 1 sample");
    if (o.min_samples < 1 || o.min_samples > o.max_samples)
      return fail("--min: at least 1 and at most --max samples");
    if (o.octant < 0) return fail("--octant: the count must not be negative");
  } else if (o.max_given || o.min_given || o.octant_given) {
    // The flags are tested rather than the numbers, because the numbers have usable initial values
    // and cannot show whether the user typed them.
    return fail("--max, --min and --octant are for --neighbourhood moving");
  }
  if (!o.experimental_variogram.empty()) {
    if (o.lags < 1) return fail("--lags: at least 1 lag for --experimental-variogram");
    if (!(o.lag_width > 0)) return fail("--lag-width: above 0 for --experimental-variogram");
  } else if (!o.directions.empty() && o.fit_variogram.empty()) {
    return fail("--direction is for --experimental-variogram and --fit-variogram");
  }
  // The run copies the directions into a settings array by index without a check of its own, so
  // the limit has to be enforced here.
  if (o.directions.size() > 3) return fail("--direction: at most three directions");
  if (!o.fit_variogram.empty() && (o.lags < 1 || !(o.lag_width > 0)))
    return fail("--fit-variogram needs --lags N and --lag-width W (the experimental variogram it fits)");
  if (o.power_given && !(o.power > 0)) return fail("--power: above 0");
  if (o.smoothing_given && (o.smoothing < 0 || o.smoothing > 1)) return fail("--smoothing: from 0 to 1");
  *out = o;
  return true;
}
