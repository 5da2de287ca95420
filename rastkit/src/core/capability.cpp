// The capability table: every combination of standard, bits, bands and data
// type the library knows, in a fixed order (the status record reports the
// position of the first matching row).  The rows come from the format
// descriptors.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/formats/formats.h"

#include <vector>

namespace {

const std::vector<RasterCapability> &table() {
    static const std::vector<RasterCapability> rows = [] {
        std::vector<RasterCapability> r;
        rastkit::append_capabilities(r);
        return r;
    }();
    return rows;
}

}  // namespace

namespace rastkit {
int capability_count() { return static_cast<int>(table().size()); }
const RasterCapability *capability_table() { return table().data(); }
}  // namespace rastkit
