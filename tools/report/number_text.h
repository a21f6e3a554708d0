// Saved numbers as text: what printf's "%.15g" writes, made without printf,
// since show writes one for every numeric cell.
#pragma once

#include <string>

namespace report {

// Appends `value` to `out` exactly as "%.15g" writes it.
void AppendNumberText(std::string& out, double value);

}  // namespace report
