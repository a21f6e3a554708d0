// The library's process-wide values.
#include "common/process_state.h"

namespace vodrix {

constinit ProcessState Process;

}  // namespace vodrix
