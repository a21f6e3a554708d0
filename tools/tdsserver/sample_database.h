// Database files the server is shipped with: the sample retailer, built from
// a readable SQL script plus generated bitmaps, and the large synthetic table
// for benchmarks, generated on demand.
#pragma once

#include <string>

namespace tds {

// Runs the script into a new database at out, puts a generated BMP into every
// image cell the script marks with the text 'bitmap', and stores every
// datetime value in the server's canonical form.
bool BuildSample(const std::string& script, const std::string& out, std::string& error);
// Writes table bench_rows (12 columns of mixed types) with rows rows.
bool GenerateBench(const std::string& out, long rows, std::string& error);

}  // namespace tds
