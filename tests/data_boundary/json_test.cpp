/*
 * Pins down the strict JSON dialect. strict_json_loads parses text into Value trees,
 * strict_json_load_bytes adds UTF-8 checks and drops a leading byte order mark, and
 * json_dumps_pretty and json_dumps_compact_sorted write Values back. A refusal is expected as a
 * DataCorruptionError whose message starts with "Invalid JSON data: " and ends with a line, column
 * and code point offset. A repeated object key is expected as a DuplicateKeyError, with the key
 * quoted the way quoted_literal quotes it. The round-trip test ties the readers and both writers
 * together, after the bounds, number kinds, float layout and Object equality are checked one by
 * one.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "data_boundary/errors.h"
#include "data_boundary/json.h"
#include "data_boundary/json_codec.h"

namespace kestrova {
namespace {

using json::Array;
using json::BigInt;
using json::Object;
using json::Type;
using json::Value;

// Shorthand for the infinities, which the dialect reads from Infinity and -Infinity and writes
// back the same way.
constexpr double INF = std::numeric_limits<double>::infinity();

// Builds depth opening brackets followed by as many closing ones, so depth 3 gives "[[[]]]", one
// array per level.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Message of the DataCorruptionError the text raises, or a marker when it
// raises nothing or another kind.
std::string corruption_message(std::string_view text) {
    // The duplicate refusal is tagged so that a test expecting a corruption message cannot mistake
    // it for one; any other exception type propagates and fails the calling test.
    try {
        strict_json_loads(text);
    } catch (const DuplicateKeyError& e) {
        return std::string("<duplicate> ") + e.what();
    } catch (const DataCorruptionError& e) {
        return e.what();
    }
    // Reached only when parsing succeeded without throwing.
    return "<accepted>";
}

TEST(JsonDialect, AcceptedValues) {
    // "-0" must come back as the integer 0, while "-0.0" keeps its sign as a float. Both int64
    // limits stay plain integers, and one step past either limit becomes a BigInt holding the
    // digits as written. NaN and the infinities are accepted by their bare names.
    const struct {
        std::string_view text;
        Value expected;
    } cases[] = {
        {"null", Value{}},
        {" \t\r\ntrue\n", Value{true}},
        {"false", Value{false}},
        {"0", Value{0}},
        {"-0", Value{0}},
        {"42", Value{42}},
        {"-17", Value{-17}},
        {"9223372036854775807", Value{std::numeric_limits<std::int64_t>::max()}},
        {"-9223372036854775808", Value{std::numeric_limits<std::int64_t>::min()}},
        {"9223372036854775808", Value{BigInt{"9223372036854775808"}}},
        {"18446744073709551616", Value{BigInt{"18446744073709551616"}}},
        {"-9223372036854775809", Value{BigInt{"-9223372036854775809"}}},
        {"1.0", Value{1.0}},
        {"1e5", Value{100000.0}},
        {"-2.5E-3", Value{-0.0025}},
        {"1E+2", Value{100.0}},
        {"-0.0", Value{-0.0}},
        {"5e-324", Value{5e-324}},
        {"NaN", Value{std::numeric_limits<double>::quiet_NaN()}},
        {"Infinity", Value{INF}},
        {"-Infinity", Value{-INF}},
        {"\"\"", Value{""}},
        {R"("a\"b\\c\/d\b\f\n\r\t")", Value{"a\"b\\c/d\b\f\n\r\t"}},
        {R"("\u00e9\u20AC")", Value{"\u00e9\u20ac"}},
        {R"("\ud83d\ude00")", Value{"\U0001F600"}},
        {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", Value{"h\u00e9llo \U0001F600"}},
        {"\"\x7f\"", Value{"\x7f"}},
        {"[]", Value{Array{}}},
        {"{}", Value{Object{}}},
        {R"([1, "x", [null], {"k": false}])",
         Value{Array{1, "x", Array{Value{}}, Object{{"k", false}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Value v = strict_json_loads(c.text);
        // The separate type check reports which kind was produced when the values differ.
        EXPECT_EQ(v.type(), c.expected.type());
        // Value{NaN} equals itself (see IntegerKindsStayApart), so the NaN case can be compared
        // with EXPECT_EQ.
        EXPECT_EQ(v, c.expected);
    }
}

TEST(JsonDialect, RefusedInputs) {
    // Covers empty text, wrong-case and abbreviated literals, signed NaN, a leading plus or zero,
    // dangling points and exponents, and hex. It also covers trailing commas, unquoted or
    // single-quoted keys, a raw tab or NUL inside a string, bad or unpaired surrogate escapes, and
    // trailing data. A byte order mark, invalid UTF-8, comments, and vertical tab or form feed as
    // white space are refused too. The NUL case takes an explicit length because a plain literal
    // would stop at the NUL.
    const std::string_view cases[] = {
        "", " ", "nul", "True", "nan", "inf", "-NaN", "+1", ".5", "5.", "01", "-", "1e", "1e+", "0x10",
        "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{a:1}", "{'a':1}", "[", "{", "\"abc", "\"a\\\"",
        "\"tab\there\"", std::string_view("\"nul\0\"", 6), "\"\\x41\"", "\"\\u12G4\"", "\"\\u123\"",
        "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"", "\"\\ud800x\"", "\"\\ude00\\ud83d\"",
        "1 2", "[] []", "null x", "\xEF\xBB\xBF{}", "\"\xC3\x28\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
        "/* c */ 1", "[1]\x0b", "\x0c" "1",
    };
    for (std::string_view text : cases) {
        // PrintToString shows control and non-ASCII bytes escaped, so the failing input stays
        // readable in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const std::string message = corruption_message(text);
        // rfind at position 0 only matches at the start, making this a prefix check. Even invalid
        // UTF-8 must carry this prefix here, and both the duplicate tag and "<accepted>" fail it.
        EXPECT_EQ(message.rfind("Invalid JSON data: ", 0), 0u) << message;
    }
}

