// One cell value as SQLite hands it over or a script row spells it: Value
// owns its bytes, ValueRef borrows them while a row is encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tds {

struct Value {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // UTF-8 text or blob bytes

    static Value Null() { return {}; }
    static Value OfInteger(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
    static Value OfReal(double v) { return {Kind::Real, 0, v, {}}; }
    static Value OfText(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    static Value OfBlob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
    bool IsNull() const { return kind == Kind::Null; }
};

// A value whose text or blob bytes live elsewhere (SQLite's row, a Value).
struct ValueRef {
    Value::Kind kind = Value::Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;

    ValueRef() = default;
    ValueRef(Value::Kind k, std::int64_t i, double r, std::string_view b)
        : kind(k), integer(i), real(r), bytes(b) {}
    ValueRef(const Value& v) : kind(v.kind), integer(v.integer), real(v.real), bytes(v.bytes) {}
    bool IsNull() const { return kind == Value::Kind::Null; }
    Value Owned() const { return {kind, integer, real, std::string(bytes)}; }
};

}  // namespace tds
