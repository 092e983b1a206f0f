/*
 * Reads the drizzle, resample and pixfrac options into EnlargeOptions and copies them onto the
 * stacking controls.
 */
#include "EnlargeOptions.h"

#include "state/Controls.h"
#include "state/TextUtil.h"

namespace corvane {

bool ParseEnlargeOption(const std::vector<std::string>& args, size_t& i, EnlargeOptions& o, bool& ok, std::FILE* err) {
    const std::string& a = args[i];
    if (a == "--pixfrac") {
        // ok stays false until the value has been read and checked, so each early return reports a
        // bad value.
        ok = false;
        double p = 0;
        if (i + 1 >= args.size() || !ParseNumber(args[++i], p) || !(p >= 10 && p <= 100)) {
            std::fprintf(err, "corvane-cli: --pixfrac takes a percentage 10..100\n");
            return true;
        }
        o.pixfrac = p;
        ok = true;
        return true;
    }
    const bool drizzle = a == "--drizzle";
    if (!drizzle && a != "--resample") return false;
    ok = false;
    double f = 0;
    const double most = drizzle ? 3 : 4;
    // Drizzle accepts 1..3 and resample 1..4; the negated test also rejects a value both
    // comparisons fail on.
    if (i + 1 >= args.size() || !ParseNumber(args[++i], f) || !(f >= 1 && f <= most)) {
        std::fprintf(err, "corvane-cli: %s takes a factor 1..%g\n", a.c_str(), most);
        return true;
    }
    (drizzle ? o.drizzle : o.resample) = f;
    // Checked after storing, so whichever of the two options comes second is refused, in either
    // order.
    if (o.drizzle > 0 && o.resample > 0) {
        std::fprintf(err, "corvane-cli: --drizzle and --resample exclude each other\n");
        return true;
    }
    ok = true;
    return true;
}

void ApplyEnlarge(Controls& c, const EnlargeOptions& o) {
    c.Drizzle2.checked = o.drizzle > 0;
    if (o.drizzle > 0) c.Drizzlefact.setValue(o.drizzle);
    // pixfrac is set even without drizzle, at its default of 50 unless given.
    c.Pixfrac.setValue(o.pixfrac);
    c.Resampled.checked = o.resample > 0;
    if (o.resample > 0) c.ResampleSpin.setValue(o.resample);
}

}  // namespace corvane