TEST(JsonDialect, ErrorMessagesLocateTheFault) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"", "Invalid JSON data: Expecting value: line 1 column 1 (char 0)"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "Invalid JSON data: Expecting ':' delimiter: line 3 column 7 (char 18)"},
        {"[1,\n 2\n 3]", "Invalid JSON data: Expecting ',' delimiter: line 3 column 2 (char 8)"},
        {"{\"a\": 1} x", "Invalid JSON data: Extra data: line 1 column 10 (char 9)"},
        {"[\"abc", "Invalid JSON data: Unterminated string starting at: line 1 column 2 (char 1)"},
        // Offsets count code points, not bytes.
        {"[\"\xC3\xA9\xC3\xA9\", x]", "Invalid JSON data: Expecting value: line 1 column 8 (char 7)"},
        {"\"a\x01\"", "Invalid JSON data: Invalid control character at: line 1 column 3 (char 2)"},
        {"\"\\q\"", "Invalid JSON data: Invalid \\escape: line 1 column 2 (char 1)"},
        {"\"\\u00zz\"", "Invalid JSON data: Invalid \\uXXXX escape: line 1 column 2 (char 1)"},
        {"{\"a\":1,}", "Invalid JSON data: Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
    };
    // A string fault points at the opening quote, an escape fault at its backslash, and a control
    // character at itself. In the é case the x sits at code point 7, although it is at byte 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(corruption_message(c.text), c.message);
    }
}

TEST(JsonDuplicates, RefusedWithQuotedKey) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {R"({"theme": 1, "theme": 1})", "Duplicate JSON key: 'theme'"},
        {R"({"a": {"b": 1, "c": 2, "b": 3}})", "Duplicate JSON key: 'b'"},
        {R"([{"x": 1}, {"y": [], "y": []}])", "Duplicate JSON key: 'y'"},
        {R"({"a": 1, "\u0061": 2})", "Duplicate JSON key: 'a'"},
        {R"({"it's": 1, "it's": 2})", "Duplicate JSON key: \"it's\""},
        {R"({"t\tab": 1, "t\u0009ab": 2})", "Duplicate JSON key: 't\\tab'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // With this catch order, a duplicate reported as plain corruption counts as a failure of
        // its own.
        try {
            strict_json_loads(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DataCorruptionError& e) {
            ADD_FAILURE() << "wrapped as corruption: " << e.what();
        } catch (const DuplicateKeyError& e) {
            EXPECT_EQ(std::string_view(e.what()), c.message);
        }
    }
}

