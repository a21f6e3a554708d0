// RecordCounter: the running record number of the row transfer. Every call
// of ReadNextDynaSetRecord adds 1 and puts it as the record's RecordNum; it
// lives as long as the library is loaded.
#pragma once

namespace vodrix {

extern double RecordCounter;

}  // namespace vodrix
