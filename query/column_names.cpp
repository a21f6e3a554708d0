// ColumnNameList: the one process-wide list of result column names.
#include "query/column_names.h"

namespace vodrix {

std::unique_ptr<char[]> ColumnNameList;

}  // namespace vodrix
