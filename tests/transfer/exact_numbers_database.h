// A generated database of money and decimal values for the check of their
// decoding: both signs, every scale of a few precisions, the limits, zero,
// and digits whose quotient rounds.
#pragma once

#include <string>
#include <vector>

namespace transfer_test {

// The precisions of the decimal tables; table t_decimal_P has the columns
// s0 to sP, column sS of type decimal(P,S).
inline const std::vector<int> kExactPrecisions = {1, 5, 9, 15, 18, 19, 28, 38};

// Table t_money: columns m (money) and sm (smallmoney).
std::string ExactNumberScript();

}  // namespace transfer_test