TEST(JsonDuplicates, DistinctKeysKeptInOrder) {
    // Case differs, and the same key in sibling objects is no duplicate.
    const Value v = strict_json_loads(R"({"A": 1, "a": 2, "o": {"A": 3}, "p": {"A": 4}})");
    // members() keeps insertion order, while find looks a key up by name.
    const Object& o = v.as_object();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o.members()[0].key, "A");
    EXPECT_EQ(o.members()[1].key, "a");
    EXPECT_EQ(*o.find("a"), Value{2});
    EXPECT_EQ(*o.find("p")->as_object().find("A"), Value{4});
}

TEST(JsonDuplicates, LargeObjects) {
    // Past the linear scan: duplicates are found wherever they are.
    std::string text = "{";
    // Builds {"k0":0,"k1":1,...,"k9999":9999}, writing the comma before every key but the first.
    for (int i = 0; i < 10000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    const Value v = strict_json_loads(text + "}");
    ASSERT_EQ(v.as_object().size(), 10000u);
    EXPECT_EQ(*v.as_object().find("k9999"), Value{9999});

    // Each duplicate repeats a key from the start, middle or end of the object and is appended
    // after the last member.
    for (const char* dup : {"k3", "k17", "k5000", "k9999"}) {
        SCOPED_TRACE(dup);
        EXPECT_THROW(strict_json_loads(text + ",\"" + dup + "\":0}"), DuplicateKeyError);
    }
}

TEST(JsonNesting, BoundedAt512Levels) {
    // The deepest accepted text nests exactly MAX_JSON_DEPTH arrays. The loop follows first
    // elements down to the innermost empty array, counting the outermost as depth 1.
    Value v = strict_json_loads(nested_arrays(MAX_JSON_DEPTH));
    int depth = 1;
    for (const Value* p = &v; !p->as_array().empty(); p = &p->as_array()[0]) ++depth;
    EXPECT_EQ(depth, MAX_JSON_DEPTH);

    std::string objects;
    // Objects nested to the same depth are accepted as well, and one more wrapping object in the
    // loop below pushes them past the bound.
    for (int i = 0; i < MAX_JSON_DEPTH; ++i) objects += "{\"a\":";
    objects += "1" + std::string(MAX_JSON_DEPTH, '}');
    EXPECT_NO_THROW(strict_json_loads(objects));

    for (const std::string& text :
         {nested_arrays(MAX_JSON_DEPTH + 1), "{\"a\":" + objects + "}", nested_arrays(100000)}) {
        const std::string message = corruption_message(text);
        EXPECT_EQ(message.rfind("Invalid JSON data: Nesting deeper than 512 levels: ", 0), 0u) << message;
    }
    // The fault is located at the bracket that opens level 513, which is offset 512, column 513.
    EXPECT_EQ(corruption_message(nested_arrays(MAX_JSON_DEPTH + 1)),
              "Invalid JSON data: Nesting deeper than 512 levels: line 1 column 513 (char 512)");
}

// Memory follows the number of values, not the bytes that write them: a
// text of more values than the bound ("[]" is one in two bytes) is refused
// where the bound is passed.
TEST(JsonValues, BoundedInNumber) {
    // Every container and scalar counts but keys do not. The outer array, [], the object, [0,"s"]
    // with its two items, null, true, 1.5 and the last [] make ten.
    const std::string ten = "[[],{\"a\":[0,\"s\"]},null,true,1.5,[]]";  // ten values
    EXPECT_EQ(strict_json_loads(ten, 10).as_array().size(), 6u);
    std::string message;
    try {
        strict_json_loads(ten, 9);
    } catch (const DataCorruptionError& error) {
        message = error.what();
    }
    // The tenth value, the last [ at offset 32, is where the bound of nine is passed.
    EXPECT_EQ(message, "Invalid JSON data: More than 9 values: line 1 column 33 (char 32)");
    // The default bound is 2^23 values.
    EXPECT_EQ(MAX_JSON_VALUES, 8388608u);
}

// Floats past the double range become infinity and those below the smallest subnormal become zero,
// keeping their sign. Exponents too long for any integer type saturate instead of refusing. Range
// is judged on the combined value, so 0.0000000000001e310 is 1e297 and 1000000000000e-330 is
// 1e-318.
TEST(JsonNumbers, OutOfRangeFloatsSaturate) {
    const struct {
        std::string_view text;
        double expected;
    } cases[] = {
        {"1e400", INF},
        {"-1e400", -INF},
        {"1.8e308", INF},
        {"123456789e301", INF},
        {"1e999999999999999999999", INF},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2e-324", 0.0},
        {"0.000001e-320", 0.0},
        {"-1e-999999999999999999999", -0.0},
        {"0e999999999999999999999", 0.0},
        {"0.0000000000001e310", 1e297},
        {"1000000000000e-330", 1e-318},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Value v = strict_json_loads(c.text);
        ASSERT_TRUE(v.is_float());
        EXPECT_EQ(v.as_float(), c.expected);
        // EXPECT_EQ counts 0.0 and -0.0 as equal, so the sign bit is compared on its own.
        EXPECT_EQ(std::signbit(v.as_float()), std::signbit(c.expected));
    }
}

TEST(JsonNumbers, IntegerKindsStayApart) {
    // Value equality is stricter than numeric equality: int, float, BigInt and bool never match
    // across kinds, zeros of opposite sign differ, and NaN equals NaN.
    EXPECT_NE(Value{1}, Value{1.0});
    EXPECT_NE(Value{0.0}, Value{-0.0});
    EXPECT_EQ(Value{std::nan("")}, Value{std::nan("")});
    EXPECT_NE(Value{std::nan("")}, Value{0.0});
    EXPECT_NE(Value{BigInt{"1"}}, Value{1});
    EXPECT_NE(Value{true}, Value{1});
    // Values inside the int64 range stay exact int64, even with 19 digits. Only a value beyond
    // that range is kept as a BigInt digit string with its sign.
    EXPECT_EQ(strict_json_loads("123456789012345678").as_int(), 123456789012345678);
    EXPECT_EQ(strict_json_loads("-1234567890123456789").as_int(), -1234567890123456789);
    EXPECT_EQ(strict_json_loads("-12345678901234567890123").as_bigint().digits, "-12345678901234567890123");
}

// Each byte string is judged three ways: by is_valid_utf8, by strict_json_load_bytes, and by
// strict_json_loads. The bytes loader refuses invalid bytes with its own message, while
// strict_json_loads only raises ordinary corruption.
TEST(JsonUtf8, ValidationRules) {
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii text, longer than eight bytes", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        {"\xED\x9F\xBF\xEE\x80\x80", true},                 // around the surrogates
        {"\xC0\xAF", false},                                 // overlong '/'
        {"\xE0\x80\xAF", false},                             // overlong
        {"\xF0\x80\x80\xAF", false},                         // overlong
        {"\xED\xA0\x80", false},                             // U+D800
        {"\xED\xBF\xBF", false},                             // U+DFFF
        {"\xF4\x90\x80\x80", false},                         // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"abcdefgh\xE2\x82", false},                         // truncated at the end
        {"\xE2\x82z", false},                                // truncated in the middle
        {"\x80", false},                                     // stray continuation
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        // The bytes are wrapped in quotes so they reach the loaders as a JSON string.
        const std::string doc = "\"" + std::string(c.bytes) + "\"";
        if (c.valid) {
            EXPECT_EQ(strict_json_load_bytes(doc), Value{std::string(c.bytes)});
        } else {
            try {
                strict_json_load_bytes(doc);
                ADD_FAILURE() << "accepted";
            } catch (const DataCorruptionError& e) {
                EXPECT_STREQ(e.what(), "JSON data is not valid UTF-8.");
            }
            EXPECT_THROW(strict_json_loads(doc), DataCorruptionError);
        }
    }
}

