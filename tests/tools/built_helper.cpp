// Test programs run from the build tree, where the helper is neither beside
// them nor in their ../libexec/orvane: point the engine at the one just built,
// unless the run names another.
#include <cstdlib>

namespace {

const bool kHelperNamed = [] {
    setenv("ORVANE_HELPER", ORVANE_BUILT_HELPER, 0);
    return true;
}();

}  // namespace
