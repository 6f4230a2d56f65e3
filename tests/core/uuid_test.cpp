// UUIDs: fresh identifiers and the textual forms stored rows may carry.

#include "core/uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One parameter row: the input text and whether is_uuid_text should accept it.
struct UuidForm {
    const char* text;
    bool accepted;
};

// Each value listed in the instantiation below runs as its own test instance.
class UuidText : public ::testing::TestWithParam<UuidForm> {};

TEST_P(UuidText, AcceptsOnlyTheUsualForms) {
    EXPECT_EQ(kestrova::is_uuid_text(GetParam().text), GetParam().accepted) << GetParam().text;
}

// Accepted forms are 32 hex digits of any case, either fully hyphenated as 8-4-4-4-12 or bare,
// optionally in braces or after a urn:uuid: prefix of either case. Partial hyphens, non-hex
// digits, spaces, a lone brace, braces after the prefix and a bare uuid: prefix are refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, UuidText,
    ::testing::Values(
        UuidForm{"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", true},
        UuidForm{"3F2B8C1E-4D5A-4B6C-8E7F-0A1B2C3D4E5F", true},
        UuidForm{"3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5f", true},  // the bare form Qt's parser refuses
        UuidForm{"3F2b8C1e4D5A4b6C8E7f0A1B2c3D4e5F", true},
        UuidForm{"{3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f}", true},
        UuidForm{"{3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5f}", true},
        UuidForm{"urn:uuid:3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", true},
        UuidForm{"URN:UUID:3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5f", true},
        UuidForm{"", false},
        UuidForm{"abc", false},
        UuidForm{"not-a-uuid", false},
        UuidForm{"3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5", false},    // 31 digits
        UuidForm{"3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5f0", false},  // 33 digits
        UuidForm{"3f2b8c1e4-d5a-4b6c-8e7f-0a1b2c3d4e5f", false},
        UuidForm{"3f2b8c1e-4d5a-4b6c-8e7f0a1b2c3d4e5f", false},
        UuidForm{"3g2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", false},
        UuidForm{" 3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", false},
        UuidForm{"{3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", false},
        UuidForm{"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f}", false},
        UuidForm{"urn:uuid:{3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f}", false},
        UuidForm{"uuid:3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f", false}));

TEST(NewUuid, IsALowerCaseHyphenatedVersionFourThatTheCheckAccepts) {
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1) and must be 4; index 19 opens
    // the fourth group (14 + 4 + 1) and must be 8, 9, a or b. Two calls must differ.
    const std::string id = kestrova::new_uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(kestrova::is_uuid_text(id));
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(kestrova::new_uuid(), id);
}

}  // namespace
