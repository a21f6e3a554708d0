// Link ranking and ordering. Aliases compare without regard to case and as
// they read once folded, so that a second build, which finds them folded,
// orders the links as the first did.
#include "sqlbuild/links.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "sqlbuild/names.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::string TableKey(const TableRef* table, char folding) {
    return AliasKey(table ? table->Alias : nullptr, folding);
}

}  // namespace

std::string AliasKey(const char* alias, char folding) {
    std::string key(TextOf(alias));
    for (char& c : key) {
        if (c == ' ' || c == '.') c = folding;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

void RankLinks(QueryDescription& query, char folding) {
    std::span<TableLink* const> links = Items(query.Links, query.LinkCount);
    std::size_t count = links.size();
    // The link a chain steps to from each link: the first whose to-table has
    // the alias of this link's from-table.
    std::unordered_map<std::string, std::size_t> firstTo;
    for (std::size_t i = 0; i < count; ++i)
        if (links[i]) firstTo.try_emplace(TableKey(links[i]->ToTable, folding), i);
    std::vector<std::size_t> next(count, kNone);
    for (std::size_t i = 0; i < count; ++i) {
        if (!links[i]) continue;
        auto found = firstTo.find(TableKey(links[i]->FromTable, folding));
        if (found != firstTo.end()) next[i] = found->second;
    }
    // Steps from each link to the end of its chain, at most `count`: a chain
    // that runs into a cycle never ends and takes the bound.
    std::vector<std::size_t> steps(count, kNone);
    std::vector<bool> onPath(count, false);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        path.clear();
        std::size_t at = start;
        while (at != kNone && steps[at] == kNone && !onPath[at]) {
            onPath[at] = true;
            path.push_back(at);
            at = next[at];
        }
        bool cycle = at != kNone && onPath[at];
        bool ended = at == kNone;
        std::size_t value = cycle ? count : (ended ? 0 : steps[at]);
        for (auto link = path.rbegin(); link != path.rend(); ++link) {
            if (!cycle && !(ended && link == path.rbegin())) value = std::min(value + 1, count);
            steps[*link] = value;
            onPath[*link] = false;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!links[i]) continue;
        std::size_t depth = 1 + steps[i];
        links[i]->Depth = static_cast<std::uint16_t>(std::min<std::size_t>(depth, UINT16_MAX));
    }
}

void OrderLinks(QueryDescription& query, char folding) {
    RankLinks(query, folding);
    if (!query.Links) return;
    auto depth = [](const TableLink* link) { return link ? link->Depth : 0; };
    std::stable_sort(query.Links, query.Links + query.LinkCount,
                     [&](const TableLink* a, const TableLink* b) { return depth(a) < depth(b); });
}

}  // namespace sqlbuild
