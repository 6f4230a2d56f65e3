#pragma once
// JSON values of the suite's dialect: ordered objects, exact integers of any
// size, floats kept apart from integers, NaN and infinities.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova::json {

class Value;
struct Member;

// Integer outside the signed 64-bit range, held as its decimal digits
// (optional leading '-', no leading zeros) so that it is written back unchanged.
struct BigInt {
    std::string digits;
    bool operator==(const BigInt&) const = default;
};

using Array = std::vector<Value>;

// Object members in document order. Lookups are linear: objects the suite
// looks members up in are small; large ones are only iterated.
class Object {
public:
    Object() = default;
    Object(std::initializer_list<Member> members);
    // Declared here, defined below once Member is complete (see there).
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;
    ~Object();

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the value in place (keeping the member's position) or appends.
    void set(std::string key, Value value);
    // Appends without looking for an existing key (the parser has checked).
    void append(std::string key, Value value);
    bool erase(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;
    std::vector<Member>::iterator begin();
    std::vector<Member>::iterator end();
    const std::vector<Member>& members() const;

    // Same members with equal values, in any order (as JSON defines objects);
    // compare written text where member order matters.
    bool operator==(const Object& other) const;

private:
    std::vector<Member> members_;
};

enum class Type { Null, Bool, Int, BigInt, Float, String, Array, Object };

// Lower-case JSON-ish type name for messages ("object", "array", "integer", ...).
std::string_view type_name(Type type);

class Value {
public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(BigInt b) : v_(std::move(b)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    // An integer of any size; booleans and floats (even 1.0) are not integers.
    bool is_integer() const { return type() == Type::Int || type() == Type::BigInt; }
    bool is_int() const { return type() == Type::Int; }
    bool is_float() const { return type() == Type::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors; calling one for another type throws std::bad_variant_access.
    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    const BigInt& as_bigint() const { return std::get<BigInt>(v_); }
    double as_float() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Identity of JSON values: same type and same content. Floats compare by
    // value except that NaN equals NaN and 0.0 differs from -0.0, so that a
    // value and its written-and-reread form compare equal.
    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, BigInt, double, std::string, Array, Object> v_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member& other) const { return key == other.key && value == other.value; }
};

// Defined once Member is complete: clang instantiates the constexpr vector
// members (and Value's variant instantiates Object's destructor) at their
// first use, which would otherwise see an incomplete Member.
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline const std::vector<Member>& Object::members() const { return members_; }

}  // namespace kestrova::json
