// The process-wide record counter of the row transfer.
#include "query/record_counter.h"

namespace vodrix {

double RecordCounter = 0;

}  // namespace vodrix
