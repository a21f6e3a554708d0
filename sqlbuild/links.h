// The order of the links of a query: each link's depth along the chain of
// links that leads to its from-table, and the links sorted by it.
#pragma once

#include <string>

#include "vodrix.h"

namespace sqlbuild {

// An alias as links and joins compare it: folded, and without regard to case.
std::string AliasKey(const char* alias, char folding);

// Sets every link's Depth: one more than the number of links that lead, one
// into the other, to the table it starts from. A chain is followed at most
// LinkCount steps, so a cycle ends.
void RankLinks(QueryDescription& query, char folding);

// RankLinks, then reorders the host's Links array by ascending Depth; links
// of equal Depth keep their order.
void OrderLinks(QueryDescription& query, char folding);

}  // namespace sqlbuild
