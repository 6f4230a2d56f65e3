/*
 * Implements ordered JSON objects and the identity of values. An Object keeps its members in a
 * vector in insertion order; set keeps keys unique by replacing in place, while append trusts the
 * caller. Object equality ignores member order: it walks the common same-order prefix, then
 * matches the remaining members by scanning or by a hash index, and Value equality recurses
 * through it.
 */
#include "data_boundary/json.h"

#include <cmath>
#include <functional>
#include <unordered_map>

namespace kestrova::json {

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    // A repeated key in a literal keeps its first position and last value,
    // so an Object never holds the same key twice.
    for (const Member& m : members) set(m.key, m.value);
}

// Linear scan returning the first member with the key; the pointer stays valid only until members_
// next grows or loses a member.
const Value* Object::find(std::string_view key) const {
    for (const Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

Value* Object::find(std::string_view key) {
    for (Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

void Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
}

void Object::append(std::string key, Value value) {
    members_.push_back(Member{std::move(key), std::move(value)});
}

// Removes only the first matching member; later members shift down and keep their order.
bool Object::erase(std::string_view key) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->key == key) {
            members_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
std::vector<Member>::iterator Object::begin() { return members_.begin(); }
std::vector<Member>::iterator Object::end() { return members_.end(); }

// Member order is not part of an object's identity: the sorted compact form
// must read back equal to the value it was written from.
bool Object::operator==(const Object& other) const {
    const std::size_t n = members_.size();
    if (n != other.members_.size()) return false;
    // Same order is the usual case (a pretty round trip): check it first.
    std::size_t i = 0;
    while (i < n && members_[i].key == other.members_[i].key) {
        if (!(members_[i].value == other.members_[i].value)) return false;
        ++i;
    }
    if (i == n) return true;
    const std::size_t rest = n - i;
    // For example {a,b,c} against {a,c,b}: the prefix pass matches a, leaving rest = 2, and b and
    // c are each looked up in the other's tail. Up to 16 leftovers use nested scans, at most 256
    // key comparisons.
    if (rest <= 16) {
        for (std::size_t a = i; a < n; ++a) {
            const Value* match = nullptr;
            for (std::size_t b = i; b < n; ++b) {
                if (other.members_[b].key == members_[a].key) {
                    match = &other.members_[b].value;
                    break;
                }
            }
            if (match == nullptr || !(*match == members_[a].value)) return false;
        }
        return true;
    }
    // Larger tails index the other object's keys by view; the views stay valid because other is
    // const during the comparison.
    std::unordered_map<std::string_view, const Value*> index;
    index.reserve(rest);
    for (std::size_t b = i; b < n; ++b) index.emplace(other.members_[b].key, &other.members_[b].value);
    for (std::size_t a = i; a < n; ++a) {
        auto it = index.find(members_[a].key);
        if (it == index.end() || !(*it->second == members_[a].value)) return false;
    }
    return true;
}

std::string_view type_name(Type type) {
    switch (type) {
        case Type::Null: return "null";
        case Type::Bool: return "boolean";
        // Both integer storages report "integer", so messages do not depend on an integer's size.
        case Type::Int:
        case Type::BigInt: return "integer";
        case Type::Float: return "float";
        case Type::String: return "string";
        case Type::Array: return "array";
        case Type::Object: return "object";
    }
    return "unknown";
}

bool Value::operator==(const Value& other) const {
    // Different variant alternatives mean different types, so Int 1 and Float 1.0 are unequal.
    if (v_.index() != other.v_.index()) return false;
    if (type() == Type::Float) {
        const double a = std::get<double>(v_);
        const double b = std::get<double>(other.v_);
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        // 0.0 == -0.0 holds, so the sign bit is compared too.
        return a == b && std::signbit(a) == std::signbit(b);
    }
    return v_ == other.v_;
}

}  // namespace kestrova::json