TEST(JsonUtf8, ByteOrderMark) {
    // strict_json_load_bytes drops one leading byte order mark, while strict_json_loads refuses
    // the same text as invalid JSON.
    EXPECT_EQ(strict_json_load_bytes("\xEF\xBB\xBF{\"a\": 1}"), (Value{Object{{"a", 1}}}));
    // Only one is dropped; a second is a stray character.
    EXPECT_THROW(strict_json_load_bytes("\xEF\xBB\xBF\xEF\xBB\xBF{}"), DataCorruptionError);
    EXPECT_EQ(corruption_message("\xEF\xBB\xBF{}").rfind("Invalid JSON data: ", 0), 0u);
}

// Holds non-ASCII text, a control character, a BigInt past int64 and empty containers. Its keys
// are out of sorted order, so the two writers' member orders visibly differ.
Value sample() {
    return Value{Object{
        {"name", "Caf\u00e9 \U0001F600"},
        {"zeta", Array{1, 2.5, Value{}, true}},
        {"empty", Object{}},
        {"list", Array{}},
        {"Alpha", Object{{"b", "tab\t\"q\"\x01"}, {"a", BigInt{"123456789012345678901"}}}},
    }};
}

TEST(JsonWriter, PrettyLayout) {
    EXPECT_EQ(json_dumps_pretty(sample()),
              "{\n"
              "  \"name\": \"Caf\u00e9 \U0001F600\",\n"
              "  \"zeta\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    null,\n"
              "    true\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"list\": [],\n"
              "  \"Alpha\": {\n"
              "    \"b\": \"tab\\t\\\"q\\\"\\u0001\",\n"
              "    \"a\": 123456789012345678901\n"
              "  }\n"
              "}");
}

TEST(JsonWriter, CompactSortedLayout) {
    // Writes no white space, sorts keys at every level, and escapes every non-ASCII character,
    // writing one past U+FFFF as a surrogate pair.
    EXPECT_EQ(json_dumps_compact_sorted(sample()),
              "{\"Alpha\":{\"a\":123456789012345678901,\"b\":\"tab\\t\\\"q\\\"\\u0001\"},\"empty\":{},"
              "\"list\":[],\"name\":\"Caf\\u00e9 \\ud83d\\ude00\",\"zeta\":[1,2.5,null,true]}");
    // Code point order, not locale or case-folded order.
    EXPECT_EQ(json_dumps_compact_sorted(Value{Object{{"\u00e9", 1}, {"z", 2}, {"\U0001F600", 3}, {"Z", 4}}}),
              "{\"Z\":4,\"z\":2,\"\\u00e9\":1,\"\\ud83d\\ude00\":3}");
}

// DEL and '/' stay literal in both forms, while U+0080 and the euro sign are escaped only in the
// compact form.
TEST(JsonWriter, ScalarsAndEscapes) {
    const struct {
        Value value;
        std::string_view pretty;
        std::string_view compact;
    } cases[] = {
        {Value{}, "null", "null"},
        {Value{-7}, "-7", "-7"},
        {Value{1e16}, "1e+16", "1e+16"},
        {Value{-INF}, "-Infinity", "-Infinity"},
        {Value{"\b\f\n\r\t\x1f\x7f/"}, R"("\b\f\n\r\t\u001f)" "\x7f" R"(/")", R"("\b\f\n\r\t\u001f)" "\x7f" R"(/")"},
        {Value{"\u20ac\u0080"}, "\"\u20ac\u0080\"", R"("\u20ac\u0080")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pretty);
        EXPECT_EQ(json_dumps_pretty(c.value), c.pretty);
        EXPECT_EQ(json_dumps_compact_sorted(c.value), c.compact);
    }
}

// Integral values keep a trailing .0. Exponent form is used below 1e-4 and from 1e16 up, with a
// signed exponent of at least two digits. The shortest digits that read back to the same double
// are kept, so 0.1 + 0.2 gives 0.30000000000000004.
TEST(JsonFormatFloat, ReprLayout) {
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {1.5, "1.5"},
        {100000.0, "100000.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.00012345, "0.00012345"},
        {123456789012345.0, "123456789012345.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e+16"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {1.5e300, "1.5e+300"},
        {-2.5e-10, "-2.5e-10"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {INF, "Infinity"},
        {-INF, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_float(c.value), c.text);
    }
}

// Single quotes are used unless the text has a single quote but no double quote; backslash and the
// chosen quote get escaped. Tab, newline and return get short escapes, while NUL, ESC, DEL and
// U+0080 to U+009F become \x escapes. Printable non-ASCII, including U+00A0, stays as UTF-8.
TEST(JsonQuotedLiteral, PythonStyleRepr) {
    const struct {
        std::string_view text;
        std::string_view literal;
    } cases[] = {
        {"theme", "'theme'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"both ' and \"", "'both \\' and \"'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"t\tn\nr\r", "'t\\tn\\nr\\r'"},
        {std::string_view("\0\x1b\x7f", 3), "'\\x00\\x1b\\x7f'"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "'\\x80\\x9f\xC2\xA0'"},
        {"caf\u00e9 \U0001F600", "'caf\u00e9 \U0001F600'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(quoted_literal(c.text), c.literal);
    }
}

TEST(JsonRoundTrip, BothFormsReadBackEqual) {
    // The set takes in NaN, -0.0, both infinities and the int64 minimum, plus a 14-byte string
    // that starts with NUL and control bytes and ends with U+10FFFF and U+FFFF. The deepest
    // accepted nesting is in it too.
    const Value values[] = {
        sample(),
        Value{Array{0.1, -0.0, 1e-5, 1e16, 5e-324, 1.7976931348623157e308, std::nan(""), INF, -INF}},
        Value{Array{std::numeric_limits<std::int64_t>::min(), BigInt{"-99999999999999999999"}, 0, 1.0}},
        Value{std::string("\x00\x01\x1f\x7f\"\\/\xF4\x8F\xBF\xBF\xEF\xBF\xBF", 14)},
        Value{Object{{"", Object{{"\u00e9", Array{Object{}}}}}, {"\n", Value{}}}},
        strict_json_loads(nested_arrays(MAX_JSON_DEPTH)),
    };
    for (const Value& v : values) {
        const std::string pretty = json_dumps_pretty(v);
        SCOPED_TRACE(pretty.substr(0, 200));
        EXPECT_EQ(strict_json_loads(pretty), v);
        EXPECT_EQ(strict_json_load_bytes(pretty), v);
        const std::string compact = json_dumps_compact_sorted(v);
        EXPECT_EQ(strict_json_loads(compact), v);
        // The compact form is pure ASCII and a fixed point of itself.
        EXPECT_TRUE(std::all_of(compact.begin(), compact.end(), [](char c) { return (c & 0x80) == 0; }));
        EXPECT_EQ(json_dumps_compact_sorted(strict_json_loads(compact)), compact);
    }
}

TEST(JsonObject, MemberOperationsAndOrderFreeEquality) {
    // set replaces a present key in its place and appends a new one at the end. erase reports
    // whether the key was there. Equality ignores member order but compares every key and value.
    Object o{{"a", 1}, {"b", 2}};
    o.set("a", 3);
    o.set("c", 4);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o.members()[0].key, "a");
    EXPECT_EQ(*o.find("a"), Value{3});
    EXPECT_TRUE(o.erase("b"));
    EXPECT_FALSE(o.erase("b"));
    EXPECT_FALSE(o.contains("b"));
    EXPECT_EQ(o, (Object{{"c", 4}, {"a", 3}}));
    EXPECT_NE(o, (Object{{"c", 4}, {"a", 4}}));
    EXPECT_NE(o, (Object{{"c", 4}, {"b", 3}}));

    // Order-free equality also for objects past the small-object scan.
    Object big, reversed;
    for (int i = 0; i < 40; ++i) big.append("k" + std::to_string(i), i);
    for (int i = 39; i >= 0; --i) reversed.append("k" + std::to_string(i), i);
    EXPECT_EQ(big, reversed);
    reversed.set("k7", 8);
    EXPECT_NE(big, reversed);
    // A BigInt is named "integer" rather than by its storage kind.
    EXPECT_EQ(json::type_name(Type::BigInt), "integer");
    EXPECT_EQ(json::type_name(Type::Object), "object");
}

}  // namespace
}  // namespace kestrova
